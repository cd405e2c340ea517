// Rain onto the surface: through the canopy, into channel lakes, overland
// lakes, the snow pack or the water depth of each cell.
#pragma once

namespace zavro {

struct run_state;

struct overland_lake;

// Factor by which the canopy's storage capacity and coefficient are divided
// in `month` (1..12) at `latitude` (degrees) when the seasonal switch is on;
// 1 without it and for a month outside 1..12.
double interception_month_factor(int month, double latitude, int seasonal_rs);

// Canopy interception of one step of `dt` seconds for cells 1..num_cells
// (1-based arrays). The canopy keeps the rain that fits its free storage and,
// of the rest, the fraction `icep_coef`; `ri_eff` (mm/h) is the rain that
// passes. `icep_stor` and `icep_dep` are mm; `total_interception` gains the
// kept volume, m3. Channel-lake cells (lake_mask > 0 with channel lakes on)
// pass their rain unchanged; a negative rate passes nothing and keeps nothing.
void apply_canopy_interception(int num_cells, double dt, const double* icep_stor, const double* icep_coef,
                               const double* rain_rate, double* ri_eff, double* icep_dep, double& total_interception,
                               double cell_size, int month, int seasonal_rs, double latitude, int chan_lakes_on,
                               const int* lake_mask);

// The cells and switches of one rain step. Arrays are 1-based by cell (lakes
// by lake number); an optional array is null when its process is off.
struct rain_surface_cells {
    int num_cells = 0;
    double cell_size = 0;                     // m
    double dt = 0;                            // length of the step, s
    const double* rain_rate = nullptr;        // mm/h
    int uniform_rain = 0;                     // 1: every cell's rain_rate is `uniform_rate` to the bit
    double uniform_rate = 0;                  // mm/h
    const double* ri_eff = nullptr;           // rain through the canopy, mm/h; null without interception
    double* overland_depth = nullptr;         // m
    double* overland_depth_work = nullptr;    // m, cleared on every cell that the rain reaches
    const int* lake_mask = nullptr;           // channel lake of the cell, 0 none; null without channel lakes
    double* lake_volume = nullptr;            // water of each channel lake, m3
    double* lake_precip_volume = nullptr;     // rain on each channel lake for the constituents, m3; may be null
    const int* oland_lake_new = nullptr;      // overland lake of the cell, 0 none; null without overland lakes
    overland_lake* overland_lakes = nullptr;  // lakes 0..count
    const int* boundary_type = nullptr;       // overland boundary code; null without overland boundaries
    int long_term = 0;                        // snow can fall
    const double* cell_air_temperature = nullptr;  // degC per cell with gridded or orographic data, else null
    double air_temperature = 0;               // of the current hydrometeorological record, degC
    double snow_temp_base = 0;                // at or below it the rain falls as snow, degC
    int eb_snow = 0;                          // energy-balance snow: the snowfall factor is 1
    double* snowfall_factor = nullptr;        // per cell
    double* snow_swe = nullptr;               // snow water equivalent, m
};

// The totals a rain step adds to, m3 unless said.
struct rain_surface_totals {
    double total_amount_of_precip = 0;
    double event_reference_volume = 0;         // rain of the event outside channel lakes, after the canopy
    double volume_precip_to_lake = 0;
    double volume_precip_to_lakes = 0;
    double volume_of_flow_into_lakes = 0;
    double volume_of_flow_into_overland_lakes = 0;
    double volume_lost_to_specified_head_boundary = 0;
    double event_rain_volume_sum = 0;          // sum of the rates used, mm/h
    int overland_lake_changed = 0;             // set when rain fell on an overland lake
    int snow_present = 0;                      // set when rain fell as snow
    double snowfall = 0;                       // added to the snow packs
    double last_air_temperature = 0;           // air temperature of the last cell, degC
};

// Results of `apply_rain_to_cells`.
inline constexpr int rain_depth_ok = 0;
// Otherwise: +cell for a depth that is not a number, -cell for a negative depth.

// Puts the rain of one step onto cells 1..num_cells, adding to `totals`; in
// parallel over fixed chunks of the cells, whose sums are added in chunk
// order, so the totals do not depend on the thread count. A chunk stops at
// its first cell whose depth is not a number or negative; the result names
// the lowest such cell (the run then stops: the cells before it have their
// rain, and so may cells of later chunks).
int apply_rain_to_cells(const rain_surface_cells& cells, rain_surface_totals& totals);

// The air temperature of every cell for the rain-or-snow test of long-term
// runs (1-based by cell, deg C), or null when one temperature holds for all
// cells (`air_temperature`).
const double* cell_air_temperatures(const run_state& s);

}  // namespace zavro
