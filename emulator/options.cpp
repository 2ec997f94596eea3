#include "options.h"

#include <charconv>
#include <cstring>

namespace emu {

namespace {

constexpr Millis kDefaultSplitPause{300};
constexpr int kDefaultNoiseCount = 4;
constexpr int kMaxBlockIndex = 65535;
constexpr int kMaxMillis = 600000;

bool parseInt(const std::string& text, int low, int high, int& out) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

bool isVersionText(const std::string& text) {
    static constexpr char kShape[] = "dd.dd.dd";
    if (text.size() != sizeof(kShape) - 1) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == 'd' ? !digit : text[i] != '.') return false;
    }
    return true;
}

bool parseHexBytes(const std::string& text, DeviceData& out) {
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != ':' && c != '-') digits += c;
    if (digits.size() != 2 * kDeviceDataSize) return false;
    for (std::size_t i = 0; i < kDeviceDataSize; ++i) {
        unsigned value = 0;
        auto [end, ec] =
            std::from_chars(digits.data() + 2 * i, digits.data() + 2 * i + 2, value, 16);
        if (ec != std::errc() || end != digits.data() + 2 * i + 2) return false;
        out[i] = static_cast<std::uint8_t>(value);
    }
    return true;
}

// SEL is a frame name or a block index, optionally followed by @K (the K-th arrival) or @*.
bool parseSelector(const std::string& text, Selector& out) {
    std::string name = text;
    out.occurrence = 1;
    if (auto at = text.find('@'); at != std::string::npos) {
        name = text.substr(0, at);
        std::string count = text.substr(at + 1);
        if (count == "*")
            out.occurrence = 0;
        else if (!parseInt(count, 1, 1000000, out.occurrence))
            return false;
    }
    static constexpr std::pair<const char*, FrameKind> kNames[] = {
        {"identity", FrameKind::Identity}, {"version", FrameKind::Version},
        {"speed", FrameKind::Speed},       {"enter", FrameKind::Enter},
        {"header", FrameKind::Header},     {"end", FrameKind::End},
    };
    for (auto [known, kind] : kNames) {
        if (name == known) {
            out.kind = kind;
            out.block = -1;
            return true;
        }
    }
    out.kind = FrameKind::Block;
    return parseInt(name, 0, kMaxBlockIndex, out.block);
}

// "SEL" or "SEL:N": the part after the last colon is the fault's number.
bool splitParam(const std::string& text, std::string& selector, std::string& param) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos) {
        selector = text;
        param.clear();
        return true;
    }
    selector = text.substr(0, colon);
    param = text.substr(colon + 1);
    return !param.empty();
}

bool takesValue(const std::string& arg) {
    static constexpr const char* kValueOptions[] = {
        "--model",        "--firmware-version",
        "--new-version",  "--device-data",
        "--loader-speed", "--map",
        "--save",         "--delay",
        "--silent-from",  "--no-answer",
        "--nak",          "--unknown-reply",
        "--short-reply",  "--split",
        "--late",         "--noise",
    };
    for (const char* name : kValueOptions)
        if (arg == name) return true;
    return false;
}

bool isFlag(const std::string& arg) {
    static constexpr const char* kFlags[] = {"--help",  "-h",          "--version",
                                             "--quiet", "--line-time", "--mute"};
    for (const char* name : kFlags)
        if (arg == name) return true;
    return false;
}

}  // namespace

const char* frameKindName(FrameKind kind) {
    switch (kind) {
        case FrameKind::Identity:
            return "IdentityQuery";
        case FrameKind::Version:
            return "VersionQuery";
        case FrameKind::Speed:
            return "SpeedQuery";
        case FrameKind::Enter:
            return "EnterUpdateCommand";
        case FrameKind::Header:
            return "TransferHeader";
        case FrameKind::Block:
            return "DataBlock";
        case FrameKind::End:
            return "TransferEnd";
    }
    return "?";
}

