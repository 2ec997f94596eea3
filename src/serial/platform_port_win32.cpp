// The platform port on Win32 communications devices: overlapped reads and writes on a port held
// exclusively, the chunk rule left to the driver's read interval time-out.

#include "serial/platform_port_win32.h"

#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "serial/chunk_rule.h"
#include "serial/port_census.h"
#include "serial/write_bound.h"

namespace vk::serial {
namespace {

// The driver ends a read once more than this passes between two bytes; the first byte is awaited
// without limit (the other four time-outs are 0).
constexpr DWORD kReadIntervalMs = static_cast<DWORD>(kChunkGap.count());
// The flow-control characters: never used (XON/XOFF is off), but they must differ.
constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;
// A read that the driver completes without a byte (or with a failure) is reissued only after
// this pause: a driver that keeps doing that would otherwise hold a core for as long as it lasts.
constexpr DWORD kEmptyReadPauseMs = 10;

// The driver's own limit on a write: the bytes' time on the line, rounded up to whole
// milliseconds a byte, plus the margin of every write (write_bound.h).
DWORD WriteMultiplierMs(uint32_t baud) {
    return static_cast<DWORD>(LineTime(1, baud).count());
}
constexpr DWORD kWriteConstantMs = static_cast<DWORD>(kWriteMargin.count());
// Beyond the driver's limit, how long the port itself waits for a write to complete: a driver
// that ignores its time-outs must not hold the flash's thread for ever either.
DWORD WriteWaitMs(std::size_t length, uint32_t baud) {
    return static_cast<DWORD>((WriteBound(length, baud) + kWriteMargin).count());
}

// COMMPROP's bit for a bit rate; 0 for a rate it has no bit for.
DWORD BaudBit(uint32_t baud) {
    switch (baud) {
        case 1200:
            return BAUD_1200;
        case 2400:
            return BAUD_2400;
        case 4800:
            return BAUD_4800;
        case 9600:
            return BAUD_9600;
        case 19200:
            return BAUD_19200;
        case 38400:
            return BAUD_38400;
        case 57600:
            return BAUD_57600;
        case 115200:
            return BAUD_115200;
        case 128000:
            return BAUD_128K;
        default:
            return 0;
    }
}

// The bit rate of COMMPROP's dwMaxBaud bit.
uint32_t MaxBaudOf(DWORD bit) {
    constexpr std::array<uint32_t, 9> kRates = {1200,  2400,  4800,   9600,  19200,
                                                38400, 57600, 115200, 128000};
    uint32_t most = 0;
    for (uint32_t rate : kRates) {
        if ((bit & BaudBit(rate)) != 0) most = rate;
    }
    return most;
}
// "\\.\" reaches the device namespace, without which COM10 and above would not open.
constexpr char kDevicePrefix[] = "\\\\.\\";
constexpr char kWinePortsKey[] = "Software\\Wine\\Ports";
// The paths of Linux device nodes; under them only the pseudo-terminals are emulated lines.
constexpr std::string_view kDeviceDirectory = "/dev/";
constexpr std::string_view kPseudoTerminalDirectory = "/dev/pts/";

// Only "COM" and a port number: any other name could reach another device of the namespace.
bool IsComName(const std::string& name) {
    return PortNumber(name) != 0;
}

class SystemApi final : public Win32CommApi {
  public:
    HANDLE CreateFileA(const char* path, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags) override {
        return ::CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
    }
    BOOL CloseHandle(HANDLE handle) override { return ::CloseHandle(handle); }
    BOOL GetCommState(HANDLE port, DCB* dcb) override { return ::GetCommState(port, dcb); }
    BOOL SetCommState(HANDLE port, DCB* dcb) override { return ::SetCommState(port, dcb); }
    BOOL GetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) override {
        return ::GetCommTimeouts(port, timeouts);
    }
    BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) override {
        return ::SetCommTimeouts(port, timeouts);
    }
    BOOL SetupComm(HANDLE port, DWORD inQueue, DWORD outQueue) override {
        return ::SetupComm(port, inQueue, outQueue);
    }
    BOOL GetCommProperties(HANDLE port, COMMPROP* properties) override {
        return ::GetCommProperties(port, properties);
    }
    BOOL ReadFile(HANDLE port, void* buffer, DWORD size, DWORD* got, OVERLAPPED* request) override {
        return ::ReadFile(port, buffer, size, got, request);
    }
    BOOL WriteFile(HANDLE port, const void* bytes, DWORD size, DWORD* wrote,
                   OVERLAPPED* request) override {
        return ::WriteFile(port, bytes, size, wrote, request);
    }
    BOOL GetOverlappedResult(HANDLE port, OVERLAPPED* request, DWORD* count, BOOL wait) override {
        return ::GetOverlappedResult(port, request, count, wait);
    }
    BOOL CancelIo(HANDLE port) override { return ::CancelIo(port); }
    BOOL PurgeComm(HANDLE port, DWORD flags) override { return ::PurgeComm(port, flags); }
    BOOL GetCommModemStatus(HANDLE port, DWORD* status) override {
        return ::GetCommModemStatus(port, status);
    }
    BOOL EscapeCommFunction(HANDLE port, DWORD function) override {
        return ::EscapeCommFunction(port, function);
    }
    BOOL ClearCommError(HANDLE port, DWORD* errors, COMSTAT* status) override {
        return ::ClearCommError(port, errors, status);
    }
    DWORD lastError() override { return ::GetLastError(); }

