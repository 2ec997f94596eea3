// The Win32 port over a fake of its system calls (fake_comm_api.h): the answers that Wine on a
// pseudo-terminal never gives (a driver that says it has no modem lines, a write that fails, a read
// still pending when the reader is stopped), and the exact arguments of the calls that open and set
// up the port.

#include "serial/platform_port_win32.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_comm_api.h"
#include "serial/serial_link.h"

namespace vk::serial {
namespace {

using namespace std::chrono_literals;
using win32test::Answer;
using win32test::Bytes;
using win32test::FakeCommApi;
using win32test::Opened;

// GoogleTest builds a new fixture for each test, so every count in m_api starts at 0. A port
// opened in a test body is a local and is destroyed before m_api, which it refers to.
class Win32PortTest : public ::testing::Test {
  protected:
    std::unique_ptr<PlatformPort> open(const std::string& name = "COM1") {
        return OpenWin32Port(name, m_api);
    }

    FakeCommApi m_api;
    // Its size is also the request size expected of ReadFile: the tests pass the whole buffer to
    // readChunk.
    std::array<uint8_t, 1200> m_buffer{};
};

TEST_F(Win32PortTest, OpensTheDeviceNamespaceNameExclusivelyForOverlappedUse) {
    auto port = open("COM10");
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(m_api.opened().size(), 1u);
    const Opened call = m_api.opened()[0];
    EXPECT_EQ(call.path, "\\\\.\\COM10");
    EXPECT_EQ(call.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(call.share, 0u) << "share mode 0 holds the port against everyone";
    EXPECT_EQ(call.disposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(call.flags, static_cast<DWORD>(FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL));
    // Destroying the port is what closes the handle; there is no separate close call here.
    port.reset();
    EXPECT_EQ(m_api.closes(), 1);
}

TEST_F(Win32PortTest, NamesThatAreNoComPortReachNoDevice) {
    for (const char* name : {"COM0", "COM257", "COM01", "COM", "LPT1", "com1", "COM1\\..\\X",
                             "PhysicalDrive0", "COM1 ", "COM1234"}) {
        EXPECT_EQ(open(name), nullptr) << name;
    }
    EXPECT_TRUE(m_api.opened().empty());
    EXPECT_NE(open("COM256"), nullptr);
}

TEST_F(Win32PortTest, AnAbsentDeviceOrOneWithoutLineSettingsIsNoPort) {
    // The fake's fields can be switched between opens, so one fixture serves both failures.
    m_api.deviceExists = false;
    EXPECT_EQ(open(), nullptr);
    m_api.deviceExists = true;
    m_api.isCommDevice = false;
    EXPECT_EQ(open(), nullptr);
    // The absent device gave no handle, so the single close belongs to the second open, whose
    // GetCommState failed after CreateFileA had succeeded.
    EXPECT_EQ(m_api.closes(), 1) << "a device that is no port is closed again";
}

TEST_F(Win32PortTest, ConfigureChangesExactlyTheLineSettingsAndTimeOutsOfTheLink) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->configure(57600));
    ASSERT_TRUE(m_api.written().has_value());
    const DCB dcb = *m_api.written();
    EXPECT_EQ(dcb.BaudRate, 57600u);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.fParity, 0u);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
    EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fDsrSensitivity, 0u);
    EXPECT_EQ(dcb.fTXContinueOnXoff, 0u);
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);
    EXPECT_EQ(dcb.fNull, 0u);
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fAbortOnError, 0u);
    EXPECT_EQ(dcb.XonLim, 0);
    EXPECT_EQ(dcb.XoffLim, 0);
    // Left as the driver reports them.
    EXPECT_EQ(dcb.fErrorChar, 1u);
    EXPECT_EQ(dcb.XonChar, 0x11);
    EXPECT_EQ(dcb.XoffChar, 0x13);
    EXPECT_EQ(dcb.ErrorChar, '?');
    EXPECT_EQ(dcb.EofChar, 0x1A);
    EXPECT_EQ(dcb.EvtChar, '\n');

    const auto timeouts = m_api.writtenTimeouts();
    ASSERT_TRUE(timeouts.has_value());
    EXPECT_EQ(timeouts->ReadIntervalTimeout, 150u);
    EXPECT_EQ(timeouts->ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts->ReadTotalTimeoutConstant, 0u);
    // Every write bounded: 1 ms a byte (a byte takes 0.17 ms at 57600), plus 2000 ms.
    EXPECT_EQ(timeouts->WriteTotalTimeoutMultiplier, 1u);
    EXPECT_EQ(timeouts->WriteTotalTimeoutConstant, 2000u);
    EXPECT_EQ(m_api.queues(), (std::pair<DWORD, DWORD>{2048, 2048}));
    EXPECT_EQ(m_api.clearedErrors(), 1) << "a line error left by the port's last user is cleared";
}