std::string usageText() {
    return R"(Usage: vk540-emulator [OPTION]...
Plays a VK540 receipt printer on a pseudo-terminal: its running firmware (identity, version,
loader speed) and its loader (header, blocks, end), for rehearsing an update without a printer.
Prints the pseudo-terminal's device path on stdout and serves until SIGINT, SIGTERM or SIGHUP.
An option's value follows it as the next argument or after '=' (--nak 5:1, --nak=5:1).

Printer:
  --model CODE          model code in the identity reply (5 characters; default 10078)
  --firmware-version VER
                        firmware version before an update (default 01.20.00)
  --new-version VER     version reported after a complete, verified transfer (default 01.21.06)
  --device-data HEX     the 19 device bytes of the version reply, 38 hex digits
                        (spaces, colons or dashes allowed; default
                        A5003C7E11FF029B40C35A008127E60F33D218)
  --loader-speed BAUD   115200 (the speed reply carries the fast-loader mark; default) or 57600
Setup:
  --map COMn            link COMn (COM1..COM8) in the updater's port map to this pseudo-terminal:
                        $XDG_CONFIG_HOME/vk540-updater/ports/COMn (default ~/.config/...; a
                        relative XDG_CONFIG_HOME is ignored); refuses to replace a link that
                        points elsewhere, removes its own at exit
  --print-map-dir       print the updater's port-map folder and exit (scripts/map-port asks it)
  --save PATH           write the received image (payloads of the blocks, in order) at TransferEnd
  --line-time           answer each frame only after it and the reply would have crossed a real
                        line at the speed the updater set (10 bits a byte)
  --delay MS            send every reply MS milliseconds late
  --quiet               no log of the frames on stderr
  -h, --help            this text
  --version             the program's version
Faults (SEL is identity, version, speed, enter, header, end or a block index, optionally with
@K for the K-th arrival of that frame, resends included, or @* for every arrival; without @ a
fault fires once, at the first arrival):
  --no-answer SEL       no reply
  --mute                no reply to any identity, version or speed query
  --nak SEL:CODE        the loader replies 15 0CODE (CODE 1..4) to a header or block and acts on
                        it: a block is not kept and is awaited again (with 3, block 0 is: the
                        transfer starts over); a header is taken, except with 2. On 4 the
                        updater gives up
  --silent-from N       the loader answers nothing from block N on
  --unknown-reply SEL   reply 07 07 instead
  --short-reply SEL     send only the first byte of the reply
  --split SEL[:MS]      send the reply in two parts with a pause of MS between (default 300)
  --late SEL:MS         send the reply MS milliseconds late
  --noise SEL[:N]       N noise bytes (default 4) before the reply, in the same write
Options that name a fault may be given more than once.
Exit status: 0 after SIGINT, SIGTERM or SIGHUP (and after --help or --version), 1 on a runtime
error, 2 on a bad option.
)";
}

