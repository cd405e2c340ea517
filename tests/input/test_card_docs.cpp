// docs/cards.md as a user reads it: every card of the card table has its own
// entry with a description, a unit line (a unit, or "none" and why) and, for
// a card that takes a number, an "Accepted:" line that carries the card
// table's ranges. A card added to the table without them fails here, named.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "input/project_card_table.hpp"
#include "support/test_support.hpp"

using namespace zavro;

namespace {

const std::filesystem::path cards_document = std::filesystem::path(ZAVRO_FIXTURES) / ".." / ".." / "docs" / "cards.md";

struct card_entry {
    std::string description;  // the first paragraph under the heading
    std::string value, unit, accepted, status;
};

std::string after(const std::string& line, const std::string& prefix) {
    return line.starts_with(prefix) ? line.substr(prefix.size()) : std::string();
}

// The entries of the document by keyword: a "### KEYWORD" heading, its
// paragraphs, and its "- Name: text" lines up to the next heading.
std::map<std::string, card_entry> read_entries(const std::string& text) {
    std::map<std::string, card_entry> entries;
    card_entry* entry = nullptr;
    for (const std::string& line : zavro_test::lines_of(text)) {
        if (line.starts_with("#")) {
            entry = line.starts_with("### ") ? &entries[line.substr(4)] : nullptr;
            continue;
        }
        if (entry == nullptr || line.empty()) continue;
        if (line.starts_with("- Value: ")) entry->value = after(line, "- Value: ");
        else if (line.starts_with("- Unit: ")) entry->unit = after(line, "- Unit: ");
        else if (line.starts_with("- Accepted: ")) entry->accepted = after(line, "- Accepted: ");
        else if (line.starts_with("- Status: ")) entry->status = after(line, "- Status: ");
        else if (!line.starts_with("- ") && entry->description.empty()) entry->description = line;
    }
    return entries;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A card takes a number when the table reads one, or when its value, as the
// document states it, is an integer or a number.
bool takes_a_number(const card_descriptor& card, const card_entry& entry) {
    switch (card.kind) {
    case card_kind::integer:
    case card_kind::integer_given:
    case card_kind::real:
    case card_kind::real_given: return true;
    default: break;
    }
    return entry.value.find("integer") != std::string::npos || entry.value.find("number") != std::string::npos;
}

}  // namespace

TEST(card_docs, every_card_has_a_description_a_unit_and_its_accepted_values) {
    ASSERT_TRUE(std::filesystem::exists(cards_document)) << cards_document;
    const std::map<std::string, card_entry> entries = read_entries(zavro_test::read_file(cards_document));
    for (const card_descriptor& card : project_card_table()) {
        if (card.kind == card_kind::alias || card.kind == card_kind::comment) continue;
        const std::string keyword = upper(card.keyword);
        const auto found = entries.find(keyword);
        if (found == entries.end()) {
            ADD_FAILURE() << keyword << ": docs/cards.md has no entry \"### " << keyword << "\"";
            continue;
        }
        const card_entry& e = found->second;
        EXPECT_FALSE(e.description.empty()) << keyword << ": no description";
        EXPECT_FALSE(e.unit.empty()) << keyword << ": no \"- Unit:\" line (write \"none\" and why for a count, "
                                                   "a code, a word or a name)";
        if (takes_a_number(card, e)) {
            EXPECT_FALSE(e.accepted.empty()) << keyword << ": takes a number (" << e.value
                                             << ") but has no \"- Accepted:\" line";
        }
        // Each range of the card table stands in the line, by the name it gives the value.
        for (int position = 1;; ++position) {
            const card_value_range r = card_value_limits(card.code, position);
            if (std::isinf(r.low) && std::isinf(r.high)) break;
            EXPECT_NE(e.accepted.find(std::string(r.what)), std::string::npos)
                << keyword << ": the \"- Accepted:\" line does not give the range of its " << r.what;
        }
    }
}

// A card whose value is a physical quantity (a unit other than "none") states
// the range that quantity can have: a card left at "any finite number" takes
// a negative dispersion or a weight of 5 without a word. The exceptions give
// every value a meaning of their own, and say so on their card.
TEST(card_docs, every_physical_quantity_has_its_range) {
    const std::map<std::string, std::string> every_value_has_a_meaning = {
        {"HYD_FREQ", "0 and below are taken as 60"},
        {"MAP_FREQ", "0 and below are taken as 360"},
    };
    const std::map<std::string, card_entry> entries = read_entries(zavro_test::read_file(cards_document));
    int checked = 0;
    for (const card_descriptor& card : project_card_table()) {
        if (card.kind == card_kind::alias || card.kind == card_kind::comment) continue;
        const std::string keyword = upper(card.keyword);
        const auto found = entries.find(keyword);
        if (found == entries.end()) continue;  // the test above names it
        const card_entry& e = found->second;
        if (!takes_a_number(card, e) || e.unit.starts_with("none") || e.unit.find("not used") != std::string::npos)
            continue;
        ++checked;
        if (const auto meant = every_value_has_a_meaning.find(keyword); meant != every_value_has_a_meaning.end()) {
            EXPECT_NE(e.accepted.find(meant->second), std::string::npos) << keyword << ": " << e.accepted;
            continue;
        }
        // The card table's range, or a rule of the card's own that states one.
        const card_value_range r = card_value_limits(card.code, 1);
        const bool table_range = !(std::isinf(r.low) && std::isinf(r.high));
        EXPECT_TRUE(table_range || (!e.accepted.empty() && !e.accepted.starts_with("any ")))
            << keyword << " (" << e.unit << ") takes " << e.accepted << ": give it its range in the card table";
        EXPECT_FALSE(e.accepted.starts_with("any ")) << keyword << ": " << e.accepted;
    }
    EXPECT_GT(checked, 60);  // the document was read
}

// Every card of the table takes its value somewhere the run reads it, or is
// read without effect; the document says "has no effect" of exactly those.
TEST(card_docs, every_card_reaches_the_run_or_is_documented_without_effect) {
    const std::map<std::string, card_entry> entries = read_entries(zavro_test::read_file(cards_document));
    for (const card_descriptor& card : project_card_table()) {
        const std::string keyword = upper(card.keyword);
        if (card.kind == card_kind::alias || card.kind == card_kind::comment) {
            EXPECT_EQ(card.home, card_home::none) << keyword;
            continue;
        }
        EXPECT_NE(card.home, card_home::none) << keyword << ": the card table gives it no home";
        if (card.kind == card_kind::ignored) {
            EXPECT_EQ(card.home, card_home::no_effect) << keyword << ": an ignored card stores nothing";
        }
        const auto found = entries.find(keyword);
        if (found == entries.end()) continue;  // the first test names it
        const bool documented_without_effect = found->second.status.find("has no effect") != std::string::npos;
        EXPECT_EQ(card.home == card_home::no_effect, documented_without_effect)
            << keyword << ": home and status (" << found->second.status << ") disagree";
    }
}

namespace {

struct card_field {
    int code;
    std::string_view keyword, field;
    card_home home;
};

// The field of every card, as the card table names it.
constexpr card_field card_fields[] = {
#define ZAVRO_CARD(code, keyword, kind, field, home) {code, keyword, #field, card_home::home},
#define ZAVRO_CARD_RANGE(keyword, position, low, high, what)
#include "core/state/project_cards.inc"
#undef ZAVRO_CARD
#undef ZAVRO_CARD_RANGE
};

bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The source text of the run, comments left out, without the card table and
// its notes: there every field stands whether anything reads it or not.
std::vector<std::string> run_source_lines() {
    namespace fs = std::filesystem;
    const fs::path src = fs::path(ZAVRO_FIXTURES) / ".." / ".." / "src";
    std::vector<std::string> lines;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src)) {
        const fs::path& p = entry.path();
        const std::string ext = p.extension().string();
        if (ext != ".cpp" && ext != ".hpp" && ext != ".inc") continue;
        const std::string name = p.filename().string();
        if (name == "project_cards.inc" || name == "project_card_notes.inc" || name == "project_card_units.inc")
            continue;
        for (std::string line : zavro_test::lines_of(zavro_test::read_file(p))) {
            if (const auto c = line.find("//"); c != std::string::npos) line.erase(c);
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

// Whether the line reads the identifier: it stands there whole and is not the
// target of a plain assignment.
bool reads_identifier(const std::string& line, std::string_view field) {
    for (std::size_t at = line.find(field); at != std::string::npos; at = line.find(field, at + 1)) {
        const std::size_t end = at + field.size();
        if (at > 0 && identifier_char(line[at - 1])) continue;
        if (end < line.size() && identifier_char(line[end])) continue;
        std::size_t next = line.find_first_not_of(' ', end);
        const bool assigned = next != std::string::npos && line[next] == '=' &&
                              (next + 1 >= line.size() || line[next + 1] != '=');
        if (!assigned) return true;
    }
    return false;
}

// The card's value under any of its names: the value, its file name, its
// given-flag, or the card's code where the reader acts on the card itself.
bool reads(const std::string& line, std::string_view field) {
    const std::string name(field);
    return reads_identifier(line, name) || reads_identifier(line, name + "_path") ||
           reads_identifier(line, name + "_given") || reads_identifier(line, "card_" + name);
}

}  // namespace

// A card documented as acting is read by the run: its value, or the working
// field the card table copies it into, is read somewhere in the source
// besides the card table. A card read and stored where nothing looks at it
// fails here until it is documented without effect.
TEST(card_docs, every_card_documented_as_acting_is_read_by_the_run) {
    const std::vector<std::string> source = run_source_lines();
    ASSERT_GT(source.size(), 10000u) << "the source tree was not found";
    // Only the lines that name some card's field at all are searched.
    std::vector<std::string> candidates;
    for (const std::string& line : source)
        if (line.find('_') != std::string::npos || line.find("card") != std::string::npos) candidates.push_back(line);
    // Cards the reader takes as a range of codes ("code >= card_a && code <=
    // card_b", the nutrient cards) are read by that line.
    std::vector<std::pair<int, int>> code_ranges;
    const auto code_of = [](std::string_view field) {
        for (const card_field& c : card_fields)
            if (c.field == field) return c.code;
        return -1;
    };
    for (const std::string& line : candidates) {
        const std::size_t low = line.find("code >= card_"), high = line.find("code <= card_");
        if (low == std::string::npos || high == std::string::npos) continue;
        const auto field_at = [&](std::size_t at) {
            std::size_t end = at;
            while (end < line.size() && identifier_char(line[end])) ++end;
            return std::string_view(line).substr(at, end - at);
        };
        code_ranges.emplace_back(code_of(field_at(low + 13)), code_of(field_at(high + 13)));
    }
    for (const card_field& card : card_fields) {
        if (card.home == card_home::no_effect || card.home == card_home::none) continue;
        bool read = false;
        for (const auto& [first, last] : code_ranges) read = read || (first >= 0 && first <= card.code && card.code <= last);
        for (const std::string& line : candidates) {
            if (read) break;
            read = line.find(card.field) != std::string::npos && reads(line, card.field);
        }
        EXPECT_TRUE(read) << upper(card.keyword) << ": documented as acting, but nothing in src/ reads `"
                          << card.field << "`; document it without effect or make the run use it";
    }
}
