/*
 * Joins the system's guard and an optional one from the face into a single object, so the caller
 * arms, disarms and queries both through one interface.
 */
#include "system/flash_guard.h"

#include "system/system_flash_guard.h"

namespace vk::system {
namespace {

// The system's guard first: signals and the console are covered before the desktop is asked,
// and are let go last.
class GuardPair final : public FlashGuard {
  public:
    GuardPair(std::unique_ptr<FlashGuard> system, std::unique_ptr<FlashGuard> face)
        : m_system(std::move(system)), m_face(std::move(face)) {}

    void Arm() override {
        m_system->Arm();
        m_face->Arm();
    }
    void Disarm() override {
        m_face->Disarm();
        m_system->Disarm();
    }
    bool StopRequestedWhileArmed() const override {
        return m_system->StopRequestedWhileArmed() || m_face->StopRequestedWhileArmed();
    }
    std::string ArmShortfall() const override {
        const std::string system = m_system->ArmShortfall();
        const std::string face = m_face->ArmShortfall();
        // With either side empty, plain concatenation gives the other or nothing; "a" and "b" give
        // "a; b".
        return system.empty() || face.empty() ? system + face : system + "; " + face;
    }

  private:
    // Declared first, so destroyed last, which matches the order in Disarm.
    std::unique_ptr<FlashGuard> m_system;
    std::unique_ptr<FlashGuard> m_face;
};

}  // namespace

std::unique_ptr<FlashGuard> MakeFlashGuard(std::unique_ptr<FlashGuard> faceGuard) {
    // Without a face guard no pair is built, so GuardPair can call both members without null
    // checks.
    if (!faceGuard) return MakeSystemFlashGuard();
    return std::make_unique<GuardPair>(MakeSystemFlashGuard(), std::move(faceGuard));
}

}  // namespace vk::system
