#pragma once
// The start-up probe of the port names with a bound on its time: an open that does not come back
// (an outgoing Bluetooth port waits inside it while the system tries to reach its device) must not
// keep the window from showing.

#include <string>
#include <vector>

#include "base/clock.h"
#include "serial/platform_port.h"

namespace vk::serial {

// The longest start-up waits for the port names to answer their probe: a port whose open blocks
// (an outgoing Bluetooth port, for 20 s and more) is left out rather than keeping the window from
// showing. A serial line that exists opens in milliseconds.
inline constexpr Millis kProbeBound{500};

// Opens each of `names` through `opener` and closes it again at once, all at the same time, each
// on a thread of its own. Returns, in the order of `names`, why each does not open (None: it
// opens). A name whose open has not come back within `bound` (steady clock) counts as NoAnswer;
// its thread is left to finish on its own and closes whatever that open returns. An exception of
// the opener that came back in time is thrown again here. Any thread; it waits for at most
// `bound`, plus the time to start the threads.
std::vector<PortProblem> ProbePortsWithin(const PortOpener& opener,
                                          const std::vector<std::string>& names, Millis bound);

}  // namespace vk::serial
