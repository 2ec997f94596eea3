/*
 * Turns the emulator's command line into an Options value, or a request for the help or version
 * text, and writes the help from the same table it parses by. parseOptions finds each argument's
 * row, hands the value to that row's parser and stops at the first refusal. Fault options share
 * one path: the value is split at its colons, the selector and the other fields are checked
 * against the action, and the finished fault joins a list. Parsers answer with a reason, where an
 * empty string means accepted. The table is built once, on first use, so pointers to its rows stay
 * valid.
 */
#include "options.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "serial/port_names.h"

namespace emu {

namespace {

// More than the updater's 150 ms chunk rule, so that each part reaches it as a reply of its own.
constexpr Millis kDefaultSplitPause{300};
// Twice the 150 ms named above as well, so by default the repeated reply falls outside the chunk
// of the first one.
constexpr Millis kDefaultRepeatPause{300};
constexpr int kDefaultNoiseCount = 4;
// An upper bound shown to the operator as well as checked: the help and the refusal both print it
// from here, so changing it keeps the three in step.
constexpr int kMaxNoiseCount = 1000;
constexpr int kMaxBlockIndex = 65535;
constexpr int kMaxOccurrence = 1000000;
constexpr std::size_t kModelCodeLength = 5;
constexpr int kMaxNakCode = 4;  // NAK1 to NAK4

// Accepts a whole decimal number with both bounds inclusive. std::from_chars takes no leading
// space or plus sign, reports overflow through ec and stops at the first character it cannot use,
// so the test of end is what refuses "12x". Empty text fails too. The result is written on success
// alone, so a default already in out survives a refusal.
bool parseInt(const std::string& text, int low, int high, int& out) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return false;
    out = value;
    return true;
}

// Checks the shape and not the meaning: "01.21.06" and "99.99.99" both pass, while "1.21.06" fails
// on its length of 7.
bool isVersionText(const std::string& text) {
    static constexpr char kShape[] = "dd.dd.dd";
    // sizeof counts the terminating zero, so the length wanted is 9 - 1 = 8. Testing it first also
    // keeps the index into kShape within the pattern.
    if (text.size() != sizeof(kShape) - 1) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (kShape[i] == 'd' ? !digit : text[i] != '.') return false;
    }
    return true;
}

constexpr char kSelectorReason[] =
    "SEL is identity, version, speed, enter, header, end, all or a block index 0 to 65535, "
    "optionally with @K or @*";

// SEL is a frame name, `all` or a block index, optionally followed by @K (the K-th arrival) or @*.
bool parseSelector(const std::string& text, Selector& out) {
    // Without an @ the whole text is the name and the occurrence stays at 1, the first arrival.
    std::string name = text;
    out.occurrence = 1;
    // "5@3" gives the name 5 and occurrence 3, and "5@*" gives occurrence 0, which marks every
    // arrival. 0 cannot be typed as a count, because counts start at 1. "5@" is refused, since the
    // empty count does not parse.
    if (auto at = text.find('@'); at != std::string::npos) {
        name = text.substr(0, at);
        std::string count = text.substr(at + 1);
        if (count == "*")
            out.occurrence = 0;
        else if (!parseInt(count, 1, kMaxOccurrence, out.occurrence))
            return false;
    }
    static constexpr std::pair<const char*, FrameKind> kNames[] = {
        {"identity", FrameKind::Identity}, {"version", FrameKind::Version},
        {"speed", FrameKind::Speed},       {"enter", FrameKind::Enter},
        {"header", FrameKind::Header},     {"end", FrameKind::End},
    };
    // -1 means no particular block and stays there for "all" and for the named frames. For "all"
    // the kind is not assigned, so everyFrame has to be looked at before kind is relied on, as the
    // check of negative replies in parseFault does.
    out.block = -1;
    out.everyFrame = name == "all";
    if (out.everyFrame) return true;
    for (auto [known, kind] : kNames) {
        if (name == known) {
            out.kind = kind;
            return true;
        }
    }
    // Whatever is no known name must be a block index, so a misspelt or empty name ends here and
    // is refused as a number that does not parse.
    out.kind = FrameKind::Block;
    return parseInt(name, 0, kMaxBlockIndex, out.block);
}

