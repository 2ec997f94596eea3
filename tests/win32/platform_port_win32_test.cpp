// The Win32 port over a fake of its system calls: the answers that Wine on a pseudo-terminal never
// gives (a driver that says it has no modem lines, a write that fails, a read still pending when
// the reader is stopped), and the exact arguments of the calls that open and set up the port.

#include <gtest/gtest.h>

#include "serial/platform_port_win32.h"
#include "serial/serial_link.h"

#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <array>
#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vk::serial {
namespace {

using namespace std::chrono_literals;

const HANDLE kFakePort = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5150));

// What a read or write request does when the port makes it.
enum class Answer {
    Done,     // completes at once
    Pending,  // ERROR_IO_PENDING; completes when complete() is called, or never
    Fail,     // fails at once with `error`
};

struct Opened {
    std::string path;
    DWORD access = 0;
    DWORD share = 0;
    DWORD disposition = 0;
    DWORD flags = 0;
};

class FakeCommApi final : public Win32CommApi {
  public:
    HANDLE CreateFileA(const char* path, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags) override {
        opened.push_back({path, access, share, disposition, flags});
        if (!deviceExists) return fail<HANDLE>(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
        return kFakePort;
    }
    BOOL CloseHandle(HANDLE handle) override {
        if (handle == kFakePort) ++closes;
        return TRUE;
    }
    BOOL GetCommState(HANDLE, DCB* dcb) override {
        if (!isCommDevice) return fail<BOOL>(ERROR_INVALID_FUNCTION, FALSE);
        *dcb = written.value_or(driverDcb);
        return TRUE;
    }
    BOOL SetCommState(HANDLE, DCB* dcb) override {
        written = *dcb;
        return TRUE;
    }
    BOOL GetCommTimeouts(HANDLE, COMMTIMEOUTS* timeouts) override {
        *timeouts = driverTimeouts;
        return TRUE;
    }
    BOOL SetCommTimeouts(HANDLE, COMMTIMEOUTS* timeouts) override {
        writtenTimeouts = *timeouts;
        return TRUE;
    }
    BOOL SetupComm(HANDLE, DWORD inQueue, DWORD outQueue) override {
        queues = {inQueue, outQueue};
        return TRUE;
    }
    BOOL GetCommProperties(HANDLE, COMMPROP* properties) override {
        *properties = driverProperties;
        return TRUE;
    }
    BOOL ReadFile(HANDLE, void* buffer, DWORD size, DWORD* got, OVERLAPPED* request) override {
        ++reads;
        readSize = size;
        switch (readAnswer) {
            case Answer::Done:
                std::memcpy(buffer, readBytes.data(), readBytes.size());
                *got = static_cast<DWORD>(readBytes.size());
                return TRUE;
            case Answer::Pending: {
                std::lock_guard lock(m_mutex);
                m_pending = request;
                m_pendingBuffer = buffer;
                m_pendingResult = 0;
                m_pendingDone = false;
                return fail<BOOL>(ERROR_IO_PENDING, FALSE);
            }
            case Answer::Fail:
                break;
        }
        return fail<BOOL>(readError, FALSE);
    }
    BOOL WriteFile(HANDLE, const void*, DWORD size, DWORD* wrote, OVERLAPPED* request) override {
        switch (writeAnswer) {
            case Answer::Done:
                *wrote = size - shortBy;
                return TRUE;
            case Answer::Pending:
                m_pending = request;
                m_pendingResult = writeCompletes ? size - shortBy : 0;
                m_pendingDone = true;
                return fail<BOOL>(ERROR_IO_PENDING, FALSE);
            case Answer::Fail:
                break;
        }
        return fail<BOOL>(writeError, FALSE);
    }
    BOOL GetOverlappedResult(HANDLE, OVERLAPPED* request, DWORD* count, BOOL wait) override {
        std::lock_guard lock(m_mutex);
        waitedResults += wait ? 1 : 0;
        if (request != m_pending) return fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
        if (m_cancelled) {
            // CancelIo ends the request; what it had gathered is still reported.
            *count = m_pendingResult;
            return m_pendingResult > 0 ? TRUE : fail<BOOL>(ERROR_OPERATION_ABORTED, FALSE);
        }
        if (!m_pendingDone) return fail<BOOL>(ERROR_IO_INCOMPLETE, FALSE);
        *count = m_pendingResult;
        return m_pendingResult > 0 ? TRUE : fail<BOOL>(completionError, FALSE);
    }
    BOOL CancelIo(HANDLE) override {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        ++cancels;
        return TRUE;
    }
    BOOL PurgeComm(HANDLE, DWORD flags) override {
        purgeFlags.push_back(flags);
        return TRUE;
    }
    BOOL GetCommModemStatus(HANDLE, DWORD* status) override {
        if (modemError != 0) return fail<BOOL>(modemError, FALSE);
        *status = modemLines;
        return TRUE;
    }
    BOOL EscapeCommFunction(HANDLE, DWORD function) override {
        escapes.push_back(function);
        return TRUE;
    }
    DWORD lastError() override { return m_lastError; }
    bool underWine() override { return wine; }
    std::optional<std::string> wineMappedPath(const std::string& name) override {
        const auto found = wineMap.find(name);
        if (found == wineMap.end()) return std::nullopt;
        return found->second;
    }

    // The pending read receives `bytes` and its event is set, as the driver does.
    void complete(const std::vector<uint8_t>& bytes) {
        std::lock_guard lock(m_mutex);
        std::memcpy(m_pendingBuffer, bytes.data(), bytes.size());
        m_pendingResult = static_cast<DWORD>(bytes.size());
        m_pendingDone = true;
        ::SetEvent(m_pending->hEvent);
    }

    // The device.
    bool deviceExists = true;
    bool isCommDevice = true;
    DCB driverDcb = [] {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        dcb.BaudRate = 1200;
        dcb.ByteSize = 7;
        dcb.Parity = EVENPARITY;
        dcb.StopBits = TWOSTOPBITS;
        dcb.fOutxCtsFlow = 1;
        dcb.fOutxDsrFlow = 1;
        dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
        dcb.fDsrSensitivity = 1;
        dcb.fTXContinueOnXoff = 1;
        dcb.fOutX = 1;
        dcb.fInX = 1;
        dcb.fNull = 1;
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
        dcb.fAbortOnError = 1;
        dcb.fErrorChar = 1;
        dcb.XonLim = 100;
        dcb.XoffLim = 200;
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
        dcb.ErrorChar = '?';
        dcb.EofChar = 0x1A;
        dcb.EvtChar = '\n';
        return dcb;
    }();
    COMMTIMEOUTS driverTimeouts{1, 2, 3, 4, 5};
    COMMPROP driverProperties = [] {
        COMMPROP properties{};
        properties.dwMaxBaud = BAUD_115200;
        properties.dwSettableBaud = BAUD_9600 | BAUD_57600 | BAUD_115200;
        return properties;
    }();
    Answer readAnswer = Answer::Pending;
    std::vector<uint8_t> readBytes;
    DWORD readError = ERROR_GEN_FAILURE;
    DWORD completionError = ERROR_GEN_FAILURE;
    Answer writeAnswer = Answer::Done;
    bool writeCompletes = true;
    DWORD shortBy = 0;
    DWORD writeError = ERROR_GEN_FAILURE;
    DWORD modemLines = 0;
    DWORD modemError = 0;
    bool wine = false;
    std::map<std::string, std::string> wineMap;

    // What the port did.
    std::vector<Opened> opened;
    int closes = 0;
    std::optional<DCB> written;
    std::optional<COMMTIMEOUTS> writtenTimeouts;
    std::optional<std::pair<DWORD, DWORD>> queues;
    std::atomic<int> reads{0};  // made by the reader, read by the test
    DWORD readSize = 0;
    int cancels = 0;
    int waitedResults = 0;
    std::vector<DWORD> purgeFlags;
    std::vector<DWORD> escapes;

  private:
    template <typename T>
    T fail(DWORD error, T result) {
        m_lastError = error;
        return result;
    }

    DWORD m_lastError = 0;
    std::mutex m_mutex;
    OVERLAPPED* m_pending = nullptr;
    void* m_pendingBuffer = nullptr;
    DWORD m_pendingResult = 0;
    bool m_pendingDone = false;
    bool m_cancelled = false;
};

class Win32PortTest : public ::testing::Test {
  protected:
    std::unique_ptr<PlatformPort> open(const std::string& name = "COM1") {
        return OpenWin32Port(name, m_api);
    }

