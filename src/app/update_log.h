#pragma once
// The record of every update: plain text, one timestamped line an event, appended to a file a
// technician can send with a report. A log that cannot be written is skipped after one line on
// stderr: it never stops an update, and a line costs a short append between the exchange's waits.
// Thread-safe: identifications are noted from the monitor's thread.

#include <mutex>
#include <string>

namespace vk::app {

class UpdateLog {
  public:
    // `path` empty: nothing is written.
    explicit UpdateLog(std::string path);

    void Note(const std::string& line);
    const std::string& path() const { return m_path; }

  private:
    std::mutex m_mutex;
    std::string m_path;
    bool m_failed = false;
};

// This system's place for the log: $XDG_STATE_HOME/vk540-updater/updates.log (by default
// ~/.local/state/...) on Linux, %LOCALAPPDATA%\vk540-updater\updates.log on Windows. Empty when
// the environment names no such place.
std::string DefaultUpdateLogPath();

// Appends `text` to the file at `path`, making the file and its folder when they are missing; one
// source per operating system. Never blocks on what it finds there and never writes through a
// link or into anything but a regular file. False when the text was not all written; `why` then
// says why, in a technician's words.
bool AppendToLogFile(const std::string& path, const std::string& text, std::string& why);

// The time of a line: UTC, to the millisecond ("2026-12-16T04:21:07.123Z").
std::string LogTimestamp();

}  // namespace vk::app
