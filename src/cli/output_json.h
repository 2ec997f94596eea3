#pragma once
// The command line's events as another program reads them: one JSON object a line.

#include <string>

#include "cli/events.h"

namespace vk::cli {

// The JSON lines of `event` (a listing and a summary give one line per port).
std::string JsonEvent(const Event& event);
// `text` as a JSON string, quotes included; UTF-8 passes through.
std::string JsonString(const std::string& text);

}  // namespace vk::cli
