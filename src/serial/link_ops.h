#pragma once
// The seam through which the protocol code (identification, monitor, update) reaches the port.
// Production forwards to the serial link's plain functions; tests put a scripted printer behind it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/serial_link.h"

namespace vk::serial {

class LinkOps {
public:
    virtual ~LinkOps() = default;
    virtual bool OpenPort(const std::string& name, uint32_t baud, bool probeOnly) = 0;
    virtual bool ClosePort() = 0;
    virtual bool SendFrame(const uint8_t* bytes, std::size_t length) = 0;
    virtual uint16_t ReadResponse(uint8_t* destination, ReplyWait wait) = 0;
    virtual bool PurgePort() = 0;
    virtual uint32_t GetModemStatus() = 0;
    virtual bool EscapeLine(uint32_t function) = 0;
};

// The serial link of this process behind the seam.
LinkOps& SystemLink();

}  // namespace vk::serial
