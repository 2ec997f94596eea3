#include "serial/reply_buffer.h"

#include <algorithm>
#include <cstring>

namespace vk::serial {

void ClearReply(uint8_t* destination) {
    std::memset(destination, 0, kReplyClearSize);
}

uint16_t DeliverReply(uint8_t* destination, const uint8_t* chunk, std::size_t count) {
    count = std::min(count, kReaderBufferSize);
    // An empty chunk may come with no buffer at all (an empty vector's data).
    std::copy_n(chunk, count, destination);
    return static_cast<uint16_t>(count);
}

uint16_t DeliverTimeout(uint8_t* destination) {
    std::memset(destination, kTimeoutMarkByte, kTimeoutMarkSize);
    return 0;
}

}  // namespace vk::serial
