// The hybrid one-column snowpack of a cell: depth, density, grain size,
// permeability, a cold content with a freezing front, the liquid water the
// snow retains, and the drainage of liquid water as kinematic waves (wetting
// fronts) that travel to the base of the pack, merge when a later one catches
// up, and drain there.
//
// Units: depths and water in cm, time in s, temperature in deg C, density in
// g/cm3. A wave drains by the kinematic law: with exponent n, flux coefficient
// a, creation depth z (cm) and tau the time since the wave was created, the
// water still to drain is F (n - 1) tau^(1/(1-n)) with F = (z / a)^(n/(n-1)),
// and the front reaches the base at tau = (z / a)^n ((n - 1) / x)^(n - 1) for a
// wave of water x.
#pragma once

namespace zavro {

// Values of a cell's `sn_stat` row (1..21).
namespace snowpack_value {
enum : int {
    prev_depth = 1, depth = 2, density = 3, wetted_depth = 4, prev_wetted_depth = 5, dry_grain = 6,
    wet_grain = 7, elapsed = 8, cold_mean_temp = 9, porosity = 10, swi = 11, swe = 12, rain_store = 13,
    cold_steps = 14, wave_count = 15, exponent = 16, freeze_depth = 17, retained = 18, outflow = 19,
    permeability = 20, restore_mark = 21
};
}

// Values of one wave slot (1..5).
namespace wave_value {
enum : int { minus_creation_time = 1, creation_depth = 2, water = 3, travel_time = 4, end_time = 5 };
}

// Wave slots per cell.
inline constexpr int snowpack_wave_slots = 51;

// The working state of the cell being stepped; its copy between steps is the
// cell's `sn_stat` row, its waves the cell's `wave` rows (slot k, value v:
// wave[k][v], k = 1..51, v = 1..5).
struct snowpack_column {
    double prev_depth = 0;         // depth at the previous step, cm
    double depth = 0;              // pack depth, cm
    double density = 0;            // g/cm3 (0.3 used when 0)
    double wetted_depth = 0;       // depth of the layer at irreducible saturation, from the top, cm
    double prev_wetted_depth = 0;  // cm
    double dry_grain = 0;          // grain size of the dry snow, m
    double wet_grain = 0;          // grain size of the wet snow, m
    double elapsed = 0;            // age of the pack, s
    double cold_mean_temp = 0;     // mean cold of the current cold spell, degrees below 0
    double porosity = 0.67;
    double swi = 0.07;             // irreducible water saturation
    double swe = 0;                // snow water equivalent, cm
    double rain_store = 0;         // rain of the step not yet drained, cm
    int cold_steps = 0;            // steps of the current cold spell
    int wave_count = 0;
    double exponent = 3.0;         // exponent n of the flux law
    double freeze_depth = 0;       // depth of the freezing front, cm
    double retained = 0;           // retained liquid water, cm
    double outflow = 0;            // outflow at the base during the step, cm
    double permeability = 0;       // K
    double flux_coef = 0;          // a of the flux law
    double dt = 3600;              // step, s
    double* const* wave = nullptr; // the cell's wave rows
    int error_code = 0;            // 1 after a failed consistency check (processing goes on)
};

// One step of the pack of a cell: P the step's precipitation (cm), T the air
// temperature (deg C), u the wind speed (m/s); `stat` is the cell's `sn_stat`
// row, `wave` its wave rows. The outflow at the base is left in stat[19] (cm).
void hybrid_snowpack_step(double P, double T, double u, double* stat, double* const* wave, double dt,
                          int& error_code);

void snow_grain_permeability(snowpack_column& c);
void snow_surface_input(snowpack_column& c, double P, double T, double u);
// Type 0 compaction, 1 new snow P, 2 rain P, 3 removal of outflow P.
void snowpack_compaction(snowpack_column& c, int type, double P, double T);
// Refreezing of the input L (cm, updated) by the cold content of the pack.
void snow_cold_content(snowpack_column& c, double T, double& L);
// Type 1 after an input (T, precipitation P, input L); 2 adds x to the
// retained water; 3 refreezes x of the wetted depth.
void snow_liquid_retention(snowpack_column& c, int type, double x, double T = 0, double P = 0, double L = 0);
// Time from the creation of wave k until its front reaches the base, s.
double snow_wave_arrival_time(const snowpack_column& c, int k);
// Depth (cm) reached at `tau` seconds after its creation by the front of a wave
// holding water x (cm) in a pack whose flux coefficient is a.
double snow_wave_front_depth(const snowpack_column& c, double x, double tau);
void snow_wave_merge_check(snowpack_column& c);
// Older wave k absorbs wave k + 1: type 1 catch-up inside the pack, type 2 at
// the base at pack time `now`.
void snow_wave_merge(snowpack_column& c, int k, int type, double now);
void snow_wave_propagate(snowpack_column& c);
void snow_wave_remove(snowpack_column& c, int k);
// Water (cm) that wave k still has to drain at pack time `now`.
double snow_wave_remaining(const snowpack_column& c, int k, double now);

}  // namespace zavro
