#pragma once
// A COM device behind the Win32 port's system calls, playing the answers Wine on a pseudo-terminal
// never gives: drivers that refuse settings or report other ones back, opens that block, reads
// that complete empty, writes that come out short, a device pulled out mid-transfer. A printer
// script may answer each frame written. As on a real line its answer comes later, from a thread of
// the fake's own: the printer reacts once the frame has reached it whole, the answer takes its
// time on the wire at the port's speed, and the driver hands it to the pending read as one chunk
// once the line has been quiet for the read interval the port set.
//
// Thread-safe: the port's reader thread, the caller of the link and the start-up probe's threads
// all come here. Give it to the port through a std::shared_ptr when a probe's thread may outlive
// the test (MakeOpener).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serial/platform_port_win32.h"

namespace vk::win32test {

using Bytes = std::vector<uint8_t>;

struct Opened {
    std::string path;
    DWORD access = 0;
    DWORD share = 0;
    DWORD disposition = 0;
    DWORD flags = 0;
};

// How a read or a write request ends, when the device has nothing else to say about it.
enum class Answer {
    Done,     // at once
    Pending,  // ERROR_IO_PENDING, then its completion
    Fail,     // at once, with the request's error
};

// What a driver does with a read that finds nothing to deliver.
enum class EmptyRead {
    Waits,         // stays pending until bytes arrive (a good driver)
    AtOnce,        // ReadFile succeeds at once with 0 bytes
    PendingEmpty,  // ERROR_IO_PENDING, then a completion with 0 bytes
};

class FakeCommApi final : public serial::Win32CommApi {
  public:
    FakeCommApi();
    ~FakeCommApi() override;
    FakeCommApi(const FakeCommApi&) = delete;
    FakeCommApi& operator=(const FakeCommApi&) = delete;

    // serial::Win32CommApi
    HANDLE CreateFileA(const char* path, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags) override;
    BOOL CloseHandle(HANDLE handle) override;
    BOOL GetCommState(HANDLE port, DCB* dcb) override;
    BOOL SetCommState(HANDLE port, DCB* dcb) override;
    BOOL GetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) override;
    BOOL SetCommTimeouts(HANDLE port, COMMTIMEOUTS* timeouts) override;
    BOOL SetupComm(HANDLE port, DWORD inQueue, DWORD outQueue) override;
    BOOL GetCommProperties(HANDLE port, COMMPROP* properties) override;
    BOOL ReadFile(HANDLE port, void* buffer, DWORD size, DWORD* got, OVERLAPPED* request) override;
    BOOL WriteFile(HANDLE port, const void* bytes, DWORD size, DWORD* wrote,
                   OVERLAPPED* request) override;
    BOOL GetOverlappedResult(HANDLE port, OVERLAPPED* request, DWORD* count, BOOL wait) override;
    BOOL CancelIo(HANDLE port) override;
    BOOL PurgeComm(HANDLE port, DWORD flags) override;
    BOOL GetCommModemStatus(HANDLE port, DWORD* status) override;
    BOOL EscapeCommFunction(HANDLE port, DWORD function) override;
    BOOL ClearCommError(HANDLE port, DWORD* errors, COMSTAT* status) override;
    DWORD lastError() override;
    bool underWine() override { return wine; }
    std::optional<std::string> wineMappedPath(const std::string& name) override;
    std::string dosDeviceTarget(const std::string& name) override;
    std::optional<std::string> deviceInstance(const std::string& name) override;

    // --- The device. Set before the port is opened, unless said otherwise. ---------------------
    bool deviceExists = true;
    bool isCommDevice = true;
    std::map<std::string, DWORD> openErrors;  // "COMn": CreateFileA fails at once with this
    // "COMn": CreateFileA waits (until releaseSlowOpens, or 20 s as a Bluetooth port does), then
    // fails with this error, or opens when it is 0.
    std::map<std::string, DWORD> slowOpens;
    DCB driverDcb;  // the settings the driver reports before anyone writes its own
    // The error with which SetCommState refuses a DCB, 0 when it takes it. By default it refuses
    // equal XonChar and XoffChar (87), as Windows documents for every driver.
    std::function<DWORD(const DCB&)> refuses;
    // What the driver makes of a DCB it took, as GetCommState reports it afterwards.
    std::function<void(DCB&)> keeps;
    COMMTIMEOUTS driverTimeouts{1, 2, 3, 4, 5};
    COMMPROP driverProperties{};
    EmptyRead emptyRead = EmptyRead::Waits;
    Answer writeAnswer = Answer::Done;
    bool writeCompletes = true;  // a pending write completes, or fails with writeError
    // A pending write never completes on its own (a stalled USB device, a driver that ignores its
    // time-outs): only CancelIo ends it, with ERROR_OPERATION_ABORTED.
    bool writeHangs = false;
    DWORD writeError = ERROR_GEN_FAILURE;
    // A pending write reports its completion this long after its bytes reached the printer, as a
    // USB adapter may that confirms a write only with its next bulk transfer.
    std::chrono::milliseconds writeCompletesLateBy{0};
    DWORD shortBy = 0;         // every write lacks this many bytes at its end
    int shortWriteNumber = 0;  // only the Nth write (from 1) comes out 1 byte short
    DWORD modemLines = 0;
    DWORD modemError = 0;
    bool wine = false;
    std::map<std::string, std::string> wineMap;
    // "COMn": the system device it is a link to (QueryDosDevice); absent names have none.
    std::map<std::string, std::string> dosDevices;
    std::map<std::string, std::string> instances;  // "COMn": its device instance id
    // The printer: answers a frame that reached it whole at `baud` (empty: stays silent). It is
    // called as the frame reaches it; the answer arrives later (see above).
    std::function<Bytes(const Bytes& frame, DWORD baud)> printer;
    // The Nth write (from 1) reaches the device, which is then pulled out before it answers:
    // from then on every call fails with `unplugError`, and a pending read ends with
    // `unplugCompletion`. 0: never.
    int unplugAtWrite = 0;
    DWORD unplugError = ERROR_ACCESS_DENIED;
    DWORD unplugCompletion = ERROR_OPERATION_ABORTED;

