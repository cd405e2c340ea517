// The infiltration schemes a run chooses from (one value per run) and the
// record of each scheme: what the rest of the run asks of the scheme it runs
// (which soil state it keeps, whether evapotranspiration, the soil-column
// constituents and the soils' balance line follow its soil water). Code
// outside the scheme's own set-up and its dispatch in the infiltration step
// asks this record, never which scheme it is.
//
// A new scheme adds an enumerator and a row in `traits_of`; the compiler then
// names every switch over the schemes that must learn it.
#pragma once

namespace zavro {

enum class infiltration_kind {
    none,                       // no infiltration: every drop stays on the surface
    green_ampt,                 // Green-Ampt on one soil per cell (GREEN_AMPT)
    green_ampt_redistribution,  // Green-Ampt with redistribution of the wetting front (INF_REDIST)
    layered_green_ampt,         // Green-Ampt through layered soils by soil type (INF_LAYERED_SOIL)
    richards,                   // Richards equation on a column of nodes per cell (INF_RICHARDS)
};

struct infiltration_traits {
    const char* summary_line = nullptr;   // the event summary's line naming the scheme; null: no line
    bool infiltrates = false;             // water enters the soil at all
    bool cell_soils = false;              // one Green-Ampt soil per cell from the soil maps or the G&A table
                                          // (`porosity`, `conductivity`, `capillary`, `moisture`)
    bool fixed_soil_moisture = false;     // the soil moisture stays as it started: no soil store holds what
                                          // infiltrates
    // The three state layouts below each belong to one scheme: code asks them
    // for the state it reads or writes, and asks the capabilities above and
    // below for what a scheme can do.
    bool redistributes = false;           // the wetting front redistributes between pulses: the scheme keeps its
                                          // own surface moisture (`redist_*`) over the two soil-moisture layers
    bool has_layers = false;              // layered soils by soil type (`soil_layer_block`, `THETA_ML`)
    bool solves_columns = false;          // a column of nodes per cell (`richards`)
    bool accounts_soil_moisture = false;  // the unsaturated-zone accounting carries the water of the simple soil
                                          // layers between events (top and lower layer water, `unsat_depth`)
    bool carries_soil_state = false;      // the soil's wetting state lives on from one event to the next, so a
                                          // dry spell between events is simulated, not skipped
    bool runs_long_term = false;          // the soil water is accounted from storm to storm (by the simple soil
                                          // layers or the scheme's own state), as a long-term run needs
    bool feeds_et = false;                // evapotranspiration draws on the scheme's soil water
    bool feeds_soil_column_constituents = false;  // the soil-column constituents follow the scheme's soil
                                                  // layers; otherwise one layer at the surface moisture
    bool has_soils_balance_line = false;  // the run summary prints the simple soil layer's balance line
};

// The one table a new scheme adds a row to. The switch has no default, so a
// scheme without a row is a compiler warning.
constexpr infiltration_traits traits_of(infiltration_kind kind) {
    switch (kind) {
    case infiltration_kind::none: return {};
    case infiltration_kind::green_ampt:
        return {.summary_line = "Green & Ampt infiltration.\n",
                .infiltrates = true,
                .cell_soils = true,
                .fixed_soil_moisture = true};
    case infiltration_kind::green_ampt_redistribution:
        return {.summary_line = "Infiltration with redistribution.\n",
                .infiltrates = true,
                .cell_soils = true,
                .redistributes = true,
                .accounts_soil_moisture = true,
                .carries_soil_state = true,
                .runs_long_term = true,
                .feeds_et = true,
                .feeds_soil_column_constituents = true,
                .has_soils_balance_line = true};
    case infiltration_kind::layered_green_ampt:
        return {.summary_line = "G&A Infiltration through layered soils.\n",
                .infiltrates = true,
                .has_layers = true,
                .accounts_soil_moisture = true,
                .runs_long_term = true,
                .feeds_et = true,
                .feeds_soil_column_constituents = true,
                .has_soils_balance_line = true};
    case infiltration_kind::richards:
        return {.summary_line = "Infiltration by Richards Eq.\n",
                .infiltrates = true,
                .solves_columns = true,
                .carries_soil_state = true,
                .runs_long_term = true,
                .feeds_et = true};
    }
    return {};
}

}  // namespace zavro