// A fault's value: SEL, then the fields after it, one after each colon ("5:1", "all@*:1:300").
// With `restWhole` everything after the first colon is one field (hex digits may hold colons).
std::vector<std::string> faultFields(const std::string& value, bool restWhole) {
    // At least one field comes back even for an empty value, which is why parseFault can read
    // fields[0] without a check.
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = value.find(':', from);
        // With restWhole the split ends once the selector is stored: "header:15:05" becomes
        // "header" and "15:05" instead of three fields. A trailing colon yields an empty last
        // field, so "5:" counts as one field given and is then refused by that field's own check.
        if (colon == std::string::npos || (restWhole && !fields.empty())) {
            fields.push_back(value.substr(from));
            return fields;
        }
        fields.push_back(value.substr(from, colon - from));
        from = colon + 1;
    }
}

// Hex digits, two a byte, with spaces, colons or dashes between them as the operator likes.
bool parseHex(const std::string& text, std::vector<std::uint8_t>& out) {
    // Separators are dropped before pairing, so "15 05", "15:05" and "1505" all become the bytes
    // 15 and 05. Their position is not checked, and a separator inside a pair is accepted too.
    std::string digits;
    for (char c : text)
        if (c != ' ' && c != ':' && c != '-') digits += c;
    // Nothing but separators, or an odd digit left over, is refused before out is touched. A bad
    // digit found later leaves out partly filled, so callers must not use it after a false return.
    if (digits.empty() || digits.size() % 2 != 0) return false;
    out.clear();
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        unsigned value = 0;
        auto [end, ec] = std::from_chars(digits.data() + i, digits.data() + i + 2, value, 16);
        // from_chars succeeds on "1g" by stopping after the 1, so the pair counts as valid only
        // when both characters were consumed.
        if (ec != std::errc() || end != digits.data() + i + 2) return false;
        out.push_back(static_cast<std::uint8_t>(value));
    }
    return true;
}

