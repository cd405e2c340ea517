// The parameter files of the Sacramento model and the conceptual groundwater
// stores: cards, limits and the refused files.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "hydromet/conceptual_models.hpp"
#include "support/test_support.hpp"

namespace {

struct conceptual_inputs : ::testing::Test {
    zavro_test::temp_dir dir;
    zavro::imatrix1 mask;
    zavro::vec1 elevation, per_cell;
    void SetUp() override {
        zavro::error_state = zavro::error_record{};
        std::filesystem::current_path(dir.path());
        // A column of three cells falling towards the last row.
        zavro::alloc_int_matrix_named(mask, 4, 2, "mask");
        zavro::alloc_double_vector(elevation, 3, "elevation");
        zavro::alloc_double_vector(per_cell, 3, "per_cell");
        for (int r = 1; r <= 3; ++r) mask[r][1] = r, elevation[r] = 10.0 - r;
    }
    void TearDown() override { zavro::error_state = zavro::error_record{}; }

    bool read_sacramento(const std::string& text, zavro::sacramento_basin& b, std::string& err, int topo = 0) {
        zavro_test::write_file(dir / "sac.txt", text);
        zavro::file_handle f;
        EXPECT_TRUE(f.open(std::string_view((dir / "sac.txt").string()), "r"));
        int basins = 0;
        zavro_test::capture_output e(2);
        zavro_test::capture_output o(1);
        zavro::read_sacramento_input(f, basins, b, topo, per_cell, mask, elevation, 3, 1, 10.0);
        err = o.finish() + e.finish();
        return !zavro::error_state.fatal;
    }
};

const char* const all_cards =
    "ZAVRO_SACRAMENTO\n"
    "UZTWM 50\nuzfwm 40\nuzk 0.3\nzperc 40\nrexp 1.8\n"
    "\nbasin 3\nsome_note 7\n"
    "lztwm 130\nlzfsm 25\nlzfpm 60\nlzsk 0.05\nlzpk 0.1\npfree 0.2\n"
    "uztwc 1.5\nuzfwc -0.2\nlztwc 1\nlzfsc 0.5\nlzfpc 0.5\nsaved 45\n";

TEST_F(conceptual_inputs, SacramentoCardsAreReadScaledAndLimited) {
    zavro::sacramento_basin b;
    std::string err;
    ASSERT_TRUE(read_sacramento(all_cards, b, err, 1));
    EXPECT_EQ(b.uztwm, 50.0);                 // card names in any case
    EXPECT_DOUBLE_EQ(b.uztwc, 0.99 * 50);     // above 1
    EXPECT_DOUBLE_EQ(b.uzfwc, 0.01 * 40);     // below 0
    EXPECT_DOUBLE_EQ(b.lztwc, 130.0);         // exactly 1 is kept
    EXPECT_DOUBLE_EQ(b.lzfpc, 30.0);
    EXPECT_EQ(b.uzk, 0.3);                    // drainage fractions within 0..1 are kept
    EXPECT_EQ(b.lzpk, 0.1);
    EXPECT_DOUBLE_EQ(b.saved, 30.0);          // not above the primary content
    EXPECT_DOUBLE_EQ(b.base_percolation, 0.1 * 60 + 0.05 * 25);
    for (const char* w : {"WARNING:uztwc changed!\n", "WARNING:uzfwc changed!\n", "WARNING:saved changed!\n"})
        EXPECT_NE(err.find(w), std::string::npos) << w;
    for (const char* w : {"WARNING:lztwc", "WARNING:uzk", "WARNING:lzpk"}) EXPECT_EQ(err.find(w), std::string::npos) << w;
    // ln(area / half the drop across the cell's lower edge), 1 m drop per cell
    EXPECT_DOUBLE_EQ(per_cell[1], std::log(100.0 / 0.5));
    EXPECT_DOUBLE_EQ(per_cell[2], std::log(200.0 / 0.5));
}

TEST_F(conceptual_inputs, SacramentoFilesThatAreRefused) {
    const std::string body = std::string(all_cards).substr(std::string("ZAVRO_SACRAMENTO\n").size());
    struct refused {
        std::string text, message;
    };
    const refused cases[] = {
        {"zavro_sacramento\n" + body, "have the proper header: ZAVRO_SACRAMENTO \n"},
        {"ZAVRO_SACRAMENTO\nuztwm 50\nuzfwm 40\n", "The file should contain 21 parameters.  Only 2 parameters read.\n"},
        // The 17th counted card repeats one: duplicate, though cards are missing.
        {"ZAVRO_SACRAMENTO\n" +
             [] {
                 std::string t;
                 for (int i = 0; i < 17; ++i) t += "uzk 0.1\n";
                 return t;
             }(),
         "Duplicate cards read in Sacramento parameter file.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        zavro::error_state = zavro::error_record{};
        zavro::sacramento_basin b;
        std::string err;
        EXPECT_FALSE(read_sacramento(c.text, b, err));
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

// A card value that is missing, a word or not finite would run the model on a
// value nobody gave: the line is refused with its number and the card.
TEST_F(conceptual_inputs, CardValuesThatAreNotNumbersAreRefused) {
    struct refused {
        bool sacramento;
        std::string text, message;
    };
    const refused cases[] = {
        {true, "ZAVRO_SACRAMENTO\nuztwm 50\n\nUZK abc\n",
         "Error: Line 4 of the Sacramento parameter file gives uzk the value \"abc\", which is not a number.\n"},
        {true, "ZAVRO_SACRAMENTO\nuztwm\n", "Error: Line 2 of the Sacramento parameter file gives no value for uztwm.\n"},
        {true, "ZAVRO_SACRAMENTO\nrexp nan\n",
         "Error: Line 2 of the Sacramento parameter file gives rexp the value \"nan\", which is not a finite number.\n"},
        // A drainage fraction drains a share of its store each step: outside
        // 0 to 1 it is refused, not limited to some other value.
        {true, "ZAVRO_SACRAMENTO\nuztwm 50\nlzpk -1e308\n",
         "Error: Line 3 of the Sacramento parameter file gives lzpk the value \"-1e308\", which is outside its range, 0 "
         "to 1.\n  (File: "},
        {true, "ZAVRO_SACRAMENTO\nuzk 1.2\n",
         "Error: Line 2 of the Sacramento parameter file gives uzk the value \"1.2\", which is outside its range, 0 to 1."},
        {true, "ZAVRO_SACRAMENTO\nlzsk -0.1\n",
         "Error: Line 2 of the Sacramento parameter file gives lzsk the value \"-0.1\", which is outside its range, 0 to "
         "1."},
        {false, "ZAVRO_CONCEPTUAL_GW\nslow_max 10\nslow_rate inf\n",
         "Error: Line 3 of the conceptual groundwater parameter file gives slow_rate the value \"inf\", which is not a "
         "finite number.\n"},
        // A content is the filled share of its store: both sides of 0 to 1 are refused.
        {false, "ZAVRO_CONCEPTUAL_GW\nslow_max 10\nslow_content -7\n",
         "Error: Line 3 of the conceptual groundwater parameter file gives slow_content the value \"-7\", which is "},
        {false, "ZAVRO_CONCEPTUAL_GW\nfast_content 2\n",
         "Error: Line 2 of the conceptual groundwater parameter file gives fast_content the value \"2\", which is "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        zavro::error_state = zavro::error_record{};
        std::string err;
        if (c.sacramento) {
            zavro::sacramento_basin b;
            EXPECT_FALSE(read_sacramento(c.text, b, err));
        } else {
            zavro_test::write_file(dir / "cgw.txt", c.text);
            zavro::file_handle f;
            ASSERT_TRUE(f.open(std::string_view((dir / "cgw.txt").string()), "r"));
            zavro::conceptual_gw_stores g;
            int basins = 0;
            zavro_test::capture_output e(2);
            zavro_test::capture_output o(1);
            zavro::read_conceptual_gw(f, basins, g, 0, per_cell, mask, elevation, 3, 1, 10.0);
            err = o.finish() + e.finish();
            EXPECT_TRUE(zavro::error_state.fatal);
            EXPECT_FALSE(std::filesystem::exists(dir / "upslope.out"));
        }
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(err.find("Premature end-of-file"), std::string::npos) << err;
    }
}

TEST_F(conceptual_inputs, ConceptualGroundwaterCardsAreLimitedAndTheUpslopeAreaFilled) {
    zavro_test::write_file(dir / "cgw.txt",
                           "ZAVRO_CONCEPTUAL_GW_version2\nzavro_conceptual_gw\nSLOW_MAX 10\nfast_max 20\n"
                           "slow_rate 0.01\nfast_rate 0.2\nslow_content 0.5\nfast_content 0\n"
                           "underflow_percent 4\n");
    zavro::file_handle f;
    ASSERT_TRUE(f.open(std::string_view((dir / "cgw.txt").string()), "r"));
    zavro::conceptual_gw_stores g;
    int basins = 0;
    zavro_test::capture_output e(2);
    zavro::read_conceptual_gw(f, basins, g, 0, per_cell, mask, elevation, 3, 1, 10.0);
    const std::string err = e.finish();
    ASSERT_FALSE(zavro::error_state.fatal);
    EXPECT_EQ(g.slow_max, 10.0);
    EXPECT_DOUBLE_EQ(g.slow_content, 5.0);
    EXPECT_DOUBLE_EQ(g.fast_content, 0.0);
    EXPECT_EQ(g.underflow_percent, 0.01);
    EXPECT_NE(err.find("WARNING:underflow_percent changed!\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("content changed"), std::string::npos) << err;
    EXPECT_DOUBLE_EQ(per_cell[1], 100.0);
    EXPECT_DOUBLE_EQ(per_cell[3], 300.0);
    EXPECT_TRUE(std::filesystem::exists(dir / "upslope.out"));
}

}  // namespace
