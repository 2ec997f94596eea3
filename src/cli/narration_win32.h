#pragma once
// What the Windows narration chooses its language by, for its tests.

#include "cli/narration.h"

namespace vk::cli {

// Portuguese for every Portuguese UI language (Brazil, Portugal, ...), English otherwise.
Language LanguageOfUiLanguage(unsigned short languageId);

}  // namespace vk::cli