// The value of a fault option, parsed into `out`. Returns why it is refused; empty when it is not.
std::string parseFault(FaultAction action, const std::string& value, Fault& out) {
    // A custom reply keeps everything after the first colon together, as its hex digits may be
    // separated by colons. The other actions have numeric fields and are split at each one.
    const std::vector<std::string> fields = faultFields(value, action == FaultAction::Reply);
    // Starting from a fresh Fault means that fields an action does not use hold their defaults.
    // Options with an optional number put their own default in param first, and parseInt leaves it
    // alone unless a valid number was given.
    out = Fault{};
    out.action = action;
    if (!parseSelector(fields[0], out.where)) return kSelectorReason;
    // Counts the fields after the selector: 0 for "header", 1 for "5:1", 2 for "5:1:300".
    const std::size_t given = fields.size() - 1;
    auto millis = [&](const std::string& field, int& into) {
        return parseInt(field, 0, kMaxFaultMillis, into);
    };
    // Built on the first call and shared by the three actions that take a time.
    static const std::string kMillisReason =
        "MS is 0 to " + std::to_string(kMaxFaultMillis) + " milliseconds";
    switch (action) {
        case FaultAction::NoAnswer:
        case FaultAction::UnknownReply:
        case FaultAction::ShortReply:
        case FaultAction::HangUp:
        case FaultAction::Lose:
            if (given != 0) return "expected SEL alone";
            break;
        case FaultAction::Nak:
            if (given != 1) return "expected SEL:CODE";
            if (!parseInt(fields[1], 1, kMaxNakCode, out.param))
                return "CODE is 1 to " + std::to_string(kMaxNakCode);
            // "all" is refused on its own account, because parseSelector sets no kind for it and
            // the comparisons after it would then judge a default.
            if (out.where.everyFrame ||
                (out.where.kind != FrameKind::Header && out.where.kind != FrameKind::Block &&
                 out.where.kind != FrameKind::End))
                return "only a header, a block or the end gets a negative reply";
            break;
        case FaultAction::Split:
            // The pause is the last field in both longer forms. "5:300" leaves the offset at its
            // default and waits 300 ms, while "5:1:300" sends 1 byte first and the rest 300 ms
            // later. That is why the time is read from fields.back() and the offset from fields[1]
            // only when two fields were given.
            out.param = static_cast<int>(kDefaultSplitPause.count());
            if (given > 2) return "expected SEL, SEL:MS or SEL:OFFSET:MS";
            if (given == 2 && !parseInt(fields[1], 1, kMaxReplyBytes, out.offset))
                return "OFFSET is 1 to " + std::to_string(kMaxReplyBytes) + " bytes";
            if (given >= 1 && !millis(fields.back(), out.param)) return kMillisReason;
            break;
        case FaultAction::Late:
            if (given != 1) return "expected SEL:MS";
            if (!millis(fields[1], out.param)) return kMillisReason;
            break;
        case FaultAction::Twice:
            out.param = static_cast<int>(kDefaultRepeatPause.count());
            if (given > 1) return "expected SEL or SEL:MS";
            if (given == 1 && !millis(fields[1], out.param)) return kMillisReason;
            break;
        case FaultAction::Noise:
            // The count starts at 1 although times may be 0: noise of no bytes would be no fault
            // at all.
            out.param = kDefaultNoiseCount;
            if (given > 1) return "expected SEL or SEL:N";
            if (given == 1 && !parseInt(fields[1], 1, kMaxNoiseCount, out.param))
                return "N is 1 to " + std::to_string(kMaxNoiseCount) + " bytes";
            break;
        case FaultAction::Reply:
            if (given != 1) return "expected SEL:HEX";
            // parseHex refuses empty input, so together with the size test the accepted length is
            // 1 to kMaxReplyBytes.
            if (!parseHex(fields[1], out.bytes) ||
                out.bytes.size() > static_cast<std::size_t>(kMaxReplyBytes))
                return "HEX is 1 to " + std::to_string(kMaxReplyBytes) +
                       " bytes, two hex digits each";
            break;
    }
    return {};
}

// Width of the help text's first column (its indent and the label), after which the help goes.
constexpr std::size_t kHelpColumn = 24;
// Spaces before each label. They count towards kHelpColumn, so a label may take up to 21
// characters and still have its help on the same line.
constexpr std::size_t kHelpIndent = 2;

std::string number(long long value) {
    return std::to_string(value);
}

// "COM1" up to the last name the updater lists: a name of the updater's port map.
bool isMapName(const std::string& value) {
    // The lower bound matters because the number is unsigned: a result of 0 is refused here along
    // with names past the end of the list.
    const unsigned n = vk::serial::PortNumber(value);
    return n >= 1 && n <= vk::serial::kListedPorts;
}

// "COM1" and the last of the names isMapName takes, joined by `between`.
std::string mapNames(const std::string& between) {
    return vk::serial::PortName(1) + between + vk::serial::PortName(vk::serial::kListedPorts);
}

// Writes the high half of each byte first and no separators, so the text can be given back to
// --device-data as it stands.
std::string hexText(const DeviceData& bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0xF];
    }
    return text;
}

// A fault option's value, parsed into one more fault.
template <FaultAction action>
std::string takeFault(const std::string& value, Options& options) {
    // The action is a template argument so that each instance takes just the value and the
    // options, as a row's parser is called. The fault is appended only after it parsed completely,
    // so a refused value leaves the list as it was. Repeating an option adds another fault.
    Fault fault;
    std::string why = parseFault(action, value, fault);
    if (why.empty()) options.faults.push_back(std::move(fault));
    return why;
}

