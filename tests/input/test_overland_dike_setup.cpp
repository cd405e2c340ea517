// The overland set-up: the scheme check and the dike map with its low spots.
#include <gtest/gtest.h>

#include <string>

#include "input/setup_test_support.hpp"

namespace setup_test {
namespace {

class DikeSetup : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        s.overtype = 1;
        ASSERT_NO_FATAL_FAILURE(build_grid("1 1 1 1\n1 1 1 1\n1 1 1 1\n", "10 10 10 10\n9 9 9 9\n8 8 8 8\n"));
    }
};

TEST_F(DikeSetup, an_overland_method_that_selects_no_scheme_is_refused_naming_card_and_value) {
    for (int overtype : {0, 4, 7, -1}) {
        SCOPED_TRACE(overtype);
        s.overtype = overtype;
        s.dike_map_given = 1;  // not read: the method check comes first
        const outcome o = run([&] { read_dike_map(s); });
        EXPECT_EQ(o.fatal, 1);
        EXPECT_EQ(o.printed, "Error: the overland method card OVERTYPE gives " + std::to_string(overtype) +
                                 "; use OVERTYPE explicit (1), ade (2) or ade-pc (3).\n\n");
        EXPECT_TRUE(s.dike_mask.empty());
    }
    for (int overtype : {1, 2, 3}) {
        SCOPED_TRACE(overtype);
        s.overtype = overtype;
        s.dike_map_given = 0;
        const outcome o = run([&] { read_dike_map(s); });
        EXPECT_TRUE(o.ok()) << o.printed;
        EXPECT_EQ(o.printed, "");
    }
}

TEST_F(DikeSetup, reads_the_dike_codes_and_the_low_spots_only_with_their_card) {
    write("dike.asc", header_3x4() + "0 4 4 0\n0 1 1 0\n0 0 0 0\n");
    write("spots.txt", "LOWSPOT\nSPOT 1 2 4 0.5 10.2\nSPOT 2 3 1 1.0 10.3\n");
    s.dike_map_given = 1;
    s.dike_map_path = "dike.asc";
    s.lowspot_file_path = "spots.txt";
    for (int with_spots : {0, 1}) {
        SCOPED_TRACE(with_spots);
        s.lowspot_file_given = with_spots;
        s.num_low_spots = 0;
        s.low_spots.release();
        const outcome o = run([&] { read_dike_map(s); });
        ASSERT_TRUE(o.ok()) << o.printed;
        EXPECT_TRUE(o.has("reading overland flow dike map from file: dike.asc\n")) << o.printed;
        const int expected[13] = {0, 0, 4, 4, 0, 0, 1, 1, 0, 0, 0, 0, 0};
        for (int k = 1; k <= 12; ++k) EXPECT_EQ(s.dike_mask[k], expected[k]) << "cell " << k;
        EXPECT_EQ(s.num_low_spots, with_spots ? 2 : 0);
    }
    EXPECT_EQ(s.low_spots[2].side, 1);
    EXPECT_DOUBLE_EQ(s.low_spots[2].crest_elevation, 10.3);
}

TEST_F(DikeSetup, a_missing_file_stops_with_the_dike_map_wording) {
    write("dike.asc", header_3x4() + "0 4 4 0\n0 1 1 0\n0 0 0 0\n");
    struct missing_case {
        std::string dike, spots, named;
    };
    for (const missing_case& c :
         {missing_case{"nodike.asc", "", "nodike.asc"}, missing_case{"dike.asc", "nospots.txt", "nospots.txt"}}) {
        SCOPED_TRACE(c.named);
        s.dike_map_given = 1;
        s.dike_map_path = c.dike;
        s.lowspot_file_given = c.spots.empty() ? 0 : 1;
        s.lowspot_file_path = c.spots;
        const outcome o = run([&] { read_dike_map(s); });
        EXPECT_EQ(o.fatal, 1);
        EXPECT_TRUE(o.has("Can't open input dike mask file named: " + c.named + "\n")) << o.printed;
    }
}

}  // namespace
}  // namespace setup_test
