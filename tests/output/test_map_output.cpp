// Gridded map outputs: dataset frames byte for byte (binary frames through a
// small reader), grid files and their numbering, a written grid read back by
// the model's own map reader, end cards written exactly once, and discharge
// maps in m3/s.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "input/ascii_map.hpp"
#include "output/grid_writers.hpp"
#include "output/map_output.hpp"
#include "core/state/run_warnings.hpp"
#include "output/output_steps.hpp"
#include "output_test_grid.hpp"

namespace {

using namespace output_test;
namespace fs = std::filesystem;

// Reads a binary dataset in the order its cards come.
class binary_reader {
public:
    explicit binary_reader(std::string bytes) : bytes_(std::move(bytes)) {}
    template <class T>
    T next() {
        T value{};
        EXPECT_LE(at_ + sizeof(T), bytes_.size()) << "dataset ends early";
        if (at_ + sizeof(T) > bytes_.size()) return value;
        std::memcpy(&value, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return value;
    }
    std::string text(std::size_t n) {
        std::string t = bytes_.substr(at_, n);
        at_ += n;
        return t;
    }
    bool at_end() const { return at_ == bytes_.size(); }

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

class MapOutput : public OutputTest {
protected:
    void SetUp() override {
        OutputTest::SetUp();
        s.north = 90.0;
        s.south = 0.0;
        s.east = 120.0;
        s.west = 0.0;
        values = vec1::zeroed(s.num_cells);
        for (int c = 1; c <= s.num_cells; ++c) values[c] = 0.25 * c;  // cell 11: 2.75
    }
    vec1 values;

    map_output& stream(map_output& m) {
        m.grid = {&s.mask, s.north, s.south, s.east, s.west, s.map_rows, s.map_cols, s.gridsize};
        m.values = &values;
        return m;
    }
};

TEST_F(MapOutput, ascii_dataset_header_frames_and_one_end_card) {
    {
        map_output m;
        stream(m);
        ASSERT_TRUE(m.open(map_format_ascii_dataset, path("run"), ".dep", ".asc", 1010, "depth", true));
        m.write_frame(5.0, true);
        m.end();
        m.end();
        m.write_frame(10.0, true);  // after its end card a dataset takes no frame
    }  // destroyed: no second card
    std::string expected = "DATASET\nOBJTYPE grid2d\nBEGSCL\nOBJID 1010\nND 12\nNC 12\nNAME depth\nTS 1 5.000000\n";
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 4; ++c) expected += (r == 2 && c == 2) ? "0\n" : "1\n";
    for (const char* v : {"0.250000", "0.500000", "0.750000", "1.000000", "1.250000", "0.000000", "1.500000",
                          "1.750000", "2.000000", "2.250000", "2.500000", "2.750000"})
        expected += std::string(v) + "\n";
    expected += "ENDDS\n";
    EXPECT_EQ(zavro_test::read_file(dir / "run.dep"), expected);
}

TEST_F(MapOutput, binary_dataset_read_back_card_by_card) {
    {
        map_output m;
        stream(m);
        ASSERT_TRUE(m.open(map_format_binary_dataset, path("run"), ".dep", ".asc", 1013, "infiltrated_depth", true));
        m.write_frame(1.5, true);
        values[11] = -3.0;
        m.write_frame(3.0, true);
    }  // a run that stops early: the teardown writes the end card
    binary_reader in(zavro_test::read_file(dir / "run.dep"));
    for (std::int32_t card : {3000, 100, 4, 110, 8, 120, 2, 130, 160, 1013, 170, 12, 180, 12, 190})
        EXPECT_EQ(in.next<std::int32_t>(), card);
    EXPECT_EQ(in.text(40), std::string("infiltrated_depth") + std::string(40 - 17, '\0'));
    for (double time : {1.5, 3.0}) {
        EXPECT_EQ(in.next<std::int32_t>(), 200);
        EXPECT_EQ(in.next<std::int16_t>(), 1);
        EXPECT_EQ(in.next<double>(), time);
        for (int k = 1; k <= 12; ++k) EXPECT_EQ(in.next<std::int16_t>(), k == 6 ? 0 : 1) << k;
        for (int k = 1, cell = 0; k <= 12; ++k) {
            const double expected = k == 6 ? 0.0 : (time == 3.0 && cell == 10 ? -3.0 : 0.25 * (cell + 1));
            if (k != 6) ++cell;
            EXPECT_EQ(in.next<double>(), expected) << k;
        }
    }
    EXPECT_EQ(in.next<std::int32_t>(), 210);
    EXPECT_TRUE(in.at_end());
}

TEST_F(MapOutput, ascii_grid_writes_the_headers_no_data_and_reads_back) {
    values[5] = -0.5;
    // East and west (north and south) given either way round give the same corner.
    for (bool swapped : {false, true}) {
        file_handle f;
        open(f, "grid.asc");
        write_ascii_grid(f.file, s.mask, swapped ? s.south : s.north, swapped ? s.north : s.south,
                         swapped ? s.west : s.east, swapped ? s.east : s.west, 3, 4, values, 30.0);
        f.close();
        EXPECT_EQ(zavro_test::read_file(dir / "grid.asc"),
                  "ncols \t4\nnrows \t3\nxllcenter     15.00\nyllcenter     15.00\ncellsize     30.00\n"
                  "NODATA_value -9999.99\n"
                  "0.2500 0.5000 0.7500 1.0000 \n"
                  "-0.5000 -9999.99 1.5000 1.7500 \n"
                  "2.0000 2.2500 2.5000 2.7500 \n");
    }

    // The model's own reader takes the grid back: same bounds, same values.
    file_handle f;
    open(f, "grid.asc", "r");
    double north = 0, south = 0, east = 0, west = 0;
    int rows = 0, cols = 0;
    vec1 back = vec1::zeroed(s.num_cells);
    zavro_test::capture_output quiet(zavro_test::capture_output::both_streams);
    ASSERT_TRUE(read_ascii_map(f, path("grid.asc"), ascii_map_real_first, north, south, east, west, rows, cols,
                               &s.mask, &back, nullptr, nullptr, 3, 4, 1));
    quiet.finish();
    EXPECT_EQ(north, 90.0);
    EXPECT_EQ(south, 0.0);
    EXPECT_EQ(east, 120.0);
    EXPECT_EQ(west, 0.0);
    for (int c = 1; c <= s.num_cells; ++c) EXPECT_DOUBLE_EQ(back[c], values[c]) << c;
}

TEST_F(MapOutput, grid_with_no_active_cell_is_all_no_data) {
    imatrix1 empty_mask;
    alloc_int_matrix_named(empty_mask, 2, 3, "empty");
    file_handle f;
    open(f, "none.asc");
    write_ascii_grid(f.file, empty_mask, 60, 0, 60, 0, 1, 2, vec1(), 30.0);
    f.close();
    const std::string text = zavro_test::read_file(dir / "none.asc");
    EXPECT_EQ(text.substr(text.find("NODATA_value")), "NODATA_value -9999.99\n-9999.99 -9999.99 \n");
}

TEST_F(MapOutput, grid_file_streams_number_their_frames_and_open_nothing_at_set_up) {
    fs::create_directories(dir / "maps");
    map_output m;
    stream(m);
    // A folder named with '\' (as written on other systems) is written with '/'.
    ASSERT_TRUE(m.open(map_format_grid_files, path("maps") + "\\", ".conc", ".asc", 5000, "conc_01", true));
    EXPECT_FALSE(m.file.is_open());
    EXPECT_TRUE(fs::is_empty(dir / "maps"));
    m.write_frame(1.0, true);
    m.write_frame(2.0, true);
    m.end();
    EXPECT_TRUE(fs::exists(dir / "maps/conc_01.conc.0001.asc"));
    EXPECT_TRUE(fs::exists(dir / "maps/conc_01.conc.0002.asc"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "maps"), fs::directory_iterator()), 2);