    FakeCommApi m_api;
    std::array<uint8_t, 1200> m_buffer{};
};

TEST_F(Win32PortTest, OpensTheDeviceNamespaceNameExclusivelyForOverlappedUse) {
    auto port = open("COM10");
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(m_api.opened.size(), 1u);
    const Opened& call = m_api.opened[0];
    EXPECT_EQ(call.path, "\\\\.\\COM10");
    EXPECT_EQ(call.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(call.share, 0u) << "share mode 0 holds the port against everyone";
    EXPECT_EQ(call.disposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(call.flags, static_cast<DWORD>(FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL));
    port.reset();
    EXPECT_EQ(m_api.closes, 1);
}

TEST_F(Win32PortTest, NamesThatAreNoComPortReachNoDevice) {
    for (const char* name : {"COM0", "COM256", "COM01", "COM", "LPT1", "com1", "COM1\\..\\X",
                             "PhysicalDrive0", "COM1 ", "COM1234"}) {
        EXPECT_EQ(open(name), nullptr) << name;
    }
    EXPECT_TRUE(m_api.opened.empty());
    EXPECT_NE(open("COM255"), nullptr);
}

TEST_F(Win32PortTest, AnAbsentDeviceOrOneWithoutLineSettingsIsNoPort) {
    m_api.deviceExists = false;
    EXPECT_EQ(open(), nullptr);
    m_api.deviceExists = true;
    m_api.isCommDevice = false;
    EXPECT_EQ(open(), nullptr);
    EXPECT_EQ(m_api.closes, 1) << "a device that is no port is closed again";
}

TEST_F(Win32PortTest, ConfigureChangesExactlyTheLineSettingsAndTimeOutsOfTheLink) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->configure(57600));
    ASSERT_TRUE(m_api.written.has_value());
    const DCB& dcb = *m_api.written;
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

    ASSERT_TRUE(m_api.writtenTimeouts.has_value());
    EXPECT_EQ(m_api.writtenTimeouts->ReadIntervalTimeout, 150u);
    EXPECT_EQ(m_api.writtenTimeouts->ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(m_api.writtenTimeouts->ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(m_api.writtenTimeouts->WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(m_api.writtenTimeouts->WriteTotalTimeoutConstant, 0u);
    EXPECT_EQ(m_api.queues, (std::pair<DWORD, DWORD>{2048, 2048}));
}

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
        {"no modem lines (Wine on a pseudo-terminal: error 50)", ERROR_NOT_SUPPORTED, 0,
         MS_CTS_ON},
        {"an adapter pulled out", ERROR_BAD_COMMAND, 0, 0},
        {"a handle gone bad", ERROR_INVALID_HANDLE, 0, 0},
        {"access denied", ERROR_ACCESS_DENIED, 0, 0},
    };
    auto port = open();
    ASSERT_NE(port, nullptr);
    for (const auto& c : cases) {
        m_api.modemError = c.error;
        m_api.modemLines = c.lines;
        EXPECT_EQ(port->modemStatus(), c.expected) << c.name;
    }
}

TEST_F(Win32PortTest, PurgeClearsBothQueuesWithoutAbortingAndEscapeSwitchesOnlyRts) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->purge());
    EXPECT_EQ(m_api.purgeFlags, (std::vector<DWORD>{PURGE_TXCLEAR | PURGE_RXCLEAR}));
    EXPECT_TRUE(port->escape(CLRRTS));
    EXPECT_TRUE(port->escape(SETRTS));
    EXPECT_FALSE(port->escape(SETDTR));
    EXPECT_EQ(m_api.escapes, (std::vector<DWORD>{CLRRTS, SETRTS}));
}

