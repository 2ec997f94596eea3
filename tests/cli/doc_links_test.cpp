// The documents link to each other by file and heading (docs/manual.md#exit-codes); a heading
// renamed or a section moved to another document must fail here, not leave a reader at the top of
// a page. Headings are named as the common Markdown renderers name them: lower case, punctuation
// dropped, spaces as hyphens, a repeated heading with -1, -2, ... after it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace vk::test {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The document's lines outside its code blocks: a `# comment` in a shell example is no heading,
// and a `](x)` in one no link.
std::vector<std::string> ProseLines(const std::string& text) {
    std::vector<std::string> lines;
    bool inCode = false;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.find("```") != std::string::npos &&
            line.find_first_not_of(' ') == line.find("```")) {
            inCode = !inCode;
            continue;
        }
        if (!inCode) lines.push_back(std::move(line));
    }
    return lines;
}

std::string Slug(const std::string& heading) {
    std::string slug;
    for (const char c : heading) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || std::isalnum(byte) != 0 || c == '-' || c == '_') {
            slug += static_cast<char>(std::tolower(byte));
        } else if (c == ' ') {
            slug += '-';
        }
    }
    return slug;
}

std::set<std::string> Anchors(const std::string& text) {
    std::set<std::string> anchors;
    std::map<std::string, int> seen;
    static const std::regex heading("^#+ +(.*?) *$");
    for (const std::string& line : ProseLines(text)) {
        std::smatch match;
        if (!std::regex_match(line, match, heading)) continue;
        const std::string slug = Slug(match[1]);
        const int repeats = seen[slug]++;
        anchors.insert(repeats == 0 ? slug : slug + "-" + std::to_string(repeats));
    }
    return anchors;
}

std::vector<fs::path> Documents(const fs::path& root) {
    std::vector<fs::path> documents{root / "README.md", root / "firmware" / "README.md"};
    for (const auto& entry : fs::directory_iterator(root / "docs")) {
        if (entry.path().extension() == ".md") documents.push_back(entry.path());
    }
    return documents;
}

TEST(DocumentLinks, EveryLocalLinkLeadsToAFileAndItsHeading) {
    const fs::path root(VK_SOURCE_DIR);
    static const std::regex link(R"(\]\(([^)\s]+)\))");
    static const std::regex scheme("^[a-z]+:.*");
    std::size_t links = 0;
    for (const fs::path& document : Documents(root)) {
        ASSERT_TRUE(fs::is_regular_file(document)) << document;
        const std::string text = Read(document);
        for (const std::string& line : ProseLines(text)) {
            for (std::sregex_iterator it(line.begin(), line.end(), link), end; it != end; ++it) {
                const std::string target = (*it)[1];
                if (std::regex_match(target, scheme)) continue;
                ++links;
                const std::size_t hash = target.find('#');
                const std::string file = target.substr(0, hash);
                const fs::path path =
                    file.empty() ? document : (document.parent_path() / file).lexically_normal();
                const std::string where =
                    fs::relative(document, root).string() + " links to " + target;
                if (!fs::exists(path)) {
                    ADD_FAILURE() << where << ": no such file";
                    continue;
                }
                if (hash == std::string::npos || path.extension() != ".md") continue;
                EXPECT_EQ(Anchors(Read(path)).count(target.substr(hash + 1)), 1U)
                    << where << ": no such heading";
            }
        }
    }
    EXPECT_GT(links, 0U) << "no links found: the documents were not read";
}

}  // namespace
}  // namespace vk::test