// One answer of GetCommModemStatus and the mask that modemStatus() should make of it.
struct ModemCase {
    const char* name;
    DWORD error;  // 0: the call succeeds with `lines`
    DWORD lines;
    uint32_t expected;
};

TEST_F(Win32PortTest, ModemStatusReadsNotSupportedAsCtsOnAndOtherFailuresAsNothing) {
    const ModemCase cases[] = {
        {"lines as the driver reports them", 0, MS_CTS_ON | MS_RLSD_ON, MS_CTS_ON | MS_RLSD_ON},
        {"all lines down", 0, 0, 0},
        {"no modem lines (Wine on a pseudo-terminal: error 50)", ERROR_NOT_SUPPORTED, 0, MS_CTS_ON},
        {"an adapter pulled out", ERROR_BAD_COMMAND, 0, 0},
        {"a handle gone bad", ERROR_INVALID_HANDLE, 0, 0},
        {"access denied", ERROR_ACCESS_DENIED, 0, 0},
    };
    auto port = open();
    ASSERT_NE(port, nullptr);
    for (const auto& c : cases) {
        // When an error is set the fake fails before it writes the lines, so `lines` counts only
        // in cases with error 0.
        m_api.modemError = c.error;
        m_api.modemLines = c.lines;
        // Only ERROR_NOT_SUPPORTED reads as CTS on. Any other failure must give 0, or an adapter
        // that was pulled out would look ready.
        EXPECT_EQ(port->modemStatus(), c.expected) << c.name;
    }
}

TEST_F(Win32PortTest, PurgeClearsBothQueuesWithoutAbortingAndEscapeSwitchesOnlyRts) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->purge());
    // One call with both CLEAR flags and no ABORT flag, so a pending read is not ended by a purge.
    EXPECT_EQ(m_api.purgeFlags(), (std::vector<DWORD>{PURGE_TXCLEAR | PURGE_RXCLEAR}));
    EXPECT_TRUE(port->escape(CLRRTS));
    EXPECT_TRUE(port->escape(SETRTS));
    // SETDTR is turned down by the port itself: the list below holds the two RTS calls and nothing
    // else.
    EXPECT_FALSE(port->escape(SETDTR));
    EXPECT_EQ(m_api.escapes(), (std::vector<DWORD>{CLRRTS, SETRTS}));
}

TEST_F(Win32PortTest, APendingReadDeliversWhatTheDriverCompletesItWith) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    std::size_t count = 0;
    // readChunk blocks until something arrives, so it runs on its own thread while the test plays
    // the device.
    auto read = std::async(std::launch::async, [&] {
        return port->readChunk(m_buffer.data(), m_buffer.size(), count);
    });
    while (m_api.reads() == 0) std::this_thread::sleep_for(1ms);
    // The loop above makes this certain to meet a pending read: the fake counts the read and parks
    // it under one lock.
    m_api.arrive({0x06, 0x00, 0x41});
    // A limit for a hung reader, not an expected duration.
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(read.get(), ReadOutcome::Chunk);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(m_buffer[2], 0x41);
    // The request asks for the whole buffer, although only 3 bytes came.
    EXPECT_EQ(m_api.readSize(), 1200u);
    EXPECT_EQ(m_api.cancels(), 0);
}

