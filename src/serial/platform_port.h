#pragma once
// The platform layer under the serial link: one open serial device. POSIX (termios) and Win32,
// one source file per OS, chosen by CMake. Nothing above this file sees a file descriptor.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vk::serial {

// Modem status bits as the link reports them.
inline constexpr uint32_t MS_CTS_ON = 0x0010;
inline constexpr uint32_t MS_DSR_ON = 0x0020;
inline constexpr uint32_t MS_RING_ON = 0x0040;
inline constexpr uint32_t MS_RLSD_ON = 0x0080;

// Driver queues requested by configure(), for each direction.
inline constexpr std::size_t kDriverQueueSize = 2048;

// Extended line functions for EscapeLine.
inline constexpr uint32_t SETRTS = 3;
inline constexpr uint32_t CLRRTS = 4;

// Outcome of one chunk read.
enum class ReadOutcome {
    Chunk,      // at least one byte was delivered
    Cancelled,  // cancelRead() woke the read before a byte came
    Failed,     // the device failed (unplugged, hung up, closed): no further read can succeed
};

class PlatformPort {
  public:
    virtual ~PlatformPort() = default;

    // Raw 8N1 at `baud`, no flow control, DTR and RTS on, driver queues requested. False when
    // the driver refused a setting or reads back another one than was asked for (a speed the
    // port cannot do, say): a line left at the driver's settings would talk past the printer.
    virtual bool configure(uint32_t baud) = 0;

    // True when the open port can be set to `baud`: the driver is asked and the speed tried, the
    // line's settings put back at once. The update asks it before the printer enters its loader.
    virtual bool supportsBaud(uint32_t baud) = 0;

    // Waits without limit for the first byte, then gathers bytes until more than 150 ms pass
    // without one or `capacity` bytes have arrived. `count` receives the number delivered.
    // Called by the reader thread only.
    virtual ReadOutcome readChunk(uint8_t* buffer, std::size_t capacity, std::size_t& count) = 0;

    // Wakes a readChunk in progress (it returns Cancelled) and makes the next one return at once.
    // Thread-safe.
    virtual void cancelRead() = 0;

    // Writes all bytes and returns once they have left the port. False when the write failed or
    // did not complete within WriteBound (write_bound.h) at the configured speed; what it left
    // queued is then discarded.
    virtual bool writeAll(const uint8_t* bytes, std::size_t length) = 0;

    // Discards the bytes queued in both directions; a read or write in progress goes on.
    virtual bool purge() = 0;

    // MS_* bits. A device without modem lines reports MS_CTS_ON; a failed read reports 0.
    virtual uint32_t modemStatus() = 0;

    // SETRTS or CLRRTS. True when the driver accepted it.
    virtual bool escape(uint32_t function) = 0;

    // True for a pseudo-terminal (an emulated printer), false for a real line or when unsure.
    virtual bool isPseudoTerminal() const { return false; }

    // False when the speed set here does not reach the far end of the line: a Bluetooth serial
    // link takes any speed and reads it back, while its module keeps its own UART's. True when
    // the platform cannot tell.
    virtual bool speedSetHere() const { return true; }

    // Which device this open port is, as found when it was opened (POSIX: the resolved device path
    // and its device number; Windows: the device behind the COM name). Two opens of one name
    // compare it to tell the same device from one the name leads to since (a link rewritten, an
    // adapter renumbered). Empty when the platform cannot tell.
    virtual std::string deviceIdentity() const { return {}; }

    // Called on the reader thread by readChunk as the first byte of a chunk arrives, before the
    // chunk is over: the link then knows that a chunk is being gathered though none is announced.
    // A platform whose driver gathers the chunk itself never calls it. Set before the reader runs.
    virtual void setFirstByteListener(std::function<void()> listener) {
        m_firstByte = std::move(listener);
    }

  protected:
    void firstByteArrived() const {
        if (m_firstByte) m_firstByte();
    }

  private:
    std::function<void()> m_firstByte;
};

