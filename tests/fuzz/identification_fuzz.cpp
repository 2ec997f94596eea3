// Identification judged by the printer on the line, driven by the fuzzer: the printer (a known
// model or not), the count of earlier failures and what the line does to each reply (pieces,
// lateness, repeats, losses, a reply cut short) are read from the input; an identification that
// breaks a rule (a known printer that answered in time not identified, an unknown one identified,
// a version or device data that are neither the printer's nor those of no reply, a failure that
// changed what was known) aborts with the rule it broke. With VK_FUZZ_TRACE set in the
// environment, a replayed input prints the run.

#include <cstdint>

#include "fixtures/identification_property.h"
#include "fuzz_choices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    vk::fuzz::InputChoices choices(data, size);
    vk::fuzz::CheckPropertyRun(vk::test::RunIdentificationProperty(choices));
    return 0;
}