std::optional<Options> parseOptions(int argc, char** argv, std::string& error, Request& request) {
    Options options;
    request = Request::Serve;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        // "--option=value"; an empty value there is refused, never taken from the next argument.
        bool inlineValue = false;
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            inlineValue = true;
        }
        auto flag = [&](const char* name) { return arg == name; };
        auto takeValue = [&]() -> bool {
            if (inlineValue && value.empty()) {
                error = arg + " needs a value";
                return false;
            }
            if (inlineValue) return true;
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        auto bad = [&](const char* why) {
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once, on failure.
            error = arg + " " + value + ": " + why;
            return std::nullopt;
        };
        auto addFault = [&](FaultAction action, bool needsParam, int low, int high,
                            int defaultParam) -> bool {
            std::string selector, param;
            Fault fault{action, {}, defaultParam};
            if (!splitParam(value, selector, param) || !parseSelector(selector, fault.where))
                return false;
            if (param.empty()) {
                if (needsParam) return false;
            } else if (!parseInt(param, low, high, fault.param)) {
                return false;
            }
            options.faults.push_back(fault);
            return true;
        };

        if (isFlag(arg) && inlineValue) {
            error = arg + " takes no value";
            // Before version 1.0.0 --version set the firmware version; say where that went.
            if (flag("--version")) error += "; the firmware version is --firmware-version";
            return std::nullopt;
        } else if (flag("--version") && i + 1 < argc && isVersionText(argv[i + 1])) {
            error = std::string("--version ") + argv[i + 1] +
                    ": --version prints the program's version; the firmware version is "
                    "--firmware-version";
            return std::nullopt;
        } else if (flag("--help") || flag("-h")) {
            request = Request::Help;
            return options;
        } else if (flag("--version")) {
            request = Request::Version;
            return options;
        } else if (flag("--print-map-dir")) {
            options.printMapDir = true;
        } else if (flag("--quiet")) {
            options.quiet = true;
        } else if (flag("--line-time")) {
            options.lineTime = true;
        } else if (flag("--mute")) {
            for (FrameKind kind : {FrameKind::Identity, FrameKind::Version, FrameKind::Speed})
                options.faults.push_back({FaultAction::NoAnswer, {kind, -1, 0}, 0});
        } else if (!takesValue(arg)) {
            error = (arg.rfind("--", 0) == 0 ? "unknown option " : "unexpected argument ") + arg;
            return std::nullopt;
        } else if (!takeValue()) {
            return std::nullopt;
        } else if (flag("--model")) {
            if (value.size() != 5) return bad("a model code has 5 characters");
            options.model = value;
        } else if (flag("--firmware-version") || flag("--new-version")) {
            if (!isVersionText(value)) return bad("a version reads like 01.21.06");
            (flag("--firmware-version") ? options.version : options.newVersion) = value;
        } else if (flag("--device-data")) {
            if (!parseHexBytes(value, options.deviceData)) return bad("expected 19 hex bytes");
        } else if (flag("--loader-speed")) {
            if (value != "115200" && value != "57600") return bad("expected 115200 or 57600");
            options.fastLoader = value == "115200";
        } else if (flag("--map")) {
            int n = 0;
            if (value.size() != 4 || value.rfind("COM", 0) != 0 ||
                !parseInt(value.substr(3), 1, 8, n))
                return bad("expected COM1 to COM8");
            options.mapName = value;
        } else if (flag("--save")) {
            options.savePath = value;
        } else if (flag("--delay")) {
            int ms = 0;
            if (!parseInt(value, 0, kMaxMillis, ms)) return bad("expected milliseconds");
            options.delay = Millis(ms);
        } else if (flag("--silent-from")) {
            if (!parseInt(value, 0, kMaxBlockIndex, options.silentFromBlock))
                return bad("expected a block index");
        } else if (flag("--no-answer")) {
            if (!addFault(FaultAction::NoAnswer, false, 0, 0, 0)) return bad("expected SEL");
        } else if (flag("--nak")) {
            if (!addFault(FaultAction::Nak, true, 1, 4, 0))
                return bad("expected SEL:CODE, CODE 1..4");
            FrameKind kind = options.faults.back().where.kind;
            if (kind != FrameKind::Header && kind != FrameKind::Block)
                return bad("only a header or a block gets a negative reply");
        } else if (flag("--unknown-reply")) {
            if (!addFault(FaultAction::UnknownReply, false, 0, 0, 0)) return bad("expected SEL");
        } else if (flag("--short-reply")) {
            if (!addFault(FaultAction::ShortReply, false, 0, 0, 0)) return bad("expected SEL");
        } else if (flag("--split")) {
            if (!addFault(FaultAction::Split, false, 0, kMaxMillis,
                          static_cast<int>(kDefaultSplitPause.count())))
                return bad("expected SEL[:MS]");
        } else if (flag("--late")) {
            if (!addFault(FaultAction::Late, true, 0, kMaxMillis, 0)) return bad("expected SEL:MS");
        } else if (flag("--noise")) {
            if (!addFault(FaultAction::Noise, false, 1, 1000, kDefaultNoiseCount))
                return bad("expected SEL[:N]");
        }
    }
    return options;
}

}  // namespace emu
