// A parent run hands its boundary to a nested run: the parent, a 5 x 10 plane
// of 20 m cells, writes the overland depths and groundwater heads on the edge
// cells of an inset covering its eastern half (columns 6 to 10); the nested
// run on the inset alone takes them on its edge cells and must reproduce the
// parent's state on the cells both grids share.
//
// The error of the hand-over: the boundary files print 3 decimals (0.5 mm),
// values between output rows are interpolated linearly in time, and an edge
// cell's own centre carries a weight of 1e8 against at most 1/400 for its
// neighbours, so its value is the parent's own to 1e-10 relative.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::grid_value;
using zavro_test::read_file;
using zavro_test::write_file;

constexpr int rows = 5;
constexpr int parent_cols = 10;
constexpr int inset_cols = 5;
constexpr int inset_first_col = 6;  // parent column of the inset's column 1

// A grid of `cols` columns starting at parent column `first_col`, with
// `value`(row, parent column) in each cell.
std::string grid(int first_col, int cols, const std::function<std::string(int, int)>& value) {
    std::ostringstream out;
    const double west = 20.0 * (first_col - 1);
    out << "north: 100.0\nsouth: 0.0\neast: " << west + 20.0 * cols << "\nwest: " << west << "\nrows: " << rows
        << "\ncols: " << cols << "\n";
    for (int r = 1; r <= rows; ++r) {
        for (int c = 0; c < cols; ++c) out << (c ? " " : "") << value(r, first_col + c);
        out << "\n";
    }
    return out.str();
}

// A plane falling 0.1 m per cell to the east.
std::string plane(int /*row*/, int col) {
    std::ostringstream v;
    v.precision(2);
    v << std::fixed << 100.0 - 0.1 * (col - 1);
    return v.str();
}

bool inset_edge(int row, int inset_col) { return row == 1 || row == rows || inset_col == 1 || inset_col == inset_cols; }

// The parent's and the nested run's folders, each with its mask and plane.
struct chain {
    zavro_test::temp_dir dir;
    fs::path parent = dir / "parent", nested = dir / "nested";
    chain() {
        fs::create_directories(parent);
        fs::create_directories(nested);
        const auto one = [](int, int) { return std::string("1"); };
        write_file(parent / "mask.asc", grid(1, parent_cols, one));
        write_file(parent / "elevation.asc", grid(1, parent_cols, plane));
        write_file(parent / "inset.asc", grid(inset_first_col, inset_cols, one));
        write_file(nested / "mask.asc", grid(inset_first_col, inset_cols, one));
        write_file(nested / "elevation.asc", grid(inset_first_col, inset_cols, plane));
    }
    static std::string project(const std::string& name, int cols, const std::string& cards) {
        return "ZAVROPROJECT\nWATERSHED_MASK mask.asc\nELEVATION elevation.asc\nSUMMARY " + name +
               ".sum\nOUTLET_HYDRO " + name + ".otl\nROWS 5\nCOLS " + std::to_string(cols) +
               "\nOUTROW 3\nOUTCOL " + std::to_string(cols) +
               "\nGRIDSIZE 20.0\nOUTSLOPE 0.005\nSTART_DATE 2000 1 1\nSTART_TIME 0 0\nPRECIP_UNIF\n"
               "MANNING_N 0.035\nOVERTYPE explicit\nEVENT_MIN_Q 0\n" +
               cards;
    }
    void run(const fs::path& folder, const std::string& prj) const {
        const auto result = zavro_test::run_command("cd " + folder.string() + " && " ZAVRO_EXE " " + prj + " 2>&1");
        ASSERT_EQ(result.status, 0) << result.output;
    }
};

TEST(nested_chain, the_nested_run_reproduces_the_parents_overland_depths) {
    chain c;
    // 30 mm/h for 30 minutes, an hour simulated: the depths rise, reach
    // equilibrium on the upper cells and recede.
    const std::string storm = "TOT_TIME 60\nTIMESTEP 2\nHYD_FREQ 1\nMAP_FREQ 10\nRAIN_INTENSITY 30.0\n"
                              "RAIN_DURATION 30\nMAP_TYPE 0\nDEPTH depth\n";
    fs::create_directories(c.parent / "depth");
    fs::create_directories(c.nested / "depth");
    write_file(c.parent / "parent.prj",
               chain::project("parent", parent_cols, storm + "XYBDYOUTPUT_MASK inset.asc\nXYBDYOUTPUT_OVDEP inset.ov\n"));
    c.run(c.parent, "parent.prj");
    write_file(c.nested / "nested.prj",
               chain::project("nested", inset_cols, storm + "XYBDYINPUT_OVDEP ../parent/inset.ov\n"));
    c.run(c.nested, "nested.prj");

    // The inset's 16 edge cells are the points, by the inset's own numbers.
    const std::vector<std::string> ov = zavro_test::lines_of(read_file(c.parent / "inset.ov"));
    EXPECT_EQ(ov.at(1), "16");
    EXPECT_EQ(ov.at(2).substr(0, 16), "DATE       TIME ");

    double deepest = 0;
    for (int frame = 1; frame <= 7; ++frame) {
        char name[32];
        std::snprintf(name, sizeof name, "depth/depth.%04d.asc", frame);
        const std::string parent_map = read_file(c.parent / name), nested_map = read_file(c.nested / name);
        for (int r = 1; r <= rows; ++r)
            for (int col = 1; col <= inset_cols; ++col) {
                const double p = grid_value(parent_map, r, col + inset_first_col - 1);
                const double n = grid_value(nested_map, r, col);
                deepest = std::max(deepest, p);
                // Edge cells: the file's 3 decimals and the linear interpolation
                // in time between its minute rows; inner cells: what the edge
                // hands them, within the maps' 4 printed decimals.
                const double tolerance = inset_edge(r, col) ? 1.0e-3 : 3.0e-4;
                EXPECT_NEAR(n, p, tolerance) << "frame " << frame << " row " << r << " col " << col;
            }
    }
    EXPECT_GT(deepest, 0.01);  // the comparison is not of dry cells
    EXPECT_EQ(zavro_test::expect_event_balances_close(read_file(c.nested / "nested.sum"), 1e-5), 1);
}

