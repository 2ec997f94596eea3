#pragma once
// The record of every update: plain text, one line an event led by its time and the process id
// (two programs may write the same file), appended to a file a technician can send with a report.
// A log that cannot be written is skipped after one line on stderr: it never stops an update, and
// a line costs a short append between the exchange's waits. Lines that repeat one another (a block
// the printer asks for again and again, a printer that never answers) are written once and then
// counted, so that a fault that lasts cannot fill the disk; the file itself is moved aside at
// kLogRotateBytes, one older file kept.
// Thread-safe: identifications are noted from the monitor's thread.

#include <cstdint>
#include <mutex>
#include <string>

namespace vk::system {

// Repeats of one line are written as one count line after this many, and when another line
// comes or the record is closed.
inline constexpr unsigned kRepeatsPerCountLine = 100;

class UpdateLog {
  public:
    // `path` empty: nothing is written. `programName` leads the line on stderr that tells why the
    // record is not kept.
    explicit UpdateLog(std::string path, std::string programName = "vk540-updater");
    ~UpdateLog();  // writes the count of repeats not yet written
    UpdateLog(const UpdateLog&) = delete;
    UpdateLog& operator=(const UpdateLog&) = delete;

    void Note(const std::string& line);
    const std::string& path() const { return m_path; }
    const std::string& programName() const { return m_programName; }

  private:
    void writeCount();                    // with m_mutex held
    void write(const std::string& line);  // with m_mutex held

    std::mutex m_mutex;
    std::string m_path;
    std::string m_programName;
    bool m_failed = false;
    std::string m_last;        // the last line written
    unsigned m_repeats = 0;    // how often it came again since, not yet written
    std::string m_repeatFrom;  // the time of the first of those repeats
};

// The record is moved aside to "<path>.1" (replacing an older one) before an append finds it this
// large: the record and its predecessor hold about 2 MiB at most.
inline constexpr std::uintmax_t kLogRotateBytes = std::uintmax_t{1024} * 1024;

// This system's place for the log: $XDG_STATE_HOME/vk540-updater/updates.log (by default
// ~/.local/state/...) on Linux, %LOCALAPPDATA%\vk540-updater\updates.log on Windows. Empty when
// the environment names no such place.
std::string DefaultUpdateLogPath();

// Appends `text` to the file at `path`, making the file and its folder when they are missing; one
// source per operating system. Never blocks on what it finds there and never writes through a
// link or into anything but a regular file. A file of kLogRotateBytes or more is first renamed to
// "<path>.1". False when the text was not all written; `why` then says why, in a technician's
// words.
bool AppendToLogFile(const std::string& path, const std::string& text, std::string& why);

// The time of a line: UTC, to the millisecond ("2026-12-16T04:21:07.123Z").
std::string LogTimestamp();

}  // namespace vk::system
