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