    bool underWine() override {
        const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
        return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }

    std::optional<std::string> wineMappedPath(const std::string& name) override {
        HKEY key = nullptr;
        if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kWinePortsKey, 0, KEY_QUERY_VALUE, &key) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        std::array<char, MAX_PATH + 1> value{};
        DWORD type = 0;
        DWORD size = MAX_PATH;
        const LONG status = ::RegQueryValueExA(key, name.c_str(), nullptr, &type,
                                               reinterpret_cast<BYTE*>(value.data()), &size);
        ::RegCloseKey(key);
        if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
        return std::string(value.data());  // the array's last byte stays 0
    }

    std::string dosDeviceTarget(const std::string& name) override {
        // The buffer holds every mapping of the name, each ended by a 0 and the list by another;
        // a short buffer fails with ERROR_INSUFFICIENT_BUFFER and is grown.
        for (std::size_t size = kDosTargetStart; size <= kDosTargetMost; size *= 2) {
            std::string targets(size, '\0');
            const DWORD stored =
                ::QueryDosDeviceA(name.c_str(), targets.data(), static_cast<DWORD>(size));
            if (stored != 0) return std::string(targets.c_str());  // the current mapping
            if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
        }
        return {};
    }

    std::optional<std::string> deviceInstance(const std::string& name) override {
        return SystemDeviceInstance(name);
    }

  private:
    static constexpr std::size_t kDosTargetStart = 1024;
    static constexpr std::size_t kDosTargetMost = std::size_t{64} * 1024;
};

