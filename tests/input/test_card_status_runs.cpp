// The status that docs/cards.md gives each card against what the program does
// with it: every switch card is added to a small valid project and run
// through the executable. A card the reference calls "not available yet" must
// stop the run at set-up, naming the card; a card it calls available must
// never be refused as a scheme or output that the program does not have.
// The two cannot drift apart without this test failing on the card.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path cards_document = fs::path(ZAVRO_FIXTURES) / ".." / ".." / "docs" / "cards.md";

struct card_status {
    std::string value;   // the "- Value:" line
    std::string status;  // the "- Status:" line
};

std::map<std::string, card_status> read_statuses() {
    std::map<std::string, card_status> cards;
    card_status* card = nullptr;
    for (const std::string& line : zavro_test::lines_of(zavro_test::read_file(cards_document))) {
        if (line.starts_with("#")) {
            card = line.starts_with("### ") ? &cards[line.substr(4)] : nullptr;
        } else if (card != nullptr && line.starts_with("- Value: ")) {
            card->value = line.substr(9);
        } else if (card != nullptr && line.starts_with("- Status: ")) {
            card->status = line.substr(10);
        }
    }
    return cards;
}

// The words of a refusal of something that is not built.
bool refused_as_not_built(const std::string& output) {
    for (const char* words : {"not available yet", "not supported by ZAVRO", "which ZAVRO does not have"})
        if (output.find(words) != std::string::npos) return true;
    return false;
}

const char* const plane_project =
    "ZAVROPROJECT\n"
    "WATERSHED_MASK   maps/mask.asc\n"
    "ELEVATION        maps/elevation.asc\n"
    "SUMMARY          run.sum\n"
    "OUTLET_HYDRO     run.otl\n"
    "ROWS 3\nCOLS 4\nGRIDSIZE 30.0\nTOT_TIME 20\nTIMESTEP 10\n"
    "OUTROW 3\nOUTCOL 4\nOUTSLOPE 0.001\nHYD_FREQ 5\nMAP_FREQ 60\n"
    "START_DATE 2000 1 1\nSTART_TIME 0 0\n"
    "PRECIP_UNIF\nRAIN_INTENSITY 12.0\nRAIN_DURATION 10\nMANNING_N 0.035\n";

}  // namespace

TEST(card_status_runs, what_set_up_refuses_as_not_built_is_what_the_reference_says) {
    const std::map<std::string, card_status> cards = read_statuses();
    ASSERT_FALSE(cards.empty()) << cards_document;
    int unavailable = 0;
    for (const auto& [keyword, card] : cards) {
        if (card.value != "switch (no value)") continue;
        const bool not_available = card.status.starts_with("not available yet");
        SCOPED_TRACE(keyword + ": " + card.status);
        zavro_test::temp_dir dir;
        fs::copy(fs::path(ZAVRO_FIXTURES) / "projects" / "maps", dir / "maps");
        zavro_test::write_file(dir / "p.prj", std::string(plane_project) + keyword + "\n");
        const zavro_test::command_result r = zavro_test::run_command(
            "cd '" + dir.str() + "' && timeout 60 '" + std::string(ZAVRO_EXE) + "' p.prj 2>&1 </dev/null");
        if (not_available) {
            ++unavailable;
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_TRUE(refused_as_not_built(r.output)) << r.output;
            EXPECT_NE(r.output.find(keyword), std::string::npos) << r.output;
            EXPECT_EQ(r.output.find("Running...."), std::string::npos) << r.output;
        } else {
            EXPECT_FALSE(refused_as_not_built(r.output)) << r.output;
        }
    }
    EXPECT_GT(unavailable, 0);  // the channel schemes that are not built
}