// Each row holds the section, name, short alias, value label, help, parser and, for --help and
// --version, the request that ends parsing. An empty value label means the option takes no value.
// Rows of one section must stay together, since usageText prints a heading whenever the section
// changes.
std::vector<OptionRow> makeOptionTable() {
    // Default values quoted in the help are read from this object, so they follow the defaults in
    // Options.
    const Options defaults;
    const std::string replyBytes = "1.." + number(kMaxReplyBytes);
    using S = Section;
    return {
        {S::Printer, "--model", "", "CODE",
         "model code in the identity reply (" + number(kModelCodeLength) + " characters; default " +
             defaults.model + ")",
         [](const std::string& value, Options& options) -> std::string {
             if (value.size() != kModelCodeLength)
                 return "a model code has " + number(kModelCodeLength) + " characters";
             options.model = value;
             return {};
         }},
        {S::Printer, "--firmware-version", "", "VER",
         "firmware version before an update (default " + defaults.version + ")",
         [](const std::string& value, Options& options) -> std::string {
             if (!isVersionText(value)) return "a version reads like 01.21.06";
             options.version = value;
             return {};
         }},
        {S::Printer, "--new-version", "", "VER",
         "version reported after a complete, verified transfer (default " + defaults.newVersion +
             ")",
         [](const std::string& value, Options& options) -> std::string {
             if (!isVersionText(value)) return "a version reads like 01.21.06";
             options.newVersion = value;
             return {};
         }},
        {S::Printer, "--device-data", "", "HEX",
         "the " + number(kDeviceDataSize) + " device bytes of the version reply, " +
             number(2 * kDeviceDataSize) + " hex digits\n(spaces, colons or dashes allowed; " +
             "default\n" + hexText(defaults.deviceData) + ")",
         [](const std::string& value, Options& options) -> std::string {
             std::vector<std::uint8_t> bytes;
             if (!parseHex(value, bytes) || bytes.size() != kDeviceDataSize)
                 return "expected " + number(kDeviceDataSize) + " hex bytes";
             // The exact length was tested above. A longer value would run past the end of the
             // destination, and a shorter one would leave some default bytes in place.
             std::copy(bytes.begin(), bytes.end(), options.deviceData.begin());
             return {};
         }},
        {S::Printer, "--loader-speed", "", "BAUD",
         "115200 (the speed reply carries the fast-loader mark; default) or 57600",
         [](const std::string& value, Options& options) -> std::string {
             if (value != "115200" && value != "57600") return "expected 115200 or 57600";
             options.fastLoader = value == "115200";
             return {};
         }},
        {S::Printer, "--restart-off", "", "MS",
         "after an accepted transfer end, be switched off for MS milliseconds (silent;\n"
         "a pseudo-terminal has no CTS to drop), then run the new firmware: the new\n"
         "version and the current model of the family (10070 comes back as 10078,\n"
         "10071 and 10072 as 10079)",
         [](const std::string& value, Options& options) -> std::string {
             int ms = 0;
             if (!parseInt(value, 0, kMaxFaultMillis, ms)) return "expected milliseconds";
             // 0 is accepted and still sets the option: the printer then goes off and is due on
             // again at once.
             options.restartOff = Millis(ms);
             return {};
         }},
        {S::Printer, "--restart-old", "", "",
         "with --restart-off: come back on the old version and model, as a loader that\n"
         "took the image and a flash that did not keep it",
         [](const std::string&, Options& options) -> std::string {
             options.restartOld = true;
             return {};
         }},
        {S::Printer, "--start-in-loader", "", "",
         "start in the loader, as a printer left there by a transfer that broke off:\n"
         "it waits for a header at its own speed",
         [](const std::string&, Options& options) -> std::string {
             options.startInLoader = true;
             return {};
         }},
        {S::Setup, "--map", "", "COMn",
         "link COMn (" + mapNames("..") +
             ") in the updater's port map to this pseudo-terminal:\n"
             "$XDG_CONFIG_HOME/vk540-updater/ports/COMn (default ~/.config/...; a\n"
             "relative XDG_CONFIG_HOME is ignored); refuses to replace a link that\n"
             "points elsewhere, removes its own at exit",
         [](const std::string& value, Options& options) -> std::string {
             if (!isMapName(value)) return "expected " + mapNames(" to ");
             options.mapName = value;
             return {};
         }},
        {S::Setup, "--print-map-dir", "", "", "print the updater's port-map folder and exit",
         [](const std::string&, Options& options) -> std::string {
             options.printMapDir = true;
             return {};
         }},
        {S::Setup, "--save", "", "PATH",
         "write the received image (payloads of the blocks, in order) at TransferEnd",
         [](const std::string& value, Options& options) -> std::string {
             options.savePath = value;
             return {};
         }},
        {S::Setup, "--line-time", "", "",
         "answer each frame only after it and the reply would have crossed a real\n"
         "line at the speed the updater set (10 bits a byte)",
         [](const std::string&, Options& options) -> std::string {
             options.lineTime = true;
             return {};
         }},
        {S::Setup, "--delay", "", "MS", "send every reply MS milliseconds late",
         [](const std::string& value, Options& options) -> std::string {
             int ms = 0;
             if (!parseInt(value, 0, kMaxFaultMillis, ms)) return "expected milliseconds";
             options.delay = Millis(ms);
             return {};
         }},
        {S::Setup, "--quiet", "", "", "no log of the frames on stderr",
         [](const std::string&, Options& options) -> std::string {
             options.quiet = true;
             return {};
         }},
        {S::Setup, "--help", "-h", "", "this text",
         [](const std::string&, Options&) { return std::string(); }, Request::Help},
        {S::Setup, "--version", "", "", "the program's version",
         [](const std::string&, Options&) { return std::string(); }, Request::Version},
        {S::Faults, "--no-answer", "", "SEL", "no reply", takeFault<FaultAction::NoAnswer>},
        {S::Faults, "--mute", "", "", "no reply to any identity, version or speed query",
         [](const std::string&, Options& options) -> std::string {
             // Shorthand for three --no-answer options, each with @* so that repeated queries stay
             // unanswered too. The reasons returned are ignored because these fixed selectors
             // parse.
             for (const char* query : {"identity@*", "version@*", "speed@*"})
                 takeFault<FaultAction::NoAnswer>(query, options);
             return {};
         }},
        {S::Faults, "--lose", "", "SEL",
         "the frame is lost on the line: neither taken nor answered (--lose enter:\n"
         "the printer stays in its firmware)",
         takeFault<FaultAction::Lose>},
        {S::Faults, "--nak", "", "SEL:CODE",
         "the loader replies 15 0CODE (CODE 1.." + number(kMaxNakCode) +
             ") to a header, block or end and acts\n"
             "on it: a block is not kept and is awaited again (with 3, block 0 is: the\n"
             "transfer starts over); a header is taken, except with 2; an end keeps\n"
             "the old firmware. On 4 the updater gives up",
         takeFault<FaultAction::Nak>},
        {S::Faults, "--silent-from", "", "N", "the loader answers nothing from block N on",
         [](const std::string& value, Options& options) -> std::string {
             // parseInt writes straight into the option, so without this option, or after a
             // refusal, silentFromBlock keeps its default.
             if (!parseInt(value, 0, kMaxBlockIndex, options.silentFromBlock))
                 return "expected a block index";
             return {};
         }},
        {S::Faults, "--unknown-reply", "", "SEL", "reply 07 07 instead",
         takeFault<FaultAction::UnknownReply>},
        {S::Faults, "--reply", "", "SEL:HEX",
         "reply these bytes instead (" + replyBytes + ", two hex digits each; spaces, colons\n" +
             "or dashes allowed), the frame still taken: --reply header:1505",
         takeFault<FaultAction::Reply>},
        {S::Faults, "--short-reply", "", "SEL", "send only the first byte of the reply",
         takeFault<FaultAction::ShortReply>},
        {S::Faults, "--split", "", "SEL[:MS]",
         "send the reply in two halves with a pause of MS between (default " +
             number(kDefaultSplitPause.count()) + ")",
         takeFault<FaultAction::Split>},
        {S::Faults, "--split", "", "SEL:OFFSET:MS",
         "send the first OFFSET bytes (" + replyBytes + "), the rest MS later; a reply of\n" +
             "OFFSET bytes or fewer goes out whole",
         nullptr},
        {S::Faults, "--twice", "", "SEL[:MS]",
         "send the reply, then the same again MS later (default " +
             number(kDefaultRepeatPause.count()) + ")",
         takeFault<FaultAction::Twice>},
        {S::Faults, "--late", "", "SEL:MS", "send the reply MS milliseconds late",
         takeFault<FaultAction::Late>},
        {S::Faults, "--noise", "", "SEL[:N]",
         "N noise bytes (default " + number(kDefaultNoiseCount) + "; 1.." + number(kMaxNoiseCount) +
             ") before the reply, in the same write",
         takeFault<FaultAction::Noise>},
        {S::Faults, "--hang-up", "", "SEL",
         "take the frame unanswered and go away: the pseudo-terminal is closed and\n"
         "the emulator ends, as an adapter pulled out",
         takeFault<FaultAction::HangUp>},
        {S::Faults, "--relink-at-loader", "", "COMn:PATH",
         "when the printer enters its loader, point the port map's COMn at PATH\n"
         "before its answer goes out, as a mapping helper run again would",
         [](const std::string& value, Options& options) -> std::string {
             // The first colon divides the value, so the path may hold colons itself:
             // "COM3:/dev/pts/4" gives COM3 and /dev/pts/4. A missing colon is tested before
             // substr and the length comparison use its position. Name and path are stored
             // together, after both passed.
             const std::size_t colon = value.find(':');
             if (colon == std::string::npos || !isMapName(value.substr(0, colon)) ||
                 colon + 1 == value.size())
                 return "expected " + mapNames(" to ") + ", a colon and a path";
             options.relinkName = value.substr(0, colon);
             options.relinkTarget = value.substr(colon + 1);
             return {};
         }},
    };
}

