#pragma once
// The serial devices the window's eight names do not reach, and the bridges whose far end keeps a
// speed of its own. Start-up names the first among its reasons (a USB adapter that Windows made
// COM12 is otherwise invisible); the update refuses the second before the loader command (a
// Bluetooth module keeps its UART's speed whatever the PC sets, so the loader would be out of
// reach). One source file per OS finds them; the rules on what was found are shared.

#include <string>
#include <string_view>
#include <vector>

#include "serial/port_names.h"

namespace vk::serial {

// True for a word that names a device by its path ("/dev/ttyUSB0") where a port name goes: the
// POSIX ports take one, judged as CheckSerialDevice judges it; Windows ports take COM names only.
bool IsDevicePath(std::string_view word);
// Of the COM names the system has (any case, any order, repeats), those above the listed ones,
// in capitals, each once, in the order of their numbers.
std::vector<std::string> NamesBeyondTheList(const std::vector<std::string>& systemNames);

// The serial devices that exist and that no listed name leads to: on Windows their COM names
// above the listed ones (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM); on POSIX the device paths of serial
// lines with no COM name in the port map ("/dev/ttyUSB2"). Nothing is opened. Any thread.
std::vector<std::string> PortsBeyondTheList();

// True for a Windows device instance of a Bluetooth serial link ("BTHENUM\{...}").
bool IsBluetoothInstance(std::string_view instanceId);
// True for the name of a Linux terminal device of a Bluetooth serial link ("rfcomm0").
bool IsRfcommName(std::string_view deviceName);

}  // namespace vk::serial
