// Process steps that are not built yet: a run that reaches one stops with a
// clear message instead of going on without the process.
#include "core/error_state.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

#define ZAVRO_PENDING_STEP(step, feature) \
    void step(run_state&) { fail_not_available(feature); }

ZAVRO_PENDING_STEP(prepare_precipitation_input, "the precipitation input")
ZAVRO_PENDING_STEP(initialize_exchange, "the exchange with a host environment")
ZAVRO_PENDING_STEP(initialize_simulation_clock, "the simulation clock")
ZAVRO_PENDING_STEP(advance_time_step, "the simulation clock")
ZAVRO_PENDING_STEP(start_next_precipitation_event, "the precipitation events")
ZAVRO_PENDING_STEP(initialize_event_state, "the event state")
ZAVRO_PENDING_STEP(update_rainfall_intensity, "the rainfall intensity")
ZAVRO_PENDING_STEP(apply_rainfall_to_surface, "rain onto the surface")
ZAVRO_PENDING_STEP(apply_overland_point_sources, "overland point sources")
ZAVRO_PENDING_STEP(infiltration_step, "infiltration")
ZAVRO_PENDING_STEP(hydrometeorology_step, "hydrometeorology")
ZAVRO_PENDING_STEP(soil_evapotranspiration_step, "soil evapotranspiration")
ZAVRO_PENDING_STEP(sacramento_step, "Sacramento soil-moisture accounting")
ZAVRO_PENDING_STEP(conceptual_groundwater_step, "the conceptual groundwater model")
ZAVRO_PENDING_STEP(soil_column_constituent_step, "soil-column constituents")
ZAVRO_PENDING_STEP(overland_flow_step, "overland flow")
ZAVRO_PENDING_STEP(subsurface_drain_step, "the subsurface drain network")
ZAVRO_PENDING_STEP(sediment_constituent_source_step, "overland sediment constituents")
ZAVRO_PENDING_STEP(overland_constituent_step, "overland constituents")
ZAVRO_PENDING_STEP(overland_constituent_transport_step, "overland constituent transport")
ZAVRO_PENDING_STEP(groundwater_step, "groundwater")
ZAVRO_PENDING_STEP(overland_lake_step, "overland lakes")
ZAVRO_PENDING_STEP(channel_routing_step, "channel routing")
ZAVRO_PENDING_STEP(read_next_channel_point_input, "channel point sources")
ZAVRO_PENDING_STEP(track_peak_discharge, "peak tracking")
ZAVRO_PENDING_STEP(channel_sediment_constituent_step, "channel sediment constituents")
ZAVRO_PENDING_STEP(channel_constituent_sources_step, "channel constituent sources")
ZAVRO_PENDING_STEP(channel_constituent_routing_step, "channel constituent routing")
ZAVRO_PENDING_STEP(print_progress, "progress output")
ZAVRO_PENDING_STEP(check_event_end, "the end-of-event test")
ZAVRO_PENDING_STEP(end_event_transition, "the event transition")
ZAVRO_PENDING_STEP(finish_event, "finishing an event")

#undef ZAVRO_PENDING_STEP

}  // namespace zavro
