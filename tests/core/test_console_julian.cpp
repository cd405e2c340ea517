#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "core/base/console.hpp"
#include "core/base/julian_date.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

struct calendar {
    int year, month, day, hour, minute;
    double seconds;
};

calendar from_julian(double julian) {
    calendar c{};
    calendar_from_julian(julian, c.year, c.month, c.day, c.hour, c.minute, c.seconds);
    return c;
}

TEST(JulianDate, KnownDates) {
    // Julian day 2451545.0 is noon of 1 January 2000; the day changes at noon.
    struct known {
        int year, month, day, hour, minute;
        double seconds, julian;
    };
    const known cases[] = {
        {2000, 1, 1, 12, 0, 0.0, 2451545.0},
        {2000, 1, 1, 0, 0, 0.0, 2451544.5},
        {1999, 12, 31, 18, 0, 0.0, 2451544.25},
        {1970, 1, 1, 0, 0, 0.0, 2440587.5},
        {2000, 1, 1, 12, 0, 30.0, 2451545.0 + 30.0 / 86400.0},
    };
    for (const known& k : cases) {
        EXPECT_DOUBLE_EQ(julian_date(k.year, k.month, k.day, k.hour, k.minute, k.seconds), k.julian)
            << k.year << "-" << k.month << "-" << k.day << " " << k.hour << ":" << k.minute;
    }
}

TEST(JulianDate, LeapDays) {
    EXPECT_EQ(julian_date(2000, 3, 1, 0, 0, 0) - julian_date(2000, 2, 29, 0, 0, 0), 1.0);
    EXPECT_EQ(julian_date(2000, 3, 1, 0, 0, 0) - julian_date(2000, 2, 28, 0, 0, 0), 2.0);
    // 1900 is not a leap year: 1 March follows 28 February.
    EXPECT_EQ(julian_date(1900, 3, 1, 0, 0, 0) - julian_date(1900, 2, 28, 0, 0, 0), 1.0);
}

TEST(CalendarFromJulian, AddsAHundredthOfASecond) {
    calendar c = from_julian(2451544.5);
    EXPECT_EQ(c.year, 2000);
    EXPECT_EQ(c.month, 1);
    EXPECT_EQ(c.day, 1);
    EXPECT_EQ(c.hour, 0);
    EXPECT_EQ(c.minute, 0);
    EXPECT_NEAR(c.seconds, 0.01, 1e-4);

    // 0.005 s short of 13:00 still reads as 13:00, not 12:59.
    calendar almost = from_julian(julian_date(2010, 6, 15, 13, 0, 0) - 0.005 / 86400.0);
    EXPECT_EQ(almost.hour, 13);
    EXPECT_EQ(almost.minute, 0);
    EXPECT_EQ(almost.day, 15);
}

// Every day of the years 1 to 3000 against the proleptic Gregorian calendar of
// std::chrono (day 0 of sys_days, 1970-01-01 at midnight, is Julian 2440587.5),
// and back through calendar_from_julian with a time of day that varies by day.
TEST(JulianDate, AgreesWithChronoAndRoundTrips) {
    using namespace std::chrono;
    const sys_days first = year{1} / January / 1;
    const sys_days last = year{3000} / December / 31;
    long checked = 0;
    for (sys_days d = first; d <= last; d += days{1}, ++checked) {
        const year_month_day ymd{d};
        const int y = static_cast<int>(ymd.year());
        const int mo = static_cast<int>(static_cast<unsigned>(ymd.month()));
        const int dd = static_cast<int>(static_cast<unsigned>(ymd.day()));
        const double midnight = julian_date(y, mo, dd, 0, 0, 0);
        if (midnight != d.time_since_epoch().count() + 2440587.5) {
            ADD_FAILURE() << "julian_date disagrees with the calendar on " << y << "-" << mo << "-" << dd;
            break;
        }
        const int h = static_cast<int>(checked % 24);
        const int mi = static_cast<int>((checked * 7) % 60);
        const calendar c = from_julian(julian_date(y, mo, dd, h, mi, 0));
        if (c.year != y || c.month != mo || c.day != dd || c.hour != h || c.minute != mi) {
            ADD_FAILURE() << "round trip of " << y << "-" << mo << "-" << dd << " " << h << ":" << mi << " gave "
                          << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute;
            break;
        }
    }
}

