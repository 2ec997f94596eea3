#pragma once
// The port names and which of them the program lists: the one source of their number. The port
// map's usual devices (port_map.cpp), the window's list, the command line's and every test and
// script that maps the names away from the machine's own devices follow kListedPorts.

#include <string>
#include <string_view>
#include <vector>

namespace vk::serial {

// The names a port name may have: "COM1" to "COM256" (Windows numbers up to COM256); the window
// lists the first kListedPorts of them.
inline constexpr unsigned kHighestPortNumber = 256;
inline constexpr unsigned kListedPorts = 8;

// n for "COMn" with 1 <= n <= kHighestPortNumber, written without leading zeros and in capitals;
// 0 for anything else.
unsigned PortNumber(std::string_view name);
// The port name `word` spells in any case ("com12" is "COM12"); empty when it spells none.
std::string CanonicalPortName(std::string_view word);
// "COMn" for an n of PortNumber's range; the caller keeps to it.
std::string PortName(unsigned number);
// "COM1" to "COMn" for n = kListedPorts, in their order: the names the window lists and start-up
// probes.
std::vector<std::string> ListedPortNames();

}  // namespace vk::serial
