// The channel routing step: lateral exchange, explicit routing, outlet
// discharge and the channel books, on the channel schedule.
#include "simulation/channel_routing_step.hpp"

#include <algorithm>
#include <cmath>

#include "channel/channel_point_sources.hpp"
#include "simulation/channel_flow_route.hpp"
#include "channel/channel_routing.hpp"
#include "channel/channel_lumped_inflow.hpp"
#include "channel/channel_storage.hpp"
#include "channel/overland_channel_exchange.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "simulation/stream_aquifer_exchange.hpp"
#include "groundwater/superlink_step.hpp"
#include "simulation/channel_lake_extent.hpp"
#include "overland/dike_low_spots.hpp"
#include "quality/channel_constituents.hpp"
#include "simulation/channel_sediment_step.hpp"
#include "simulation/overland_constituent_steps.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

namespace {

// Moves water between the cells and the channel nodes for the step: fills
// `qlat` and changes the overland depths. The volume the exchange returns
// (the Sacramento and conceptual-groundwater inflow) is in `qlat` and is
// counted once, by the routing's lateral total; the spill onto fixed-head
// cells leaves the watershed through the head boundary.
void exchange_with_cells(run_state& s, double dt) {
    double spilled_onto_boundary = 0;  // m3
    compute_overland_to_channel_inflow(s, dt, spilled_onto_boundary);
    s.volume_lost_to_specified_head_boundary += spilled_onto_boundary;
}

// Without a simulated aquifer the bed exchange of the step crosses the
// model's edge at once: into the run's totals, and the cells' books emptied.
// (With an aquifer the groundwater step books it when the aquifer takes it.)
void book_bed_seepage(run_state& s) {
    if (s.cell_river_exchange.empty()) return;
    for (int k = 1; k <= s.num_cells; ++k) {
        book_bed_exchange(s, s.cell_river_exchange[k]);
        s.cell_river_exchange[k] = 0;
    }
}

// The same for the lake beds: without a simulated aquifer what the lakes
// lost through their beds leaves the model (or what a fixed water table gave
// them enters it) in the step it moved.
void book_lake_bed_seepage(run_state& s) {
    for (int k = 1; k <= s.num_cells; ++k) {
        book_lake_bed_exchange(s, s.lake_source[k]);
        s.lake_source[k] = 0;
    }
}

// The constituents of `volume` m3 an outlet gives its node (link, node): at
// the concentration of the network's store, into the node's pending drain
// mass (with channel constituents; without, they leave the model with the
// channel water). Water drawn back from the node brings the node's. `held`
// is the water the network holds with what its outlets have not yet given
// (m3); it goes down by what this outlet gives.
void carry_drain_constituents(run_state& s, int link, int node, double volume, double& held) {
    drain_constituent_store& store = s.drain_constituents;
    if (!store.active() || volume == 0) return;
    const long x = static_cast<long>(link) * s.maxnodes_plus_one + node;
    for (int c = 1; c <= s.num_constituents; ++c) {
        double* lateral = s.chan_drain_mass.count >= c ? s.chan_drain_mass.row(c) : nullptr;
        const double* node_conc = s.chan_node_conc.count >= c ? s.chan_node_conc.row(c) : nullptr;
        if (lateral != nullptr && x > s.chan_drain_mass.row_length) lateral = nullptr;
        double m = 0;  // g into the node
        if (volume > 0) {
            m = std::min(volume * drain_concentration(store, c, held), std::max(store.drain_mass[c], 0.0));
        } else if (lateral != nullptr && node_conc != nullptr) {
            m = volume * node_conc[x];
        }
        store.drain_mass[c] -= m;
        if (lateral != nullptr) lateral[x] += m;
        s.drain_to_chan_mass[c] += m / 1000.0;
        s.event_drain_to_chan_mass[c] += m / 1000.0;
    }
    held -= volume;
}

// The water the drain network's channel outlets delivered since the last
// routing enters their nodes as lateral inflow spread over this step
// (m2/s: volume / (step x node spacing)); it is booked as drain water to the
// channels here, once. An outlet drawing water back (a negative volume) takes
// at most what its node holds at the start of the step: the rest never left
// the channel, so it is taken back out of the pipes that drew it and out of
// the network's books. Each outlet keeps the volume it gives this step until
// the routing is done: a routing that rebuilds the lateral inflow from the
// cells between its sub-steps adds it again from there.
void take_drain_outflow(run_state& s, double dt) {
    if (!s.storm_sewer_given || !(dt > 0)) return;
    superlink_network& net = s.superlink_network;
    if (net.sjunc_chan_exchange.empty() || net.superlink_chan_con_link.empty()) return;
    double held_in_drains = s.drain_constituents.active() ? superlink_held_volume(net) : 0.0;  // m3
    for (int j = 1; j <= net.n_sjunc; ++j) {
        const int link = net.superlink_chan_con_link[j], node = net.superlink_chan_con_node[j];
        if (link < 1 || node < 1) continue;
        double& volume = net.sjunc_chan_exchange[j];  // m3
        const double dx = s.node_spacing[link];       // m
        if (volume < 0) {
            // What the node holds, less what earlier outlets on it have taken this step.
            const double held = std::max(s.area[node][link] * dx - std::max(-s.qlat[node][link] * dt * dx, 0.0), 0.0);
            if (-volume > held) {
                return_unmet_backflow(net, j, -volume - held, dt);
                volume = -held;
            }
        }
        carry_drain_constituents(s, link, node, volume, held_in_drains);
        s.qlat[node][link] += volume / (dt * dx);
        s.volume_of_subsurface_drains_to_channels += volume;
        s.volume_of_superlink_to_channels += volume;
    }
}

// After the routing the outlets' volumes are in the channels: they leave the
// network's books.
void release_drain_outflow(run_state& s) {
    if (!s.storm_sewer_given) return;
    superlink_network& net = s.superlink_network;
    if (net.sjunc_chan_exchange.empty() || net.superlink_chan_con_link.empty()) return;
    for (int j = 1; j <= net.n_sjunc; ++j)
        if (net.superlink_chan_con_link[j] >= 1 && net.superlink_chan_con_node[j] >= 1) net.sjunc_chan_exchange[j] = 0;
    s.final_volume_in_drains = superlink_held_volume(net);
}

// Long-term runs: while the surface is quiet and the channels hold less than
// 1 % of the event's rain, routing stops until water reaches them again.
void dry_channel_control(run_state& s) {
    if (s.rain_falling > 0) s.dry_channel_passes = 0;
    if (!s.long_term || s.surface_water_present || s.overland_flow_present || s.rain_falling) return;
    if (lumped_outflow_waiting(s) > 0.0) return;
    if (s.chan_lakes_on) {
        s.lake_above_minimum = 0;
        for (int k = 1; k <= s.num_lakes; ++k)
            if (s.lake_elev[k] > s.minwse[k]) s.lake_above_minimum = 1;
    }
    if (s.dry_channel_passes != 0 && (s.lake_above_minimum || s.stream_seepage_state != 0)) return;
    s.final_volume_in_channels = channel_storage_volume(s, s.chan_lakes_on != 0);
    if (!(0.01 * s.event_reference_volume > s.final_volume_in_channels || s.event_reference_volume == 0.0)) return;
    ++s.dry_channel_passes;
    if (s.lake_above_minimum) {
        // A lake above its minimum keeps draining: route at least every minute.
        double interval = 60.0;  // s
        if (s.chan_con_trans) interval = std::min(interval, s.timestep);
        s.channel.set_interval(interval);
        s.channel.next = s.current_time + interval / 86400.0;
        return;
    }
    if (s.qout < 1e-6) {
        s.channel.set_interval(s.water_input.interval_s);
        s.chan_has_water = 0;
        s.channel.next = s.water_input.next;
    }
}

}  // namespace