// Why a port name cannot be opened.
enum class PortProblem {
    None,             // it opens
    Absent,           // no such device (or no name)
    NoPermission,     // the device is there, the user may not open it
    Held,             // another program holds it (its lock, its lock file, or its open device)
    NotATerminal,     // the name leads to something that is no terminal device
    NotASerialLine,   // a terminal that is never a serial line (a console, the user's own)
    ForeignTerminal,  // a pseudo-terminal that is another program's terminal
    MapUnreadable,    // the port map's folder cannot be read, so the name cannot be resolved
    NoAnswer,         // the device did not answer the open (a Bluetooth link that cannot connect)
    SettingsRefused,  // it opened, but the driver refused the line's settings or its speed
    LeadsElsewhere,   // a reopen found another device behind the name than the one first opened
    BeyondTheList,    // a serial device that exists under no name of the window's list
};

// Opens the port named "COM1".."COM256" (on POSIX also a device's path) for exclusive use (through
// the port map where the platform has one). Null when the device is absent, held by anyone (this
// process included) or not a serial line; `why`, when given, then tells the reason found by this
// very attempt, so a name is never opened a second time to learn it. The platform's own opener; the
// link takes any opener of this shape. Any thread: the start-up probe calls an opener from several
// threads at once.
std::unique_ptr<PlatformPort> OpenPlatformPort(const std::string& name, PortProblem* why = nullptr);
using PortOpener =
    std::function<std::unique_ptr<PlatformPort>(const std::string& name, PortProblem* why)>;

// Why `name` cannot be opened now, found by trying as OpenPlatformPort does (and closing again).
PortProblem DiagnosePort(const std::string& name);

// Whether the device at `path` is one the updater would take for a port, judged as its open
// judges it before opening anything (None: yes): on POSIX a serial line or a pseudo-terminal, not
// a file, another device, a console or another program's terminal; on Windows a device name the
// system knows ("COM3", "\\.\COM3"). Nothing is opened. For a tool that maps a name to a device.
PortProblem CheckSerialDevice(const std::string& path);

// What the port of a listed name is on this system, for a technician's record: on POSIX the
// device it resolves to, through the port map's link and any link behind it (a link that leads
// nowhere: its target and "(leads nowhere)"); the system's own device name on Windows.
std::string DescribePort(const std::string& name);

// DescribePort in two parts, for a program that reads it: the device's path (empty where there is
// none to name), and what the path alone does not say ("leads nowhere", "not resolved", "no
// device"; under Wine the device behind the name).
struct PortDescription {
    std::string path;
    std::string note;
};
PortDescription DescribePortParts(const std::string& name);

// Passes every operation on to another port; a test wrapper overrides only what it changes.
class ForwardingPort : public PlatformPort {
  public:
    explicit ForwardingPort(std::unique_ptr<PlatformPort> inner) : m_inner(std::move(inner)) {}
    bool configure(uint32_t baud) override { return m_inner->configure(baud); }
    bool supportsBaud(uint32_t baud) override { return m_inner->supportsBaud(baud); }
    ReadOutcome readChunk(uint8_t* buffer, std::size_t capacity, std::size_t& count) override {
        return m_inner->readChunk(buffer, capacity, count);
    }
    void cancelRead() override { m_inner->cancelRead(); }
    bool writeAll(const uint8_t* bytes, std::size_t length) override {
        return m_inner->writeAll(bytes, length);
    }
    bool purge() override { return m_inner->purge(); }
    uint32_t modemStatus() override { return m_inner->modemStatus(); }
    bool escape(uint32_t function) override { return m_inner->escape(function); }
    bool isPseudoTerminal() const override { return m_inner->isPseudoTerminal(); }
    bool speedSetHere() const override { return m_inner->speedSetHere(); }
    std::string deviceIdentity() const override { return m_inner->deviceIdentity(); }
    void setFirstByteListener(std::function<void()> listener) override {
        m_inner->setFirstByteListener(std::move(listener));
    }

  private:
    std::unique_ptr<PlatformPort> m_inner;
};

}  // namespace vk::serial
