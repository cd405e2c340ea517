#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/one_based.hpp"
#include "input/ascii_map.hpp"
#include "input/layered_soil.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

const std::string fixtures = std::string(ZAVRO_FIXTURES) + "/";
const std::string soils = fixtures + "soils/";

// The 3 x 4 watershed of the grid fixtures has 7 active cells; the soil type
// map gives them the soil types below.
constexpr int cells = 7;
const std::vector<int> cell_soil_types = {3, 3, 12, 3, 12, 3, 3};

template <class T>
std::vector<T> values_of(const one_based_vector<T>& v, int n) {
    return std::vector<T>(v.data() + 1, v.data() + 1 + n);
}

// A first table line: the identifier right-aligned in 6 characters, a
// description up to column 87 and layer 1's values from column 88 on.
std::string first_line(const std::string& id, const std::string& values) {
    std::string line = std::string(6 - id.size(), ' ') + id + " description";
    line.resize(87, ' ');
    return line + values + "\n";
}

// One run's grid and soil arrays, as the soil set-up holds them.
struct soil_setup {
    imatrix1 mask;
    double north = 0, south = 0, east = 0, west = 0;
    int map_rows = 0, map_cols = 0;
    ivec1 soiltype = ivec1::zeroed(cells);
    ivec1 num1, num2, num3;
    ivec1 numcells = ivec1::zeroed(cells);
    ivec1 numtot = ivec1::zeroed(cells);
    vec1 elevation = vec1::zeroed(cells);
    vec1 bottom_elev = vec1::zeroed(cells);
    std::unique_ptr<soil_layer_records> block = std::make_unique<soil_layer_records>();

    soil_setup() {
        alloc_int_matrix_named(mask, 4, 5, "mask");
        file_handle file;
        EXPECT_TRUE(file.open(fixtures + "grids/mask_3x4.asc", "r"));
        EXPECT_TRUE(read_ascii_map(file, "mask", ascii_map_int_grid, north, south, east, west, map_rows, map_cols,
                                   &mask, nullptr, nullptr, nullptr, 3, 4, 1));
    }

    int richards(const std::string& mapping, int option, int water_table = 0, double aquifer_delta_z = 0) {
        return read_richards_mapping_table(mapping, num1, num2, num3, option, cells, numcells, elevation, bottom_elev,
                                           aquifer_delta_z, water_table, soiltype, 0, north, south, east, west,
                                           map_rows, map_cols, mask, 3, 4, numtot, *block);
    }
    int multi_layer(const std::string& mapping) {
        return read_multi_layer_soil_parameters(mapping, soiltype, *block, north, south, east, west, map_rows,
                                                map_cols, mask, 3, 4);
    }
    const soil_layer_record& soil(int id) const { return (*block)[static_cast<std::size_t>(id)]; }
};

struct LayeredSoil : ::testing::Test {
    void SetUp() override {
        error_state = error_record{};
        reset_path_settings();
        project_directory = soils;  // the tables name their index maps without a folder
    }
    void TearDown() override {
        error_state = error_record{};
        reset_path_settings();
    }
    zavro_test::temp_dir dir;
    std::string write(const std::string& name, const std::string& text) {
        zavro_test::write_file(dir / name, text);
        return (dir / name).string();
    }
};

// The values of the three layers of a Brooks-Corey record, in table order:
// KS, THETAS, THETAR, THETA, THETAWP, THETAFC, thickness, LAM, BP, DZ.
std::vector<std::vector<double>> brooks_corey_layers(const soil_layer_record& s) {
    std::vector<std::vector<double>> layers;
    for (int l = 0; l < 3; ++l)
        layers.push_back({s.KS[l], s.THETAS[l], s.THETAR[l], s.THETA[l], s.THETAWP[l], s.THETAFC[l], s.thickness[l],
                          s.LAM[l], s.BP[l], s.DZ[l]});
    return layers;
}