    // A folder that does not exist stops the run with the file's name.
    map_output lost;
    stream(lost);
    lost.open(map_format_grid_files, path("no_such_folder"), "", ".asc", 5000, "x", true);
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    EXPECT_FALSE(lost.write_frame(1.0, true));
    EXPECT_NE(out.finish().find("Can't open map for writing: " + path("no_such_folder") + "/x.0001.asc"),
              std::string::npos);
    EXPECT_TRUE(error_state.fatal);
}

TEST_F(MapOutput, dataset_that_does_not_open_stops_set_up_with_its_name) {
    map_output m;
    stream(m);
    EXPECT_FALSE(m.open(map_format_ascii_dataset, path("missing/run"), ".dep", ".asc", 1010, "depth", true));
    EXPECT_EQ(error_state.code, 59);
    EXPECT_TRUE(error_state.fatal);
    EXPECT_EQ(std::string(error_state.file), path("missing/run") + ".dep");
}

// The run-state maps through the per-step writer: map times, the shared frame
// number of the grid files and the discharge in m3/s.
class StateMaps : public MapOutput {
protected:
    void SetUp() override {
        MapOutput::SetUp();
        s.map_freq = 2;
        s.depth_given = s.discharge_given = 1;
        s.overland_depth[11] = 0.125;
        s.overland_flux_x[4] = 3.0;  // m3/s across the east face
        s.overland_flux_y[4] = -4.0;
    }
    void passes(int first, int last) {
        for (int step = first; step <= last; ++step) {
            s.step_count = step;
            s.elapsed_time = step * 10.0 / 60.0;
            write_output_maps(s);
        }
    }
};

TEST_F(StateMaps, datasets_hold_depth_and_discharge_magnitude_in_cubic_metres_per_second) {
    s.map_datasets = 1;
    s.depth_path = path("run.dep");
    s.discharge_path = path("run.q");
    setup_map_outputs(s);
    ASSERT_EQ(error_state.code, 0);
    passes(0, 4);  // frames at steps 1 and 3
    finish_map_outputs(s);  // and the end of the run, step 4
    finish_map_outputs(s);  // a second call adds nothing
    for (map_output& m : s.map_kind_outputs) m.file.close();
    const std::string depth = zavro_test::read_file(dir / "run.dep");
    const std::string q = zavro_test::read_file(dir / "run.q");
    EXPECT_NE(depth.find("TS 1 0.166667\n"), std::string::npos);
    EXPECT_NE(depth.find("TS 1 0.500000\n"), std::string::npos);
    EXPECT_NE(depth.find("TS 1 0.666667\n"), std::string::npos);
    EXPECT_EQ(depth.find("TS 1 0.333333\n"), std::string::npos);
    EXPECT_EQ(depth.substr(depth.size() - 16), "\n0.125000\nENDDS\n");
    // Value of cell 4 (the fifth grid position) in the last frame: sqrt(3^2 + 4^2) = 5 m3/s, not 5 x 30.
    const std::size_t last = q.rfind("TS 1 ");
    const std::size_t values_at = last + std::string("TS 1 0.666667\n").size() + 12 * 2;
    std::vector<std::string> lines;
    for (std::size_t at = values_at; lines.size() < 12; at = q.find('\n', at) + 1)
        lines.push_back(q.substr(at, q.find('\n', at) - at));
    EXPECT_EQ(lines[3], "5.000000");
    EXPECT_EQ(q.substr(q.size() - 6), "ENDDS\n");
    EXPECT_EQ(q.find("ENDDS"), q.size() - 6);
}

TEST_F(StateMaps, grid_files_share_one_frame_number_per_map_time) {
    fs::create_directories(dir / "out");
    s.map_ascii_frames = 1;
    s.depth_path = path("out");
    s.discharge_path = path("out") + "/";
    setup_map_outputs(s);
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    passes(0, 3);
    const std::string console = out.finish();
    EXPECT_NE(console.find("opening file " + path("out") + "/depth.0002.asc\n"), std::string::npos);
    for (const char* name : {"depth.0001.asc", "depth.0002.asc", "discharge.0001.asc", "discharge.0002.asc"})
        EXPECT_TRUE(fs::exists(dir / "out" / name)) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 4);
    const std::string q = zavro_test::read_file(dir / "out/discharge.0002.asc");
    // Cell 4 carries sqrt(3^2 + 4^2) = 5 m3/s in grid files as in datasets.
    EXPECT_NE(q.find("NODATA_value -9999.99\n0.0000 0.0000 0.0000 5.0000 \n0.0000 -9999.99 0.0000 0.0000 \n"),
              std::string::npos)
        << q;
}

