#pragma once
// What a frame sent to the printer is, in words a technician reads beside its bytes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vk::printer {

// What a frame sent to the printer is ("identity query", ...); empty when unknown.
std::string FrameName(const uint8_t* bytes, std::size_t length);

}  // namespace vk::printer