TEST_F(LayeredSoil, BrooksCoreyTableGivesRecordsAndNodeCounts) {
    // Soil type 3: thicknesses 10, 20, 30 cm with spacings 2, 5, 10 cm give
    // 5, 9 and 13 nodes; soil type 12: 5, 5, 10 cm with 1, 1, 2 cm give 5, 10, 16.
    soil_setup s;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    const int node_dimension = s.richards(soils + "brooks.cmt", richards_option_brooks_corey);
    const std::string report = out.finish();
    ASSERT_EQ(node_dimension, 16 + 2) << report;
    EXPECT_NE(report.find("category 3 has 5 values\n"), std::string::npos) << report;
    EXPECT_EQ(values_of(s.soiltype, cells), cell_soil_types);
    EXPECT_EQ(s.num1[3], 5);
    EXPECT_EQ(s.num2[3], 9);
    EXPECT_EQ(s.num3[3], 13);
    EXPECT_EQ(s.num1[12], 5);
    EXPECT_EQ(s.num2[12], 10);
    EXPECT_EQ(s.num3[12], 16);
    EXPECT_GE(s.num3.size(), 13) << "sized by the largest identifier, not by the count of soil types";
    EXPECT_EQ(values_of(s.numcells, cells), (std::vector<int>{13, 13, 16, 13, 16, 13, 13}));

    // Layer 1 starts at column 88 (99.9 at column 80 is description); the
    // bubbling pressure is stored negative whatever its sign in the table.
    const std::vector<std::vector<double>> silt_loam = {
        {1.5, 0.45, 0.05, 0.20, 0.10, 0.30, 10, 0.25, -11, 2},
        {0.8, 0.44, 0.06, 0.21, 0.11, 0.31, 20, 0.30, -12, 5},
        {0.2, 0.43, 0.07, 0.22, 0.12, 0.32, 30, 0.35, -13, 10}};
    EXPECT_EQ(brooks_corey_layers(s.soil(3)), silt_loam);
    // Soil type 12 has its identifier right-aligned: its columns count from
    // the start of its line all the same. Layer 2 is separated by commas.
    const std::vector<std::vector<double>> clay = {{2.5, 0.46, 0.08, 0.23, 0.13, 0.33, 5, 0.26, -21, 1},
                                                   {1.8, 0.47, 0.09, 0.24, 0.14, 0.34, 5, 0.27, -22, 1},
                                                   {1.2, 0.48, 0.10, 0.25, 0.15, 0.35, 10, 0.28, -23, 2}};
    EXPECT_EQ(brooks_corey_layers(s.soil(12)), clay);
    EXPECT_EQ(error_state.fatal, 0);
}

TEST_F(LayeredSoil, WaterTableExtendsTheColumnsDownToTheAquiferBottom) {
    // Ground at 100 m, aquifer cells 0.5 m high; the soil column is 0.6 m deep
    // for soil type 3 (num3 12 with a water table) and 0.2 m for soil type 12
    // (num3 15). B = (100 - bottom - column depth) / 0.5 aquifer cells:
    // B <= 0 gives num3 + 1, B < 1 num3 + 2, else num3 + int(B) + 1, plus 1
    // when the fraction of B is 0.25 or more; numcells = numtot + 9.
    struct cell_case {
        double bottom_elev;  // m
        int numtot;
    } cases[cells] = {
        {98.75, 12 + 3},   // B = 1.3: one more for the fraction 0.3
        {98.8, 12 + 2},    // B = 1.2
        {99.9, 15 + 1},    // soil type 12, B < 0: the soil reaches below the aquifer bottom
        {99.15, 12 + 2},   // B = 0.5
        {98.75, 15 + 3},   // soil type 12, B = 2.1
        {49.7, 12 + 101},  // B = 99.4
        {99.6, 12 + 1},    // B < 0
    };
    soil_setup s;
    for (int c = 1; c <= cells; ++c) {
        s.elevation[c] = 100.0;
        s.bottom_elev[c] = cases[c - 1].bottom_elev;
    }
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    const int node_dimension = s.richards(soils + "brooks.cmt", richards_option_brooks_corey, 1, 0.5);
    out.finish();
    EXPECT_EQ(s.num3[3], 12);
    EXPECT_EQ(s.num3[12], 15);
    for (int c = 1; c <= cells; ++c) {
        EXPECT_EQ(s.numtot[c], cases[c - 1].numtot) << "cell " << c;
        EXPECT_EQ(s.numcells[c], cases[c - 1].numtot + 9) << "cell " << c;
    }
    EXPECT_EQ(node_dimension, 113 + 9 + 2);
}