// The contaminant dataset of OV_CON_MAP: its header (object id 1020, name
// "contaminant_conc") and its end card, no frame, and a warning that says so.
TEST_F(StateMaps, contaminant_dataset_holds_its_header_and_end_card_and_warns) {
    s.map_datasets = 1;
    s.depth_given = s.discharge_given = 0;
    s.ov_con_trans = 1;
    s.ov_con_map_given = 1;
    s.ov_con_map_path = path("run.con");
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    setup_map_outputs(s);
    ASSERT_EQ(error_state.code, 0);
    passes(0, 4);
    finish_map_outputs(s);
    const std::string console = out.finish();
    for (map_output& m : s.map_kind_outputs) m.file.close();
    const std::string con = zavro_test::read_file(dir / "run.con");
    EXPECT_NE(con.find("OBJID 1020\n"), std::string::npos) << con;
    EXPECT_NE(con.find("NAME contaminant_conc\n"), std::string::npos) << con;
    EXPECT_EQ(con.find("TS "), std::string::npos);
    EXPECT_EQ(con.substr(con.size() - 6), "ENDDS\n");
    EXPECT_NE(console.find("Warning: the OV_CON_MAP dataset " + path("run.con") + " holds no frames"),
              std::string::npos)
        << console;
    std::FILE* f = std::tmpfile();
    list_run_warnings(f, s);
    std::rewind(f);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
    std::fclose(f);
    EXPECT_NE(std::string(line).find("OV_CON_MAP dataset"), std::string::npos) << line;
}

}  // namespace

