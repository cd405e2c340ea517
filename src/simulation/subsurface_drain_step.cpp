// The drain step of the main loop: runs the pipe and tile-drain network on
// its own schedule, right after overland routing. It offers the network the
// overland flow at each inlet cell and the channel stage at each outfall,
// moves groundwater into leaky pipes, advances the network one step, books
// the volumes it took from the surface and the aquifer and gave to the
// channels and the surface, and wakes the overland and channel schedules
// when the drains bring water back to them. Volumes in m3.
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "groundwater/superlink_network.hpp"
#include "groundwater/superlink_solution.hpp"
#include "groundwater/superlink_step.hpp"
#include "groundwater/tile_drains.hpp"
#include "quality/drain_constituents.hpp"
#include "core/state/run_warnings.hpp"
#include "simulation/overland_constituent_steps.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

namespace {

bool surface_inlet(int code) { return code >= 1 && code <= 9; }

// 1. The overland flow speed offered at each inlet: the flow across the
// east and south faces of its cell.
void offer_inlet_flows(run_state& s, superlink_network& net) {
    if (s.overland_flux_x.empty() || s.overland_flux_y.empty()) return;
    auto face_flow = [&s](int c) {
        return c >= 1 ? std::sqrt(s.overland_flux_x[c] * s.overland_flux_x[c] +
                                  s.overland_flux_y[c] * s.overland_flux_y[c])
                      : 0.0;
    };
    for (int j = 1; j <= net.n_sjunc; ++j)
        if (surface_inlet(net.inlet_type[0][j])) net.flow_to_superlink[0][j] = face_flow(net.superlink_junc_gnum[j]);
    for (int k = 1; k <= net.superlinks; ++k)
        for (int n = 1; n <= net.superlink_cnodes[k]; ++n)
            if (surface_inlet(net.inlet_type[n][k]))
                net.flow_to_superlink[n][k] = face_flow(net.superlink_node_gnum[n][k]);
}

// 2. The water surface of the channel node each 999 outlet discharges into.
void read_outfall_levels(run_state& s, superlink_network& net) {
    if (!s.chan_explic || net.sjunc_outfall_level.empty()) return;
    for (int j = 1; j <= net.n_sjunc; ++j) {
        if (net.inlet_type[0][j] != superlink_channel_outlet) continue;
        const int link = net.superlink_chan_con_link[j], node = net.superlink_chan_con_node[j];
        if (link >= 1 && node >= 1) net.sjunc_outfall_level[j] = s.chan_depth[node][link] + s.bel[node][link];
    }
}

// 3. Groundwater into leaky pipes lying below the water table; each cell's
// share waits in `vol_tile_grid` until the aquifer takes it out.
void exchange_with_aquifer(run_state& s, superlink_network& net, double dt) {
    if (!net.leaky_pipes) return;
    if (!net.superlink_tile_flow.empty())
        std::fill_n(net.superlink_tile_flow.data(), net.superlink_tile_flow.element_count(), 0.0);
    if (!s.water_table_given || s.elevgw.empty() || s.bottom_elev.empty()) return;
    const tile_drain_network pipes = tile_drain_network_of(net, s.superlink_c_opt, s.superlink_drainmod);
    const tile_drain_cells cells{s.elevgw, s.bottom_elev, s.elevation};
    exchange_tile_aquifer(pipes, cells, net.superlink_tile_flow, net.Q_tile_grid);
    if (error_state.code > 0 || error_state.fatal) return;
    drain_constituent_store& store = s.drain_constituents;
    for (int c = 1; c <= s.num_cells; ++c) {
        const double F = dt * net.Q_tile_grid[c];
        net.vol_tile_grid[c] += F;
        s.volume_of_gw_to_tile_drains += F;
        s.to_tile_drains += F;
        net.Q_tile_grid[c] = 0;
        // The tile water carries the groundwater's concentration.
        if (F > 0 && store.active())
            for (int k = 1; k <= s.num_constituents; ++k)
                if (const double* gw = s.gw_constituent_conc.row(k)) store.drain_tile_mass[k] += F * gw[c];
    }
}

// The constituents of the step: the inlets' water waits for its mass until
// the overland transport; the tiles' mass enters the store; what the step
// gave the cells and the held heads leaves it at its concentration.
void move_drain_constituents(run_state& s, const superlink_step_volumes& v) {
    drain_constituent_store& store = s.drain_constituents;
    if (!store.active()) return;
    const superlink_network& net = s.superlink_network;
    take_drain_inlet_water(store, net);
    for (int k = 1; k <= s.num_constituents; ++k) {
        const double tile = store.drain_tile_mass[k];  // g
        store.drain_tile_mass[k] = 0;
        // The nutrient pools that live only in the soil never reach the water.
        if (k <= s.constituent_type.count && s.constituent_type[k] == constituent_krl_soil_only) continue;
        const drain_step_masses moved = move_drain_constituent(store, net, k, tile, v.to_boundaries,
                                                               s.final_volume_in_drains, s.constituent_mass.row(k));
        for (auto [total, g] : {std::pair{&s.gw_to_drain_mass, tile}, std::pair{&s.event_gw_to_drain_mass, tile},
                                std::pair{&s.drain_to_ov_mass, moved.to_cells},
                                std::pair{&s.event_drain_to_ov_mass, moved.to_cells},
                                std::pair{&s.drain_to_boundary_mass, moved.to_boundaries},
                                std::pair{&s.event_drain_to_boundary_mass, moved.to_boundaries}})
            (*total)[k] += g / 1000.0;
    }
}

// 4. No inflow carried over. The nodes keep the water they hold: the
// solution reads no section drier than its least depth, so no film is
// added to the state (raising a depth would make water).
void prepare_network(superlink_network& net) {
    for (int j = 1; j <= net.n_sjunc; ++j) net.Q_junc[j] = 0;
    for (int k = 1; k <= net.superlinks; ++k)
        for (int n = 1; n <= net.superlink_cnodes[k] + 1; ++n) net.Q_node[n][k] = 0;
}

// 8. Water from the drains on a quiet surface restarts the overland schedule.
void wake_surface(run_state& s, double T) {
    s.water_input.last = T;
    s.water_input.next = T + s.water_input.interval_days;
    s.surface_water_present = 1;
    if (scheme_of(s).redistributes && s.redist_initialised == 0) s.redist_initialised = 1;
    wake_overland_constituent_clocks(s, s.water_input.last, s.water_input.next);
}

// 9. Water from the drains in dry channels restarts the channel schedule.
void wake_channels(run_state& s, double T) {
    s.chan_has_water = 1;
    s.channel.last = T;
    s.channel.next = T + s.channel.interval_days;
    s.channel.set_interval(s.water_input.interval_s);
}

}  // namespace

