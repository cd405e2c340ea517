#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "input/lake_files.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

const std::string fixtures = std::string(ZAVRO_FIXTURES) + "/";

struct reader_output {
    bool ok = false;
    std::string out;  // standard output
    std::string err;  // standard error
};

template <class Reader>
reader_output run_reader(const std::string& path, Reader reader) {
    reader_output r;
    file_handle file;
    EXPECT_TRUE(file.open(path, "r")) << path;
    zavro_test::capture_output out(1);
    zavro_test::capture_output err(2);
    r.ok = reader(file);
    r.err = err.finish();
    r.out = out.finish();
    return r;
}

struct SmallFiles : ::testing::Test {
    void SetUp() override { error_state = error_record{}; }
    void TearDown() override { error_state = error_record{}; }
    zavro_test::temp_dir dir;
    std::string write(const std::string& name, const std::string& text) {
        zavro_test::write_file(dir / name, text);
        return (dir / name).string();
    }
};

TEST(CardTests, FirstWordWithoutRegardToCase) {
    struct card_case {
        std::string line;
        int lake;          // result of lake_card_test
        std::string rest;  // the line afterwards
    } cases[] = {
        {"LAKE 1 2.5 3", 0, " 1 2.5 3"},
        {" \tlake\t1", 0, "\t1"},
        {"Lake", 0, ""},
        {"LAKES 1", 1, "LAKES 1"},
        {"LAKE,1 2", 1, "LAKE,1 2"},  // a comma does not end the word
        {"# LAKE 1", 1, "# LAKE 1"},
        {"", 1, ""},
    };
    for (const card_case& c : cases) {
        std::string line = c.line;
        EXPECT_EQ(lake_card_test(line), c.lake) << c.line;
        EXPECT_EQ(line, c.rest) << c.line;
    }
    std::string spot = "spot 2 3";
    EXPECT_EQ(spot_card_test(spot), 0);
    EXPECT_EQ(spot, " 2 3");
    std::string lake = "LAKE 2 3";
    EXPECT_EQ(spot_card_test(lake), 1);
}

TEST_F(SmallFiles, LakeFileSetsEachLakeByItsNumber) {
    // Windows line ends; LAKE cards in any case, out of order, among comments.
    auto lakes = one_based_vector<overland_lake>::zeroed(3);
    reader_output r = run_reader(fixtures + "grids/lakes_3.olf",
                                 [&](file_handle& f) { return read_overland_lake_file(f, 3, lakes); });
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "1   Elev: 102.50   Volume: 3000.00\n2   Elev: 99.25   Volume: 125.50\n"
                     "3   Elev: 101.00   Volume: 0.00\n");
    const double expected[4][2] = {{0, 0}, {102.5, 3000.0}, {101.0, 0.0}, {99.25, 125.5}};
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(lakes[k].water_surface_elevation, expected[k][0]) << k;
        EXPECT_EQ(lakes[k].initial_water_surface_elevation, expected[k][0]) << k;
        EXPECT_EQ(lakes[k].volume, expected[k][1]) << k;
        EXPECT_EQ(lakes[k].num_cells, 0);
    }
    EXPECT_EQ(error_state.fatal, 0);
}

