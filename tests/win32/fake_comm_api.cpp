/*
 * Simulates a serial device in memory behind the calls a port makes to Win32. Opens hand out
 * made-up handles, writes are recorded and may make the scripted printer answer, and reads are
 * served from a chunk queue or left pending until bytes come. Whatever must happen later goes into
 * a due-time queue worked by one background thread, which delivers answers and reports late write
 * completions. Device state is shared under one mutex; methods ending in Locked expect the caller
 * to hold it. A call that goes pending returns ERROR_IO_PENDING, and its outcome is then collected
 * through GetOverlappedResult.
 */
#include "fake_comm_api.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vk::win32test {
namespace {

// How long an outgoing Bluetooth port's open waits for its device before it gives up.
constexpr DWORD kSlowOpenMs = 20000;

using Steady = std::chrono::steady_clock;

// How long a printer takes between the last byte of a frame and the first of its answer.
constexpr std::chrono::milliseconds kPrinterReaction{10};

// A byte on the wire: its start bit, eight data bits and its stop bit.
constexpr std::size_t kBitsPerByte = 10;

// Ten bits per byte divided by the speed, in whole microseconds: 12 bytes at 9600 baud take 12 *
// 10 * 1000000 / 9600 = 12500 us. A speed of 0 gives no delay instead of a division by zero.
std::chrono::microseconds OnTheWire(std::size_t bytes, DWORD baud) {
    if (baud == 0) return std::chrono::microseconds{0};
    return std::chrono::microseconds{bytes * kBitsPerByte * 1000000 / baud};
}

// GetLastError is the calling thread's own.
thread_local DWORD t_lastError = 0;

DCB DriverDefaults() {
    // Another program's settings: everything the port must change is set otherwise here.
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
    // Xon and Xoff differ, so these settings would themselves pass the default check in `refuses`.
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.ErrorChar = '?';
    dcb.EofChar = 0x1A;
    dcb.EvtChar = '\n';
    return dcb;
}

}  // namespace

FakeCommApi::FakeCommApi()
    : driverDcb(DriverDefaults()),
      refuses([](const DCB& dcb) -> DWORD {
          return dcb.XonChar == dcb.XoffChar ? ERROR_INVALID_PARAMETER : 0;
      }),
      m_release(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    driverProperties.dwMaxBaud = BAUD_115200;
    driverProperties.dwSettableBaud = BAUD_9600 | BAUD_57600 | BAUD_115200;
}

// The flag is set under the mutex so that the line's thread cannot test it, miss the change and
// then sleep through the notification. The join comes after the lock is released, since that
// thread needs the mutex to leave its loop. Entries not yet due are dropped.
FakeCommApi::~FakeCommApi() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_lineMoved.notify_all();
    if (m_line.joinable()) m_line.join();
    if (m_release != nullptr) ::CloseHandle(m_release);
}

// Keeps m_later sorted by due time. upper_bound puts an entry behind those with the same due time,
// so equal ones run in the order they were scheduled.
void FakeCommApi::scheduleLocked(Later later) {
    const auto after = std::upper_bound(
        m_later.begin(), m_later.end(), later.due,
        [](Steady::time_point due, const Later& queued) { return due < queued.due; });
    m_later.insert(after, std::move(later));
    // A thread started here first blocks on the mutex the caller holds, so it sees the new entry
    // once the caller lets go.
    if (!m_line.joinable()) m_line = std::thread([this] { runLine(); });
    // The thread may be sleeping until a later entry's time; it has to wake to see that the front
    // has changed.
    m_lineMoved.notify_all();
}

// Runs until the destructor asks it to stop. The mutex is held except while waiting, so both waits
// go back to the top of the loop: by then the fake may be stopping, or an earlier entry may have
// become the front.
void FakeCommApi::runLine() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_later.empty()) {
            m_lineMoved.wait(lock);
            continue;
        }
        const Steady::time_point due = m_later.front().due;
        if (Steady::now() < due) {
            m_lineMoved.wait_until(lock, due);
            continue;
        }
        const Later later = std::move(m_later.front());
        m_later.pop_front();
        if (later.completes != nullptr) {
            m_writeDone = true;
            ::SetEvent(later.completes);
        }
        // An entry for a write's completion carries no answer, and deliverLocked ignores empty
        // bytes.
        deliverLocked(later.answer);
    }
}

