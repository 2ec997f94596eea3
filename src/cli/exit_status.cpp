#include "cli/exit_status.h"

#include "app/exit_codes.h"

namespace vk::cli {
namespace {

// How much a port's code weighs: what is left to do on the bench after it.
int Weight(int code) {
    using namespace app;
    if (code == kExitUpdateAborted) return 6;
    if (code >= kExitTransferErrorBase) return 5;
    if (code == kExitStartFailed) return 4;
    // A port that does not open and one with no printer there: nothing was sent either way.
    if (code == kExitPortUnusable || code == kExitNoPrinter) return 3;
    if (code == kExitRefusedByMissingFlag) return 2;
    // Written, but the printer did not say so after its restart: worse than success, and less to
    // do on the bench than any failure (a look at the printer, not a new run).
    if (code == kExitNotConfirmed) return 1;
    if (code == kExitOk) return 0;
    // A code this table does not know is never taken for success.
    return 4;
}

}  // namespace

int WorstExitCode(const std::vector<int>& codes) {
    int worst = app::kExitOk;
    for (const int code : codes) {
        const int weight = Weight(code);
        const int worstWeight = Weight(worst);
        if (weight > worstWeight || (weight == worstWeight && code > worst)) worst = code;
    }
    return worst;
}

}  // namespace vk::cli