TEST_F(SmallFiles, LakeFileFailures) {
    const std::string bad_header =
        "The overland lake input data file doesn't start with\n ZAVRO_OVERLAND_LAKE_FILE card.\n"
        "The file format is invalid.  Program terminated.\n";
    struct lake_case {
        std::string text;
        std::string err;  // empty when the file is accepted; %s stands for the file's name
    } cases[] = {
        // Any leading part of the keyword, in any case, is a header.
        {"zavro\nLAKE 1 5 6\nLAKE 2 5 6\nLAKE 3 5 6\n", ""},
        {"\nLAKE 1 5 6\nLAKE 2 5 6\nLAKE 3 5 6\n", ""},
        {"ZAVRO_OVERLAND_LAKE_FILES\nLAKE 1 5 6\n", bad_header},
        {"LAKE 1 5 6\n", bad_header},
        {"ZAVRO_OVERLAND_LAKE_FILE\n",
         "Premature end-of-file in the overland lake input data file.\nNo LAKE cards encountered before end of file.\n"
         "Program terminated.\n"},
        {"ZAVRO_OVERLAND_LAKE_FILE\nLAKE 1 5 6\nLAKE 2 5 6\n",
         "Incorrect number of LAKE cards in the overland lake input data file.\nExpected 3 LAKE cards, read 2\n"
         "Program terminated.\n"},
        // Lake numbers must name a lake of the map.
        {"ZAVRO_OVERLAND_LAKE_FILE\nLAKE 1 5 6\n\nLAKE 4 5 6\n",
         "Error: line 4 of the overland lake input data file %s names lake 4;\n"
         "the overland lake map numbers its lakes from 1 to 3.  Program terminated.\n"},
        {"ZAVRO_OVERLAND_LAKE_FILE\nLAKE 0 5 6\n",
         "Error: line 2 of the overland lake input data file %s names lake 0;\n"
         "the overland lake map numbers its lakes from 1 to 3.  Program terminated.\n"},
    };
    for (const lake_case& c : cases) {
        const std::string path = write("lakes.olf", c.text);
        std::string expected = c.err;
        if (std::size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, path);
        if (!expected.empty()) expected += "\n";  // the reporter's blank line closes the stop
        auto lakes = one_based_vector<overland_lake>::zeroed(3);
        error_state = error_record{};
        reader_output r =
            run_reader(path, [&](file_handle& f) { return read_overland_lake_file(f, 3, lakes); });
        EXPECT_EQ(r.ok, expected.empty()) << c.text;
        EXPECT_EQ(r.err, expected) << c.text;
        EXPECT_EQ(error_state.fatal, expected.empty() ? 0 : 1) << c.text;
    }
}

TEST_F(SmallFiles, LowSpotsAreNumberedInFileOrder) {
    one_based_vector<low_spot> spots;
    int count = 0;
    const std::string path = fixtures + "grids/lowspots.txt";
    reader_output r =
        run_reader(path, [&](file_handle& f) { return read_lowspot_file(f, path, 3, 4, count, spots); });
    ASSERT_TRUE(r.ok) << r.err;
    ASSERT_EQ(count, 3);
    struct expected_spot {
        int row, column, side;
        double width, crest;
    } expected[] = {{2, 3, 4, 0.5, 101.25}, {1, 2, 2, 1.5, 100.0}, {3, 3, 8, 0.25, 99.5}};
    for (int k = 1; k <= 3; ++k) {
        const expected_spot& e = expected[k - 1];
        EXPECT_EQ(spots[k].row, e.row) << k;
        EXPECT_EQ(spots[k].column, e.column) << k;
        EXPECT_EQ(spots[k].side, e.side) << k;
        EXPECT_EQ(spots[k].width_fraction, e.width) << k;
        EXPECT_EQ(spots[k].crest_elevation, e.crest) << k;
        EXPECT_EQ(spots[k].spot_flow, 0.0) << k;
    }
}

