// What a program says of itself in --help is what its manual page and the technician's manual
// (docs/manual.md) say: the same options, the same commands, the same exit codes, and the
// program's own texts quoted the same.
// The programs run as a technician runs them (no display is needed for --help); the documents are
// read from the source tree.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vk::test {
namespace {

using Names = std::set<std::string>;

// A document that moved or is missing must fail here, not pass with no rows to compare.
std::string ReadSource(const std::string& path) {
    std::ifstream in(std::string(VK_SOURCE_DIR) + "/" + path);
    EXPECT_TRUE(in.is_open()) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string HelpOf(const std::string& program) {
    std::string text;
    FILE* pipe = ::popen(("'" + program + "' --help 2>&1").c_str(), "r");
    if (pipe == nullptr) return text;
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        text.append(chunk, got);
    }
    EXPECT_EQ(::pclose(pipe), 0) << program << " --help";
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::istringstream in(text); std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "10 + N", "10+\fIN\fR" and "10+N" are one code.
std::string Code(std::string text) {
    std::string code;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 2 < text.size() && text[i + 1] == 'f') {
            i += 2;
        } else if (text[i] != ' ' && text[i] != '"') {
            code += text[i];
        }
    }
    return code;
}

// The help's pieces: options are the lines that begin with one, exit codes the rows after
// "Exit status:"; each code's meaning with its continuation lines.
struct Help {
    Names options;
    std::map<std::string, std::string> codes;
};
Help ParseHelp(const std::string& text) {
    Help help;
    static const std::regex option(R"(^  (-[-a-z]+)(, (-[-a-z]+))?( |$))");
    static const std::regex code(R"(^  ([0-9]+(\+N)?) +(.*)$)");
    bool inExit = false;
    std::string last;
    for (const std::string& line : Lines(text)) {
        std::smatch found;
        if (line.rfind("Exit status:", 0) == 0) inExit = true;
        if (inExit && std::regex_match(line, found, code)) {
            last = found[1];
            help.codes[last] = found[3];
        } else if (inExit && !last.empty() && line.rfind("        ", 0) == 0) {
            help.codes[last] += " " + line.substr(line.find_first_not_of(' '));
        } else if (!inExit && std::regex_search(line, found, option)) {
            help.options.insert(found[1]);
            if (found[3].matched) help.options.insert(found[3]);
        }
    }
    return help;
}

// The heads of the .TP entries of a manual page's section, font changes and escapes dropped.
std::vector<std::string> ManHeads(const std::string& page, const std::string& section) {
    std::vector<std::string> heads;
    bool inSection = false;
    bool head = false;
    for (const std::string& line : Lines(page)) {
        if (line.rfind(".SH ", 0) == 0) inSection = line == ".SH " + section;
        if (!inSection) continue;
        if (head) {
            std::string plain = std::regex_replace(line, std::regex(R"(\\-)"), "-");
            plain = std::regex_replace(plain, std::regex(R"(^\.[A-Z]+ ?)"), "");
            heads.push_back(plain);
        }
        head = line.rfind(".TP", 0) == 0;
    }
    return heads;
}

Names ManOptions(const std::string& page) {
    Names options;
    static const std::regex option(R"((^|[ "])(--?[a-z][-a-z]*))");
    for (const std::string& head : ManHeads(page, "OPTIONS")) {
        for (std::sregex_iterator it(head.begin(), head.end(), option), end; it != end; ++it) {
            options.insert((*it)[2]);
        }
    }
    return options;
}

Names ManCodes(const std::string& page) {
    Names codes;
    for (const std::string& head : ManHeads(page, "EXIT STATUS")) codes.insert(Code(head));
    return codes;
}

// The rows of the first table under the technician's manual's heading `heading` (after `after`, a
// heading that comes before it, when the same heading appears twice): the first cell and the
// second.
std::map<std::string, std::string> ManualRows(const std::string& manual, const std::string& after,
                                              const std::string& heading, std::size_t table = 0) {
    std::map<std::string, std::string> rows;
    const std::vector<std::string> lines = Lines(manual);
    std::size_t at = 0;
    if (!after.empty()) {
        while (at < lines.size() && lines[at] != after) ++at;
    }
    while (at < lines.size() && lines[at] != heading) ++at;
    std::size_t tables = 0;
    bool inTable = false;
    for (++at; at < lines.size() && lines[at].rfind("#", 0) != 0; ++at) {
        const std::string& line = lines[at];
        const bool row = line.rfind("| ", 0) == 0;
        if (inTable && !row) ++tables;
        inTable = row;
        if (!row || tables != table || line.rfind("| ---", 0) == 0) continue;
        const std::size_t split = line.find(" | ", 2);
        rows[line.substr(2, split - 2)] = line.substr(split + 3);
    }
    return rows;
}

