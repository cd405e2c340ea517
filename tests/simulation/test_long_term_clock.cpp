// The clock of long-term runs: the start at the first weather record or at
// START_DATE, the first event that such a start picks (bounded by the events
// the file holds), and the weather catch-up of every run to its start date.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/julian_date.hpp"
#include "core/state/run_state.hpp"
#include "simulation/hydromet_step.hpp"
#include "simulation/process_steps.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

const double day0 = julian_date(2000, 1, 1, 0, 0, 0.0);

// Events 1..3 start at days 10, 20 and 30 after 1 January 2000, 00:00.
void set_three_events(clock_state& c) {
    c.time_tolerance = default_time_tolerance;
    for (int k = 1; k <= 3; ++k) c.event_start_times[static_cast<std::size_t>(k)] = day0 + 10.0 * k;
}

TEST(LongTermClockTest, FirstEventSearchIsBoundedByTheEventCount) {
    clock_state c;
    set_three_events(c);
    const double tol = default_time_tolerance;
    struct search_case {
        std::string name;
        double t;
        int count;
        int first;
    };
    const std::vector<search_case> cases = {
        {"before the first", day0 + 1.0, 3, 1},
        {"between the first and the second", day0 + 15.0, 3, 2},
        {"exactly on a start", day0 + 20.0, 3, 2},
        {"within the tolerance after a start", day0 + 20.0 + 0.5 * tol, 3, 2},
        {"just past a start", day0 + 20.0 + 3.0 * tol, 3, 3},
        {"after the last", day0 + 31.0, 3, 4},
        {"no events", day0 + 1.0, 0, 1},
        {"slots beyond the count are not searched", day0 + 25.0, 2, 3},
    };
    for (const search_case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(first_event_from(c, k.count, k.t), k.first);
    }
}

// A long-term run of 60 s steps with weather from 1 January 2000, 05:00,
// three events and the given START_DATE (year 0: none).
struct long_term_run {
    std::unique_ptr<run_state> owner = init_run_state();
    run_state& s = *owner;

    explicit long_term_run(int year, int month = 1, int day = 1, int hour = 0) {
        error_state = error_record{};
        s.long_term = 1;
        s.precip_file_given = 1;
        s.run_parameters.timestep = 60.0;
        s.timestep = s.dt_seconds = 60.0;
        s.hmet_first_date = {2000, 1, 1, 5, 0};
        s.run_parameters.start_year = year;
        s.run_parameters.start_month = month;
        s.run_parameters.start_day = day;
        s.run_parameters.start_hour = hour;
        s.event_count = 3;
        set_three_events(s);
        initialize_simulation_clock(s);
    }
};

TEST(LongTermClockTest, StartsAtTheWeatherDataOrAtTheStartDate) {
    {
        SCOPED_TRACE("no START_DATE: the first weather hour");
        long_term_run r(0);
        EXPECT_EQ(error_state.code, 0);
        EXPECT_EQ(r.s.start_from_date, 0);
        EXPECT_DOUBLE_EQ(r.s.current_time, day0 + 5.0 / 24.0);
        EXPECT_EQ(r.s.start_yyyymmdd, 20000101);
        EXPECT_EQ(r.s.start_hhmm, 500);
        EXPECT_DOUBLE_EQ(r.s.hydromet.next, r.s.current_time);
        EXPECT_EQ(r.s.event, 0);
        EXPECT_EQ(r.s.run_on, 1);
    }
    {
        SCOPED_TRACE("START_DATE between events 2 and 3");
        long_term_run r(2000, 1, 26, 6);  // day 25.25
        EXPECT_EQ(r.s.start_from_date, 1);
        EXPECT_DOUBLE_EQ(r.s.current_time, day0 + 25.25);
        EXPECT_EQ(r.s.start_yyyymmdd, 20000126);
        EXPECT_EQ(r.s.start_hhmm, 600);
        EXPECT_EQ(r.s.first_event_index, 3);
        // Event 3 starts next; the two passed over count as closed, so event
        // 3 is closed when a later one starts and never closed twice.
        EXPECT_EQ(r.s.event, 2);
        EXPECT_EQ(r.s.finished_event_count, 2);
        EXPECT_EQ(r.s.precip_state, precip_waiting);
        EXPECT_DOUBLE_EQ(r.s.rain_period_next, day0 + 30.0);
    }
    {
        SCOPED_TRACE("START_DATE after the last event: no event left, no search past the table");
        long_term_run r(2000, 3, 1);
        EXPECT_EQ(error_state.code, 0);
        EXPECT_EQ(r.s.first_event_index, 4);
        EXPECT_EQ(r.s.event, 3);
        EXPECT_EQ(r.s.precip_state, precip_no_more_events);
        EXPECT_DOUBLE_EQ(r.s.water_input.last, r.s.current_time);
    }
}

// The weather file holds 1 January 2000 00:00 and 01:00 and 2 January 00:00.
// Each run catches up from its own reader, so a second run in the process
// reads the same record as the first.
TEST(LongTermClockTest, WeatherCatchUpActsForEveryRun) {
    const std::string path = std::string(ZAVRO_FIXTURES) + "/hydromet/station.tav";
    struct catch_up_case {
        std::string name;
        double t;
        bool found;  // a record at or after t was read
        hmet_date date;
    };
    const std::vector<catch_up_case> cases = {
        {"on the first record", day0, true, {2000, 1, 1, 0}},
        {"between records", day0 + 0.5 / 24.0, true, {2000, 1, 1, 1}},
        {"on a later record", day0 + 1.0, true, {2000, 1, 2, 0}},
        {"after the data", day0 + 2.0, false, {2000, 1, 2, 0}},
    };
    for (const catch_up_case& c : cases) {
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(c.name + ", run " + std::to_string(run));
            error_state = error_record{};
            hmet_reader reader;
            hmet_record record;
            record.hmet_call_count = 1;
            ASSERT_TRUE(open_hmet_input(reader, hmet_format::station, path));
            read_hmet_data(reader, record, {});  // the counting pass
            ++record.hmet_call_count;
            EXPECT_EQ(catch_up_hmet_data(reader, record, {}, c.t, default_time_tolerance) != -1, c.found);
            EXPECT_EQ(record.hmet_start_date, c.date);
        }
    }
    error_state = error_record{};
}

}  // namespace