TEST_F(SmallFiles, LowSpotFileFailures) {
    struct spot_case {
        std::string text;
        std::string err;  // %s stands for the file's name
    } cases[] = {
        {"DIKES\nSPOT 1 1 1 0.5 100\n",
         "The lowspot input file: %s does not start with the LOWSPOT card.\n"
         "The file format is invalid.  Program terminated.\n"},
        {"LOWSPOT\n",
         "Premature end-of-file in the lowspot input file.\nNo SPOT cards encountered before end of file.\n"
         "Program terminated.\n"},
        {"LOWSPOT\n# none\nSPOTS 1 1 1 0.5 100\n",
         "Premature end-of-file in the lowspot input file.\nNo SPOT cards encountered before end of file.\n"
         "Program terminated.\n"},
        // Every position must lie on the 3 x 4 grid.
        {"LOWSPOT\nSPOT 1 1 1 0.5 100\nSPOT 4 1 1 0.5 100\n",
         "Error: the SPOT card on line 3 of the lowspot input file %s is at row 4 col 1,\n"
         "outside the grid of 3 rows and 4 columns.  Program terminated.\n"},
        {"LOWSPOT\nSPOT 0 2 1 0.5 100\n",
         "Error: the SPOT card on line 2 of the lowspot input file %s is at row 0 col 2,\n"
         "outside the grid of 3 rows and 4 columns.  Program terminated.\n"},
        {"LOWSPOT\nSPOT 2 5 1 0.5 100\n",
         "Error: the SPOT card on line 2 of the lowspot input file %s is at row 2 col 5,\n"
         "outside the grid of 3 rows and 4 columns.  Program terminated.\n"},
        {"LOWSPOT\nSPOT 2 2 3 0.5 100\n",
         "Error: the SPOT card on line 2 of the lowspot input file %s gives the side 3;\n"
         "the only possible sides are: 1- top, 2- right, 4- bottom, 8- left.  Program terminated.\n"},
        // Each value whole, within its range, and nothing after the elevation
        // (the crests of this grid lie from -900 to 1100 m).
        {"LOWSPOT\nSPOT 2 2 2 0,5 100\n",
         "Error: Line 2 of the low-spot file gives the width fraction of SPOT the value \"0,5\", which is not a "
         "number: a number takes a point as its decimal mark (12.5) and no thousands separator.\n  (File: %s)\n"},
        {"LOWSPOT\nSPOT 2 2 2 0.5abc 100\n",
         "Error: Line 2 of the low-spot file gives the width fraction of SPOT the value \"0.5abc\", which is not a "
         "number.\n  (File: %s)\n"},
        {"LOWSPOT\nSPOT 2.5 2 2 0.5 100\n",
         "Error: Line 2 of the low-spot file gives the row of SPOT the value \"2.5\", which is not a whole "
         "number.\n  (File: %s)\n"},
        {"LOWSPOT\nSPOT 2 2 2 0.5\n",
         "Error: Line 2 of the low-spot file gives no value for the crest elevation of SPOT.\n  (File: %s)\n"},
        {"LOWSPOT\nSPOT 2 2 2 2.0 100\n",
         "Error: Line 2 of the low-spot file gives the width fraction of SPOT the value \"2.0\", which is outside "
         "its range, 0 to 1.5.\n  (File: %s)\n"},
        {"LOWSPOT\nSPOT 2 2 2 0.5 1e11\n",
         "Error: Line 2 of the low-spot file gives the crest elevation of SPOT the value \"1e11\", which is outside "
         "its range, -900 to 1100.\n  (File: %s)\n"},
        {"LOWSPOT\nSPOT 2 2 2 0.5 100 7 # gap\n",
         "Error: Line 2 of the low-spot file goes on with \"7 # gap\" where SPOT ends; SPOT takes five values: row, "
         "column, side, width fraction and elevation (a comment begins with #).\n  (File: %s)\n"},
    };
    for (const spot_case& c : cases) {
        const std::string path = write("spots.txt", c.text);
        std::string expected = c.err;
        if (std::size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, path);
        if (!expected.empty()) expected += "\n";  // the reporter's blank line closes the stop
        one_based_vector<low_spot> spots;
        int count = -1;
        error_state = error_record{};
        reader_output r =
            run_reader(path, [&](file_handle& f) {
                return read_lowspot_file(f, path, 3, 4, count, spots, {-900.0, 1100.0});
            });
        EXPECT_FALSE(r.ok) << c.text;
        EXPECT_EQ(r.err, expected) << c.text;
        EXPECT_EQ(error_state.fatal, 1) << c.text;
        EXPECT_EQ(count, -1) << "nothing is handed back from a refused file";
        EXPECT_TRUE(spots.empty());
    }
}

using soil_block = std::array<soil_layer_record, soil_layer_block_size>;

