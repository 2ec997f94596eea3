/*
 * Puts the free functions of vk::serial behind the LinkOps interface and hands out a single shared
 * instance.
 */
#include "serial/link_ops.h"

namespace vk::serial {
namespace {

// Forwards to the module-level link; it holds no state of its own.
class SystemLinkOps final : public LinkOps {
  public:
    bool OpenPort(const std::string& name, uint32_t baud, bool probeOnly) override {
        // The serial:: prefix is needed: the member hides the free function of the same name, and
        // an unqualified call would recurse.
        return serial::OpenPort(name, baud, probeOnly);
    }
    bool ClosePort() override { return serial::ClosePort(); }
    bool SendFrame(const uint8_t* bytes, std::size_t length) override {
        return serial::SendFrame(bytes, length);
    }
    uint16_t ReadResponse(uint8_t* destination, ReplyWait wait) override {
        return serial::ReadResponse(destination, wait);
    }
    bool PurgePort() override { return serial::PurgePort(); }
    uint32_t GetModemStatus() override { return serial::GetModemStatus(); }
    bool EscapeLine(uint32_t function) override { return serial::EscapeLine(function); }
};

}  // namespace

// Built on the first call and kept until the program ends; callers borrow it and must not delete
// it.
LinkOps& SystemLink() {
    static SystemLinkOps link;
    return link;
}

}  // namespace vk::serial
