// The power source on POSIX systems. The Qt face asks the desktop's power service (UPower's
// OnBattery over D-Bus) itself; this layer has no way of its own to tell and says mains power.

#include "app/power_status.h"

namespace vk::app {

bool RunningOnBattery() {
    return false;
}

}  // namespace vk::app