// Matches the full name or alias exactly; shortened names are not recognised. The pointer leads
// into the static table and needs no release.
const OptionRow* findOption(const std::string& arg) {
    for (const OptionRow& row : optionTable()) {
        // A row without a parser is there for the help alone, like the second form of --split.
        // Skipping it sends both forms to the row that has one, where parseFault tells them apart
        // by their number of fields.
        if (row.parse != nullptr && (arg == row.name || (!row.alias.empty() && arg == row.alias)))
            return &row;
    }
    return nullptr;
}

// The help's lines above each section's options.
std::string sectionHeading(Section section) {
    if (section != Section::Faults) return std::string(sectionName(section)) + ":\n";
    return "Faults (SEL is identity, version, speed, enter, header, end, a block index, or all for "
           "every\nframe; optionally with @K for the K-th arrival of that frame, resends included, "
           "or @* for every\narrival; without @ a fault fires once, at the first arrival):\n";
}

}  // namespace

// These names go into the emulator's log and differ from the words that parseSelector takes, such
// as "enter" for EnterUpdateCommand.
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
    // Reached only by a value outside the cases above. With no default label, a compiler can warn
    // when a new kind lacks a name.
    return "?";
}

const char* sectionName(Section section) {
    static constexpr const char* kNames[] = {"Printer", "Setup", "Faults"};  // in Section's order
    // The enumerator is the index, so a new section needs its name added at the same place, or the
    // read goes past the array.
    return kNames[static_cast<int>(section)];
}

