#pragma once
// The stable names a script reads for each result and reason (the JSON lines' "code"), beside
// the texts a person reads. A name once given stays: scripts compare them.

#include <string>

#include "serial/platform_port.h"
#include "update/restart_confirmation.h"
#include "update/update_procedure.h"

namespace vk::cli {

// Why a port does not open ("absent", "held", ...); "opens" for None.
const char* PortProblemCode(serial::PortProblem problem);
// Why an update was refused before the printer was handed to its loader ("try_again", ...).
const char* RefusalCode(update::Refusal refusal);
// How a flash ended ("success", "transfer_error", "aborted").
const char* VerdictCode(const update::Verdict& verdict);

// What the printer said after its restart ("confirmed", "other_firmware", "no_answer",
// "confirm_stopped"): a port's result in the summary once its update was confirmed or not.
const char* ConfirmationResultCode(update::ConfirmationResult result);
// Whether a port's result leaves its printer in the loader (or maybe there: the loader command
// went out unanswered), by the result's code.
bool LeftInLoader(const std::string& resultCode);
// Whether a verdict leaves the printer in its loader: every one but success.
inline bool LeftInLoader(const update::Verdict& verdict) {
    return verdict.kind != update::Verdict::Kind::Success;
}

// Why identification found no printer, where the port opened.
inline constexpr char kCtsDownCode[] = "cts_down";
inline constexpr char kNotIdentifiedCode[] = "not_identified";
inline constexpr char kUnexpectedErrorCode[] = "unexpected_error";

// A port's result in the summary, where it is none of the above.
inline constexpr char kNoPrinterCode[] = "no_printer";
inline constexpr char kMissingFlagCode[] = "refused_missing_flag";
inline constexpr char kRefusedOnTerminalCode[] = "refused_on_terminal";
inline constexpr char kPortDoesNotOpenCode[] = "port_does_not_open";
inline constexpr char kDryRunPassedCode[] = "dry_run_passed";
inline constexpr char kStoppedCode[] = "stopped";
inline constexpr char kDidNotBeginCode[] = "did_not_begin";
inline constexpr char kNoThreadCode[] = "no_thread";

// What the flash guard could not hold off (the computer may sleep during the flash).
inline constexpr char kSleepNotHeldCode[] = "sleep_not_held";

}  // namespace vk::cli