    // --- Changes while the port is open. --------------------------------------------------------
    // Bytes arrive on the line: they complete a pending read, or wait for the next one.
    void arrive(const Bytes& bytes);
    // The pending read ends with `error`, the device staying (a line error under fAbortOnError).
    void failRead(DWORD error);
    // The device is pulled out now.
    void unplug(DWORD error, DWORD completion = ERROR_OPERATION_ABORTED);
    // The opens waiting in slowOpens come back now.
    void releaseSlowOpens();

    // --- What the device saw. -------------------------------------------------------------------
    std::vector<Opened> opened() const;
    int handlesOpen() const;      // opened and not yet closed
    int lateOpensClosed() const;  // handles of slow opens that came back open, closed since
    int slowOpensWaiting() const;
    int closes() const;
    std::optional<DCB> written() const;
    std::optional<COMMTIMEOUTS> writtenTimeouts() const;
    std::optional<std::pair<DWORD, DWORD>> queues() const;
    int reads() const;
    DWORD readSize() const;
    int cancels() const;
    int waitedResults() const;
    int clearedErrors() const;
    std::vector<DWORD> purgeFlags() const;
    std::vector<DWORD> escapes() const;
    std::vector<Bytes> received() const;  // what each write put on the line, in order
    int writeCancels() const;             // pending writes that CancelIo ended

  private:
    enum class ReadState { None, Pending, Done };
    BOOL fail(DWORD error);
    bool gone() const { return m_unplugged; }
    void unplugLocked(DWORD error, DWORD completion);
    void deliverLocked(const Bytes& bytes);
    void completeReadLocked(DWORD count, DWORD error);
    // What the line does later: an answer on its way, or a write's completion still to report.
    struct Later {
        std::chrono::steady_clock::time_point due;
        Bytes answer;
        HANDLE completes = nullptr;  // the write's event, set when due
    };
    void scheduleLocked(Later later);
    // How long the driver waits on a quiet line before it completes a read that has bytes.
    std::chrono::milliseconds quietIntervalLocked() const;
    void runLine();

    mutable std::mutex m_mutex;
    HANDLE m_release;  // manual-reset: set when the slow opens come back
    uintptr_t m_nextHandle = 0x5150;
    std::map<HANDLE, bool> m_handles;  // open handle: whether a slow open made it
    std::vector<Opened> m_opened;
    int m_closes = 0;
    int m_lateClosed = 0;
    int m_slowWaiting = 0;
    std::optional<DCB> m_written;
    std::optional<COMMTIMEOUTS> m_writtenTimeouts;
    std::optional<std::pair<DWORD, DWORD>> m_queues;
    int m_reads = 0;
    DWORD m_readSize = 0;
    int m_cancels = 0;
    int m_waitedResults = 0;
    int m_cleared = 0;
    int m_writes = 0;
    std::vector<DWORD> m_purgeFlags;
    std::vector<DWORD> m_escapes;
    std::vector<Bytes> m_received;
    std::deque<Bytes> m_incoming;  // the driver's receive queue, chunk by chunk
    bool m_unplugged = false;
    DWORD m_goneError = 0;
    // The one read request in progress.
    ReadState m_readState = ReadState::None;
    OVERLAPPED* m_readRequest = nullptr;
    uint8_t* m_readBuffer = nullptr;
    DWORD m_readCapacity = 0;
    DWORD m_readResult = 0;
    DWORD m_readError = 0;
    // The one write request in progress.
    OVERLAPPED* m_writeRequest = nullptr;
    DWORD m_writeResult = 0;
    DWORD m_writeFailure = 0;
    bool m_writeDone = false;  // its completion reported
    bool m_writeHanging = false;
    int m_writeCancels = 0;
    // The line's thread, started with the first thing it has to do later.
    std::deque<Later> m_later;  // by due time
    std::condition_variable m_lineMoved;
    bool m_stopping = false;
    std::thread m_line;
};

// An opener over `api`, which it keeps alive as long as anyone holds the opener (a probe's thread).
serial::PortOpener MakeOpener(std::shared_ptr<FakeCommApi> api);

}  // namespace vk::win32test
