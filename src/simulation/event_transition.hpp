// The values exchanged with the co-run ecological model between storm events:
// the day numbers of its control line and the conversions of the maps it
// returns.
#pragma once

#include <string>

namespace zavro {

// Conductivity on the exchange maps is cm/h; the model keeps m/s.
inline constexpr double ksat_exchange_factor = 360000.0;

// Manning n taken for a cell whose returned roughness is not positive.
inline constexpr double default_exchange_roughness = 0.04;

// The day number of `time` (Julian days) on the control line: the whole days
// since 31 December 01:00 of the year before `year` (the clock's year).
int exchange_day_number(double time, int year);

// The control line after an event that ends at `now` in `year`: the day
// numbers of `now` and of the next event's start `next_start` ("%3d %3d\n"),
// -1 for a next start that is not known (negative), or "999 999\n" when the
// event was the last one.
std::string exchange_control_line(double now, int year, bool last_event, double next_start);

// A soil moisture (m3/m3) returned for a cell of `porosity` and residual
// water content `residual`, brought inside what the soil can hold: in an
// event run above the porosity to 0.99 of it and below 0.1 to 0.1; in a
// long-term run above the porosity to 0.99 of the drainable range above the
// residual content, at or below the residual content to 0.01 of that range
// above it.
double limit_exchanged_moisture(double value, double porosity, double residual, bool long_term);

// A returned Manning n: a value that is not positive becomes 0.04.
inline double exchanged_roughness(double value) { return value > 0 ? value : default_exchange_roughness; }

}  // namespace zavro
