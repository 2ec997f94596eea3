#pragma once
// The operator and the monitor of an update run by a Windows test program against the emulator on
// COM1 (tests/win32/update_e2e.cpp, tests/win32/update_benchmark.cpp): Yes to every question, OK
// to every box, each box and each line of the record printed unless told to keep quiet; no
// monitor.

#include <cstdint>

#include "fixtures/idle_monitor.h"
#include "fixtures/scripted_operator.h"
#include "serial/link_ops.h"

namespace vk::win32test {

inline constexpr char kPortName[] = "COM1";
using serial::kStartBaud;  // the speed of the running firmware

class ScriptedOperator final : public test::ReadingOperator {
  public:
    explicit ScriptedOperator(bool quiet = false) {
        print = !quiet;
        portName = kPortName;
    }
};

using IdleMonitor = test::IdleMonitor;

}  // namespace vk::win32test
