#pragma once
// Whether the computer runs on battery, as the desktop's power service (UPower) tells it over the
// system bus: the notebook that goes to sleep or dies mid-flash is the one on battery. The Qt
// entry hands this question to the core, which warns before an update.

#include <QString>

namespace vk::qt {

// UPower's OnBattery. False where UPower is absent, refuses, or does not answer within
// kOnBatteryReplyLimitMs: the warning is advice, and no answer is no reason to hold the operator
// up. `busAddress`: the bus UPower is on; empty: the system bus. Blocks the calling thread for at
// most the limit; any thread.
bool UPowerOnBattery(const QString& busAddress = {});

inline constexpr int kOnBatteryReplyLimitMs = 1000;

}  // namespace vk::qt
