// The emulator's options are written once, in its table, from which the parser and the help text
// come. The manual page and docs/emulator.md say the same in their own words: they must name the
// same options with the same values, in the same sections and order, and give every number the
// help gives (defaults and limits).

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "options.h"

namespace emutest {
namespace {

struct Entry {
    std::string section;  // Printer, Setup or Faults
    std::string label;    // "--nak SEL:CODE"
    std::string text;     // what is said about it
};

std::string ReadSource(const std::string& path) {
    std::ifstream in(std::string(VK_SOURCE_DIR) + "/" + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end - from));
        from = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

std::string Without(std::string text, char unwanted) {
    std::erase(text, unwanted);
    return text;
}

// The numbers that stand alone in a text: "(default 300; 1..1000)" gives 300, 1 and 1000, and
// "01.20.00" gives 01, 20 and 00. Digits inside a word (COM1, vk540) belong to a name.
std::set<std::string> Numbers(const std::string& text) {
    std::set<std::string> numbers;
    const auto isWordChar = [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
    };
    for (std::size_t i = 0; i < text.size();) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        const bool inWord =
            (i > 0 && isWordChar(text[i - 1])) || (end < text.size() && isWordChar(text[end]));
        if (!inWord) numbers.insert(text.substr(i, end - i));
        i = end;
    }
    return numbers;
}

std::vector<Entry> TableEntries() {
    std::vector<Entry> entries;
    for (const emu::OptionRow& row : emu::optionTable())
        entries.push_back({emu::sectionName(row.section), emu::optionLabel(row), row.help});
    return entries;
}

// The rows of the option tables under "## Options", each under the paragraph that opens its
// section ("Printer:", "Setup:", "Faults. ..."): "| `--nak SEL:CODE` | what it does |".
std::vector<Entry> DocsEntries(const std::string& markdown) {
    std::vector<Entry> entries;
    bool inOptions = false;
    std::string section;
    for (const std::string& line : Lines(markdown)) {
        if (StartsWith(line, "## ")) inOptions = line == "## Options";
        if (!inOptions) continue;
        for (const char* name : {"Printer", "Setup", "Faults"}) {
            if (StartsWith(line, name)) section = name;
        }
        if (!StartsWith(line, "| `")) continue;
        const std::size_t cellEnd = line.find(" | ", 2);
        entries.push_back(
            {section, Without(line.substr(2, cellEnd - 2), '`'), line.substr(cellEnd + 3)});
    }
    return entries;
}

// A line of the manual page as it reads: a macro's arguments run together (.BI and its kin set
// them in turns of two fonts, without spaces), font changes dropped, \- a plain hyphen.
std::string ManText(const std::string& line) {
    std::string words;
    std::string text = line;
    if (StartsWith(line, ".")) {
        const std::size_t space = line.find(' ');
        text = space == std::string::npos ? "" : line.substr(space + 1);
        bool quoted = false;
        for (char c : text) {
            if (c == '"') {
                quoted = !quoted;
            } else if (c != ' ' || quoted) {
                words += c;
            }
        }
        text = words;
    }
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'f') {
            i += 2;  // \fB, \fI, \fR, \fP
        } else if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '-') {
            plain += '-';
            ++i;
        } else {
            plain += text[i];
        }
    }
    return plain;
}

// Each .TP entry of the sections Printer, Setup and Faults: its tag line, then its text.
std::vector<Entry> ManEntries(const std::string& page) {
    std::vector<Entry> entries;
    std::string section;
    bool tagNext = false;
    for (const std::string& line : Lines(page)) {
        if (StartsWith(line, ".SS ") || StartsWith(line, ".SH ")) {
            section = StartsWith(line, ".SS ") ? line.substr(4) : "";
            tagNext = false;
        } else if (line == ".TP") {
            tagNext = !section.empty();
        } else if (tagNext) {
            entries.push_back({section, ManText(line), ""});
            tagNext = false;
        } else if (line == ".PP") {
            section.clear();  // the notes after the entries belong to none of them
        } else if (!entries.empty() && !section.empty()) {
            entries.back().text += ManText(line) + " ";
        }
    }
    return entries;
}

std::vector<std::string> Labels(const std::vector<Entry>& entries) {
    std::vector<std::string> labels;
    for (const Entry& entry : entries) labels.push_back(entry.section + ": " + entry.label);
    return labels;
}

struct Document {
    const char* path;
    std::vector<Entry> (*entries)(const std::string&);
};

const Document kDocuments[] = {
    {"docs/emulator.md", DocsEntries},
    {"man/vk540-emulator.1.in", ManEntries},
};

TEST(EmulatorOptionsDocs, EachDocumentNamesTheTablesOptionsInItsOrder) {
    const std::vector<std::string> table = Labels(TableEntries());
    ASSERT_GT(table.size(), 20u);
    for (const Document& document : kDocuments) {
        const std::string text = ReadSource(document.path);
        ASSERT_FALSE(text.empty()) << document.path << " cannot be read";
        EXPECT_EQ(Labels(document.entries(text)), table) << document.path;
    }
}

TEST(EmulatorOptionsDocs, EachDocumentGivesTheNumbersOfTheHelp) {
    const std::vector<Entry> table = TableEntries();
    for (const Document& document : kDocuments) {
        const std::vector<Entry> entries = document.entries(ReadSource(document.path));
        ASSERT_EQ(entries.size(), table.size()) << document.path;
        for (std::size_t i = 0; i < table.size(); ++i) {
            const std::set<std::string> said = Numbers(entries[i].text);
            for (const std::string& number : Numbers(table[i].text)) {
                EXPECT_TRUE(said.count(number) != 0)
                    << document.path << ", " << table[i].label << ": no " << number << " in \""
                    << entries[i].text << "\"";
            }
        }
    }
}

}  // namespace
}  // namespace emutest