// The Part's reader looked for a stop every 1200 ms; this one is woken by its cancel event, and
// the request is cancelled and collected before its OVERLAPPED goes away.
TEST_F(Win32PortTest, AStopWakesAPendingReadAtOnceAndReclaimsTheRequest) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    std::size_t count = 0;
    auto read = std::async(std::launch::async, [&] {
        return port->readChunk(m_buffer.data(), m_buffer.size(), count);
    });
    while (m_api.reads() == 0) std::this_thread::sleep_for(1ms);
    // reads() rises inside ReadFile, a little before the port starts waiting on its events; the
    // pause lets it get there.
    std::this_thread::sleep_for(50ms);  // the reader is in its wait
    // Taken before the stop is asked, so the measured time covers the whole wake-up.
    const auto stopped = std::chrono::steady_clock::now();
    port->cancelRead();
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
    const auto took = std::chrono::steady_clock::now() - stopped;
    EXPECT_EQ(read.get(), ReadOutcome::Cancelled);
    EXPECT_LT(took, 1000ms) << "woken by the event, not by a poll";
    // The fake's read was still pending, so it has to be ended through CancelIo.
    EXPECT_EQ(m_api.cancels(), 1);
    // Counts GetOverlappedResult calls made with wait set. Until the request is collected, the
    // driver may still use the OVERLAPPED and the buffer.
    EXPECT_EQ(m_api.waitedResults(), 1) << "the cancelled request is collected, waiting";
    EXPECT_EQ(count, 0u);

    // Stays cancelled: the next read returns at once without a request.
    EXPECT_EQ(port->readChunk(m_buffer.data(), m_buffer.size(), count), ReadOutcome::Cancelled);
    // Still the one request from before the stop.
    EXPECT_EQ(m_api.reads(), 1);
}

TEST_F(Win32PortTest, AStopBeforeTheFirstReadIsNotLost) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    // The stop comes before any wait exists, so it has to be remembered and checked ahead of the
    // first ReadFile.
    port->cancelRead();
    std::size_t count = 0;
    EXPECT_EQ(port->readChunk(m_buffer.data(), m_buffer.size(), count), ReadOutcome::Cancelled);
    EXPECT_EQ(m_api.reads(), 0);
}

TEST_F(Win32PortTest, AReadThatCompletesAtOnceOrFailsAtOnce) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    std::size_t count = 0;
    m_api.arrive({1, 2, 3, 4});  // queued by the driver before the read
    // Can run on the test's own thread, because the queued chunk lets ReadFile succeed without
    // waiting.
    EXPECT_EQ(port->readChunk(m_buffer.data(), m_buffer.size(), count), ReadOutcome::Chunk);
    EXPECT_EQ(count, 4u);

    // No read is pending here, so the unplug shows only in the next ReadFile, which fails at once.
    m_api.unplug(ERROR_ACCESS_DENIED);  // the adapter was pulled out
    EXPECT_EQ(port->readChunk(m_buffer.data(), m_buffer.size(), count), ReadOutcome::Failed);
    // count still held 4 from the read before, so the port must reset it on failure.
    EXPECT_EQ(count, 0u);
}

// `completes` matters only for a pending write: false makes it end with the fake's writeError and
// 0 bytes.
struct WriteCase {
    const char* name;
    Answer answer;
    bool completes;
    DWORD shortBy;
    bool expected;
};

TEST_F(Win32PortTest, WriteAllReportsWhetherEveryByteWasWritten) {
    const WriteCase cases[] = {
        {"written at once", Answer::Done, true, 0, true},
        {"pending, then complete", Answer::Pending, true, 0, true},
        {"refused at once", Answer::Fail, true, 0, false},
        {"pending, then failed", Answer::Pending, false, 0, false},
        {"written short at once", Answer::Done, true, 1, false},
        {"pending, then short", Answer::Pending, true, 2, false},
    };
    auto port = open();
    ASSERT_NE(port, nullptr);
    // Long enough that a short write still delivers nearly everything: 1028 of 1029 bytes with
    // shortBy 1, 1027 with 2. Even then writeAll must say false.
    const std::vector<uint8_t> frame(1029, 0x55);
    for (const auto& c : cases) {
        // All three fields are set for every case, so nothing carries over from the one before on
        // the shared port.
        m_api.writeAnswer = c.answer;
        m_api.writeCompletes = c.completes;
        m_api.shortBy = c.shortBy;
        EXPECT_EQ(port->writeAll(frame.data(), frame.size()), c.expected) << c.name;
    }
}

