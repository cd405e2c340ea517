// docs/files.md takes its examples from files of the repository. Every path
// it cites under tests/fixtures/ or examples/ must still exist, and every
// example block that follows a paragraph beginning "From `path`" and ending
// with ":" must still be what that file holds (its lines in order; a line
// "..." stands for lines left out), so the reference cannot drift from the
// files it quotes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path repo_root = fs::path(ZAVRO_FIXTURES).parent_path().parent_path();

std::vector<std::string> lines_of(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// True when `excerpt` stands in `file` in order, each run between "..." lines
// on consecutive lines of the file.
bool is_excerpt(const std::vector<std::string>& excerpt, const std::vector<std::string>& file) {
    std::size_t from = 0, i = 0;
    while (i < excerpt.size()) {
        if (excerpt[i] == "...") { ++i; continue; }
        std::size_t end = i;
        while (end < excerpt.size() && excerpt[end] != "...") ++end;
        bool found = false;
        for (std::size_t start = from; !found && start + (end - i) <= file.size(); ++start) {
            bool all = true;
            for (std::size_t k = i; all && k < end; ++k) all = file[start + k - i] == excerpt[k];
            if (all) { found = true; from = start + (end - i); }
        }
        if (!found) return false;
        i = end;
    }
    return true;
}

// The repository paths cited between backquotes on `line`.
std::vector<std::string> cited_paths(const std::string& line) {
    std::vector<std::string> paths;
    for (std::size_t open = line.find('`'); open != std::string::npos; open = line.find('`', open + 1)) {
        const std::size_t close = line.find('`', open + 1);
        if (close == std::string::npos) break;
        const std::string text = line.substr(open + 1, close - open - 1);
        if ((text.rfind("tests/fixtures/", 0) == 0 || text.rfind("examples/", 0) == 0) &&
            text.find_first_of("* ") == std::string::npos)
            paths.push_back(text);
        open = close;
    }
    return paths;
}

TEST(FilesReference, CitedFilesExistAndExamplesMatchThem) {
    const fs::path doc = repo_root / "docs" / "files.md";
    const std::vector<std::string> lines = lines_of(doc);
    ASSERT_FALSE(lines.empty()) << doc;

    int paths = 0, examples = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        for (const std::string& path : cited_paths(lines[n])) {
            ++paths;
            EXPECT_TRUE(fs::exists(repo_root / path)) << "docs/files.md line " << n + 1 << " cites " << path;
        }
        // "From `path`" opens a paragraph that ends with ":" and the block.
        if (lines[n].rfind("From `", 0) != 0) continue;
        const std::size_t close = lines[n].find('`', 6);
        if (close == std::string::npos) continue;
        const std::string from = lines[n].substr(6, close - 6);
        std::size_t open = n;
        while (open < lines.size() && !lines[open].empty() && lines[open].rfind("```", 0) != 0) ++open;
        const bool has_block = open < lines.size() && lines[open].rfind("```", 0) == 0;
        EXPECT_TRUE(has_block && lines[open - 1].back() == ':')
            << "docs/files.md line " << n + 1 << ": \"From\" is not followed by its example";
        if (!has_block) continue;
        std::vector<std::string> block;
        for (std::size_t k = open + 1; k < lines.size() && lines[k].rfind("```", 0) != 0; ++k)
            block.push_back(lines[k]);
        ++examples;
        EXPECT_TRUE(is_excerpt(block, lines_of(repo_root / from)))
            << "the example at docs/files.md line " << n + 1 << " is no longer in " << from;
    }
    // The document quotes its examples; finding none means the convention broke.
    EXPECT_GT(paths, 0);
    EXPECT_GT(examples, 0);
}

TEST(FilesReference, ExcerptRule) {
    const std::vector<std::string> file = {"a", "b", "c", "d"};
    EXPECT_TRUE(is_excerpt({"a", "b"}, file));
    EXPECT_TRUE(is_excerpt({"a", "...", "d"}, file));
    EXPECT_FALSE(is_excerpt({"a", "c"}, file));        // not consecutive without "..."
    EXPECT_FALSE(is_excerpt({"c", "...", "a"}, file));  // out of order
    EXPECT_FALSE(is_excerpt({"e"}, file));
}

}  // namespace