TEST(PrintOut, PrintsUntilQuietThenStaysSilent) {
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    int written = print_out("\nTotal times a value was replaced: %d\n\n", 7);
    console_quiet = true;
    int quiet_written = print_out("not shown %d\n", 1);
    int later_written = print_out("nor this %s\n", "text");
    console_quiet = false;
    std::string text = out.finish();
    EXPECT_EQ(text, "\nTotal times a value was replaced: 7\n\n");
    EXPECT_EQ(written, static_cast<int>(text.size()));
    EXPECT_EQ(quiet_written, 0);
    EXPECT_EQ(later_written, 0);
}

}  // namespace

namespace {

// A date far beyond any calendar (a step of 1e308 s added to the start) or
// not a number has no calendar date: all fields 0, never an overflow; the
// largest date still converted gives a plausible year.
TEST(JulianDate, DatesBeyondTheCalendarGiveNoDate) {
    int year = 7, month = 7, day = 7, hour = 7, minute = 7;
    double seconds = 7;
    for (double julian : {1e308, -1e308, 2451545.0 + 1e308 / 86400.0, std::nan(""), HUGE_VAL, 1.000001e9}) {
        EXPECT_FALSE(calendar_from_julian(julian, year, month, day, hour, minute, seconds)) << julian;
        EXPECT_EQ(year + month + day + hour + minute, 0) << julian;
        EXPECT_EQ(seconds, 0.0);
    }
    ASSERT_TRUE(calendar_from_julian(max_julian_magnitude, year, month, day, hour, minute, seconds));
    EXPECT_GT(year, 2000000);
    EXPECT_TRUE(calendar_from_julian(-max_julian_magnitude, year, month, day, hour, minute, seconds));
}

}  // namespace

namespace {

using zavro::clock_text;
using zavro::run_progress;

TEST(ClockText, ReadsAsMinutesAndSecondsOrHours) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "0:00"}, {0.4, "0:00"}, {59.4, "0:59"}, {61, "1:01"}, {3599.6, "1:00:00"},
                 {3723, "1:02:03"}, {-5, "0:00"}, {std::nan(""), "0:00"}};
    for (const auto& c : cases) EXPECT_EQ(clock_text(c.seconds), c.text) << c.seconds;
}

// A run of `passes` equal steps from day 0 to day 1 whose passes each take
// `pass_s` seconds of wall clock, as the view prints it.
std::vector<std::string> progress_lines(bool shown, int passes, double pass_s, double end_days = 1.0) {
    std::FILE* stream = std::tmpfile();
    run_progress progress(shown, 0.0, end_days, 0.0, stream);
    for (int k = 1; k <= passes; ++k)
        progress.after_pass(static_cast<double>(k) / passes, k * pass_s, 2000, 6, 1, 12, 0);
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
    std::fclose(stream);
    return zavro_test::lines_of(text);
}

// A slow run gets a line at most every 5 % and every 2 s, with a true
// estimate of the time left when its passes take equal time; a short run,
// a run not shown or one whose end is not known gets none.
TEST(RunProgress, LinesAtMostEveryFivePercentAndTwoSeconds) {
    // 1000 passes of 0.05 s: 50 s, a mark every 2.5 s.
    const std::vector<std::string> slow = progress_lines(true, 1000, 0.05);
    ASSERT_EQ(slow.size(), 19u);  // 5 % to 95 %; the end has the run's own lines
    EXPECT_EQ(slow.front(), "progress   5%  model time 06/01/2000 12:00  0:03 taken, about 0:48 left");
    EXPECT_EQ(slow[9], "progress  50%  model time 06/01/2000 12:00  0:25 taken, about 0:25 left");

    // 1000 passes of 0.011 s: 11 s; the 2 s gap lets every fourth mark through.
    const std::vector<std::string> brisk = progress_lines(true, 1000, 0.011);
    ASSERT_EQ(brisk.size(), 4u);
    EXPECT_EQ(brisk[0].substr(0, 13), "progress  20%");
    EXPECT_EQ(brisk[3].substr(0, 13), "progress  80%");

    EXPECT_TRUE(progress_lines(true, 1000, 0.001).empty());       // 1 s in all
    EXPECT_TRUE(progress_lines(false, 1000, 0.05).empty());       // not shown
    EXPECT_TRUE(progress_lines(true, 1000, 0.05, 0.0).empty());   // no known end
    EXPECT_EQ(progress_lines(true, 3, 10.0).size(), 2u);          // 33 % and 66 %: one line per mark passed
}

}  // namespace
