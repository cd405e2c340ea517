// The card reference docs/cards.md: the committed document is what the
// generator prints from the card table, and it names every card once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "input/card_reference.hpp"
#include "input/project_card_table.hpp"
#include "support/test_support.hpp"

using namespace zavro;

namespace {

const std::filesystem::path committed_reference = std::filesystem::path(ZAVRO_FIXTURES) / ".." / ".." / "docs" / "cards.md";

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

TEST(card_reference, committed_document_is_the_generator_output) {
    ASSERT_TRUE(std::filesystem::exists(committed_reference)) << committed_reference;
    EXPECT_TRUE(zavro_test::read_file(committed_reference) == card_reference_document())
        << "docs/cards.md is out of date with the card table; regenerate it with\n"
           "  cmake --build build/release --target zavro_card_reference && "
           "./build/release/tools/zavro_card_reference > docs/cards.md";
}

// Every card that a project can give has an entry of its own (a heading or a
// table row), and every keyword of the table, aliases included, is named.
TEST(card_reference, every_card_has_one_entry) {
    const std::string doc = card_reference_document();
    for (const card_descriptor& card : project_card_table()) {
        const std::string keyword = upper(card.keyword);
        if (card.kind == card_kind::alias || card.kind == card_kind::comment) {
            EXPECT_NE(doc.find(keyword), std::string::npos) << keyword;
            continue;
        }
        int entries = 0;
        for (const std::string& line : zavro_test::lines_of(doc))
            if (line == "### " + keyword || line.starts_with("| " + keyword + " |") ||
                line.starts_with("| " + keyword + " (also "))
                ++entries;
        EXPECT_EQ(entries, 1) << keyword;
    }
}