TEST_F(Win32PortTest, APendingReadDeliversWhatTheDriverCompletesItWith) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    std::size_t count = 0;
    auto read = std::async(std::launch::async, [&] {
        return port->readChunk(m_buffer.data(), m_buffer.size(), count);
    });
    while (m_api.reads == 0) std::this_thread::sleep_for(1ms);
    m_api.complete({0x06, 0x00, 0x41});
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(read.get(), ReadOutcome::Chunk);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(m_buffer[2], 0x41);
    EXPECT_EQ(m_api.readSize, 1200u);
    EXPECT_EQ(m_api.cancels, 0);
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
    while (m_api.reads == 0) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);  // the reader is in its wait
    const auto stopped = std::chrono::steady_clock::now();
    port->cancelRead();
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
    const auto took = std::chrono::steady_clock::now() - stopped;
    EXPECT_EQ(read.get(), ReadOutcome::Cancelled);
    EXPECT_LT(took, 1000ms) << "woken by the event, not by a poll";
    EXPECT_EQ(m_api.cancels, 1);
    EXPECT_EQ(m_api.waitedResults, 1) << "the cancelled request is collected, waiting";
    EXPECT_EQ(count, 0u);

    // Stays cancelled: the next read returns at once without a request.
    EXPECT_EQ(port->readChunk(m_buffer.data(), m_buffer.size(), count), ReadOutcome::Cancelled);
    EXPECT_EQ(m_api.reads.load(), 1);
}

