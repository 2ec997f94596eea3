#include "cli/result_codes.h"

namespace vk::cli {
namespace {

constexpr char kTransferErrorCode[] = "transfer_error";
constexpr char kAbortedCode[] = "aborted";
constexpr char kLoaderUnansweredCode[] = "loader_unanswered";

}  // namespace

const char* PortProblemCode(serial::PortProblem problem) {
    switch (problem) {
        case serial::PortProblem::Absent:
            return "absent";
        case serial::PortProblem::NoPermission:
            return "no_permission";
        case serial::PortProblem::Held:
            return "held";
        case serial::PortProblem::NotATerminal:
            return "not_a_terminal";
        case serial::PortProblem::NotASerialLine:
            return "not_a_serial_line";
        case serial::PortProblem::ForeignTerminal:
            return "foreign_terminal";
        case serial::PortProblem::MapUnreadable:
            return "map_unreadable";
        case serial::PortProblem::NoAnswer:
            return "no_answer";
        case serial::PortProblem::SettingsRefused:
            return "settings_refused";
        case serial::PortProblem::LeadsElsewhere:
            return "leads_elsewhere";
        case serial::PortProblem::BeyondTheList:
            return "beyond_the_list";
        case serial::PortProblem::None:
            break;
    }
    return "opens";
}

const char* RefusalCode(update::Refusal refusal) {
    switch (refusal) {
        case update::Refusal::SampleImages:
            return "sample_images";
        case update::Refusal::PortSpeed:
            return "port_speed";
        case update::Refusal::BridgeSpeed:
            return "bluetooth_link";
        case update::Refusal::LoaderUnanswered:
            return kLoaderUnansweredCode;
        case update::Refusal::TryAgain:
            break;
    }
    return "try_again";
}

bool LeftInLoader(const std::string& resultCode) {
    return resultCode == kTransferErrorCode || resultCode == kAbortedCode ||
           resultCode == kLoaderUnansweredCode;
}

const char* VerdictCode(const update::Verdict& verdict) {
    switch (verdict.kind) {
        case update::Verdict::Kind::Success:
            return "success";
        case update::Verdict::Kind::TransferError:
            return kTransferErrorCode;
        case update::Verdict::Kind::Aborted:
            break;
    }
    return kAbortedCode;
}

const char* ConfirmationResultCode(update::ConfirmationResult result) {
    switch (result) {
        case update::ConfirmationResult::Confirmed:
            return "confirmed";
        case update::ConfirmationResult::OtherFirmware:
            return "other_firmware";
        case update::ConfirmationResult::Stopped:
            return "confirm_stopped";
        case update::ConfirmationResult::NoAnswer:
            break;
    }
    return "no_answer";
}

}  // namespace vk::cli