TEST_F(LayeredSoil, HavercampTableGivesItsOwnParameters) {
    soil_setup s;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    const int node_dimension = s.richards(soils + "havercamp.cmt", richards_option_havercamp);
    out.finish();
    ASSERT_EQ(node_dimension, 16 + 2);
    EXPECT_EQ(s.num1[3], 5);
    EXPECT_EQ(s.num2[3], 10);
    EXPECT_EQ(s.num3[3], 14);
    EXPECT_EQ(s.num3[12], 16);
    // The table spelled with INFILTRATION before it is not the Havercamp table.
    const soil_layer_record& silt_loam = s.soil(3);
    const std::vector<double> layer_2 = {silt_loam.KS[1],    silt_loam.THETAS[1], silt_loam.THETAR[1],
                                         silt_loam.THETA[1], silt_loam.THETAWP[1], silt_loam.THETAFC[1],
                                         silt_loam.thickness[1], silt_loam.ALPHA[1], silt_loam.BETA[1],
                                         silt_loam.AHAV[1],  silt_loam.BHAV[1],    silt_loam.DZ[1]};
    EXPECT_EQ(layer_2, (std::vector<double>{0.8, 0.44, 0.06, 0.21, 0.11, 0.31, 20, 1.7e6, 3.97, 1.3e7, 4.75, 4}));
    EXPECT_EQ(silt_loam.ALPHA[0], 1.6e6);
    EXPECT_EQ(silt_loam.BHAV[2], 4.76);
    EXPECT_EQ(s.soil(12).AHAV[0], 2.2e7);
    EXPECT_EQ(silt_loam.BP[0], 0.0) << "no bubbling pressure in the Havercamp form";
}

TEST_F(LayeredSoil, FindsTheIndexMapOfTheSelectedForm) {
    const std::string misspelled =
        write("misspelled.cmt",
              "ZAVRO_INDEX_MAP_TABLES\nINDEX_MAP soils.asc \"Soils\"\nRICHARDS_EQN_INFILTRATION_HAVERCAMP \"Soils\"\n");
    struct find_case {
        std::string mapping;
        int option;
        std::string index_map;
    } cases[] = {
        {soils + "brooks.cmt", richards_option_brooks_corey, "soil_types_3x4.asc"},
        {soils + "brooks.cmt", richards_option_havercamp, ""},
        {soils + "havercamp.cmt", richards_option_havercamp, "soil_types_3x4.asc"},
        {soils + "brooks.cmt", 3, ""},
        {misspelled, richards_option_havercamp, ""},
        {dir.str() + "/no_such.cmt", richards_option_brooks_corey, ""},
    };
    for (const find_case& c : cases) {
        std::string index_map = "stale";
        find_richards_index_map(c.mapping, c.option, index_map);
        EXPECT_EQ(index_map, c.index_map) << c.mapping << " option " << c.option;
    }
    EXPECT_EQ(error_state.fatal, 0) << "nothing is reported";
}

TEST_F(LayeredSoil, SoilLayerInputFileReadsInFreeFormat) {
    // Long-term form: albedo, vegetation height, transmission coefficient and
    // canopy resistance follow each identifier and go to the cells of that type.
    soil_setup s;
    for (int c = 1; c <= cells; ++c) s.soiltype[c] = cell_soil_types[static_cast<std::size_t>(c - 1)];
    vec1 albedo = vec1::zeroed(cells), vheight = vec1::zeroed(cells), tcoeff = vec1::zeroed(cells),
         canopy = vec1::zeroed(cells);
    file_handle file;
    ASSERT_TRUE(file.open(soils + "richards_soils.txt", "r"));
    const int node_dimension = read_richards_soil_layers(
        file, s.num1, s.num2, s.num3, richards_option_brooks_corey, cells, s.numcells, s.elevation, s.bottom_elev, 0,
        0, s.soiltype, 1, albedo, vheight, tcoeff, canopy, 0, s.numtot, *s.block);
    ASSERT_EQ(node_dimension, 18);
    EXPECT_EQ(values_of(s.numcells, cells), (std::vector<int>{13, 13, 16, 13, 16, 13, 13}));
    EXPECT_EQ(values_of(albedo, cells), (std::vector<double>{0.20, 0.20, 0.25, 0.20, 0.25, 0.20, 0.20}));
    EXPECT_EQ(vheight[3], 1.5);
    EXPECT_EQ(tcoeff[1], 0.9);
    EXPECT_EQ(canopy[5], 60.0);
    EXPECT_EQ(brooks_corey_layers(s.soil(12))[1],
              (std::vector<double>{1.8, 0.47, 0.09, 0.24, 0.14, 0.34, 5, 0.27, -22, 1}));
    EXPECT_EQ(brooks_corey_layers(s.soil(3))[2],
              (std::vector<double>{0.2, 0.43, 0.07, 0.22, 0.12, 0.32, 30, 0.35, -13, 10}));
}

