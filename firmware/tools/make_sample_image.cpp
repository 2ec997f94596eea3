// Writes a sample firmware image: a readable marker, then pseudo-random bytes from a fixed seed.
// The output depends only on the arguments, so the committed sample images can be made again
// byte for byte. Usage: vk_make_sample_image NUMBER LENGTH OUTPUT [KIND]
//
// KIND (capital letters, default SAMPLE) names the image in its marker: a test build that carries
// made images as if they were a release's (to reach a real serial driver) says TEST there, so
// that its images differ from the samples from the first bytes on.
//
// A sample image is not a firmware: no printer can run it. It exists so that the program, its
// tests and the emulator can carry and send images of a realistic size.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// xorshift32: tiny, fully defined by its three shifts, the same on every platform.
uint32_t NextRandom(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

constexpr uint32_t kSeedBase = 0x56B540A5u;

bool ParseCount(const char* text, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text, &end, 10);
    return end != text && *end == '\0';
}

bool IsKind(const std::string& kind) {
    return !kind.empty() &&
           std::all_of(kind.begin(), kind.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

int main(int argc, char** argv) {
    unsigned long number = 0;
    unsigned long length = 0;
    const std::string kind = argc == 5 ? argv[4] : "SAMPLE";
    if ((argc != 4 && argc != 5) || !ParseCount(argv[1], number) || !ParseCount(argv[2], length) ||
        !IsKind(kind)) {
        std::fprintf(stderr, "usage: %s NUMBER LENGTH OUTPUT [KIND]\n", argv[0]);
        return 2;
    }
    const std::string marker =
        "VK540 " + kind + " IMAGE " + std::to_string(number) + " - NOT A FIRMWARE\r\n";
    std::vector<uint8_t> image;
    image.reserve(length);
    for (std::size_t i = 0; i < marker.size() && image.size() < length; ++i) {
        image.push_back(static_cast<uint8_t>(marker[i]));
    }
    uint32_t state = kSeedBase + static_cast<uint32_t>(number) * 0x9E3779B9u;
    while (image.size() < length) image.push_back(static_cast<uint8_t>(NextRandom(state) >> 24));

    std::FILE* out = std::fopen(argv[3], "wb");
    if (out == nullptr) {
        std::perror(argv[3]);
        return 1;
    }
    const bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
