#pragma once
// The one exit status of a run over several ports: the worst of theirs.

#include <vector>

namespace vk::cli {

// A printer left in its loader weighs most (an unexpected error, then a transfer error), then an
// update that did not begin, a port that does not open or no printer, a refusal for a missing
// flag, an update written but not confirmed by the printer after its restart, and success.
// Between two codes of one weight the higher wins. 0 for no codes.
int WorstExitCode(const std::vector<int>& codes);

}  // namespace vk::cli
