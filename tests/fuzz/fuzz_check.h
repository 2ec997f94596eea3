#pragma once
// The fuzz targets' assertion: active in every build type (assert() is gone under NDEBUG), and an
// abort that libFuzzer records as a crash with the input that caused it.

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

namespace vk::fuzz {

// Reads the fuzz input front to back; past its end every read gives zero bytes.
class InputReader {
  public:
    InputReader(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_pos >= m_size; }
    std::size_t remaining() const { return m_size - m_pos; }
    unsigned char byte() { return empty() ? 0 : m_data[m_pos++]; }
    // Two bytes, high first.
    unsigned word() {
        const unsigned high = byte();
        return high << 8 | byte();
    }
    // Up to `count` bytes; fewer when the input ends.
    const unsigned char* take(std::size_t count, std::size_t& taken) {
        taken = count < remaining() ? count : remaining();
        const unsigned char* at = m_data + m_pos;
        m_pos += taken;
        return at;
    }

  private:
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

}  // namespace vk::fuzz
