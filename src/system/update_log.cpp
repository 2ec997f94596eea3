/*
 * Turns event lines into timestamped appends and folds a run of identical lines into a count.
 * Under the mutex, Note decides whether a line repeats the last one; a different line first
 * flushes the pending count, so the record stays in order. Everything ends in write, whose first
 * failed append sets m_failed and stops later writing.
 */
#include "system/update_log.h"

#include <chrono>
#include <cstdio>

#include "system/about.h"

namespace vk::system {

UpdateLog::UpdateLog(std::string path, std::string programName)
    : m_path(std::move(path)), m_programName(std::move(programName)) {}

UpdateLog::~UpdateLog() {
    std::lock_guard lock(m_mutex);
    writeCount();
}

void UpdateLog::Note(const std::string& line) {
    std::lock_guard lock(m_mutex);
    if (m_path.empty() || m_failed) return;
    if (!m_last.empty() && line == m_last) {
        // Only the first repeat of a run stores its time. Each count line sets m_repeats back to
        // 0, so 250 repeats give count lines after 100 and 200, each with its own start time, and
        // leave 50 pending.
        if (m_repeats++ == 0) m_repeatFrom = LogTimestamp();
        if (m_repeats >= kRepeatsPerCountLine) writeCount();
        return;
    }
    writeCount();
    write(line);
    m_last = line;
}

void UpdateLog::writeCount() {
    if (m_repeats == 0) return;
    const unsigned repeats = m_repeats;
    m_repeats = 0;
    write("the same line " + std::to_string(repeats) + (repeats == 1 ? " time" : " times") +
          " more since " + m_repeatFrom + ": " + m_last);
}

void UpdateLog::write(const std::string& line) {
    if (m_path.empty() || m_failed) return;
    std::string why;
    const std::string text =
        LogTimestamp() + " [" + std::to_string(CurrentProcessId()) + "] " + line + '\n';
    if (!AppendToLogFile(m_path, text, why)) {
        m_failed = true;
        std::fprintf(stderr, "%s: the log %s cannot be written (%s); no record is kept\n",
                     m_programName.c_str(), m_path.c_str(), why.c_str());
    }
}

std::string LogTimestamp() {
    using namespace std::chrono;
    const auto now = floor<milliseconds>(system_clock::now());
    // Rounding down to midnight UTC leaves now - day as the time within that day.
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char text[32];
    // NOLINTNEXTLINE(cert-err33-c): a date of years 0 to 9999 takes 24 characters of the 32.
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

}  // namespace vk::system