TEST(nested_chain, code_8_cells_reproduce_the_parents_groundwater_heads) {
    chain c;
    // An aquifer at 97 m over a bottom at 90 m, held at 98 m on the parent's
    // west edge and at 97 m on its east edge: the rise spreads east over the
    // three hours (diffusivity K b / Sy = 1e-2 x 7 / 0.3 = 0.23 m2/s).
    const auto fixed = [](const char* v) { return [v](int, int) { return std::string(v); }; };
    for (const fs::path& folder : {c.parent, c.nested}) {
        const int first = folder == c.parent ? 1 : inset_first_col;
        const int cols = folder == c.parent ? parent_cols : inset_cols;
        write_file(folder / "bottom.asc", grid(first, cols, fixed("90.0")));
        write_file(folder / "wt.asc",
                   grid(first, cols, [](int, int col) { return std::string(col == 1 ? "98.0" : "97.0"); }));
    }
    write_file(c.parent / "bound.asc",
               grid(1, parent_cols, [](int, int col) { return std::string(col == 1 || col == 10 ? "2" : "1"); }));
    write_file(c.nested / "bound.asc", grid(inset_first_col, inset_cols, [](int r, int col) {
                   return std::string(inset_edge(r, col - inset_first_col + 1) ? "8" : "1");
               }));
    const std::string aquifer = "TOT_TIME 180\nTIMESTEP 10\nHYD_FREQ 10\nRAIN_INTENSITY 0.1\nRAIN_DURATION 10\n"
                                "WATER_TABLE wt.asc\nAQUIFER_BOTTOM bottom.asc\nGW_SIMULATION\nGW_BOUNDFILE bound.asc\n"
                                "GW_UNIF_HYCOND 3600.0\nGW_UNIF_POROSITY 0.3\nGW_TIMESTEP 600\n";
    write_file(c.parent / "parent.prj", chain::project("parent", parent_cols,
                                                       aquifer + "XYBDYOUTPUT_MASK inset.asc\nXYBDYOUTPUT_GWHEAD inset.gw\n"));
    c.run(c.parent, "parent.prj");

    // The parent names its points by the inset's cell numbers; the code-8
    // cells take heads by position, so the id line becomes the X and Y lines
    // of the points' centres, as a user would write them.
    std::vector<std::string> lines = zavro_test::lines_of(read_file(c.parent / "inset.gw"));
    ASSERT_GT(lines.size(), 4u);
    std::istringstream ids(lines[2]);
    std::string label;
    ids >> label >> label;
    std::string x_line = "X                 \t", y_line = "Y                 \t";
    for (int id; ids >> id;) {
        char value[32];
        std::snprintf(value, sizeof value, "   %12.3f", 20.0 * (inset_first_col - 1) + ((id - 1) % inset_cols + 0.5) * 20);
        x_line += value;
        std::snprintf(value, sizeof value, "   %12.3f", 100.0 - ((id - 1) / inset_cols + 0.5) * 20);
        y_line += value;
    }
    std::string interp = "XY_GW_HEAD_INTERP\n" + lines[1] + "\n" + x_line + "\n" + y_line + "\n";
    for (std::size_t k = 3; k < lines.size(); ++k) interp += lines[k] + "\n";
    write_file(c.nested / "heads.xy", interp);
    write_file(c.nested / "nested.prj",
               chain::project("nested", inset_cols, aquifer + "XYBDYINPUT_GWHEADINTERP heads.xy\n"));
    c.run(c.nested, "nested.prj");

    // The end heads of both runs (the groundwater hotstart grid).
    const std::string parent_heads = read_file(c.parent / "hotstart_file");
    const std::string nested_heads = read_file(c.nested / "hotstart_file");
    EXPECT_GT(grid_value(parent_heads, 3, inset_first_col), 97.1);  // the rise has reached the inset
    for (int r = 1; r <= rows; ++r)
        for (int col = 1; col <= inset_cols; ++col) {
            const double p = grid_value(parent_heads, r, col + inset_first_col - 1);
            const double n = grid_value(nested_heads, r, col);
            EXPECT_NEAR(n, p, inset_edge(r, col) ? 5.0e-4 : 3.0e-4) << "row " << r << " col " << col;
        }
    const std::string summary = read_file(c.nested / "nested.sum");
    EXPECT_GT(zavro_test::value_after(summary, "Gain from XY boundaries"), 100.0);
    EXPECT_NEAR(zavro_test::value_after(summary, "Mass Balance error ="), 0.0, 1e-9);
    // The flux across held heads is estimated from the solve (the summary
    // says so): 0.01 m3 of 21,000 here, not round-off, but far below 1e-4 %.
    EXPECT_NEAR(zavro_test::value_after(summary, "Overall mass balance error ="), 0.0, 1e-4);
}

}  // namespace
