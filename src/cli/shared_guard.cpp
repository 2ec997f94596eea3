#include "cli/shared_guard.h"

#include <exception>
#include <utility>

namespace vk::cli {

SharedFlashGuard::SharedFlashGuard(app::FlashGuard& guard, UiHandoff& mainThread,
                                   std::function<bool()> stopOutside)
    : m_guard(guard), m_mainThread(mainThread), m_stopOutside(std::move(stopOutside)) {}

std::string SharedFlashGuard::Enter() {
    std::lock_guard lock(m_mutex);
    if (m_entered++ == 0) {
        // The main thread only serves these requests: what goes wrong here is said in the
        // record, and the flash goes on as it would without the guard's help.
        m_mainThread.Synchronize([this] {
            try {
                m_guard.Arm();
                m_shortfall = m_guard.ArmShortfall();
            } catch (const std::exception& e) {
                m_shortfall = std::string("the guard could not be armed: ") + e.what();
            }
        });
    }
    return m_shortfall;
}

void SharedFlashGuard::Leave() {
    std::lock_guard lock(m_mutex);
    if (m_entered == 0) return;
    if (--m_entered > 0) return;
    // A request held back so far ends the program once every flash is over; the ports that are
    // not in their loader yet must learn of it before the guard lets go of it.
    if (m_guard.StopRequestedWhileArmed()) m_stopRequested = m_heldBack = true;
    m_mainThread.Synchronize([this] {
        try {
            m_guard.Disarm();
        } catch (const std::exception&) {
            // Nothing is held any more that a flash needs.
        }
    });
}

bool SharedFlashGuard::StopRequested() {
    std::lock_guard lock(m_mutex);
    if (m_entered > 0 && m_guard.StopRequestedWhileArmed()) m_stopRequested = m_heldBack = true;
    if (m_stopOutside && m_stopOutside()) m_stopRequested = true;
    return m_stopRequested;
}

bool SharedFlashGuard::HeldBack() {
    StopRequested();
    std::lock_guard lock(m_mutex);
    return m_heldBack;
}

}  // namespace vk::cli