std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST_F(SmallFiles, WindowsLineEndsReadLikeUnixOnes) {
    // The low-spot and soil-layer fixtures, written again with CR LF line ends,
    // must give the same spots and soil records.
    auto read_spots = [](const std::string& path, one_based_vector<low_spot>& spots) {
        int count = 0;
        reader_output r =
            run_reader(path, [&](file_handle& f) { return read_lowspot_file(f, path, 3, 4, count, spots); });
        EXPECT_TRUE(r.ok) << path << r.err;
        return count;
    };
    const std::string spot_fixture = fixtures + "grids/lowspots.txt";
    const std::string spot_crlf = write("lowspots_crlf.txt", with_crlf(zavro_test::read_file(spot_fixture)));
    one_based_vector<low_spot> unix_spots, windows_spots;
    ASSERT_EQ(read_spots(spot_fixture, unix_spots), 3);
    ASSERT_EQ(read_spots(spot_crlf, windows_spots), 3);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(windows_spots[k].row, unix_spots[k].row) << k;
        EXPECT_EQ(windows_spots[k].column, unix_spots[k].column) << k;
        EXPECT_EQ(windows_spots[k].side, unix_spots[k].side) << k;
        EXPECT_EQ(windows_spots[k].width_fraction, unix_spots[k].width_fraction) << k;
        EXPECT_EQ(windows_spots[k].crest_elevation, unix_spots[k].crest_elevation) << k;
    }

    const std::string soil_fixture = fixtures + "soils/soil_layers.txt";
    const std::string soil_crlf = write("soil_layers_crlf.txt", with_crlf(zavro_test::read_file(soil_fixture)));
    auto unix_block = std::make_unique<soil_block>();
    auto windows_block = std::make_unique<soil_block>();
    ASSERT_TRUE(run_reader(soil_fixture, [&](file_handle& f) { return read_soil_layer_file(f, *unix_block); }).ok);
    ASSERT_TRUE(run_reader(soil_crlf, [&](file_handle& f) { return read_soil_layer_file(f, *windows_block); }).ok);
    for (int id : {5, 12}) {
        const soil_layer_record& u = (*unix_block)[static_cast<std::size_t>(id)];
        const soil_layer_record& w = (*windows_block)[static_cast<std::size_t>(id)];
        for (int l = 0; l < 3; ++l) {
            const double unix_values[9] = {u.KS[l],      u.LAM[l],    u.mlga_hc[l], u.THETAS[l],   u.THETAFC[l],
                                           u.THETAWP[l], u.THETAR[l], u.THETA[l],   u.thickness[l]};
            const double windows_values[9] = {w.KS[l],      w.LAM[l],    w.mlga_hc[l], w.THETAS[l],   w.THETAFC[l],
                                              w.THETAWP[l], w.THETAR[l], w.THETA[l],   w.thickness[l]};
            for (int v = 0; v < 9; ++v)
                EXPECT_EQ(windows_values[v], unix_values[v]) << "soil " << id << " layer " << l + 1 << " value " << v + 1;
        }
    }
    EXPECT_EQ((*windows_block)[5].KS[0], 1.5) << "the fixture was read at all";
    EXPECT_EQ(error_state.fatal, 0);
}

TEST_F(SmallFiles, SoilLayerFileFillsTheRecordsOfItsSoilTypes) {
    auto block = std::make_unique<soil_block>();
    (*block)[5].thickness[2] = -1.0;  // the lowest layer has no thickness in the file
    reader_output r = run_reader(fixtures + "soils/soil_layers.txt",
                                 [&](file_handle& f) { return read_soil_layer_file(f, *block); });
    ASSERT_TRUE(r.ok) << r.err;
    const soil_layer_record& loam = (*block)[5];
    // Per layer: KS, LAM, capillary head, THETAS, THETAFC, THETAWP, THETAR, THETA, thickness.
    const double layers[3][9] = {{1.5, 0.25, 11.0, 0.45, 0.30, 0.10, 0.05, 0.20, 10},
                                 {0.8, 0.30, 12.0, 0.44, 0.31, 0.11, 0.06, 0.21, 20},
                                 {0.2, 0.35, 13.0, 0.43, 0.32, 0.12, 0.07, 0.22, -1.0}};
    for (int l = 0; l < 3; ++l) {
        const double read[9] = {loam.KS[l],      loam.LAM[l],     loam.mlga_hc[l], loam.THETAS[l],   loam.THETAFC[l],
                                loam.THETAWP[l], loam.THETAR[l], loam.THETA[l],   loam.thickness[l]};
        for (int v = 0; v < 9; ++v) EXPECT_EQ(read[v], layers[l][v]) << "layer " << l + 1 << " value " << v + 1;
    }
    EXPECT_EQ((*block)[12].KS[2], 1.2);
    EXPECT_EQ((*block)[12].THETA[2], 0.25);
    EXPECT_EQ((*block)[12].thickness[1], 25.0);
}