// Always returns FALSE, so a call can record its error and end in one statement. The error is kept
// per thread: a failing read on one thread does not overwrite what a writer on another is about to
// ask for. Successful calls leave the old value in place.
BOOL FakeCommApi::fail(DWORD error) {
    t_lastError = error;
    return FALSE;
}

DWORD FakeCommApi::lastError() {
    return t_lastError;
}

HANDLE FakeCommApi::CreateFileA(const char* path, DWORD access, DWORD share, DWORD disposition,
                                DWORD flags) {
    std::unique_lock lock(m_mutex);
    // Recorded before the outcome is decided, so opened() lists failed attempts too.
    m_opened.push_back({path, access, share, disposition, flags});
    // Takes what follows the last backslash: \\.\COM12 becomes COM12. Without a backslash rfind
    // gives npos, npos + 1 wraps to 0 and the whole path is the name.
    const std::string name = std::string(path).substr(std::string(path).rfind('\\') + 1);
    bool late = false;
    // A slow open takes precedence over openErrors and deviceExists, neither of which is consulted
    // for such a name.
    if (const auto slow = slowOpens.find(name); slow != slowOpens.end()) {
        const DWORD outcome = slow->second;
        ++m_slowWaiting;
        // The wait must not hold the mutex, or every other call, slowOpensWaiting() included,
        // would stall with it. The outcome was copied beforehand, so the map is not touched again
        // after the wait. Release and time-out are treated alike.
        lock.unlock();
        ::WaitForSingleObject(m_release, kSlowOpenMs);
        lock.lock();
        --m_slowWaiting;
        if (outcome != 0) {
            fail(outcome);
            return INVALID_HANDLE_VALUE;
        }
        late = true;
    } else if (const auto error = openErrors.find(name); error != openErrors.end()) {
        fail(error->second);
        return INVALID_HANDLE_VALUE;
    } else if (!deviceExists) {
        fail(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // A counter made to look like a handle: each open gets a new value that names no kernel
    // object, so only this class's CloseHandle may be given it.
    const auto handle = reinterpret_cast<HANDLE>(m_nextHandle++);
    m_handles[handle] = late;
    return handle;
}

// Only a handle still open is counted; closing one twice fails the second time. There is no check
// for an unplugged device, so a port can still close its handle afterwards.
BOOL FakeCommApi::CloseHandle(HANDLE handle) {
    std::lock_guard lock(m_mutex);
    const auto open = m_handles.find(handle);
    if (open == m_handles.end()) return fail(ERROR_INVALID_HANDLE);
    ++m_closes;
    if (open->second) ++m_lateClosed;
    m_handles.erase(open);
    return TRUE;
}

BOOL FakeCommApi::GetCommState(HANDLE, DCB* dcb) {
    std::lock_guard lock(m_mutex);
    if (!isCommDevice) return fail(ERROR_INVALID_FUNCTION);
    if (gone()) return fail(m_goneError);
    *dcb = m_written.value_or(driverDcb);
    // `keeps` alters only the caller's copy. m_written stays as the port wrote it, which is what
    // written() returns and what paces the printer. The callback runs under the mutex and must not
    // call back into this object.
    if (m_written && keeps) keeps(*dcb);
    return TRUE;
}

BOOL FakeCommApi::SetCommState(HANDLE, DCB* dcb) {
    std::lock_guard lock(m_mutex);
    if (gone()) return fail(m_goneError);
    // The whole DCB or nothing: a refused one leaves the driver's settings as they were.
    if (const DWORD error = refuses ? refuses(*dcb) : 0; error != 0) return fail(error);
    m_written = *dcb;
    return TRUE;
}

BOOL FakeCommApi::GetCommTimeouts(HANDLE, COMMTIMEOUTS* timeouts) {
    std::lock_guard lock(m_mutex);
    *timeouts = m_writtenTimeouts.value_or(driverTimeouts);
    return TRUE;
}

BOOL FakeCommApi::SetCommTimeouts(HANDLE, COMMTIMEOUTS* timeouts) {
    std::lock_guard lock(m_mutex);
    if (gone()) return fail(m_goneError);
    m_writtenTimeouts = *timeouts;
    return TRUE;
}

BOOL FakeCommApi::SetupComm(HANDLE, DWORD inQueue, DWORD outQueue) {
    std::lock_guard lock(m_mutex);
    m_queues = {inQueue, outQueue};
    return TRUE;
}

BOOL FakeCommApi::GetCommProperties(HANDLE, COMMPROP* properties) {
    std::lock_guard lock(m_mutex);
    if (gone()) return fail(m_goneError);
    *properties = driverProperties;
    return TRUE;
}

// Serves at most one chunk per call and never joins two. With a chunk of 10 bytes and a size of 4,
// this read gets 4 and the other 6 stay at the front for the next. A read goes pending only when
// the queue is empty, which keeps bytes in order.
BOOL FakeCommApi::ReadFile(HANDLE, void* buffer, DWORD size, DWORD* got, OVERLAPPED* request) {
    std::lock_guard lock(m_mutex);
    ++m_reads;
    m_readSize = size;
    if (gone()) return fail(m_goneError);
    if (!m_incoming.empty()) {
        // Bytes already queued by the driver: the request completes at once.
        Bytes& chunk = m_incoming.front();
        const DWORD count = std::min<DWORD>(size, static_cast<DWORD>(chunk.size()));
        std::memcpy(buffer, chunk.data(), count);
        chunk.erase(chunk.begin(), chunk.begin() + count);
        if (chunk.empty()) m_incoming.pop_front();
        *got = count;
        return TRUE;
    }
    if (emptyRead == EmptyRead::AtOnce) {
        *got = 0;
        return TRUE;
    }
    m_readState = ReadState::Pending;
    // The request and buffer are kept as plain pointers and filled later, possibly from another
    // thread, so both must stay valid until the read has completed.
    m_readRequest = request;
    m_readBuffer = static_cast<uint8_t*>(buffer);
    m_readCapacity = size;
    // The completion is already there when the call returns, yet the caller is told it is pending
    // and must collect the 0 bytes.
    if (emptyRead == EmptyRead::PendingEmpty) completeReadLocked(0, 0);
    return fail(ERROR_IO_PENDING);
}

// Needs a pending read, as m_readRequest is used unchecked. The result stays here as Done until
// GetOverlappedResult collects it; bytes arriving meanwhile are queued.
void FakeCommApi::completeReadLocked(DWORD count, DWORD error) {
    m_readState = ReadState::Done;
    m_readResult = count;
    m_readError = error;
    ::SetEvent(m_readRequest->hEvent);
}

// Fills a pending read first and queues what does not fit: 11 bytes for a read of 8 complete it
// with 8 and leave 3 as a new chunk. After an unplug the bytes are dropped, including answers that
// were scheduled before it.
void FakeCommApi::deliverLocked(const Bytes& bytes) {
    if (bytes.empty() || gone()) return;
    if (m_readState == ReadState::Pending) {
        const DWORD count = std::min<DWORD>(m_readCapacity, static_cast<DWORD>(bytes.size()));
        std::memcpy(m_readBuffer, bytes.data(), count);
        if (count < bytes.size()) m_incoming.emplace_back(bytes.begin() + count, bytes.end());
        completeReadLocked(count, 0);
        return;
    }
    m_incoming.push_back(bytes);
}

void FakeCommApi::arrive(const Bytes& bytes) {
    std::lock_guard lock(m_mutex);
    deliverLocked(bytes);
}

// Does nothing when no read is pending; the error is not kept for the next one.
void FakeCommApi::failRead(DWORD error) {
    std::lock_guard lock(m_mutex);
    if (m_readState == ReadState::Pending) completeReadLocked(0, error);
}

// The two errors go different ways: `error` is for calls made from now on, `completion` for the
// read already pending. A pending write is left as it is.
void FakeCommApi::unplugLocked(DWORD error, DWORD completion) {
    m_unplugged = true;
    m_goneError = error;
    m_incoming.clear();
    if (m_readState == ReadState::Pending) completeReadLocked(0, completion);
}

void FakeCommApi::unplug(DWORD error, DWORD completion) {
    std::lock_guard lock(m_mutex);
    unplugLocked(error, completion);
}

// Nothing here resets the event, so slow opens made after this return at once as well.
void FakeCommApi::releaseSlowOpens() {
    ::SetEvent(m_release);
}

BOOL FakeCommApi::WriteFile(HANDLE, const void* bytes, DWORD size, DWORD* wrote,
                            OVERLAPPED* request) {
    std::lock_guard lock(m_mutex);
    if (gone()) return fail(m_goneError);
    // Writes that fail below are counted too, so shortWriteNumber and unplugAtWrite number them
    // along with the rest.
    ++m_writes;
    if (writeAnswer == Answer::Fail) return fail(writeError);
    // Limited to the size, because the unsigned subtraction below would otherwise wrap. For 10
    // bytes, shortBy 3 delivers 7; the write picked by shortWriteNumber delivers 9, whatever
    // shortBy says.
    DWORD lacking = std::min(shortBy, size);
    if (m_writes == shortWriteNumber && size > 0) lacking = 1;
    const DWORD delivered = writeCompletes ? size - lacking : 0;
    const auto* first = static_cast<const uint8_t*>(bytes);
    // Recorded even when nothing was delivered, as an empty entry. From here on the bytes count as
    // having reached the device, even if the write later hangs or is cancelled.
    m_received.emplace_back(first, first + delivered);
    // Taken before the printer script runs, so the time it spends does not delay the answer.
    const Steady::time_point reached = Steady::now();
    if (m_writes == unplugAtWrite) {
        // The printer is not asked, and this write still reports its own result below; later ones
        // fail.
        unplugLocked(unplugError, unplugCompletion);
    } else if (printer && delivered == size && m_written) {
        // A printer answers only a frame that reached it whole. The answer cannot come before
        // this call is over: the line's thread needs the lock this call holds.
        Bytes answer = printer(m_received.back(), m_written->BaudRate);
        // For a 12-byte answer at 9600 baud and a read interval of 20 ms, the answer is due 10 +
        // 12.5 + 20 = 42.5 ms after the frame. The printer runs under the mutex, so it must not
        // call this object.
        if (!answer.empty()) {
            const auto onTheWire = OnTheWire(answer.size(), m_written->BaudRate);
            scheduleLocked({reached + kPrinterReaction + onTheWire + quietIntervalLocked(),
                            std::move(answer)});
        }
    }
    if (writeAnswer == Answer::Done) {
        *wrote = delivered;
        return TRUE;
    }
    m_writeRequest = request;
    m_writeResult = delivered;
    m_writeFailure = writeCompletes ? 0 : writeError;
    // Set on each pending write, so that CancelIo never acts on the flag of an earlier one.
    m_writeHanging = writeHangs;
    if (writeHangs) {
        m_writeDone = false;
    } else if (writeCompletesLateBy > std::chrono::milliseconds{0}) {
        m_writeDone = false;
        ::ResetEvent(request->hEvent);
        // The event was reset first: one still set from an earlier write would wake the caller
        // before this completion is due.
        scheduleLocked({reached + writeCompletesLateBy, {}, request->hEvent});
    } else {
        m_writeDone = true;
        ::SetEvent(request->hEvent);
    }
    return fail(ERROR_IO_PENDING);
}

std::chrono::milliseconds FakeCommApi::quietIntervalLocked() const {
    // 0 asks for no interval, MAXDWORD (with no total) for reads that return at once.
    if (!m_writtenTimeouts) return std::chrono::milliseconds{0};
    const DWORD interval = m_writtenTimeouts->ReadIntervalTimeout;
    // Taken literally, MAXDWORD milliseconds would put the answer off by about 49 days.
    if (interval == 0 || interval == MAXDWORD) return std::chrono::milliseconds{0};
    return std::chrono::milliseconds{interval};
}

// Tells the write from the read by the address of the request, so the two need separate OVERLAPPED
// structures. It does not check for an unplugged device: that is how a port learns how its pending
// read ended. The count is filled in even when the result is a failure.
BOOL FakeCommApi::GetOverlappedResult(HANDLE, OVERLAPPED* request, DWORD* count, BOOL wait) {
    std::unique_lock lock(m_mutex);
    m_waitedResults += wait ? 1 : 0;
    if (request != nullptr && request == m_writeRequest) {
        if (!m_writeDone) {
            if (wait == FALSE) return fail(ERROR_IO_INCOMPLETE);
            // The write can only be finished by the line's thread or by CancelIo, and both need
            // the mutex.
            lock.unlock();
            ::WaitForSingleObject(request->hEvent, INFINITE);
            lock.lock();
        }
        // A result can be collected once; after that the request is no longer recognised.
        m_writeRequest = nullptr;
        *count = m_writeResult;
        return m_writeFailure != 0 ? fail(m_writeFailure) : TRUE;
    }
    if (request == nullptr || request != m_readRequest) return fail(ERROR_INVALID_PARAMETER);
    // Only a read woken by its event or cancelled is collected: it is Done by then.
    if (m_readState != ReadState::Done) return fail(ERROR_IO_INCOMPLETE);
    // Frees the slot for the next read. Unlike for a write, `wait` makes no difference here: an
    // unfinished read is reported as incomplete at once.
    m_readState = ReadState::None;
    m_readRequest = nullptr;
    *count = m_readResult;
    return m_readError != 0 ? fail(m_readError) : TRUE;
}

// Ends a pending read and a hanging write. A write that is merely late keeps its scheduled
// completion. Succeeds with nothing to cancel and after an unplug.
BOOL FakeCommApi::CancelIo(HANDLE) {
    std::lock_guard lock(m_mutex);
    ++m_cancels;
    if (m_readState == ReadState::Pending) completeReadLocked(0, ERROR_OPERATION_ABORTED);
    if (m_writeHanging && m_writeRequest != nullptr) {
        m_writeHanging = false;
        m_writeDone = true;
        ++m_writeCancels;
        // The count becomes 0 although received() keeps the bytes recorded when the write was
        // made.
        m_writeResult = 0;
        m_writeFailure = ERROR_OPERATION_ABORTED;
        ::SetEvent(m_writeRequest->hEvent);
    }
    return TRUE;
}

// Flags are noted even on an unplugged device. Only PURGE_RXCLEAR has an effect, and only on
// chunks already queued: an answer still scheduled arrives after the purge, and a pending read
// stays pending.
BOOL FakeCommApi::PurgeComm(HANDLE, DWORD flags) {
    std::lock_guard lock(m_mutex);
    m_purgeFlags.push_back(flags);
    if (gone()) return fail(m_goneError);
    if ((flags & PURGE_RXCLEAR) != 0) m_incoming.clear();
    return TRUE;
}

BOOL FakeCommApi::GetCommModemStatus(HANDLE, DWORD* status) {
    std::lock_guard lock(m_mutex);
    if (gone()) return fail(m_goneError);
    if (modemError != 0) return fail(modemError);
    *status = modemLines;
    return TRUE;
}

BOOL FakeCommApi::EscapeCommFunction(HANDLE, DWORD function) {
    std::lock_guard lock(m_mutex);
    if (gone()) return fail(m_goneError);
    // Unlike purge flags, functions asked of an unplugged device are not recorded.
    m_escapes.push_back(function);
    return TRUE;
}

// Reports no errors and empty queues whatever m_incoming holds, so a caller cannot use it to see
// waiting bytes.
BOOL FakeCommApi::ClearCommError(HANDLE, DWORD* errors, COMSTAT* status) {
    std::lock_guard lock(m_mutex);
    ++m_cleared;
    if (gone()) return fail(m_goneError);
    if (errors != nullptr) *errors = 0;
    if (status != nullptr) *status = COMSTAT{};
    return TRUE;
}

std::optional<std::string> FakeCommApi::deviceInstance(const std::string& name) {
    std::lock_guard lock(m_mutex);
    const auto found = instances.find(name);
    if (found == instances.end()) return std::nullopt;
    return found->second;
}

// Counts only writes that CancelIo ended, whereas cancels() counts every call to it.
int FakeCommApi::writeCancels() const {
    std::lock_guard lock(m_mutex);
    return m_writeCancels;
}

std::optional<std::string> FakeCommApi::wineMappedPath(const std::string& name) {
    std::lock_guard lock(m_mutex);
    const auto found = wineMap.find(name);
    if (found == wineMap.end()) return std::nullopt;
    return found->second;
}

// An unknown name gives an empty string here, not nullopt as in the other two lookups.
std::string FakeCommApi::dosDeviceTarget(const std::string& name) {
    std::lock_guard lock(m_mutex);
    const auto found = dosDevices.find(name);
    return found == dosDevices.end() ? std::string() : found->second;
}

// Like the other getters that return a container, hands out a copy made under the mutex, so a test
// can examine it while other threads go on calling.
std::vector<Opened> FakeCommApi::opened() const {
    std::lock_guard lock(m_mutex);
    return m_opened;
}
int FakeCommApi::handlesOpen() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_handles.size());
}
int FakeCommApi::lateOpensClosed() const {
    std::lock_guard lock(m_mutex);
    return m_lateClosed;
}
int FakeCommApi::slowOpensWaiting() const {
    std::lock_guard lock(m_mutex);
    return m_slowWaiting;
}
int FakeCommApi::closes() const {
    std::lock_guard lock(m_mutex);
    return m_closes;
}
std::optional<DCB> FakeCommApi::written() const {
    std::lock_guard lock(m_mutex);
    return m_written;
}
std::optional<COMMTIMEOUTS> FakeCommApi::writtenTimeouts() const {
    std::lock_guard lock(m_mutex);
    return m_writtenTimeouts;
}
std::optional<std::pair<DWORD, DWORD>> FakeCommApi::queues() const {
    std::lock_guard lock(m_mutex);
    return m_queues;
}
int FakeCommApi::reads() const {
    std::lock_guard lock(m_mutex);
    return m_reads;
}
// The size asked for by the latest ReadFile, even if that call failed.
DWORD FakeCommApi::readSize() const {
    std::lock_guard lock(m_mutex);
    return m_readSize;
}
int FakeCommApi::cancels() const {
    std::lock_guard lock(m_mutex);
    return m_cancels;
}
int FakeCommApi::waitedResults() const {
    std::lock_guard lock(m_mutex);
    return m_waitedResults;
}
int FakeCommApi::clearedErrors() const {
    std::lock_guard lock(m_mutex);
    return m_cleared;
}
std::vector<DWORD> FakeCommApi::purgeFlags() const {
    std::lock_guard lock(m_mutex);
    return m_purgeFlags;
}
std::vector<DWORD> FakeCommApi::escapes() const {
    std::lock_guard lock(m_mutex);
    return m_escapes;
}
std::vector<Bytes> FakeCommApi::received() const {
    std::lock_guard lock(m_mutex);
    return m_received;
}

// OpenWin32Port receives a plain reference, so it is the captured pointer that keeps the fake
// alive during the call. Copies of the opener share the same fake.
serial::PortOpener MakeOpener(std::shared_ptr<FakeCommApi> api) {
    return [api = std::move(api)](const std::string& name, serial::PortProblem* why) {
        return serial::OpenWin32Port(name, *api, why);
    };
}

}  // namespace vk::win32test
