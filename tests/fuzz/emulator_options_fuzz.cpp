// The emulator's command line: the input split at its NUL bytes is argv (after the program's
// name). Whatever it holds, parseOptions either refuses it with a reason or returns options that
// keep every limit the usage text promises.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "options.h"

namespace {

constexpr int kMaxBlockIndex = 65535;
constexpr int kMaxMillis = 600000;
constexpr int kMaxOccurrence = 1000000;
constexpr int kMaxReplyBytes = 4096;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool LooksLikeVersion(const std::string& text) {
    return text.size() == 8 && IsDigit(text[0]) && IsDigit(text[1]) && text[2] == '.' &&
           IsDigit(text[3]) && IsDigit(text[4]) && text[5] == '.' && IsDigit(text[6]) &&
           IsDigit(text[7]);
}

void CheckFault(const emu::Fault& fault) {
    const emu::Selector& where = fault.where;
    FUZZ_CHECK(where.occurrence >= 0 && where.occurrence <= kMaxOccurrence);
    if (where.kind == emu::FrameKind::Block && !where.everyFrame)
        FUZZ_CHECK(where.block >= 0 && where.block <= kMaxBlockIndex);
    else
        FUZZ_CHECK(where.block == -1);
    switch (fault.action) {
        case emu::FaultAction::Nak:
            FUZZ_CHECK(!where.everyFrame);
            FUZZ_CHECK(where.kind == emu::FrameKind::Header ||
                       where.kind == emu::FrameKind::Block || where.kind == emu::FrameKind::End);
            FUZZ_CHECK(fault.param >= 1 && fault.param <= 4);
            break;
        case emu::FaultAction::Split:
            FUZZ_CHECK(fault.offset >= 0 && fault.offset <= kMaxReplyBytes);
            FUZZ_CHECK(fault.param >= 0 && fault.param <= kMaxMillis);
            break;
        case emu::FaultAction::Late:
        case emu::FaultAction::Twice:
            FUZZ_CHECK(fault.param >= 0 && fault.param <= kMaxMillis);
            break;
        case emu::FaultAction::Reply:
            FUZZ_CHECK(!fault.bytes.empty() && fault.bytes.size() <= kMaxReplyBytes);
            FUZZ_CHECK(fault.param == 0);
            break;
        case emu::FaultAction::Noise:
            FUZZ_CHECK(fault.param >= 1 && fault.param <= 1000);
            break;
        default:
            FUZZ_CHECK(fault.param == 0);
    }
    FUZZ_CHECK(emu::frameKindName(where.kind)[0] != '?');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Each argument in a string of its own, so that a read past an argument's end is caught.
    std::vector<std::string> args{"vk540-emulator"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (size > 0) args.push_back(current);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::string error;
    // Anything but what a refused command line must leave, so that a stale value shows.
    emu::Request request = emu::Request::Help;
    const auto options =
        emu::parseOptions(static_cast<int>(args.size()), argv.data(), error, request);
    if (!options) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(request == emu::Request::Serve);
        return 0;
    }
    FUZZ_CHECK(error.empty());
    // --help and --version answer before the rest: the defaults, untouched by what came after.
    if (request != emu::Request::Serve) return 0;

    FUZZ_CHECK(options->model.size() == 5);
    FUZZ_CHECK(LooksLikeVersion(options->version));
    FUZZ_CHECK(LooksLikeVersion(options->newVersion));
    const std::string& map = options->mapName;
    FUZZ_CHECK(map.empty() || (map.size() == 4 && map.compare(0, 3, "COM") == 0 && map[3] >= '1' &&
                               map[3] <= '8'));
    FUZZ_CHECK(options->delay.count() >= 0 && options->delay.count() <= kMaxMillis);
    FUZZ_CHECK(options->silentFromBlock >= -1 && options->silentFromBlock <= kMaxBlockIndex);
    for (const emu::Fault& fault : options->faults) CheckFault(fault);
    return 0;
}