// The link over this port: its reader sits in a pending read, a frame whose write fails is told
// (the update records why its reply is missing), and the close wakes the reader at once.
TEST_F(Win32PortTest, TheLinkClosesAtOnceWhileItsReaderWaitsAndAFailedWriteIsTold) {
    SerialLink link([this](const std::string& name, PortProblem* why) {
        return OpenWin32Port(name, m_api, why);
    });
    ASSERT_TRUE(link.OpenPort("COM3", 9600, false));
    while (m_api.reads() == 0) std::this_thread::sleep_for(1ms);
    m_api.writeAnswer = Answer::Fail;
    const std::array<uint8_t, 4> frame{0x1B, 0x40, 0x00, 0x01};
    EXPECT_FALSE(link.SendFrame(frame.data(), frame.size()));

    const auto closing = std::chrono::steady_clock::now();
    EXPECT_TRUE(link.ClosePort());
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 1000ms);
    EXPECT_EQ(m_api.cancels(), 1);
    EXPECT_EQ(m_api.closes(), 1);
    EXPECT_FALSE(link.PortIsOpen());
}

// `error` is what CreateFileA fails with, `expected` the reason the caller should be given.
struct OpenCase {
    const char* name;
    DWORD error;
    PortProblem expected;
};

// The reason is the very open's error: a name is opened once to learn it.
TEST_F(Win32PortTest, AFailedOpenTellsWhyFromItsOwnError) {
    const OpenCase cases[] = {
        {"no such port", ERROR_FILE_NOT_FOUND, PortProblem::Absent},
        {"held by another program", ERROR_ACCESS_DENIED, PortProblem::Held},
        {"held, as some drivers say it", ERROR_SHARING_VIOLATION, PortProblem::Held},
        {"an outgoing Bluetooth port that cannot connect", ERROR_SEM_TIMEOUT,
         PortProblem::NoAnswer},
    };
    for (const auto& c : cases) {
        // A new fake per case, so the count of opens below belongs to this case alone.
        FakeCommApi api;
        // Keyed by the bare name; the fake strips the device prefix before it looks the name up.
        api.openErrors["COM3"] = c.error;
        // Starts as None, which no case expects, so a reason left unset fails the test.
        PortProblem why = PortProblem::None;
        EXPECT_EQ(OpenWin32Port("COM3", api, &why), nullptr) << c.name;
        EXPECT_EQ(why, c.expected) << c.name;
        // A second open just to find the reason would make this 2, and could meet a different
        // error from the first.
        EXPECT_EQ(api.opened().size(), 1u) << c.name;
    }
}

// `driver` prepares the fake before the open, through `refuses`, `keeps` or its own DCB; `baud` is
// what the link asks for.
struct SettingsCase {
    const char* name;
    std::function<void(FakeCommApi&)> driver;
    uint32_t baud;
    bool opens;
};

// SetCommState takes the whole DCB or nothing, and a driver may report back other settings than
// it was given: the open succeeds only when the line is as asked, and otherwise says why, with
// the port closed again for the next attempt.
TEST_F(Win32PortTest, TheLineSettingsTakeOrTheOpenFailsWithTheReason) {
    const SettingsCase cases[] = {
        {"a driver that reports XonChar and XoffChar both 0 and refuses them equal",
         [](FakeCommApi& api) { api.driverDcb.XonChar = api.driverDcb.XoffChar = 0; }, 9600, true},
        {"a driver that refuses every DCB",
         [](FakeCommApi& api) {
             api.refuses = [](const DCB&) -> DWORD { return ERROR_INVALID_PARAMETER; };
         },
         9600, false},
        {"a driver that keeps CTS flow control on",
         [](FakeCommApi& api) { api.keeps = [](DCB& dcb) { dcb.fOutxCtsFlow = 1; }; }, 9600, false},
        {"a driver that keeps stripping zero bytes",
         [](FakeCommApi& api) { api.keeps = [](DCB& dcb) { dcb.fNull = 1; }; }, 9600, false},
        {"a driver that keeps its DSR sensitivity",
         [](FakeCommApi& api) { api.keeps = [](DCB& dcb) { dcb.fDsrSensitivity = 1; }; }, 9600,
         false},
        {"a driver that keeps aborting on line errors",
         [](FakeCommApi& api) { api.keeps = [](DCB& dcb) { dcb.fAbortOnError = 1; }; }, 9600,
         false},
        {"a driver that stays at 9600 whatever it is told",
         [](FakeCommApi& api) { api.keeps = [](DCB& dcb) { dcb.BaudRate = 9600; }; }, 115200,
         false},
        {"a driver that cannot do 115200",
         [](FakeCommApi& api) {
             // Fails in SetCommState itself. In the cases with `keeps`, that call succeeds and
             // only reading the settings back shows the difference.
             api.refuses = [](const DCB& dcb) -> DWORD {
                 return dcb.BaudRate > 57600 ? ERROR_INVALID_PARAMETER : 0;
             };
         },
         115200, false},
    };
    for (const auto& c : cases) {
        // Declared before the link, so it is still there when the link is destroyed.
        FakeCommApi api;
        c.driver(api);
        SerialLink link([&api](const std::string& name, PortProblem* why) {
            return OpenWin32Port(name, api, why);
        });
        EXPECT_EQ(link.OpenPort("COM3", c.baud, false), c.opens) << c.name;
        // A refused DCB and one silently changed by the driver give the same reason.
        EXPECT_EQ(link.LastOpenProblem(),
                  c.opens ? PortProblem::None : PortProblem::SettingsRefused)
            << c.name;
        EXPECT_EQ(link.PortIsOpen(), c.opens) << c.name;
        if (c.opens) {
            // 0x11 and 0x13 are the usual XON and XOFF codes. Only the first case opens, and its
            // driver reported 0 for both, so the port must have supplied them.
            EXPECT_EQ(api.written()->XonChar, 0x11) << c.name;
            EXPECT_EQ(api.written()->XoffChar, 0x13) << c.name;
        }
        // Also called after a failed open, where no handle may be left either way.
        link.ClosePort();
        EXPECT_EQ(api.handlesOpen(), 0) << c.name << ": the port is free again";
    }
}

