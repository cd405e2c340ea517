// A run state over a small watershed for the output tests: 3 rows by 4
// columns of 30 m cells, the position at row 2, column 2 outside the
// watershed, so the cells are numbered 1..11 row by row. Files are written
// into a temporary folder and read back whole.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "input/channel_input_file.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/state/run_state.hpp"
#include "support/test_support.hpp"

namespace output_test {

using namespace zavro;

// A channel input file: link 1, a trapezoid of 3 input nodes (2
// computational nodes, DX 50), drains over a weir (link 2) into link 3, a
// trapezoid of 4 input nodes (3 computational nodes, DX 100) ending at the
// outlet.
inline const char* const three_link_network_file =
    "ZAVRO_CHAN\nALPHA 1\nBETA 1\nTHETA 1\nLINKS 3\nMAXNODES 4\n"
    "CONNECT 1 2 0\nCONNECT 2 3 1 1\nCONNECT 3 0 1 2\n"
    "LINK 1\nTRAPEZOID\nDX 50\nNODES 3\nMANNINGS_N 0.035\n"
    "NODE 1\nELEV 10\nXSEC\nBOTTOM_WIDTH 2\nBANKFULL_DEPTH 1\nSIDE_SLOPE 1\nNODE 2\nELEV 9\nNODE 3\nELEV 8\n"
    "LINK 2\nNODES 2\nSTRUCTURE\nNUMSTRUCTS 1\nSTRUCTTYPE weir_east\nCREST_LENGTH 4\nCREST_LOW_ELEV 7.5\n"
    "DISCHARGE_COEFF_FORWARD 1.6\nNODE 1\nELEV 7.5\nNODE 2\nELEV 7\n"
    "LINK 3\nTRAPEZOID\nDX 100\nNODES 4\nMANNINGS_N 0.035\n"
    "NODE 1\nELEV 7\nXSEC\nBOTTOM_WIDTH 2\nBANKFULL_DEPTH 1\nSIDE_SLOPE 1\nNODE 2\nELEV 6.5\nNODE 3\nELEV 6\n"
    "NODE 4\nELEV 5.5\n";

class OutputTest : public ::testing::Test {
protected:
    zavro_test::temp_dir dir;
    std::unique_ptr<run_state> state = init_run_state();
    run_state& s = *state;

    void SetUp() override {
        error_state = error_record{};
        error_log_file = nullptr;
        console_quiet = false;
        reset_path_settings();
        s.rows = s.grid_rows = s.map_rows = 3;
        s.cols = s.grid_cols = s.map_cols = 4;
        s.gridsize = 30.0;
        s.timestep = s.dt_seconds = 10.0;
        s.ascii_output_interval = 30;
        s.map_freq = 360;
        alloc_int_matrix_named(s.mask, s.rows + 1, s.cols + 1, "mask");
        int cell = 0;
        for (int r = 1; r <= s.rows; ++r)
            for (int c = 1; c <= s.cols; ++c)
                if (r != 2 || c != 2) s.mask[r][c] = ++cell;
        s.num_cells = cell;
        for (vec1* v : {&s.overland_depth, &s.elevation, &s.overland_flux_x, &s.overland_flux_y})
            *v = vec1::zeroed(cell);
    }

    void TearDown() override {
        destroy_run_state(s);
        error_state = error_record{};
        error_log_file = nullptr;
        reset_path_settings();
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // Opens the file `name` of the test folder in `mode`.
    void open(file_handle& file, const std::string& name, const char* mode = "w") {
        ASSERT_TRUE(file.open(path(name), mode)) << name;
    }

    // Writes `text` as the file `name` and opens it for reading.
    void open_input(file_handle& file, std::string& card_path, const std::string& name, const std::string& text) {
        zavro_test::write_file(dir / name, text);
        card_path = path(name);
        open(file, name, "r");
    }

    // Reads `three_link_network_file` into the state as the channel input.
    void read_three_link_network() {
        zavro_test::write_file(dir / "net.chn", three_link_network_file);
        open(s.channel_input_file, "net.chn", "r");
        {
            zavro_test::capture_output out(zavro_test::capture_output::both_streams);
            read_chan_input(s);
        }
        s.channel_input_file.close();
    }

    // Everything written so far to the open file `name`.
    std::string written(file_handle& file, const std::string& name) {
        if (file.is_open()) std::fflush(file.file);
        return zavro_test::read_file(dir / name);
    }
};

// True when `text` holds a number the runtime printed as not a number or
// infinite ("nan", "-nan", "inf", "-inf" as a word of its own).
inline bool prints_non_number(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of(" \n", start);
        const std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        for (const char* bad : {"nan", "-nan", "inf", "-inf"})
            if (word == bad) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

}  // namespace output_test
