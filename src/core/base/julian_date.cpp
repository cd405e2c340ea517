// Model time: Julian dates and the proleptic Gregorian calendar, with integer arithmetic only.
#include "core/base/julian_date.hpp"

#include <cmath>

namespace zavro {

namespace {
constexpr double seconds_per_day = 86400.0;
constexpr double seconds_to_noon = 43200.0;
constexpr long day_number_of_march_1_year_0 = 1721119;  // Julian day number, day 0 of the computing calendar
constexpr double one_hundredth_second = 1.1574074074074074e-7;  // 0.01 s in days
}  // namespace

double julian_date(int year, int month, int day, int hour, int minute, double seconds) {
    double s = minute * 60.0 + hour * 3600.0 + seconds;  // seconds since midnight
    long m = 0;  // months since March
    long y = 0;  // year of the computing calendar
    if (month > 2) {
        m = month - 3;
        y = year;
    } else {
        m = month + 9;
        y = year - 1L;
    }
    long c = y / 100;  // centuries
    long yy = y - 100 * c;
    long n = (146097 * c) / 4 + (1461 * yy) / 4 + (153 * m + 2) / 5 + day + day_number_of_march_1_year_0;
    // The Julian day runs from noon to noon.
    if (s < seconds_to_noon) {
        n -= 1;
        s += seconds_to_noon;
    } else {
        s -= seconds_to_noon;
    }
    return s / 3600.0 / 24.0 + static_cast<double>(n);
}

bool calendar_from_julian(double julian, int& year, int& month, int& day, int& hour, int& minute,
                          double& seconds) {
    // The integer arithmetic below holds for any day number within the bound;
    // beyond it (a step of 1e308 s, say) the day number would not fit a long.
    if (!(std::fabs(julian) <= max_julian_magnitude)) {
        year = month = day = hour = minute = 0;
        seconds = 0.0;
        return false;
    }
    double j = julian + one_hundredth_second;
    long n = static_cast<long>(j);
    double f = j - static_cast<double>(n);
    // Move the origin from noon to midnight: n becomes the civil day, f the
    // fraction of that day since midnight.
    if (f >= 0.5) {
        n += 1;
        f -= 0.5;
    } else {
        f += 0.5;
    }
    long t = 4 * (n - day_number_of_march_1_year_0);
    long c = (t - 1) / 146097;
    long d = (t - 146097 * c - 1) / 4;
    long yy = (4 * d + 3) / 1461;
    d = (4 * d - 1461 * yy + 7) / 4;
    long m = (5 * d - 3) / 153;
    day = static_cast<int>((5 * d - 153 * m + 2) / 5);
    year = static_cast<int>(100 * c + yy);
    if (m < 10) {
        month = static_cast<int>(m + 3);
    } else {
        month = static_cast<int>(m - 9);
        year += 1;
    }
    double s = f * seconds_per_day;
    hour = static_cast<int>(s / 3600.0);
    double rest = s - 3600.0 * hour;
    minute = static_cast<int>(rest / 60.0);
    seconds = rest - 60.0 * minute;
    return true;
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int month_days[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && is_leap_year(year) ? 29 : month_days[month];
}

int day_of_year(int year, int month, int day) {
    int days = day;
    for (int m = 1; m < month && m <= 12; ++m) days += days_in_month(year, m);
    return days;
}

}  // namespace zavro
