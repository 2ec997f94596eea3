#include "serial/reply_buffer.h"

#include <algorithm>
#include <cstring>

namespace vk::serial {

void ClearReply(uint8_t* destination) { std::memset(destination, 0, kReplyClearSize); }

uint16_t DeliverReply(uint8_t* destination, const uint8_t* chunk, std::size_t count) {
    count = std::min(count, kReaderBufferSize);
    std::memcpy(destination, chunk, count);
    return static_cast<uint16_t>(count);
}

uint16_t DeliverTimeout(uint8_t* destination) {
    std::memset(destination, kTimeoutMarkByte, kTimeoutMarkSize);
    return 0;
}

}  // namespace vk::serial