TEST_F(LayeredSoil, WindowsLineEndsReadLikeUnixOnes) {
    // Every soil fixture (the three mapping tables with their soil type map,
    // and the soil-layer input file), written again with CR LF line ends,
    // must give byte for byte the same records, node counts and soil types.
    auto crlf = [](const std::string& text) {
        std::string out;
        for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    for (const char* name : {"brooks.cmt", "havercamp.cmt", "multi_layer.cmt", "soil_types_3x4.asc",
                             "richards_soils.txt"})
        write(name, crlf(zavro_test::read_file(soils + name)));
    const std::string windows = dir.str() + "/";

    enum class table { brooks, havercamp, multi_layer, soil_file };
    auto read_from = [&](const std::string& folder, table kind, soil_setup& s) {
        project_directory = folder;
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        int result = 0;
        if (kind == table::brooks) result = s.richards(folder + "brooks.cmt", richards_option_brooks_corey);
        if (kind == table::havercamp) result = s.richards(folder + "havercamp.cmt", richards_option_havercamp);
        if (kind == table::multi_layer) result = s.multi_layer(folder + "multi_layer.cmt");
        if (kind == table::soil_file) {
            for (int c = 1; c <= cells; ++c) s.soiltype[c] = cell_soil_types[static_cast<std::size_t>(c - 1)];
            vec1 albedo = vec1::zeroed(cells), vheight = vec1::zeroed(cells), tcoeff = vec1::zeroed(cells),
                 canopy = vec1::zeroed(cells);
            file_handle file;
            EXPECT_TRUE(file.open(folder + "richards_soils.txt", "r"));
            result = read_richards_soil_layers(file, s.num1, s.num2, s.num3, richards_option_brooks_corey, cells,
                                               s.numcells, s.elevation, s.bottom_elev, 0, 0, s.soiltype, 1, albedo,
                                               vheight, tcoeff, canopy, 0, s.numtot, *s.block);
        }
        out.finish();
        return result;
    };
    for (table kind : {table::brooks, table::havercamp, table::multi_layer, table::soil_file}) {
        SCOPED_TRACE(static_cast<int>(kind));
        soil_setup unix_read, windows_read;
        const int unix_result = read_from(soils, kind, unix_read);
        const int windows_result = read_from(windows, kind, windows_read);
        ASSERT_GT(unix_result, 0);
        EXPECT_EQ(windows_result, unix_result);
        EXPECT_EQ(values_of(windows_read.soiltype, cells), cell_soil_types);
        EXPECT_EQ(values_of(windows_read.numcells, cells), values_of(unix_read.numcells, cells));
        for (int id : {3, 12}) {
            EXPECT_EQ(std::memcmp(&windows_read.soil(id), &unix_read.soil(id), sizeof(soil_layer_record)), 0)
                << "soil type " << id;
            if (kind != table::multi_layer) {
                EXPECT_EQ(windows_read.num3[id], unix_read.num3[id]) << "soil type " << id;
            }
        }
        EXPECT_NE(windows_read.soil(12).KS[2], 0.0) << "the fixture was read at all";
    }
    EXPECT_EQ(error_state.fatal, 0);
}

TEST_F(LayeredSoil, SoilLayerInputFileFailures) {
    const std::string layer = "1 0.4 0.05 0.2 0.1 0.3 10 0.3 10 2\n";
    struct failure_case {
        std::string text;
        std::string message;  // with the file's name in place of %s
    } cases[] = {
        {"2\n0\n3\n" + layer + layer + layer + "12\n" + layer,
         "Error: the soil layer input file %s ends after line 8, before its last soil type\n"},
        {"1\n0\n3\n" + layer + "1 0.4 n/a 0.2 0.1 0.3 10 0.3 10 2\n" + layer,
         "Error: Line 5 of the soil layer input file gives the residual water content of layer 2 of soil type 3 the "
         "value \"n/a\", which is not a number.\n  (File: %s)\n"},
        {"1\n0\n3\n" + layer + "1 0.4 0.05 0.2 0.1 0.3 10 0,3 10 2\n" + layer,
         "Error: Line 5 of the soil layer input file gives the pore-size distribution index of layer 2 of soil type 3 "
         "the value \"0,3\", which is not a number: a number takes a point as its decimal mark (12.5) and no "
         "thousands separator.\n  (File: %s)\n"},
        {"1\n0\n3\n" + layer + "1 0.4 0.05 0.2 0.1 0.3 10 0.3 10 2abc\n" + layer,
         "Error: Line 5 of the soil layer input file gives the node spacing (cm) of layer 2 of soil type 3 the value "
         "\"2abc\", which is not a number.\n  (File: %s)\n"},
        {"1\n0\n\n10000\n" + layer + layer + layer,
         "Error: line 4 of the soil layer input file %s gives the soil type 10000; soil types run from 0 to 9999\n"},
    };
    for (const failure_case& c : cases) {
        const std::string path = write("soils.txt", c.text);
        std::string expected = c.message;
        expected.replace(expected.find("%s"), 2, path);
        soil_setup s;
        vec1 none;
        error_state = error_record{};
        file_handle file;
        ASSERT_TRUE(file.open(path, "r"));
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        const int result = read_richards_soil_layers(file, s.num1, s.num2, s.num3, richards_option_brooks_corey, 0,
                                                     s.numcells, s.elevation, s.bottom_elev, 0, 0, s.soiltype, 0,
                                                     none, none, none, none, 0, s.numtot, *s.block);
        EXPECT_EQ(result, -1) << expected;
        EXPECT_EQ(out.finish(), expected + "\n");
        EXPECT_EQ(error_state.fatal, 1) << expected;
    }
}

TEST_F(LayeredSoil, MultiLayerSoilTable) {
    soil_setup s;
    (*s.block)[3].thickness[2] = -1.0;  // the lowest layer's thickness is not in the table
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    const int num_soil_types = s.multi_layer(soils + "multi_layer.cmt");
    out.finish();
    ASSERT_EQ(num_soil_types, 2);
    EXPECT_EQ(values_of(s.soiltype, cells), cell_soil_types);
    // Per layer: KS, LAM, capillary head, THETAS, THETAFC, THETAWP, THETAR, THETA, thickness.
    auto layer = [](const soil_layer_record& r, int l) {
        return std::vector<double>{r.KS[l],      r.LAM[l],    r.mlga_hc[l], r.THETAS[l],   r.THETAFC[l],
                                   r.THETAWP[l], r.THETAR[l], r.THETA[l],   r.thickness[l]};
    };
    // The words of a soil name between identifier and values are passed over.
    EXPECT_EQ(layer(s.soil(3), 0), (std::vector<double>{1.2, 0.25, 11, 0.45, 0.30, 0.10, 0.05, 0.20, 10}));
    EXPECT_EQ(layer(s.soil(3), 1), (std::vector<double>{0.8, 0.30, 12, 0.44, 0.31, 0.11, 0.06, 0.21, 20}));
    EXPECT_EQ(layer(s.soil(3), 2), (std::vector<double>{0.2, 0.35, 13, 0.43, 0.32, 0.12, 0.07, 0.22, -1.0}));
    // A first value of 0 is passed over like a word: the next value takes its place.
    EXPECT_EQ(layer(s.soil(12), 0), (std::vector<double>{2.5, 0.26, 21, 0.46, 0.33, 0.13, 0.08, 0.23, 5}));
}

TEST_F(LayeredSoil, RichardsTableFailures) {
    const std::string map = soils + "soil_types_3x4.asc";
    const std::string values = "1 0.4 0.05 0.2 0.1 0.3 10 0.3 10 2";
    const std::string layer = values + "\n";
    const std::string header = "ZAVRO_INDEX_MAP_TABLES\nINDEX_MAP " + map +
                               " \"Soils\"\nRICHARDS_EQN_INFILTRATION_BROOKS \"Soils\"\n";
    auto table = [&](int num_ids, const std::string& rows) {
        return header + "NUM_IDS " + std::to_string(num_ids) + "\nNUM_LAYERS 3\nID DESCRIPTION\n" + rows;
    };
    const std::string soil_3 = first_line("3", values) + layer + layer;
    const std::string soil_12 = first_line("12", values) + layer + layer;
    struct failure_case {
        std::string text;
        int code;             // 132, or 4000 after a message of the reader
        std::string message;  // part of the console output
    } cases[] = {
        {table(3, soil_3 + first_line("10000", values) + layer + layer + soil_12), 4000,
         "holds a line that does not begin with a soil type from 0 to 9999:  10000 description"},
        {table(2, soil_3 + first_line("12", "1 0.4 0.05 0.2 0.1 0.3 10 0.3 10 0") + layer + layer), 4000,
         "gives the node spacing (cm) of layer 1 of soil type 12 the value \"0\", which is outside its range, 0.01 to "
         "10000."},
        // Values typed early: 1 and 0.4 end the description, 0.05 stands at 87.
        {table(2, soil_3 + "    12 description" + std::string(62, ' ') + values + "\n" + layer + layer), 4000,
         "has a row for soil type 12 that ends before its value 9, and its description ends in the number \"0.4\" at "
         "character 83"},
        {table(1, soil_3), 4000, "cell 3 has the soil type 12, which the soil table of "},
        // Each value of a layer line whole, none missing and none more.
        {table(2, first_line("3", values) + "1 0.4abc 0.05 0.2 0.1 0.3 10 0.3 10 2\n" + layer + soil_12), 4000,
         "gives the saturated water content of layer 2 of soil type 3 the value \"0.4abc\", which is not a number."},
        {table(2, first_line("3", values) + "1 0.4 0.05 0.2 0.1 0.3 10 0.3 10\n" + layer + soil_12), 4000,
         "gives no value for the node spacing (cm) of layer 2 of soil type 3."},
        {table(2, first_line("3", values) + layer + "1 0.4 0.05 0.2 0.1 0.3 10 0.3 10 2 5\n" + soil_12), 4000,
         "goes on with \"5\" where layer 3 of soil type 3 ends; layer 3 of soil type 3 takes 10 values"},
        {table(3, soil_3 + soil_12), 4000, "table of the mapping table file "},
        {table(2, soil_3 + first_line("12", values) + layer), 4000, "ends within soil type 12"},
        {"ZAVRO_INDEX_MAP_TABLES\nINDEX_MAP " + map + " \"Soils\"\n", 132,
         "You are trying to simulate Richards' Equation soil dynamics but without using a valid soil type index "
         "map.\nIndex map filename = \n"},
        {"ZAVRO_INDEX_MAP_TABLES\nINDEX_MAP missing.asc \"Soils\"\nRICHARDS_EQN_INFILTRATION_BROOKS \"Soils\"\n",
         132, "Index map filename = missing.asc\n"},
    };
    for (const failure_case& c : cases) {
        const std::string mapping = write("bad.cmt", c.text);
        soil_setup s;
        error_state = error_record{};
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        const int result = s.richards(mapping, richards_option_brooks_corey);
        const std::string output = out.finish();
        EXPECT_EQ(result, -1) << c.message;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        if (c.code == 4000) {
            EXPECT_NE(output.find(mapping), std::string::npos) << output << "the message names the file";
        }
        EXPECT_EQ(error_state.fatal, 1) << c.message;
    }
    soil_setup s;
    EXPECT_EQ(s.richards(soils + "brooks.cmt", 3), 0) << "an option other than 1 and 2 reads nothing";
}

TEST_F(LayeredSoil, MultiLayerSoilTableFailures) {
    const std::string map = soils + "soil_types_3x4.asc";
    const std::string header =
        "ZAVRO_INDEX_MAP_TABLES\nINDEX_MAP " + map + " \"Soils\"\nMULTI_LAYER_SOIL \"Soils\"\nNUM_IDS 2\nX 3\nID\n";
    const std::string layer = "1 0.3 10 0.45 0.3 0.1 0.05 0.2 10\n", last = "1 0.3 10 0.45 0.3 0.1 0.05 0.2\n";
    const std::string layers = layer + layer + last;
    struct failure_case {
        std::string text;
        std::string message;
    } cases[] = {
        {header + "3 loam " + layers + "10000 clay " + layers,
         "gives the soil type 10000, outside 0 to 9999, on the line: 10000 clay 1 0.3 10"},
        {header + "3 loam " + layers + "12 clay " + layer, "ends at soil type 2 of 2"},
        // Each value whole and in its range, none missing and none more.
        {header + "3 loam 1.2abc 0.3 10 0.45 0.3 0.1 0.05 0.2 10\n" + layer + last,
         "gives the saturated conductivity (cm/h) of layer 1 of soil type 3 the value \"1.2abc\", which is not a "
         "number."},
        {header + "3 loam " + layer + layer + "1 0.3 10 0.45 0.3 0.1 0.05\n",
         "gives no value for the initial water content of layer 3 of soil type 3."},
        {header + "3 loam " + layer + "1 0.3 10 0.45 0.3 0.1 0.05 0.2 10 7\n" + last,
         "goes on with \"7\" where layer 2 of soil type 3 ends; layer 2 of soil type 3 takes 9 values"},
        {header + "3 loam " + layer + layer + "1 0.3 10 0.45 0.3 0.1 0.05 0,25\n",
         "Error: The MULTI_LAYER_SOIL table of the mapping table file goes on with \"25\" where layer 3 of soil type 3 "
         "ends; layer 3 of soil type 3 takes 8 values (a comment begins with #).\n  (File: "},
        {header + "3 loam 1 0.3 1e5 0.45 0.3 0.1 0.05 0.2 10\n" + layer + last,
         "gives the capillary head (cm) of layer 1 of soil type 3 the value \"1e5\", which is outside its range, 0 "
         "to 10000."},
        {header + "3x loam " + layers, "gives the soil type the value \"3x\", which is not a number."},
        {"ZAVRO_INDEX_MAP_TABLES\nINDEX_MAP " + map + " \"Soils\"\n",
         "You are trying to simulate MLGA soil dynamics but without using a valid soil type index map.\nIndex map "
         "filename = \n"},
    };
    for (const failure_case& c : cases) {
        const std::string mapping = write("bad.cmt", c.text);
        soil_setup s;
        error_state = error_record{};
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        const int result = s.multi_layer(mapping);
        const std::string output = out.finish();
        EXPECT_EQ(result, -1) << c.message;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_EQ(error_state.fatal, 1) << c.message;
    }
}

}  // namespace

