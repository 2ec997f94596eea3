#pragma once
// The first thing a window's start does: make sure it is the only updater, or hand over to the
// one already open (system/single_instance.h holds the lock itself).

#include <functional>
#include <string>

#include "base/message_box.h"
#include "system/single_instance.h"

namespace vk::app {

// At a start, before the window: true when this start may go on (the first updater, or one that
// cannot be guarded, which `console` is told). Otherwise the first updater was asked to come to
// the front, `showBox` showed AlreadyOpenBox, and the program ends with kExitAlreadyRunning.
bool ClaimFirstStart(system::SingleInstance& instance, const std::string& windowClass,
                     const std::function<void(const MessageBoxRequest&)>& showBox,
                     const std::function<void(const std::string&)>& console);

}  // namespace vk::app