const std::vector<OptionRow>& optionTable() {
    // A function-local static is initialised once, on the first call, and the same vector serves
    // both lookup and help.
    static const std::vector<OptionRow> table = makeOptionTable();
    return table;
}

// Gives "-h, --help" for a row with an alias and "--nak SEL:CODE" for one with a value.
std::string optionLabel(const OptionRow& row) {
    std::string label = row.alias.empty() ? row.name : row.alias + ", " + row.name;
    if (!row.value.empty()) label += " " + row.value;
    return label;
}

std::string usageText() {
    std::string text = R"(Usage: vk540-emulator [OPTION]...
Plays a VK540 receipt printer on a pseudo-terminal: its running firmware (identity, version,
loader speed) and its loader (header, blocks, end), for rehearsing an update without a printer.
Prints the pseudo-terminal's device path on stdout and serves until SIGINT, SIGTERM or SIGHUP.
An option's value follows it as the next argument or after '=' (--nak 5:1, --nak=5:1).

)";
    const std::string helpIndent(kHelpColumn, ' ');
    // Empty at first and therefore unequal to any section, so the first row prints its heading
    // too.
    std::optional<Section> section;
    for (const OptionRow& row : optionTable()) {
        if (row.section != section) {
            section = row.section;
            text += sectionHeading(row.section);
        }
        // "--model CODE" takes 2 + 12 = 14 columns and is padded by 10. "--firmware-version VER"
        // takes 2 + 22 = 24, which leaves no gap, so its help starts on the next line.
        std::string line = std::string(kHelpIndent, ' ') + optionLabel(row);
        // A label that reaches the help's column puts its help on the next line.
        line += line.size() < kHelpColumn ? std::string(kHelpColumn - line.size(), ' ')
                                          : "\n" + helpIndent;
        // Line breaks inside a help text are followed by the indent, which keeps continuation
        // lines under the help column.
        for (char c : row.help) line += c == '\n' ? "\n" + helpIndent : std::string(1, c);
        text += line + '\n';
    }
    text += "Every MS is 0.." + number(kMaxFaultMillis) +
            R"(. Replies leave in the order of their frames: a late, split or repeated
