#pragma once
// Whether the computer runs on its battery: a notebook that does may sleep or switch off in the
// middle of a flash (a closed lid, a critical battery), which no program can hold off. One source
// per operating system.

namespace vk::system {

// True only when the system says that it runs on battery now; false when it runs on mains power
// or cannot tell. Any thread.
bool RunningOnBattery();

}  // namespace vk::system