// One manual-reset event, not signalled at first; closed with the object.
class Event {
  public:
    Event() : m_handle(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() {
        if (m_handle != nullptr) ::CloseHandle(m_handle);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

  private:
    HANDLE m_handle;
};

class Win32Port final : public PlatformPort {
  public:
    Win32Port(Win32CommApi& api, HANDLE port, bool emulated, std::string name, std::string identity)
        : m_api(api),
          m_port(port),
          m_emulated(emulated),
          m_name(std::move(name)),
          m_identity(std::move(identity)) {}
    ~Win32Port() override { m_api.CloseHandle(m_port); }
    Win32Port(const Win32Port&) = delete;
    Win32Port& operator=(const Win32Port&) = delete;

    bool ready() const { return static_cast<bool>(m_readDone) && static_cast<bool>(m_cancel); }

    bool configure(uint32_t baud) override {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!m_api.GetCommState(m_port, &dcb)) return false;
        dcb.BaudRate = baud;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = 1;
        dcb.fParity = 0;
        dcb.fOutxCtsFlow = 0;
        dcb.fOutxDsrFlow = 0;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fDsrSensitivity = 0;
        dcb.fTXContinueOnXoff = 0;
        dcb.fOutX = 0;
        dcb.fInX = 0;
        dcb.fNull = 0;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        dcb.fAbortOnError = 0;
        dcb.XonLim = 0;
        dcb.XoffLim = 0;
        // Some drivers report both as 0, and SetCommState refuses equal characters (error 87)
        // even with XON/XOFF off, which would leave the whole DCB at the driver's settings.
        dcb.XonChar = kXon;
        dcb.XoffChar = kXoff;
        // SetCommState applies the whole DCB or nothing; read back, what the driver keeps counts.
        // Zero-byte stripping and DSR sensitivity would drop received bytes (every loader reply
        // ends in a zero byte) as surely as flow control would hold the frames back.
        if (!m_api.SetCommState(m_port, &dcb)) return false;
        DCB taken{};
        taken.DCBlength = sizeof taken;
        if (!m_api.GetCommState(m_port, &taken) || taken.BaudRate != baud || taken.ByteSize != 8 ||
            taken.Parity != NOPARITY || taken.StopBits != ONESTOPBIT || taken.fOutxCtsFlow != 0 ||
            taken.fOutxDsrFlow != 0 || taken.fOutX != 0 || taken.fInX != 0 ||
            taken.fAbortOnError != 0 || taken.fNull != 0 || taken.fDsrSensitivity != 0) {
            return false;
        }
        COMMTIMEOUTS timeouts{};
        if (!m_api.GetCommTimeouts(m_port, &timeouts)) return false;
        timeouts.ReadIntervalTimeout = kReadIntervalMs;
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = 0;
        timeouts.WriteTotalTimeoutMultiplier = WriteMultiplierMs(baud);
        timeouts.WriteTotalTimeoutConstant = kWriteConstantMs;
        if (!m_api.SetCommTimeouts(m_port, &timeouts)) return false;
        // Only a request: a driver with fixed queues may refuse it and still work.
        m_api.SetupComm(m_port, kDriverQueueSize, kDriverQueueSize);
        // A line error left flagged by the port's previous user (with its fAbortOnError on) would
        // fail the first read; nothing is lost when there is none to clear.
        clearErrors();
        m_baud = baud;
        return true;
    }

    bool supportsBaud(uint32_t baud) override {
        // Drivers misreport their properties, so a speed they claim is also tried.
        return propertiesAllow(baud) && speedTakes(baud);
    }

    ReadOutcome readChunk(uint8_t* buffer, std::size_t capacity, std::size_t& count) override {
        count = 0;
        for (;;) {
            // A stop requested before this read, or between two reads, is not missed.
            if (::WaitForSingleObject(m_cancel.get(), 0) == WAIT_OBJECT_0) {
                return ReadOutcome::Cancelled;
            }
            ::ResetEvent(m_readDone.get());
            OVERLAPPED request{};
            request.hEvent = m_readDone.get();
            DWORD got = 0;
            if (m_api.ReadFile(m_port, buffer, static_cast<DWORD>(capacity), &got, &request)) {
                if (got > 0) return delivered(got, count);
                if (pauseBeforeNextRead()) return ReadOutcome::Cancelled;
                continue;
            }
            if (m_api.lastError() != ERROR_IO_PENDING) return ReadOutcome::Failed;

            const std::array<HANDLE, 2> events = {m_readDone.get(), m_cancel.get()};
            const DWORD woken = ::WaitForMultipleObjects(static_cast<DWORD>(events.size()),
                                                         events.data(), FALSE, INFINITE);
            if (woken == WAIT_OBJECT_0) {
                if (m_api.GetOverlappedResult(m_port, &request, &got, FALSE)) {
                    if (got > 0) return delivered(got, count);
                } else {
                    // A request that ended in failure is not yet the end: a line error is
                    // cleared, and the next ReadFile on a gone device fails at once and ends
                    // the reader there.
                    clearErrors();
                }
                if (pauseBeforeNextRead()) return ReadOutcome::Cancelled;
                continue;
            }
            // Cancelled, or the wait itself failed: the request must be reclaimed before its
            // OVERLAPPED and the buffer go out of scope. Bytes it gathered are still handed over.
            m_api.CancelIo(m_port);
            got = 0;
            const BOOL collected = m_api.GetOverlappedResult(m_port, &request, &got, TRUE);
            if (collected && got > 0) return delivered(got, count);
            return woken == WAIT_OBJECT_0 + 1 ? ReadOutcome::Cancelled : ReadOutcome::Failed;
        }
    }

    void cancelRead() override {
        // Manual reset and never reset: a cancelled port stays cancelled, so a request made
        // before the reader first reads is not lost.
        ::SetEvent(m_cancel.get());
    }

    bool writeAll(const uint8_t* bytes, std::size_t length) override {
        Event done;
        if (!done) return false;
        OVERLAPPED request{};
        request.hEvent = done.get();
        DWORD wrote = 0;
        const DWORD size = static_cast<DWORD>(length);
        if (m_api.WriteFile(m_port, bytes, size, &wrote, &request)) return wrote == size;
        if (m_api.lastError() != ERROR_IO_PENDING) return false;
        // The driver ends the write at its time-outs; a driver that does not is given up on here.
        if (::WaitForSingleObject(done.get(), WriteWaitMs(length, m_baud)) != WAIT_OBJECT_0) {
            // The request is reclaimed before its OVERLAPPED goes, and what it left queued is
            // dropped: an adapter that takes data again must not send the rest of a cut frame.
            m_api.CancelIo(m_port);
            m_api.GetOverlappedResult(m_port, &request, &wrote, TRUE);
            m_api.PurgeComm(m_port, PURGE_TXABORT | PURGE_TXCLEAR);
            return false;
        }
        return m_api.GetOverlappedResult(m_port, &request, &wrote, TRUE) && wrote == size;
    }

    bool purge() override { return m_api.PurgeComm(m_port, PURGE_TXCLEAR | PURGE_RXCLEAR); }

    uint32_t modemStatus() override {
        DWORD status = 0;
        if (m_api.GetCommModemStatus(m_port, &status)) return status;
        // A device without modem lines (Wine on a pseudo-terminal, some USB adapters) is always
        // ready to talk, as ENOTTY is on POSIX; any other failure means we know nothing.
        return m_api.lastError() == ERROR_NOT_SUPPORTED ? MS_CTS_ON : 0;
    }

    bool escape(uint32_t function) override {
        if (function != SETRTS && function != CLRRTS) return false;
        return m_api.EscapeCommFunction(m_port, function);
    }

    bool isPseudoTerminal() const override { return m_emulated; }

    std::string deviceIdentity() const override { return m_identity; }
    // A Bluetooth link takes any speed and reads it back, while its module keeps its own.
    bool speedSetHere() const override {
        const auto instance = m_api.deviceInstance(m_name);
        return !instance || !IsBluetoothInstance(*instance);
    }

  private:
    // What the driver's properties say of `baud`; a driver that gives none leaves it to the trial.
    bool propertiesAllow(uint32_t baud) {
        COMMPROP properties{};
        if (!m_api.GetCommProperties(m_port, &properties)) return true;
        // A driver that takes any rate up to its maximum says so with BAUD_USER.
        if ((properties.dwSettableBaud & BAUD_USER) != 0) {
            return properties.dwMaxBaud == BAUD_USER || baud <= MaxBaudOf(properties.dwMaxBaud);
        }
        return (properties.dwSettableBaud & BaudBit(baud)) != 0;
    }

    // Sets `baud`, reads it back and puts the line's settings back at once: what the driver
    // keeps tells, not what it claims. False also when the settings could not be put back.
    bool speedTakes(uint32_t baud) {
        DCB current{};
        current.DCBlength = sizeof current;
        if (!m_api.GetCommState(m_port, &current)) return false;
        DCB trial = current;
        trial.BaudRate = baud;
        DCB taken{};
        taken.DCBlength = sizeof taken;
        const bool kept = m_api.SetCommState(m_port, &trial) &&
                          m_api.GetCommState(m_port, &taken) && taken.BaudRate == baud;
        const bool restored = m_api.SetCommState(m_port, &current);
        return kept && restored;
    }

    static ReadOutcome delivered(DWORD got, std::size_t& count) {
        count = got;
        return ReadOutcome::Chunk;
    }

    // The pause after a read that brought nothing; a stop ends it at once. True when stopped.
    bool pauseBeforeNextRead() {
        return ::WaitForSingleObject(m_cancel.get(), kEmptyReadPauseMs) == WAIT_OBJECT_0;
    }

    void clearErrors() {
        DWORD errors = 0;
        m_api.ClearCommError(m_port, &errors, nullptr);
    }

    Win32CommApi& m_api;
    HANDLE m_port;
    bool m_emulated;
    const std::string m_name;
    std::string m_identity;
    uint32_t m_baud = 0;  // the line's speed once configured: it sizes the bound of a write
    Event m_readDone;
    Event m_cancel;
};

}  // namespace

