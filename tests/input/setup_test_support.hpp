// A run state on a small grid for the set-up tests: the inputs are written
// into a temporary folder, which is the project folder of the run.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/state/run_state.hpp"
#include "input/setup_steps.hpp"
#include "support/test_support.hpp"

namespace setup_test {

using namespace zavro;

const std::string fixture_folder = std::string(ZAVRO_FIXTURES) + "/setup/";

// A 3 x 4 header with 100 m cells.
inline std::string header_3x4(double north = 300.0, double east = 400.0) {
    return format_text("north: %g\nsouth: 0\neast: %g\nwest: 0\nrows: 3\ncols: 4\n", north, east);
}

// What a step printed, and the error record after it. A reported stop leaves
// the fatal flag set and the code cleared.
struct outcome {
    std::string printed;
    int code = 0;
    int fatal = 0;
    bool has(const std::string& text) const { return printed.find(text) != std::string::npos; }
    bool ok() const { return code == 0 && fatal == 0; }
};

class SetupTest : public ::testing::Test {
protected:
    zavro_test::temp_dir dir;
    std::unique_ptr<run_state> state = init_run_state();
    run_state& s = *state;

    void SetUp() override {
        error_state = error_record{};
        console_quiet = false;
        reset_path_settings();
        std::string folder = dir.folder();
        set_project_directory(folder);
        s.rows = s.grid_rows = 3;
        s.cols = s.grid_cols = 4;
        s.gridsize = 100.0;
        s.outrow = 2;
        s.outcol = 2;
        s.manning_n = 0.035;
        s.overtype = 1;  // the explicit overland scheme
        s.project_path = "basin.prj";
    }

    void TearDown() override {
        destroy_run_state(s);
        error_state = error_record{};
        error_log_file = nullptr;
        reset_path_settings();
    }

    void write(const std::string& name, const std::string& text) { zavro_test::write_file(dir / name, text); }

    // Writes `text` as the file `name`, stores the name in `path` and opens
    // it for reading as the run-file opener would.
    void open_input(file_handle& file, std::string& path, const std::string& name, const std::string& text) {
        write(name, text);
        path = name;
        std::string resolved = name;
        ASSERT_TRUE(file.open(resolved, "r")) << name;
    }

    // Runs a step with its console output captured: both streams, in the
    // order written (its messages on standard output, its errors on standard error).
    template <class Step>
    outcome run(Step step) {
        error_state = error_record{};
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        step();
        outcome o;
        o.printed = out.finish();
        o.code = error_state.code;
        o.fatal = error_state.fatal;
        return o;
    }

    // The mask and the scratch grid as the set-up driver makes them.
    void make_grids() {
        alloc_int_matrix_named(s.mask, s.grid_rows + 1, s.grid_cols + 1, "mask");
        alloc_int_matrix_named(s.data, s.grid_rows + 1, s.grid_cols + 1, "data");
    }

    // Reads a mask and an elevation map (3 x 4, 100 m cells) and makes the
    // per-cell arrays; the steps must not fail.
    void build_grid(const std::string& mask_values, const std::string& elevation_values) {
        make_grids();
        open_input(s.watershed_mask_file, s.watershed_mask_path, "mask.asc", header_3x4() + mask_values);
        open_input(s.elevation_file, s.elevation_path, "elevation.asc", header_3x4() + elevation_values);
        const outcome o = run([&] {
            read_watershed_mask(s);
            alloc_double_vector(s.elevation, s.num_cells, "elevation");
            read_elevation_map(s);
            alloc_cell_arrays(s);
        });
        ASSERT_TRUE(o.ok()) << o.printed;
    }
};

}  // namespace setup_test
