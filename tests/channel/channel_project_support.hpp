// A small channel project for the set-up tests: a watershed of 2 rows and 3
// columns (cells 1..6, all active, 10 m cells) and a network of two
// trapezoidal links, 1 (input nodes at beds 10, 9, 8: computational nodes at
// 9.5 and 8.5) draining into the outlet link 2 (input beds 8 and 7: one
// computational node at 7.5). Sections: bottom 2 m, side slope 1, DX 10 m.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "input/channel_setup.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/state/run_state.hpp"
#include "input/output_locations.hpp"
#include "support/test_support.hpp"

namespace channel_test {

inline std::string trapezoid_node(int n, double bed) {
    return "NODE " + std::to_string(n) + "\nELEV " + std::to_string(bed) +
           "\nXSEC\nBOTTOM_WIDTH 2\nBANKFULL_DEPTH 1\nSIDE_SLOPE 1\n";
}

inline std::string trapezoid_link(int link, const std::string& dx, std::initializer_list<double> beds) {
    std::string text = "LINK " + std::to_string(link) + "\nTRAPEZOID\nDX " + dx + "\nNODES " +
                       std::to_string(beds.size()) + "\nMANNINGS_N 0.03\n";
    int n = 0;
    for (double bed : beds) text += trapezoid_node(++n, bed);
    return text;
}

inline const std::string chan_head = "ZAVRO_CHAN\nALPHA 1\nBETA 1\nTHETA 1\n";

// The two-link network described above.
inline std::string two_link_network(const std::string& dx1 = "10") {
    return chan_head + "LINKS 2\nMAXNODES 3\nCONNECT 1 2 0\nCONNECT 2 0 1 1\n" +
           trapezoid_link(1, dx1, {10, 9, 8}) + trapezoid_link(2, "10", {8, 7});
}

// Cell 1 holds node 1 of link 1; cell 2 (ground 8.499) node 2 of link 1
// (bed 8.5, a millimetre above its ground) and cell 3 (ground 7.5) node 1 of
// link 2 (bed equal to its ground).
inline const std::string two_link_streams = "GRIDSTREAMFILE\nSTREAMCELLS 2\n"
                                            "CELLIJ 1 1\nNUMNODES 1\nLINKNODE 1 1 1.0\n"
                                            "CELLIJ 1 2\nNUMNODES 2\nLINKNODE 1 2 0.5\nLINKNODE 2 1 0.5\n";

// A run state with the grid and the project's channel switches, its channel
// input and grid-stream files written into `dir` and opened. The caller may
// change the switches before calling the set-up.
inline std::unique_ptr<zavro::run_state> channel_project(zavro_test::temp_dir& dir, const std::string& chn,
                                                         const std::string& gst) {
    using namespace zavro;
    auto s = init_run_state();
    s->chan_explic = 1;
    s->stream_cell_given = 1;
    s->rows = 2;
    s->cols = 3;
    s->num_cells = 6;
    s->gridsize = 10;
    alloc_int_matrix_named(s->mask, 3, 4, "mask");
    alloc_double_vector(s->elevation, 6, "elevation");
    const double ground[] = {0, 10, 8.499, 7.5, 9, 8, 7};
    for (int r = 1, cell = 0; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) {
            s->mask[r][c] = ++cell;
            s->elevation[cell] = ground[cell];
        }
    zavro_test::write_file(dir / "net.chn", chn);
    zavro_test::write_file(dir / "net.gst", gst);
    s->channel_input_path = (dir / "net.chn").string();
    s->stream_cell_path = (dir / "net.gst").string();
    s->channel_input_file.open(s->channel_input_path, "r");
    s->stream_cell_file.open(s->stream_cell_path, "r");
    return s;
}

// The channel set-up as the set-up driver calls it, reading the output
// location lists in its course.
inline void set_up_channel_network(zavro::run_state& s) {
    zavro::init_channel_network(s, zavro::read_output_locations);
}

// Runs `step` on `s` inside `dir` (check files land there), capturing the
// console; leaves the error record as the step left it.
template <class Step>
std::string run_in(zavro_test::temp_dir& dir, zavro::run_state& s, Step step) {
    const std::filesystem::path before = std::filesystem::current_path();
    zavro::reset_path_settings();
    std::filesystem::current_path(dir.path());
    std::string console;
    {
        zavro_test::capture_output out(1);
        zavro_test::capture_output err(2);
        step(s);
        console = out.finish() + err.finish();
    }
    std::filesystem::current_path(before);
    return console;
}

}  // namespace channel_test