Win32CommApi& SystemCommApi() {
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): kept for the whole life of the process.
    static SystemApi* const api = new SystemApi;
    return *api;
}

bool IsEmulatedLine(bool underWine, const std::optional<std::string>& mappedPath) {
    if (!underWine || !mappedPath || mappedPath->empty()) return false;
    const std::string_view path = *mappedPath;
    if (path.substr(0, kPseudoTerminalDirectory.size()) == kPseudoTerminalDirectory) return true;
    return path.substr(0, kDeviceDirectory.size()) != kDeviceDirectory;
}

namespace {

// The reason an open of a COM device failed, from its error.
PortProblem OpenErrorProblem(DWORD error) {
    switch (error) {
        // Windows answers an open of a COM port that someone holds with "access denied".
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return PortProblem::Held;
        // An outgoing Bluetooth port: the open waits while Windows tries to reach the device,
        // then gives up with this.
        case ERROR_SEM_TIMEOUT:
            return PortProblem::NoAnswer;
        default:
            return PortProblem::Absent;
    }
}

// The device behind a COM name as the open found it, for a later open of the name to compare
// with: the system's device the name is a link to (a renumbered adapter is another one), and
// under Wine the Unix path its registry gives the name as well.
std::string OpenedDeviceIdentity(Win32CommApi& api, const std::string& name,
                                 const std::optional<std::string>& wineMapped) {
    std::string identity = api.dosDeviceTarget(name);
    if (wineMapped) identity += " = " + *wineMapped;
    return identity;
}

}  // namespace

