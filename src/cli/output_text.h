#pragma once
// The command line's events as a person reads them: a line for each, the tables of a listing and
// of a summary, and one port's part of the progress line. Pure functions; the narration of the
// command line is here and nowhere else, written in English and told in the narration's language
// (cli/narration.h).

#include <cstddef>
#include <string>

#include "cli/events.h"
#include "cli/narration.h"

namespace vk::cli {

// The line (or table) that tells `event`, ending in a line break.
std::string EventText(const Event& event);

// The table at the end of an update; where it would pass `width` characters, the results go on
// over lines of their own.
std::string SummaryTable(const Summary& summary, std::size_t width);

// A box's text on one line: its line breaks become spaces.
std::string OneLine(const std::string& text);
// One port's part of the progress line, at most `width` characters: a bar, block n/N, the bytes
// per second and the time left. Where they do not all fit, the rate gives way first, then the
// bar, then the time left.
std::string ProgressSegment(const std::string& port, const Progress& progress, std::size_t width);

// Said at once when a request to end is held back while a printer is written.
inline constexpr const char* kHeldBackText =
    TrNoop("the printer is being written: the program ends after its verdict");

// Said on standard error when standard output goes away; the verdicts follow there.
inline constexpr const char* kOutputGoneText =
    TrNoop("standard output is gone: the verdicts follow on standard error");

// What to do about a printer left in its loader.
inline constexpr const char* kInLoaderAdvice = TrNoop(
    "the printer stays in its loader: switch it off and on, then run the update again on "
    "its port");

// What a confirmation came to, in a few words.
std::string ConfirmationPhrase(const ConfirmationEnded& ended);
// The same in English and in the narration's language.
Told ConfirmationTold(const ConfirmationEnded& ended);
// A wait in whole seconds, rounded up.
int WholeSeconds(Millis length);

// The share of the blocks the printer has taken, rounded down ("69%").
std::string SharePercent(const Progress& progress);

// A frame's first bytes in hex, with its length where more went than are shown.
std::string FrameBytes(const Frame& frame);
// A duration with one decimal ("69.4").
std::string Seconds(double seconds);

}  // namespace vk::cli