Names CodesOf(const std::map<std::string, std::string>& rows) {
    Names codes;
    for (const auto& [cell, meaning] : rows) {
        if (cell != "Code") codes.insert(Code(cell));
    }
    return codes;
}

// The program's own texts a meaning quotes: "Tente novamente!", "Erro ao transferir arquivo [N].".
Names Quoted(const std::string& text) {
    Names quoted;
    static const std::regex quote("\"([^\"]+)\"");
    for (std::sregex_iterator it(text.begin(), text.end(), quote), end; it != end; ++it) {
        quoted.insert((*it)[1]);
    }
    return quoted;
}

void ExpectQuotedTextsInTheManual(const Help& help,
                                  const std::map<std::string, std::string>& manual) {
    for (const auto& [code, meaning] : help.codes) {
        for (const auto& [cell, row] : manual) {
            if (Code(cell) != code) continue;
            for (const std::string& text : Quoted(meaning)) {
                EXPECT_NE(row.find("\"" + text + "\""), std::string::npos)
                    << "code " << code << ": docs/manual.md does not quote \"" << text << "\"";
            }
        }
    }
}

Names Keys(const std::map<std::string, std::string>& codes) {
    Names keys;
    for (const auto& [key, value] : codes) keys.insert(key);
    return keys;
}

// What both programs share: the options of the manual page, and the exit codes of the manual page
// and of the technician's manual's table (under `manualHeading`, after `manualAfter`) with their
// quoted texts.
Help ExpectTheSameOptionsAndCodes(const std::string& program, const std::string& page,
                                  const std::string& manual, const std::string& manualAfter,
                                  const std::string& manualHeading) {
    const Help help = ParseHelp(HelpOf(program));
    EXPECT_FALSE(help.options.empty()) << program;
    EXPECT_FALSE(help.codes.empty()) << program;
    EXPECT_EQ(ManOptions(page), help.options) << "the manual page's OPTIONS";
    const auto manualCodes = ManualRows(manual, manualAfter, manualHeading);
    EXPECT_EQ(ManCodes(page), Keys(help.codes)) << "the manual page's EXIT STATUS";
    EXPECT_EQ(CodesOf(manualCodes), Keys(help.codes)) << "docs/manual.md's table of exit codes";
    ExpectQuotedTextsInTheManual(help, manualCodes);
    return help;
}

constexpr char kManual[] = "docs/manual.md";
constexpr char kCliChapter[] = "## From a terminal: vk540-cli";

TEST(HelpAndDocuments, TheCommandLineSaysWhatItsManualPageAndTheTechniciansManualSay) {
    const std::string page = ReadSource("man/vk540-cli.1.in");
    const std::string manual = ReadSource(kManual);
    const Help help =
        ExpectTheSameOptionsAndCodes(VK_CLI_PATH, page, manual, kCliChapter, "### Exit status");

    Names manualOptions;
    static const std::regex backticked("`(-[-a-z]+)`");
    for (const auto& [cell, meaning] :
         ManualRows(manual, kCliChapter, "### Commands and options", 1)) {
        for (std::sregex_iterator it(cell.begin(), cell.end(), backticked), end; it != end; ++it) {
            manualOptions.insert((*it)[1]);
        }
    }
    EXPECT_EQ(manualOptions, help.options) << "docs/manual.md's table of options";

    Names commands;
    for (const std::string& head : ManHeads(page, "COMMANDS")) {
        commands.insert(head.substr(0, head.find_first_of(" \"")));
    }
    EXPECT_EQ(commands, (Names{"list", "identify", "update", "check-device"}));
}

#ifdef VK_UPDATER_PATH
TEST(HelpAndDocuments, TheUpdaterSaysWhatItsManualPageAndTheTechniciansManualSay) {
    ExpectTheSameOptionsAndCodes(VK_UPDATER_PATH, ReadSource("man/vk540-updater.1.in"),
                                 ReadSource(kManual), "", "### Exit codes");
}
#endif

}  // namespace
}  // namespace vk::test
