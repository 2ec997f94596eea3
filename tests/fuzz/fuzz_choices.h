#pragma once
// The fuzzer's input as the choices of a randomised run: one byte a choice (two for a choice
// among more than 256), and the first choice of each once the input has run out.

#include <cstdio>
#include <cstdlib>

#include "fixtures/faulty_line.h"
#include "fixtures/update_property.h"
#include "fuzz_check.h"

namespace vk::fuzz {

class InputChoices final : public test::Choices {
  public:
    InputChoices(const unsigned char* data, std::size_t size) : m_input(data, size) {}
    unsigned below(unsigned n) override {
        if (n <= 1) return 0;
        const unsigned value = n <= 256 ? m_input.byte() : m_input.word();
        return value % n;
    }

  private:
    InputReader m_input;
};

// A property run's verdict: with VK_FUZZ_TRACE set, or when the run broke a rule, its trace and
// the rules it broke go to stderr; a broken rule then aborts as a crash of this input.
inline void CheckPropertyRun(const test::PropertyRun& run) {
    if (std::getenv("VK_FUZZ_TRACE") != nullptr || !run.violations.empty()) {
        for (const auto& line : run.trace) std::fprintf(stderr, "%s\n", line.c_str());
        for (const auto& violation : run.violations) {
            std::fprintf(stderr, "broken: %s\n", violation.c_str());
        }
    }
    FUZZ_CHECK(run.violations.empty());
}

}  // namespace vk::fuzz
