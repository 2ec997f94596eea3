#pragma once
// The fuzzer's input as the choices of a randomised run: one byte a choice (two for a choice
// among more than 256), and the first choice of each once the input has run out.

#include "fixtures/faulty_line.h"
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

}  // namespace vk::fuzz
