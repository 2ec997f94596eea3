/*
 * Builds the program's version texts from two shared pieces, the version line and the per-image
 * line, so that --version and the record's start line describe the same program and images in the
 * same words.
 */
#include "system/about.h"

#include <string>

#include "base/version.h"
#include "update/firmware_images.h"

namespace vk::system {

std::string ProgramVersionLine(const std::string& programName) {
    return programName + " " + kProgramVersion +
           (update::kSampleImages ? " (sample images)" : " (release images)");
}

// The index is not checked: it must be valid in both the image table and the digest table.
std::string CarriedImageLine(int imageIndex) {
    const auto index = static_cast<std::size_t>(imageIndex);
    return "image " + std::to_string(imageIndex) + ": " +
           std::to_string(update::FirmwareImages[index].length) + " bytes, SHA-256 " +
           update::FirmwareImageSha256[index];
}

std::string VersionReport(const std::string& programName) {
    return ProgramVersionLine(programName) + "\n" + CarriedImageLine(0) + "\n" +
           CarriedImageLine(1) + "\n";
}

// Adds no line end of its own, unlike VersionReport.
std::string StartRecordLine(const std::string& programName) {
    return "start: " + ProgramVersionLine(programName) + "; " + CarriedImageLine(0) + "; " +
           CarriedImageLine(1) + "; " + SystemDescription() + "; process " +
           std::to_string(CurrentProcessId());
}

}  // namespace vk::system
