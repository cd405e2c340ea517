// The calibration result line that closes the calibration file at the end of
// a run: the event after the last one and the run's outlet volume, in m3 or,
// with "qout_cfs", in ft3 by the calibration file's factor 35.32.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "output/end_of_run_files.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

TEST(end_of_run_files, the_calibration_file_ends_with_the_run_volume_and_is_closed) {
    struct volume_case {
        int qout_cfs;
        const char* line;
    } cases[] = {
        {0, "3   1234.500000\n"},
        {1, "3  43602.540000\n"},  // 1234.5 m3 x 35.32
    };
    for (const volume_case& c : cases) {
        zavro_test::temp_dir dir;
        error_state = error_record{};
        std::unique_ptr<run_state> s = init_run_state();
        s->optimize_given = 1;
        s->qout_cfs = c.qout_cfs;
        s->event = 2;
        s->total_amount_of_discharge = 1234.5;
        const std::string path = (dir / "opt.out").string();
        ASSERT_TRUE(s->optimize_file.open(path, "w"));
        std::fputs("2 9.000 100.0\n", s->optimize_file.file);
        write_end_of_run_files(*s);
        EXPECT_EQ(error_state.fatal, 0);
        EXPECT_FALSE(s->optimize_file.is_open());
        EXPECT_EQ(zavro_test::read_file(path), std::string("2 9.000 100.0\n") + c.line);
        destroy_run_state(*s);
    }
}

}  // namespace
