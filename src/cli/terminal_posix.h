#pragma once
// The operator's terminal on a descriptor the caller chose (a pseudo-terminal's end, say).

#include <memory>

#include "cli/console.h"

namespace vk::cli {

// Reads and writes `descriptor`; closes it at the end when `owned`.
std::unique_ptr<Terminal> TerminalOn(int descriptor, bool owned);

}  // namespace vk::cli
