// Model time: an astronomical Julian date in days with a fraction, whose
// integer part changes at noon. The pair below converts between it and the
// proleptic Gregorian calendar with integer arithmetic only (the computing
// year begins in March, so the leap day is the last day of its year).
#pragma once

namespace zavro {

// The Julian date, days, of a calendar date and time of day.
double julian_date(int year, int month, int day, int hour, int minute, double seconds);

// The calendar date and time of day of a Julian date, days. A hundredth of a
// second is added first, so that a time stored a hair below a whole second or
// minute does not come back one unit short; seconds are not rounded.
// A date that is not a number or lies beyond +-`max_julian_magnitude` days
// (some 2.7 million years) has no calendar date: every field is set to 0 and
// the result is false.
inline constexpr double max_julian_magnitude = 1e9;
bool calendar_from_julian(double julian, int& year, int& month, int& day, int& hour, int& minute,
                          double& seconds);

// True for a leap year of the Gregorian calendar (1900 and 2100 are not).
bool is_leap_year(int year);

// Days in a month (1..12) of the Gregorian calendar.
int days_in_month(int year, int month);

// Day of the year, 1 on 1 January.
int day_of_year(int year, int month, int day);

// A date as one number, year x 10000 + month x 100 + day (20000126 for
// 26 January 2000), and a time of day as hour x 100 + minute (630 for 06:30).
inline int yyyymmdd(int year, int month, int day) { return year * 10000 + month * 100 + day; }
inline int hhmm(int hour, int minute) { return hour * 100 + minute; }

// The Julian date, days, `minutes` after the Julian date `julian`.
inline double julian_after_minutes(double julian, double minutes) { return julian + minutes / 1440.0; }

}  // namespace zavro
