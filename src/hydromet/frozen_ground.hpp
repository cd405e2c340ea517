// The continuous frozen ground index of every cell: it grows on cold hours
// and decays on warm ones, damped by the insulation of the snow cover.
#pragma once

namespace zavro {

// Index given to a cell under snow when snow keeps water from infiltrating.
inline constexpr double frozen_ground_under_snow = 86.0;
// Share of the index kept from one hour to the next.
inline constexpr double frozen_ground_decay = 0.99875;

// One hour of the index from the day's temperature `t` (deg C) and the snow
// water equivalent `snow_cm` (cm) on the cell; never below 0.
double frozen_ground_hour(double index, double t, double snow_cm);

}  // namespace zavro
