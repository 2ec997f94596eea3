// The update judged by what the printer did, driven by the fuzzer: every choice of a run (the
// printer, its loader's refusals, the identification, the images, and what the line does to each
// reply: pieces, lateness, repeats, losses, noise) is read from the input, and a run that breaks a
// rule (a success the printer did not have, a loader command without a whole and timely speed
// reply or with other device data, the loader opened at another speed, an ending without a
// verdict) aborts with the rule it broke. Past the end of the input every choice is the first one.
// With VK_FUZZ_TRACE set in the environment, a replayed input prints the run.

#include <cstdint>

#include "fixtures/update_property.h"
#include "fuzz_choices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    vk::fuzz::InputChoices choices(data, size);
    vk::fuzz::CheckPropertyRun(vk::test::RunUpdateProperty(choices));
    return 0;
}