TEST_F(Win32PortTest, APortThatCannotDo115200SaysSoBeforeAnyoneAsksIt) {
    // Replaces the fake's default, which offers 115200, with a driver that stops at 57600.
    m_api.driverProperties.dwMaxBaud = BAUD_57600;
    m_api.driverProperties.dwSettableBaud = BAUD_9600 | BAUD_19200 | BAUD_57600;
    auto port = open();
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->supportsBaud(57600));
    EXPECT_FALSE(port->supportsBaud(115200));
    // 230400 is above the maximum and has no bit in the settable mask.
    EXPECT_FALSE(port->supportsBaud(230400));
}

// A write that the driver never completes (a stalled USB device, a driver that ignores its
// time-outs) ends within its bound: the request reclaimed, what it left queued dropped.
TEST_F(Win32PortTest, AWriteThatNeverCompletesEndsWithinItsBound) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->configure(115200));
    m_api.writeAnswer = Answer::Pending;
    m_api.writeHangs = true;
    const std::array<uint8_t, 4> frame{0x1B, 0xC3, 0x00, 0x01};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(port->writeAll(frame.data(), frame.size()));
    const auto took = std::chrono::steady_clock::now() - start;
    // The driver's own 2001 ms, then as long again for a driver that ignores it.
    EXPECT_GE(took, 3900ms);
    EXPECT_LT(took, 8000ms);
    EXPECT_EQ(m_api.writeCancels(), 1);
    ASSERT_FALSE(m_api.purgeFlags().empty());
    EXPECT_EQ(m_api.purgeFlags().back(), static_cast<DWORD>(PURGE_TXABORT | PURGE_TXCLEAR));
}

struct SpeedTrialCase {
    const char* name;
    std::function<void(FakeCommApi&)> driver;
    bool runs;
};

// The loader's speed is asked of the driver and tried: a driver that takes it and reads it back
// runs at it; one that claims it but keeps another does not, nor one whose properties refuse it.
// The line's settings are back as they were after every trial.
TEST_F(Win32PortTest, TheLoadersSpeedIsTriedAndTheLineSettingsPutBack) {
    const SpeedTrialCase cases[] = {
        {"takes it", [](FakeCommApi&) {}, true},
        {"claims it, keeps its own",
         [](FakeCommApi& api) {
             api.keeps = [](DCB& dcb) {
                 if (dcb.BaudRate == 115200) dcb.BaudRate = 57600;
             };
         },
         false},
        {"refuses it",
         [](FakeCommApi& api) {
             api.refuses = [](const DCB& dcb) -> DWORD {
                 return dcb.BaudRate == 115200 ? ERROR_INVALID_PARAMETER : 0;
             };
         },
         false},
        {"its properties say no",
         [](FakeCommApi& api) {
             api.driverProperties.dwMaxBaud = BAUD_57600;
             api.driverProperties.dwSettableBaud = BAUD_9600 | BAUD_57600;
         },
         false},
    };
    for (const auto& c : cases) {
        FakeCommApi api;
        api.driverProperties.dwMaxBaud = BAUD_USER;
        api.driverProperties.dwSettableBaud = BAUD_USER | BAUD_9600 | BAUD_115200;
        auto port = OpenWin32Port("COM4", api);
        ASSERT_NE(port, nullptr) << c.name;
        ASSERT_TRUE(port->configure(9600)) << c.name;
        c.driver(api);
        EXPECT_EQ(port->supportsBaud(115200), c.runs) << c.name;
        ASSERT_TRUE(api.written().has_value()) << c.name;
        EXPECT_EQ(api.written()->BaudRate, 9600u) << c.name << ": the line is back at its speed";
        EXPECT_EQ(api.written()->fOutxCtsFlow, 0u) << c.name;
    }
}