double compute_overland_to_channel_inflow(run_state& s, double dt, head_boundary_volumes& head, double horizon) {
    const exchange_cells cells{.num_cells = s.num_cells,
                               .gridsize = s.gridsize,
                               .overland_depth = s.overland_depth,
                               .elevation = s.elevation,
                               .dist_rough = s.dist_rough,
                               .roughness_exp = s.roughness_exp,
                               .lake_mask = s.lake_mask,
                               .boundary_type = s.boundary_type,
                               .ov_boundary = s.ov_boundary,
                               .chan_lakes_on = s.chan_lakes_on,
                               .overland_backwater = s.overland_backwater,
                               .overbank_flow = s.overbank_flow};
    return exchange_overland_with_channels(s, s, cells, dt, head, horizon);
}

double compute_overland_to_channel_inflow(run_state& s, double dt, double& spilled_onto_boundary, double horizon) {
    head_boundary_volumes head;
    const double conceptual = compute_overland_to_channel_inflow(s, dt, head, horizon);
    spilled_onto_boundary += head.into_head_cells;
    s.volume_gained_from_specified_head_boundary += head.out_of_head_cells;
    return conceptual;
}

double distribute_lumped_inflow(run_state& s, double dt) {
    if (!(dt > 0.0) || s.streamcells <= 0 || s.qlat.empty()) return 0.0;
    double entered = 0.0;
    auto hand_over = [&](double rate, double& pending, const matrix1& weight) {
        return hand_lumped_outflow_to_channels(s, s, weight, rate, dt, pending);
    };
    if (s.sacramento_given) {
        const double v = hand_over(s.sac_qlat, s.sac_chan_pending, s.gst_sac_weight);
        s.sac_total_base_flow_volume += v;
        entered += v;
    }
    if (s.conceptual_gw_given) {
        const double v = hand_over(s.cgw_qlat, s.cgw_chan_pending, s.gst_cgw_weight);
        // The stores took their water from the cells as infiltration; it
        // comes back to the surface through the channels.
        s.total_flux_from_gw_to_river += v;
        s.volume_of_gw_to_chan += v;  // the event's share of it
        entered += v;
    }
    if (entered > 0.0) s.chan_has_water = 1;
    return entered;
}