TEST_F(SmallFiles, SoilLayerFileFailures) {
    const std::string layer = "1 0.3 10 0.45 0.3 0.1 0.05 0.2 10\n";
    const std::string last = "1 0.3 10 0.45 0.3 0.1 0.05 0.2\n";
    struct soil_case {
        std::string text;
        std::string err;  // empty when accepted; %s stands for the file's name
    } cases[] = {
        {"0\n", ""},
        {"1\n0\n7 sandy loam # the field's soil\n" + layer + "1,0.3,10,0.45,0.3,0.1,0.05,0.2,10\n" + last, ""},
        {"1\n0\n10000\n" + layer + layer + last,
         "Error: line 3 of the soil layer input file %s gives the soil type 10000;\n"
         "soil types run from 0 to 9999.  Program terminated.\n"},
        {"1\n0\n-1\n" + layer + layer + last,
         "Error: line 3 of the soil layer input file %s gives the soil type -1;\n"
         "soil types run from 0 to 9999.  Program terminated.\n"},
        {"2\n0\n1\n" + layer + layer + last + "2\n" + layer,
         "Error: the soil layer input file %s ends after line 8, before its last soil type.\nProgram terminated.\n"},
        // Each number whole, in its range, none missing and none more.
        {"soils 2\n0\n",
         "Error: Line 1 of the soil layer input file gives the number of soil types the value \"soils\", which is not "
         "a number.\n  (File: %s)\n"},
        {"1 soil\n0\n",
         "Error: Line 1 of the soil layer input file goes on with \"soil\" where the number of soil types ends; the "
         "number of soil types takes one value (a comment begins with #).\n  (File: %s)\n"},
        {"1\n0\n3\n" + layer + "1 0.3 10 0.45 0.3 0.1 0.05 0.2abc 10\n" + last,
         "Error: Line 5 of the soil layer input file gives the initial water content of layer 2 of soil type 3 the "
         "value \"0.2abc\", which is not a number.\n  (File: %s)\n"},
        {"1\n0\n3\n" + layer + layer + "1 0.3 10 0.45 0.3 0.1 0.05\n",
         "Error: Line 6 of the soil layer input file gives no value for the initial water content of layer 3 of soil "
         "type 3.\n  (File: %s)\n"},
        {"1\n0\n3\n1 0.3 10 0.45 0.3 0.1 0.05 0.2 12,5\n" + layer + last,
         "Error: Line 4 of the soil layer input file goes on with \"5\" where layer 1 of soil type 3 ends; layer 1 "
         "of soil type 3 takes 9 values (a comment begins with #).\n  (File: %s)\n"
         "  Commas part the values of this line: a decimal takes a point (12.5).\n"},
        {"1\n0\n3\n" + layer + layer + "1 0.3 10 0.45 0.3 0.1 0.05 -1e308\n",
         "Error: Line 6 of the soil layer input file gives the initial water content of layer 3 of soil type 3 the "
         "value \"-1e308\", which is outside its range, 0 to 1.\n  (File: %s)\n"},
    };
    for (const soil_case& c : cases) {
        const std::string path = write("soils.txt", c.text);
        std::string expected = c.err;
        if (std::size_t at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, path);
        if (!expected.empty()) expected += "\n";  // the reporter's blank line closes the stop
        auto block = std::make_unique<soil_block>();
        error_state = error_record{};
        reader_output r = run_reader(path, [&](file_handle& f) { return read_soil_layer_file(f, *block); });
        EXPECT_EQ(r.ok, expected.empty()) << c.text;
        EXPECT_EQ(r.err, expected) << c.text;
        EXPECT_EQ(error_state.fatal, expected.empty() ? 0 : 1) << c.text;
    }
}

}  // namespace
