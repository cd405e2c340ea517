// The restart file brings back the state of a search bit for bit; a file cut
// short or written for another control file is refused by name and changes
// nothing; the stop file asks the search to end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "calibration/lm_driver_state.hpp"
#include "calibration/restart_files.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;
using zavro_test::capture_output;
using zavro_test::read_file;
using zavro_test::temp_dir;
using zavro_test::write_file;
namespace fs = std::filesystem;

// Three parameters (the second fixed), four observations, one prior item,
// two observation groups.
control_data small_record(int noptmax = 5) {
    control_data data;
    data.NPAR = 3;
    data.NOBS = 4;
    data.NPRIOR = 1;
    data.NOBSGP = 2;
    data.NOPTMAX = noptmax;
    data.adjustable_count = 2;
    data.parameters.resize(4);
    data.parameters[2].PARTRANS = "fixed";
    data.observations.resize(5);
    data.observation_groups.resize(3);
    return data;
}

// Values that a decimal format with few digits would change: tiny, huge,
// subnormal, thirds, negative zero.
double awkward(int k) {
    const double values[] = {1.0 / 3.0, -2.0e-300, 4.9e-324, 1.0e300, -0.0, 0.1, 6.02214076e23, -7.0 / 9.0};
    return values[k % 8] * (1.0 + k * 1e-15);
}

void fill(control_data& data, lm_driver_state& state) {
    int k = 0;
    data.lm_method = 1;
    data.slm_full_update = 1;
    data.slm_full_update_ratio = awkward(k++);
    data.slm_cyclic_columns = 2;
    data.RLAMBDA1 = awkward(k++);
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 2; ++c) {
            state.jacobian[r][c] = awkward(k++);
            state.best_jacobian[r][c] = awkward(k++);
        }
    state.iteration = 6;  // NOPTMAX + 1: after the last pass
    state.phi = awkward(k++);
    state.phi_start = 3.0;
    for (int i = 1; i <= 6; ++i) state.phi_history[i] = awkward(k++);
    for (int j = 1; j <= 3; ++j) {
        state.best_parameters[j] = awkward(k++);
        data.parameters[j].PARVAL1 = awkward(k++);
    }
    for (int o = 1; o <= 4; ++o) {
        state.best_simulated[o] = awkward(k++);
        data.observations[o].simulated[0] = awkward(k++);
        data.observations[o].simulated[1] = awkward(k++);
    }
    for (int g = 1; g <= 2; ++g) data.observation_groups[g].group_phi = awkward(k++);
    state.phi_best = awkward(k++);
    state.best_iteration = 4;
    state.three_point = 1;
    state.max_relative_change = awkward(k++);
    state.relpar_count = 2;
    state.last_relative_change = awkward(k++);
    for (int c = 1; c <= 2; ++c) state.start_parameters[c] = awkward(k++);
    state.model_calls = 123;
    state.cyclic_position = 3;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expect_same(const std::vector<double>& a, const std::vector<double>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 1; i < a.size(); ++i) EXPECT_TRUE(same_bits(a[i], b[i])) << what << " " << i;
}

// A search state of awkward values saved to case.rst in a fresh folder.
struct saved_search {
    temp_dir dir;
    case_file_names names;
    control_data data = small_record();
    lm_driver_state state;
    int status = -1;
    saved_search() {
        names.restart_file = (dir / "case.rst").string();
        size_lm_driver_state(state, data);
        fill(data, state);
        status = write_restart_file(data, state, names);
    }
};

TEST(restart_file, a_round_trip_restores_every_item_bit_for_bit) {
    saved_search saved;
    ASSERT_EQ(saved.status, 0);
    const case_file_names& names = saved.names;
    control_data& data = saved.data;
    const lm_driver_state& state = saved.state;
    EXPECT_FALSE(fs::exists(names.restart_file + ".tmp"));

    control_data back = small_record();
    lm_driver_state restored;
    size_lm_driver_state(restored, back);
    ASSERT_EQ(read_restart_file(back, restored, names), 0);

    EXPECT_EQ(back.lm_method, 1);
    EXPECT_EQ(back.slm_full_update, 1);
    EXPECT_EQ(back.slm_cyclic_columns, 2);
    EXPECT_TRUE(same_bits(back.slm_full_update_ratio, data.slm_full_update_ratio));
    EXPECT_TRUE(same_bits(back.RLAMBDA1, data.RLAMBDA1));
    EXPECT_TRUE(same_bits(back.phi_ratio, state.phi / state.phi_start));
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 2; ++c) {
            EXPECT_TRUE(same_bits(restored.jacobian[r][c], state.jacobian[r][c]));
            EXPECT_TRUE(same_bits(restored.best_jacobian[r][c], state.best_jacobian[r][c]));
        }
    EXPECT_EQ(restored.iteration, 6);
    EXPECT_TRUE(same_bits(restored.phi, state.phi));
    EXPECT_TRUE(same_bits(restored.phi_start, state.phi_start));
    expect_same(restored.phi_history, state.phi_history, "phi history");
    expect_same(restored.best_parameters, state.best_parameters, "best parameters");
    expect_same(restored.best_simulated, state.best_simulated, "best simulated");
    expect_same(restored.start_parameters, state.start_parameters, "start parameters");
    for (int j = 1; j <= 3; ++j) EXPECT_TRUE(same_bits(back.parameters[j].PARVAL1, data.parameters[j].PARVAL1));
    for (int o = 1; o <= 4; ++o)
        for (int slot = 0; slot <= 1; ++slot)
            EXPECT_TRUE(same_bits(back.observations[o].simulated[slot], data.observations[o].simulated[slot]));
    for (int g = 1; g <= 2; ++g)
        EXPECT_TRUE(same_bits(back.observation_groups[g].group_phi, data.observation_groups[g].group_phi));
    EXPECT_TRUE(same_bits(restored.phi_best, state.phi_best));
    EXPECT_EQ(restored.best_iteration, 4);
    EXPECT_EQ(restored.three_point, 1);
    EXPECT_TRUE(same_bits(restored.max_relative_change, state.max_relative_change));
    EXPECT_EQ(restored.relpar_count, 2);
    EXPECT_TRUE(same_bits(restored.last_relative_change, state.last_relative_change));
    EXPECT_EQ(restored.model_calls, 123);
    EXPECT_EQ(restored.cyclic_position, 3);
}