double lumped_outflow_waiting(const run_state& s) {
    return (s.sacramento_given ? s.sac_chan_pending : 0.0) + (s.conceptual_gw_given ? s.cgw_chan_pending : 0.0);
}

void start_channels_for_lumped_outflow(run_state& s) {
    if (!s.chan_explic || s.chan_has_water) return;
    s.chan_has_water = 1;
    s.channel.last = s.current_time;
    s.channel.next = s.current_time + s.channel.interval_days;
}

void channel_routing_step(run_state& s) {
    if (!due_now(s, s.channel.next) || !(s.chan_explic || s.chan_mesh)) return;
    const double T = s.current_time;
    const double dt = T - s.channel.last > 1e-6 ? elapsed_seconds(s, s.channel.last) : s.channel.interval_s;  // s

    if (!s.area_old.empty())
        for (int i = s.links; i >= 1; --i)
            for (int j = s.maxnodes_plus_one; j >= 1; --j) s.area_old[j][i] = s.area[j][i];

    if (s.overland_water_present || s.overbank_flow || s.overbank_links_on) {
        exchange_with_cells(s, dt);
        if (error_state.fatal || error_state.code > 0) return;
        s.chan_has_water = 1;
    }

    // The lumped models' outflow enters here only, once per channel step.
    distribute_lumped_inflow(s, dt);

    if (s.chan_lakes_on == 1) {
        s.chan_has_water = 1;
        book_lake_exchange(s);
        update_lake_extent_from_cell_lists(s);
        if (s.lake_first_pass) {
            // The lakes' starting cells count as taken by the first update.
            for (int c = 1; c <= s.num_cells; ++c)
                if (s.lake_mask[c] > 0) s.new_flooded_grid[c] = 1;
            s.lake_first_pass = 0;
        }
        book_lake_exchange(s);
    }

    // The outlet volume of a step without routing is 0, not the last routed one.
    s.outlet_step_volume = s.outlet_step_inflow = 0.0;
    if (s.chan_explic && s.chan_has_water) {
        take_drain_outflow(s, dt);
        ++s.chan_route_count;
        ex_flow_route_volumes routed;
        s.stream_seepage_state = ex_flow_route(s, dt, routed);
        release_drain_outflow(s);
        s.total_lateral_inflow_into_channels = s.total_lateral_flow_into_channels + s.total_lateral_flow_out_of_channels;
        s.volume_gained_from_specified_head_boundary += routed.gained_from_boundary;
        s.volume_lost_to_specified_head_boundary += routed.lost_to_boundary;
        // The constant inflow at the heads of first-order links (FIRST_ORDER_CHAN_Q)
        // enters the network from outside like a point source, and is booked with them.
        s.total_channel_point_sources += routed.point_in + routed.headwater_in;
        s.qout = s.qp[s.nx[s.links]][s.links];  // m3/s
        if (s.stream_seepage_state < 0) return;
        if (s.chan_con_trans) book_channel_point_mass(s, s, s.num_constituents);
    }
    // What the water exchanged with the cells carried, in the step of that water.
    route_lateral_constituent_mass(s, dt);

    // Highest water surface of the nodes of erodible break-point links.
    if (!s.max_yp.empty())
        for (int i = 1; i <= s.links; ++i) {
            if ((s.ltype[i] & link_breakpoint) == 0 || (s.ltype[i] & link_erodible) == 0 || s.bplink[i] < 1) continue;
            for (int j = 1; j <= s.nx[i]; ++j) s.max_yp[s.bplink[i]][j] = std::max(s.max_yp[s.bplink[i]][j], s.yp[j][i]);
        }

    // Highest water surface of every node for the flood stream output, m
    // (started from the initial water surface at set-up).
    if (s.flood_stream_given && !s.yp_max_flood.empty())
        for (int i = 1; i <= s.links; ++i)
            for (int j = 1; j <= s.nx1[i]; ++j) s.yp_max_flood[j][i] = std::max(s.yp_max_flood[j][i], s.yp[j][i]);

    if (s.chan_lakes_on) book_lake_exchange(s);
    if (!s.gw_simulation && (s.water_table_given || s.stream_loss)) book_bed_seepage(s);
    if (!s.gw_simulation && lake_bed_seepage_on(s)) book_lake_bed_seepage(s);

    // Outlet books in m3: the routed volume, or the discharge over the step.
    const double outlet_volume = s.chan_explic ? s.outlet_step_volume : dt * s.qout;
    s.event_discharge_volume += outlet_volume;
    s.total_amount_of_discharge += outlet_volume;
    // What a held outlet let in is an input of the network, not a negative discharge.
    s.event_outlet_inflow_volume += s.outlet_step_inflow;
    s.total_outlet_inflow += s.outlet_step_inflow;

    if (s.chan_sediment_routing && s.sediment_mode == 1) {
        channel_sediment_step(s, dt);
        if (error_state.fatal || error_state.code > 0) return;
    }

    for (int i = 1; i <= s.links; ++i)
        for (int j = 1; j <= s.maxnodes_plus_one; ++j) s.qlat[j][i] = 0.0;
    // The entries' flows belong to this step's exchange: a step that makes
    // none must not read them (the channel sediment takes its share by them).
    if (!s.gst_qlat.empty()) fill_double_matrix(s.gst_qlat, s.gst_qlat.rows(), s.gst_qlat.cols(), 0.0);

    s.channel.last = T;
    s.channel.next = T + s.channel.interval_days;
    dry_channel_control(s);
}

// The channel point-source changes that have fallen due by the current time.
void read_next_channel_point_input(run_state& s) {
    if (!s.chan_explic || !s.chan_point_input_on) return;
    take_due_channel_point_changes(s, s.current_time, s.time_tolerance, s.chan_con_trans ? s.num_constituents : 0);
}

}  // namespace zavro