namespace {

using namespace output_test;

// The values of the last frame of an ASCII dataset of the 3 x 4 test grid:
// after "TS 1 <time>" come 12 activity flags, then 12 values.
std::vector<std::string> last_frame_values(const std::string& dataset, const std::string& ts_line) {
    std::vector<std::string> lines;
    const std::size_t ts = dataset.rfind(ts_line);
    if (ts == std::string::npos) return lines;
    std::size_t at = ts + ts_line.size();
    for (int k = 0; k < 24 && at < dataset.size(); ++k) {
        const std::size_t end = dataset.find('\n', at);
        if (k >= 12) lines.push_back(dataset.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The snow temperature map holds the temperature index the snow model keeps
// for each pack (deg C), and 0 where no snow lies, at every map time.
TEST_F(StateMaps, snow_temperature_dataset_holds_the_pack_temperature_at_each_map_time) {
    s.map_datasets = 1;
    s.depth_given = s.discharge_given = 0;
    s.project_input.snow_temp_given = 1;
    s.project_input.snow_temp_path = path("run.snt");
    s.snow_swe = vec1::zeroed(s.num_cells);
    make_snow_cells(s.snow, s.num_cells);
    // Cell 1: no snow, an index left from a melted pack. Cell 2: a cold pack.
    // Cell 3: a pack at the melting point.
    s.snow.nwsrfs_ati[1] = -3.0;
    s.snow_swe[2] = 0.1;
    s.snow.nwsrfs_ati[2] = -2.0;
    s.snow_swe[3] = 0.05;
    setup_map_outputs(s);
    ASSERT_EQ(error_state.code, 0);
    passes(0, 2);                            // a frame at step 1
    s.snow.nwsrfs_ati[2] = -4.0;              // the pack cools
    passes(3, 4);                            // a frame at step 3
    finish_map_outputs(s);                   // and the end of the run
    finish_map_outputs(s);
    s.snow_temperature_map.file.close();
    const std::string snt = zavro_test::read_file(dir / "run.snt");
    EXPECT_EQ(snt.rfind("DATASET\nOBJTYPE grid2d\nBEGSCL\nOBJID 1060\nND 12\nNC 12\nNAME Snow_Temperature\n", 0), 0u)
        << snt;
    for (const char* ts : {"TS 1 0.166667\n", "TS 1 0.500000\n", "TS 1 0.666667\n"})
        EXPECT_NE(snt.find(ts), std::string::npos) << ts;
    EXPECT_EQ(snt.find("TS 1 0.333333\n"), std::string::npos);
    const std::vector<std::string> first = last_frame_values(snt.substr(0, snt.find("TS 1 0.5")), "TS 1 0.166667\n");
    const std::vector<std::string> last = last_frame_values(snt, "TS 1 0.666667\n");
    ASSERT_EQ(first.size(), 12u);
    ASSERT_EQ(last.size(), 12u);
    EXPECT_EQ(first[0], "0.000000");
    EXPECT_EQ(first[1], "-2.000000");
    EXPECT_EQ(first[2], "0.000000");
    EXPECT_EQ(last[1], "-4.000000");
    EXPECT_EQ(snt.substr(snt.size() - 6), "ENDDS\n");
    EXPECT_EQ(snt.find("ENDDS"), snt.size() - 6);
}

}  // namespace
