// Long-term runs with Richards soil columns (tests/fixtures/richards_long_term):
// two midday storms two days apart over soil that dries between them. Each
// storm starts half-way between two hourly soil solves, so the columns must
// be brought up to the storm's start before it rains.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::value_after;

const fs::path fixture = fs::path(ZAVRO_FIXTURES) / "richards_long_term";

void copy_fixture(const zavro_test::temp_dir& dir) {
    fs::copy(fixture, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

std::string run_summary(const zavro_test::temp_dir& dir) {
    const auto r = zavro_test::run_command("cd '" + dir.str() + "' && " ZAVRO_EXE " run.prj 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    return read_file(dir / "run.sum");
}

// The numbers printed after `label`, one per occurrence.
std::vector<double> values_after(const std::string& text, const std::string& label) {
    std::vector<double> values;
    for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1))
        values.push_back(value_after(text.substr(at), label));
    return values;
}

// The same storms with the half hour before each simulated step by step: each
// event's gauge record starts at 12:00 with no rain until 12:30.
void start_storms_dry_half_hour_earlier(const zavro_test::temp_dir& dir) {
    std::string gauge = read_file(dir / "rain.gag");
    for (const char* day : {"1", "3"}) {
        const std::string first = std::string("GAGES 2000 6 ") + day + " 12 30 0.0\n";
        const std::size_t at = gauge.find(first);
        ASSERT_NE(at, std::string::npos) << first;
        gauge.insert(at, std::string("GAGES 2000 6 ") + day + " 12 0 0.0\n");
    }
    for (std::size_t at = gauge.find("NRPDS 3"); at != std::string::npos; at = gauge.find("NRPDS 3")) gauge[at + 6] = '4';
    zavro_test::write_file(dir / "rain.gag", gauge);
}

// The columns caught up at a storm's start end the run with the water of a
// run that solved the half hour before each storm step by step: the soil
// dried (by evaporation at the hour's rate) and drained up to the storm.
// Starting the storm from the columns as the last hourly solve left them
// ends with 7 m3 more soil water. Both runs close every event's balance.
TEST(richards_long_term_runs, columns_are_caught_up_to_each_storm_start) {
    zavro_test::temp_dir caught_up, stepped;
    copy_fixture(caught_up);
    copy_fixture(stepped);
    start_storms_dry_half_hour_earlier(stepped);
    const std::string a = run_summary(caught_up);
    const std::string b = run_summary(stepped);

    EXPECT_EQ(zavro_test::expect_event_balances_close(a, 1e-5), 2);
    EXPECT_EQ(zavro_test::expect_event_balances_close(b, 1e-5), 2);
    EXPECT_EQ(value_after(a, "Overall mass balance error ="), 0.0);

    // The run's evaporation up to each storm's start, m3: the caught-up half
    // hour of midday evaporation is in it (about 0.45 m3 at the first).
    const std::vector<double> evaporated = values_after(a, "Total evaporation at beginning of event");
    const std::vector<double> stepped_evaporated = values_after(b, "Total evaporation at beginning of event");
    ASSERT_EQ(evaporated.size(), 2u);
    ASSERT_EQ(stepped_evaporated.size(), 2u);
    EXPECT_GT(evaporated[0], stepped_evaporated[0] + 0.3);
    EXPECT_GT(evaporated[1], evaporated[0]);
    EXPECT_NEAR(evaporated[1], stepped_evaporated[1], 0.05);

    // The event's soil starts where the caught-up columns stand: below the
    // water of the last hourly solve, which the stepped run starts from.
    const std::vector<double> start_soil = values_after(a, "Initial volume in soils (cu. m.):");
    const std::vector<double> stepped_start_soil = values_after(b, "Initial volume in soils (cu. m.):");
    ASSERT_EQ(start_soil.size(), 2u);
    ASSERT_EQ(stepped_start_soil.size(), 2u);
    EXPECT_LT(start_soil[0], stepped_start_soil[0] - 0.2);

    EXPECT_NEAR(value_after(a, "Final volume in soils="), value_after(b, "Final volume in soils="), 0.2);
}

TEST(richards_long_term_runs, batch_runs_match_a_fresh_run) {
    zavro_test::temp_dir batch, fresh;
    copy_fixture(batch);
    copy_fixture(fresh);
    zavro_test::expect_batch_matches_fresh_run(batch.path(), fresh.path(), "run.prj", {"run.otl", "theta.out"});
}

}  // namespace
