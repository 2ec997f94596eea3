#pragma once
// What the program is and what it carries, in the words of --version and of the record's start
// line: its name and version, whether the images are samples, each image's size and SHA-256, the
// system and the process. Any thread.

#include <string>

namespace vk::system {

// "vk540-updater 1.0.0 (release images)"; `programName` is the caller's own.
std::string ProgramVersionLine(const std::string& programName);
// "image 0: 174268 bytes, SHA-256 5d41...": the image and its digest, as --version lists them.
std::string CarriedImageLine(int imageIndex);
// --version: the version line, then a line for each carried image.
std::string VersionReport(const std::string& programName);
// The record's first line of a run, all on one line: the version, both images, the system and
// the process id.
std::string StartRecordLine(const std::string& programName);

// The operating system as a support reader wants it ("Debian GNU/Linux 12 (bookworm), Linux
// 6.1.0-18-amd64 x86_64"; "Windows 10.0.19045"). One source per operating system.
std::string SystemDescription();
// The id of this process.
unsigned long CurrentProcessId();

}  // namespace vk::system
