#pragma once
// The Linux source's reading of sysfs, open to tests over a tree of their own.

#include <string>

#include "serial/adapter_facts.h"

namespace vk::serial {

// The facts of the terminal device at `device` (a path under /dev; links followed), read in the
// sysfs tree at `sysRoot` ("/sys" on a running system): the kernel driver of the tty's device,
// and the vendor, product, product name and serial number of the USB device above it.
AdapterFacts AdapterFactsFromSysfs(const std::string& sysRoot, const std::string& device);

}  // namespace vk::serial