// A Bluetooth link's COM port (its device under BTHENUM\) says the speed set here does not reach
// its far end; a cable's, or a port the device manager does not know, says it does.
TEST_F(Win32PortTest, ABluetoothLinksPortSaysItsSpeedIsNotSetHere) {
    m_api.instances = {
        {"COM5", "BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_LOCALMFG&0002\\7&1F0C&0&0"},
        {"COM6", "bthenum\\{00001101-0000-1000-8000-00805f9b34fb}\\8&2&0"},
        {"COM7", "USB\\VID_1A86&PID_7523\\5&2D3E&0&1"},
    };
    EXPECT_FALSE(open("COM5")->speedSetHere());
    EXPECT_FALSE(open("COM6")->speedSetHere());
    EXPECT_TRUE(open("COM7")->speedSetHere());
    EXPECT_TRUE(open("COM8")->speedSetHere());
}

// Names a way in which the fake ends a read without bytes, at once or through its event.
struct EmptyReadCase {
    const char* name;
    win32test::EmptyRead driver;
};

// A driver that completes reads without a byte must not make the reader spin: each read that
// brings nothing is followed by a pause (about 10 ms), and a chunk still comes through.
TEST_F(Win32PortTest, AnEmptyReadIsReissuedOnlyAfterAPause) {
    const EmptyReadCase cases[] = {
        {"reads that succeed at once with 0 bytes", win32test::EmptyRead::AtOnce},
        {"pending reads that complete with 0 bytes", win32test::EmptyRead::PendingEmpty},
    };
    for (const auto& c : cases) {
        FakeCommApi api;
        api.emptyRead = c.driver;
        auto port = OpenWin32Port("COM1", api);
        ASSERT_NE(port, nullptr);
        std::size_t count = 0;
        const auto start = std::chrono::steady_clock::now();
        auto read = std::async(std::launch::async, [&] {
            return port->readChunk(m_buffer.data(), m_buffer.size(), count);
        });
        // Long enough to tell the two apart: with a pause of about 10 ms, some 30 reads fit in,
        // while a spinning reader makes far more.
        std::this_thread::sleep_for(300ms);
        // In both modes no read stays parked in the fake, so these bytes are queued and the next
        // ReadFile takes them.
        api.arrive({0x06, 0x00});
        ASSERT_EQ(read.wait_for(10s), std::future_status::ready) << c.name;
        // Measured once the reader has finished, so it spans every read counted below.
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        EXPECT_EQ(read.get(), ReadOutcome::Chunk) << c.name;
        EXPECT_EQ(count, 2u) << c.name;
        // A spinning reader makes thousands of reads a second; one that pauses, a hundred.
        EXPECT_GT(api.reads(), 1) << c.name;
        // Allows one read per 5 ms and 5 more, twice the expected rate: after 300 ms the limit is
        // 300 / 5 + 5 = 65. It grows with the real time taken, so a slow machine does not fail the
        // test.
        EXPECT_LE(api.reads(), elapsed.count() / 5 + 5)
            << c.name << " in " << elapsed.count() << " ms";
    }
}

