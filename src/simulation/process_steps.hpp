// The simulation clock, precipitation and the per-step process drivers that
// the single-run driver calls: three set-up steps before the time loop, and
// the steps of every pass in their fixed order.
#pragma once

#include "core/state/stored_water.hpp"  // sacramento_water_in_transit

namespace zavro {

struct run_state;
struct clock_state;

// ---- set-up ----------------------------------------------------------------
void prepare_precipitation_input(run_state& state);   // precipitation events and gages
void initialize_exchange(run_state& state);           // host environment and co-run model
void initialize_simulation_clock(run_state& state);   // start time, step and `run_on`

// The first of events 1..event_count whose start (`event_start_times`) is not
// before time t (Julian days; a start within the clock's tolerance counts);
// event_count + 1 when every event starts before t.
int first_event_from(const clock_state& clock, int event_count, double t);

// ---- one pass of the main loop, in this order ------------------------------
void advance_time_step(run_state& state);
void start_next_precipitation_event(run_state& state);
void initialize_event_state(run_state& state);

// The thickness-weighted mean of water content over saturated content of
// the cell's soil column, from the surface down to depth_cm (cm); 0 for a
// depth of 0.
double relative_saturation(const richards_columns& columns, int cell, double depth_cm);
// The basin-averaged relative soil water of a long-term run (a fraction): the
// Richards columns down to the soil-moisture depth, the top layer of layered
// soils, or the simple soil store with the water waiting to enter it; 0 in
// event runs and for other soils. A cell whose value is not a number is
// reported and counts as 0.
double basin_soil_water_content(const run_state& state);
void update_rainfall_intensity(run_state& state);
void apply_rainfall_to_surface(run_state& state);
void apply_overland_point_sources(run_state& state);
void infiltration_step(run_state& state);
// The parts of the infiltration step that the event start also runs:
// every cell's Richards column advanced over dt seconds (the water leaving
// it upwards added to the evaporation totals), and each cell's infiltration
// since the last booking added to the run's totals.
void advance_richards_columns(run_state& state, double dt);
void book_infiltration_since_last(run_state& state);
void hydrometeorology_step(run_state& state);
void soil_evapotranspiration_step(run_state& state);
void sacramento_step(run_state& state);
// Water in the Sacramento stores over the watershed, m3.
double sacramento_subsurface_volume(const run_state& state);
void conceptual_groundwater_step(run_state& state);
void soil_column_constituent_step(run_state& state);
// The nutrients' release from the soil's mixing layer into the overland
// water (a sub-step of the overland constituent step): the layer moistures
// refreshed, then the release of every cell.
void krl_soil_release_step(run_state& state);
void overland_flow_step(run_state& state);
void subsurface_drain_step(run_state& state);
void sediment_constituent_source_step(run_state& state);
void overland_constituent_step(run_state& state);
void overland_constituent_transport_step(run_state& state);
void groundwater_step(run_state& state);
void overland_lake_step(run_state& state);
void channel_routing_step(run_state& state);
void read_next_channel_point_input(run_state& state);
void track_peak_discharge(run_state& state);
void channel_sediment_constituent_step(run_state& state);
void channel_constituent_sources_step(run_state& state);
void channel_constituent_routing_step(run_state& state);
void print_progress(run_state& state);
void check_event_end(run_state& state);
void end_event_transition(run_state& state);
void finish_event(run_state& state);

}  // namespace zavro