reply holds back the replies that follow it.
Options that name a fault may be given more than once.
Exit status: 0 after SIGINT, SIGTERM or SIGHUP, after --hang-up (and after --help or
--version), 1 on a runtime error, 2 on a bad option.
)";
    return text;
}

// Returns no value on a refusal, with the message in error and request still Serve. Callers should
// look at request first: for help or version the options come back only as far as they were read.
// Arguments are taken from left to right, so a repeated plain option overwrites the earlier one,
// while faults add up.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error, Request& request) {
    Options options;
    request = Request::Serve;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        // "--option=value"; an empty value there is refused, never taken from the next argument.
        bool inlineValue = false;
        // Only arguments that begin with two dashes are divided, and at the first equals sign, so
        // the value may contain more of them. "--nak=5:1" leaves "--nak" in arg and "5:1" in
        // value.
        if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            inlineValue = true;
        }
        const OptionRow* row = findOption(arg);
        if (row == nullptr) {
            error = (arg.rfind("--", 0) == 0 ? "unknown option " : "unexpected argument ") + arg;
            return std::nullopt;
        }
        const bool isVersion = row->request == Request::Version;
        if (row->value.empty() && inlineValue) {
            error = arg + " takes no value";
            // A value handed to --version was meant for the firmware's: say which option takes it.
            if (isVersion) error += "; the firmware version is --firmware-version";
            return std::nullopt;
        }
        // So is a version after it: printing the program's version and dropping the rest would
        // leave the operator believing the printer reports it.
        if (isVersion && i + 1 < argc && isVersionText(argv[i + 1])) {
            error = std::string("--version ") + argv[i + 1] +
                    ": --version prints the program's version; the firmware version is "
                    "--firmware-version";
            return std::nullopt;
        }
        // Parsing ends here, so arguments after --help are not examined, while a bad one before it
        // has already been refused.
        if (row->request != Request::Serve) {
            request = row->request;
            return options;
        }
        if (!row->value.empty()) {
            // The inline form is judged by its text and the separate form by whether another
            // argument exists. The next argument is taken even if it looks like an option, and an
            // empty one is left to the row's parser to judge.
            if (inlineValue ? value.empty() : i + 1 >= argc) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            // Advancing i consumes the value, so the loop does not read it again as an option.
            if (!inlineValue) value = argv[++i];
        }
        // For an option without a value the parser gets an empty string. Its reason is put after
        // the option and the value, as in "--nak 5:9: CODE is 1 to 4".
        if (const std::string why = row->parse(value, options); !why.empty()) {
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once, on failure.
            error = arg + " " + value + ": " + why;
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace emu