// A read that ends in a line error (a driver that aborts on one) leaves the port usable: the error
// is cleared and the next read gets what comes.
TEST_F(Win32PortTest, AFailedReadClearsTheLineErrorAndReadsOn) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    std::size_t count = 0;
    auto read = std::async(std::launch::async, [&] {
        return port->readChunk(m_buffer.data(), m_buffer.size(), count);
    });
    while (m_api.reads() == 0) std::this_thread::sleep_for(1ms);
    // The same code that CancelIo produces, but nobody asked for a stop, so the reader must go on
    // instead of returning Cancelled.
    m_api.failRead(ERROR_OPERATION_ABORTED);
    while (m_api.reads() < 2) std::this_thread::sleep_for(1ms);
    // The second read has begun by now, so the clearing came before it. This test does not call
    // configure(), which clears errors too, so the one call belongs to the failed read.
    EXPECT_EQ(m_api.clearedErrors(), 1);
    // Meets the second read, which is pending for the same reason as in the earlier tests;
    // readChunk never returned in between.
    m_api.arrive({0x06, 0x00});
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(read.get(), ReadOutcome::Chunk);
    EXPECT_EQ(count, 2u);
}

// `mapped` is empty as an optional when Wine has no mapping for the port, which is different from
// a mapping that holds an empty string.
struct LineCase {
    const char* name;
    bool wine;
    std::optional<std::string> mapped;
    bool emulated;
};

// A plain TEST: the function depends on its two arguments alone and needs neither a port nor the
// fake.
TEST(EmulatedLineTest, OnlyAWineMappingAwayFromKernelDevicesIsAnEmulatedLine) {
    const LineCase cases[] = {
        {"Windows itself", false, std::nullopt, false},
        {"Windows with a stray value", false, "/tmp/com1", false},
        {"Wine's own choice of device", true, std::nullopt, false},
        {"Wine, mapped to a serial line", true, "/dev/ttyS0", false},
        {"Wine, mapped to a USB adapter", true, "/dev/ttyUSB0", false},
        {"Wine, mapped to an absent path", true, "", false},
        {"Wine, mapped to a pseudo-terminal", true, "/dev/pts/7", true},
        {"Wine, mapped to a link at the emulator", true, "/build/wine/com1", true},
    };
    for (const auto& c : cases) {
        // Both conditions are needed: a pseudo-terminal path counts only under Wine, and under
        // Wine a /dev/ttyS or /dev/ttyUSB device is still a real line.
        EXPECT_EQ(IsEmulatedLine(c.wine, c.mapped), c.emulated) << c.name;
    }
}

TEST_F(Win32PortTest, ThePortAsksWineOnlyUnderWine) {
    // The mapping is there from the start, so the first answer below is false only because the
    // fake does not report Wine.
    m_api.wineMap["COM1"] = "/dev/pts/3";
    auto onWindows = open();
    ASSERT_NE(onWindows, nullptr);
    EXPECT_FALSE(onWindows->isPseudoTerminal());
    // Closes the first port before the same name is opened again.
    onWindows.reset();
    m_api.wine = true;
    // The port is a temporary, closed at the end of the statement.
    EXPECT_TRUE(open()->isPseudoTerminal());
    // The lookup goes by the port's own name, so COM1's mapping must not leak to another port.
    EXPECT_FALSE(open("COM2")->isPseudoTerminal()) << "COM2 is not in Wine's map";
}

// Which device a port is, as its open found it: two opens of one name compare equal only when
// the name still leads to the same system device (and, under Wine, to the same Unix path).
TEST_F(Win32PortTest, TheIdentityIsTheDeviceTheNameLedToAtTheOpen) {
    m_api.dosDevices["COM3"] = "\\Device\\Serial0";
    auto first = open("COM3");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->deviceIdentity(), "\\Device\\Serial0");
    // Adapters renumbered while the port is open: what it found at its open stands.
    m_api.dosDevices["COM3"] = "\\Device\\VCP1";
    EXPECT_EQ(first->deviceIdentity(), "\\Device\\Serial0");
    first.reset();
    auto second = open("COM3");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->deviceIdentity(), "\\Device\\VCP1");
    second.reset();

    // Under Wine the registry's path for the name is part of it: the same Wine device, mapped
    // to another printer's line, is another device.
    m_api.wine = true;
    m_api.wineMap["COM3"] = "/tmp/a/com1";
    const std::string mappedFirst = open("COM3")->deviceIdentity();
    m_api.wineMap["COM3"] = "/tmp/b/com1";
    const std::string mappedSecond = open("COM3")->deviceIdentity();
    EXPECT_EQ(mappedFirst, "\\Device\\VCP1 = /tmp/a/com1");
    EXPECT_NE(mappedFirst, mappedSecond);
}

}  // namespace
}  // namespace vk::serial