TEST_F(Win32PortTest, AStopBeforeTheFirstReadIsNotLost) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    port->cancelRead();
    std::size_t count = 0;
    EXPECT_EQ(port->readChunk(m_buffer.data(), m_buffer.size(), count), ReadOutcome::Cancelled);
    EXPECT_EQ(m_api.reads.load(), 0);
}

TEST_F(Win32PortTest, AReadThatCompletesAtOnceOrFailsAtOnce) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    std::size_t count = 0;
    m_api.readAnswer = Answer::Done;
    m_api.readBytes = {1, 2, 3, 4};
    EXPECT_EQ(port->readChunk(m_buffer.data(), m_buffer.size(), count), ReadOutcome::Chunk);
    EXPECT_EQ(count, 4u);

    m_api.readAnswer = Answer::Fail;
    m_api.readError = ERROR_ACCESS_DENIED;  // the adapter was pulled out
    EXPECT_EQ(port->readChunk(m_buffer.data(), m_buffer.size(), count), ReadOutcome::Failed);
    EXPECT_EQ(count, 0u);
}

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
    const std::vector<uint8_t> frame(1029, 0x55);
    for (const auto& c : cases) {
        m_api.writeAnswer = c.answer;
        m_api.writeCompletes = c.completes;
        m_api.shortBy = c.shortBy;
        EXPECT_EQ(port->writeAll(frame.data(), frame.size()), c.expected) << c.name;
    }
}

// The link over this port: its reader sits in a pending read, a frame whose write fails still
// counts as sent (the missing reply tells it), and the close wakes the reader at once.
TEST_F(Win32PortTest, TheLinkClosesAtOnceWhileItsReaderWaitsAndAFailedWriteIsNoError) {
    SerialLink link([this](const std::string& name, PortProblem* why) {
        return OpenWin32Port(name, m_api, why);
    });
    ASSERT_TRUE(link.OpenPort("COM3", 9600, false));
    while (m_api.reads.load() == 0) std::this_thread::sleep_for(1ms);
    m_api.writeAnswer = Answer::Fail;
    const std::array<uint8_t, 4> frame{0x1B, 0x40, 0x00, 0x01};
    EXPECT_TRUE(link.SendFrame(frame.data(), frame.size()));

    const auto closing = std::chrono::steady_clock::now();
    EXPECT_TRUE(link.ClosePort());
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 1000ms);
    EXPECT_EQ(m_api.cancels, 1);
    EXPECT_EQ(m_api.closes, 1);
    EXPECT_FALSE(link.PortIsOpen());
}

struct LineCase {
    const char* name;
    bool wine;
    std::optional<std::string> mapped;
    bool emulated;
};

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
        EXPECT_EQ(IsEmulatedLine(c.wine, c.mapped), c.emulated) << c.name;
    }
}

TEST_F(Win32PortTest, ThePortAsksWineOnlyUnderWine) {
    m_api.wineMap["COM1"] = "/dev/pts/3";
    auto onWindows = open();
    ASSERT_NE(onWindows, nullptr);
    EXPECT_FALSE(onWindows->isPseudoTerminal());
    onWindows.reset();
    m_api.wine = true;
    EXPECT_TRUE(open()->isPseudoTerminal());
    EXPECT_FALSE(open("COM2")->isPseudoTerminal()) << "COM2 is not in Wine's map";
}

}  // namespace
}  // namespace vk::serial