// Refused files name the restart file, return 1 and leave the record and the
// state as they were.
TEST(restart_file, truncated_foreign_or_missing_files_are_refused) {
    saved_search saved;
    ASSERT_EQ(saved.status, 0);
    const case_file_names& names = saved.names;
    control_data& data = saved.data;
    const std::string whole = read_file(names.restart_file);

    struct refused_case {
        const char* what;
        std::string text;
        control_data record;
    };
    control_data more_observations = small_record();
    more_observations.NOBS = 5;
    more_observations.observations.resize(6);
    control_data shorter_history = small_record(3);  // the saved pass 6 is beyond NOPTMAX + 1
    std::string not_a_number = whole;
    not_a_number.replace(not_a_number.rfind("123\n"), 3, "12x");  // the model calls
    const refused_case cases[] = {
        {"cut in the middle", whole.substr(0, whole.size() / 2), small_record()},
        {"last line missing", whole.substr(0, whole.rfind('\n', whole.size() - 2) + 1), small_record()},
        {"a word that is no number", not_a_number, small_record()},
        {"lines after the last item", whole + "7\n", small_record()},
        {"written for fewer observations", whole, more_observations},
        {"a pass beyond the history", whole, shorter_history},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(names.restart_file, c.text);
        control_data record = c.record;
        record.RLAMBDA1 = 42.0;
        lm_driver_state target;
        size_lm_driver_state(target, record);
        capture_output out(capture_output::both_streams);
        const int status = read_restart_file(record, target, names);
        const std::string console = out.finish();
        EXPECT_EQ(status, 1);
        EXPECT_NE(console.find("Error: the restart file " + names.restart_file), std::string::npos) << console;
        EXPECT_EQ(record.RLAMBDA1, 42.0);
        EXPECT_EQ(target.iteration, 0);
        EXPECT_EQ(target.jacobian[1][1], 0.0);
    }

    fs::remove(names.restart_file);
    lm_driver_state target;
    size_lm_driver_state(target, data);
    capture_output out(capture_output::both_streams);
    EXPECT_EQ(read_restart_file(data, target, names), 1);
    const std::string console = out.finish();
    EXPECT_NE(console.find("\n\nError opening the restart file.\nPossibly previous run was not halted "
                           "prematurely.\n\n"),
              std::string::npos);
    EXPECT_NE(console.find(names.restart_file), std::string::npos);
}

// 1, 2 and 3 ask the search to end (2 and 3 with a notice) and leave the
// file; anything else removes it and the search goes on.
TEST(stop_file, asks_to_end_or_is_removed) {
    temp_dir dir;
    fs::current_path(dir.path());
    struct stop_case {
        const char* text;
        int status;
        const char* notice;
    };
    const stop_case cases[] = {
        {"1\n", stop_requested, ""},
        {"2\n", stop_requested, "\n\nThe toolbox does not currently support\nceasing execution with a full parameter "
                                "statistics printout.\n\n"},
        {"3", stop_requested, "\n\nThe toolbox does not currently support pausing execution.\n\n"},
        {"0\n", 0, ""},
        {"4\n", 0, ""},
        {"stop\n", 0, ""},
        {"", 0, ""},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(std::string("stop file holding '") + c.text + "'");
        write_file("pest.stp", c.text);
        capture_output out(capture_output::both_streams);
        EXPECT_EQ(check_stop_file(), c.status);
        EXPECT_EQ(out.finish(), c.notice);
        EXPECT_EQ(fs::exists("pest.stp"), c.status == stop_requested);
    }
    fs::remove("pest.stp");
    EXPECT_EQ(check_stop_file(), 0);
}

}  // namespace