std::unique_ptr<PlatformPort> OpenWin32Port(const std::string& name, Win32CommApi& api,
                                            PortProblem* why) {
    auto fail = [&](PortProblem reason) {
        if (why != nullptr) *why = reason;
        return nullptr;
    };
    if (why != nullptr) *why = PortProblem::None;
    if (!IsComName(name)) return fail(PortProblem::Absent);
    const std::string path = kDevicePrefix + name;
    // Share mode 0 holds the port against everyone, this process included.
    const HANDLE handle =
        api.CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                        FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) return fail(OpenErrorProblem(api.lastError()));
    // Only a communications device is a port: a name that reaches anything else is closed unused.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!api.GetCommState(handle, &dcb)) {
        api.CloseHandle(handle);
        return fail(PortProblem::NotATerminal);
    }
    const bool wine = api.underWine();
    const std::optional<std::string> mapped = wine ? api.wineMappedPath(name) : std::nullopt;
    const bool emulated = IsEmulatedLine(wine, mapped);
    auto port = std::make_unique<Win32Port>(api, handle, emulated, name,
                                            OpenedDeviceIdentity(api, name, mapped));
    // No events to wait on; the port closes with it.
    if (!port->ready()) return fail(PortProblem::Absent);
    return port;
}

std::unique_ptr<PlatformPort> OpenPlatformPort(const std::string& name, PortProblem* why) {
    return OpenWin32Port(name, SystemCommApi(), why);
}

PortProblem DiagnoseWin32Port(const std::string& name, Win32CommApi& api) {
    PortProblem why = PortProblem::None;
    OpenWin32Port(name, api, &why);  // closed again at once when it opens
    return why;
}

PortProblem DiagnosePort(const std::string& name) {
    return DiagnoseWin32Port(name, SystemCommApi());
}

PortProblem CheckSerialDevice(const std::string& path) {
    // The system's table of device names says whether a serial device has the name.
    std::string name =
        path.rfind(kDevicePrefix, 0) == 0 ? path.substr(sizeof kDevicePrefix - 1) : path;
    char target[1024];
    if (name.empty() || ::QueryDosDeviceA(name.c_str(), target, sizeof target) == 0) {
        return PortProblem::Absent;
    }
    return PortProblem::None;
}

PortDescription DescribePortParts(const std::string& name) {
    if (!IsComName(name)) return {"", "no device"};
    PortDescription description{kDevicePrefix + name, ""};
    Win32CommApi& api = SystemCommApi();
    if (api.underWine()) {
        if (const auto mapped = api.wineMappedPath(name)) description.note = "= " + *mapped;
    }
    return description;
}

std::string DescribePort(const std::string& name) {
    if (!IsComName(name)) return "no device";
    std::string description = kDevicePrefix + name;
    Win32CommApi& api = SystemCommApi();
    if (api.underWine()) {
        if (const auto mapped = api.wineMappedPath(name)) description += " = " + *mapped;
    }
    return description;
}

}  // namespace vk::serial