namespace {

// A Richards table row whose layer-1 values stand anywhere but from
// character 87 on is refused, as in the other tables of the file: read as
// zeros it would give a soil that takes no water. A value that begins at
// character 87 itself is read whole.
TEST_F(LayeredSoil, RichardsRowsKeepTheirValuesFromCharacter87) {
    const std::string original = zavro_test::read_file(soils + "brooks.cmt");
    const std::string row = "    12 clay";
    const std::size_t at = original.find(row);
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = original.find('\n', at);
    const std::string values = "2.5 0.46 0.08 0.23 0.13 0.33 5 0.26 21 1";
    struct row_case {
        const char* what;
        std::string line;
        bool refused;
    };
    const std::vector<row_case> cases = {
        {"values right after the description", row + " " + values, true},
        {"a number across character 87", row + std::string(80 - row.size(), ' ') + "1234567.5 0.46", true},
        {"no values at all", row, true},
        {"values from character 87", row + std::string(86 - row.size(), ' ') + values, false},
    };
    for (const row_case& c : cases) {
        SCOPED_TRACE(c.what);
        error_state = error_record{};
        const std::string mapping =
            write("brooks.cmt", original.substr(0, at) + c.line + original.substr(end));
        soil_setup s;
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        const int result = s.richards(mapping, richards_option_brooks_corey);
        const std::string report = out.finish();
        if (c.refused) {
            EXPECT_EQ(result, -1) << report;
            EXPECT_NE(report.find("row for soil type 12"), std::string::npos) << report;
        } else {
            ASSERT_GT(result, 0) << report;
            EXPECT_DOUBLE_EQ(s.soil(12).KS[0], 2.5);
        }
    }
}

}  // namespace