void subsurface_drain_step(run_state& s) {
    superlink_network& net = s.superlink_network;
    // 0. Once the network has run, a due time within the tolerance is the clock's time exactly.
    if (net.drain_call_count > 1 && std::fabs(s.drain.next - s.current_time) < s.time_tolerance)
        s.drain.next = s.current_time;
    if (!s.storm_sewer_given || net.superlinks < 1 || !due_now(s, s.drain.next)) return;

    const double T = s.current_time;
    const double dt = elapsed_seconds(s, s.drain.last);  // s
    if (!(dt > 0)) return;

    offer_inlet_flows(s, net);
    read_outfall_levels(s, net);
    exchange_with_aquifer(s, net, dt);
    if (error_state.code > 0 || error_state.fatal) return;
    prepare_network(net);

    // 5. One network step.
    superlink_step_volumes v;
    superlink_step_options options;
    options.high_head_release = s.high_head_release;
    const long long limited_before = net.limited_steps;
    if (superlink_step(net, net.drain_call_count, s.gridsize, s.overland_depth, dt, options, s.final_volume_in_drains,
                       v) != 0)
        return;
    if (limited_before == 0 && net.limited_steps > 0)
        give_run_warning(s, format_text("Warning: a drain step of %.1lf s needs more than %d sub-steps to keep the "
                                        "supercritical flow of some drain pipe within half the pipe's length per "
                                        "sub-step; such steps take %d, and the flows in those pipes may swing. Choose "
                                        "a shorter TIMESTEP or longer pipes.\n",
                                        dt, superlink_most_sub_steps, superlink_most_sub_steps));
    // The network's first state holds the film of its nodes: the run's and
    // the event's starting water.
    if (net.drain_call_count == 0) {
        s.initial_volume_in_drains = net.superlink_start_volume;
        s.initial_volume_in_sub_surface_drains += net.superlink_start_volume;
    }
    net.drain_call_count += 1;

    move_drain_constituents(s, v);

    // 6. Books of the step: each volume once, as this step moved it.
    s.volume_of_overland_to_subsurface_drains += v.captured;
    s.overland_inputs_to_superlink += v.captured;
    // What the channel outlets deliver stays the network's water
    // (`sjunc_chan_exchange`) until the channel routing takes it.
    s.volume_of_superlink_to_overland += v.to_overland;
    s.volume_of_subsurface_drains_to_overland += v.to_overland;
    // Water through held heads other than the outlets leaves the model.
    s.volume_of_superlink_to_boundaries += v.to_boundaries;
    s.volume_of_subsurface_drains_to_boundaries += v.to_boundaries;
    for (int j = 1; j <= net.n_sjunc; ++j) net.sjunc_volume_to_overland[j] = 0;

    // 7. Schedule.
    s.drain.last = T;
    s.drain.next = T + s.drain.interval_days;

    const bool drain_water_to_surface = net.superlink_to_overland_flag || v.to_overland > 1e-16;
    const bool drain_flow_present = net.superlink_to_channel_flag != 0;
    if (drain_water_to_surface && !s.surface_water_present) wake_surface(s, T);
    if (drain_flow_present && !s.chan_has_water) wake_channels(s, T);

    // 10. Long-term rest while the surface is quiet and the drains nearly empty.
    if (s.long_term && !s.surface_water_present && !s.overland_flow_present && !s.rain_falling &&
        (s.final_volume_in_drains < s.event_reference_volume * 0.001 || s.event_reference_volume == 0) &&
        !net.leaky_pipes) {
        s.drain.set_interval(s.water_input.interval_s);
        s.drain.next = s.water_input.next;
        net.drain_network_active = 0;
    }
}

}  // namespace zavro
