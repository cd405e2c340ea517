// The groundwater step of the main loop: on its own schedule, one implicit
// solve of the aquifer over the groundwater interval, and the run totals
// that the aquifer's balance and the run's overall balance take.
//
// The aquifer is coupled here to wells, static fluxes, bottom leakage, its
// fixed-head cells, the stream beds and the beds of the channel lakes (the
// seepage the channel routing left per cell since the last solve); the other
// couplings stop the run at set-up.
#include <algorithm>
#include <cmath>

#include "channel/channel_routing.hpp"
#include "channel/channel_section.hpp"
#include "channel/lake_booking.hpp"
#include "core/console.hpp"
#include "core/error_state.hpp"
#include "core/run_state.hpp"
#include "groundwater/aquifer.hpp"
#include "groundwater/groundwater_coupling.hpp"
#include "groundwater/groundwater_solver.hpp"
#include "groundwater/stream_aquifer.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

namespace {

// The bed seepage the channel routing left per cell since the last solve,
// into the run's totals; returns its net volume out of the aquifer (m3),
// which the solve takes from the cells.
double book_stream_seepage(run_state& s) {
    if (!s.stream_loss || !s.aquifer.chan_explic || s.cell_river_exchange.empty()) return 0.0;
    double net = 0;
    for (int k = 1; k <= s.num_cells; ++k) {
        const double w = s.cell_river_exchange[k];  // m3, positive from the aquifer
        // Every solved cell: a river cell a lake has taken meanwhile still
        // hands the aquifer what it exchanged before.
        if (w == 0.0 || gw_fixed_head(s.gwbound[k])) continue;
        book_bed_exchange(s, w);
        net += w;
    }
    return net;
}

// The lake-bed seepage the channel routing (or the last step without
// routing) left per cell since the last solve, into the run's totals;
// returns its net volume out of the aquifer (m3). The aquifer takes it from
// every cell it solves, which are the cells booked here.
double book_lake_seepage(run_state& s) {
    if (!lake_bed_seepage_on(s)) return 0.0;
    groundwater_aquifer& aq = s.aquifer;
    if (aq.lake_losses != 1) {
        // From now on the aquifer borrows the run's lake volumes.
        aq.lake_source.release();
        aq.chan_lakes_on = aq.lake_losses = 1;
    }
    double net = 0;
    for (int k = 1; k <= s.num_cells; ++k) {
        const double w = s.lake_source[k];  // m3, positive from the aquifer
        if (w == 0.0 || gw_fixed_head(s.gwbound[k])) continue;
        book_lake_bed_exchange(s, w);
        net += w;
    }
    return net;
}

// Lakes whose channels are not routed exchange with the aquifer here, over
// the groundwater interval `dt` (s), at the rates just computed.
void lake_seepage_without_routing(run_state& s, double dt) {
    if (!lake_bed_seepage_on(s)) return;
    book_lake_exchange(s);
    apply_lake_bed_seepage(s, dt);
    book_lake_exchange(s);
}

// Channels that are not routed but hold standing water lose it through
// their beds over the interval `dt` (s): at most what each node holds, the
// volume taken from its area and left per cell for the next solve. Returns
// false after a stop on a negative area.
bool drain_standing_water(run_state& s, double dt) {
    for (int i = 1; i <= s.links; ++i) {
        if (!link_is_routed(s.ltype[i], s.nx[i])) continue;
        const double dx = s.node_spacing[i];
        for (int j = 1; j <= s.nx[i]; ++j) {
            double& q = s.qriv[j][i];
            double held = s.area[j][i] * dx;  // m3
            const double loss = -q * dx * dt;
            if (q < 0.0 && held < loss) {
                // Scale the losing entries of the node to what it holds.
                q = 0.0;
                for (int r = 1; r <= s.streamcells; ++r)
                    for (int e = 1; e <= s.gst_ncellsingrid[r]; ++e) {
                        if (s.gst_link[r][e] != i || s.gst_node[r][e] != j) continue;
                        if (s.gst_qriv[r][e] < 0.0) s.gst_qriv[r][e] *= held / loss;
                        q += s.gst_pct[r][e] * s.gst_qriv[r][e];
                    }
            }
            held += dt * q * dx;
            double& a = s.area[j][i];
            a = held / dx;
            if (std::fabs(a) < 1e-15) a = 0.0;
            if (a < 0.0) {
                stop_with_message(format_text(
                    "Error undating channels for groundwater influence without routing: node %d link %d \n", j, i));
                return false;
            }
        }
    }
    for (int r = 1; r <= s.streamcells; ++r)
        for (int e = 1; e <= s.gst_ncellsingrid[r]; ++e) {
            const int i = s.gst_link[r][e], j = s.gst_node[r][e];
            if (!link_is_routed(s.ltype[i], s.nx[i]) || j > s.nx[i]) continue;
            s.cell_river_exchange[s.gst_gnum[r][e]] += dt * s.gst_qriv[r][e] * s.node_spacing[i] * s.gst_pct[r][e];
        }
    return ex_section(s, section_area_to_depth, s.area) >= 0;
}

// Dry channels: seepage that would make them flow starts the channel
// routing now, on an interval of at most an hour.
void start_channels_from_seepage(run_state& s, double t, double dt) {
    if (!s.chan_explic || !(s.stream_loss || lake_bed_seepage_on(s)) || s.chan_has_water != 0) return;
    const int state = compute_stream_aquifer_exchange(s);
    if (state < 0) return;
    s.stream_seepage_state = state;
    lake_seepage_without_routing(s, dt);
    if (state == 2) {
        drain_standing_water(s, dt);
        return;
    }
    if (state != 1) return;
    // Nothing has moved yet; the routing moves it from now on.
    for (int k = 1; k <= s.num_cells; ++k) s.cell_river_exchange[k] = 0;
    s.chan_has_water = 1;
    double interval = s.groundwater.interval_s;
    while (interval > 3600.0) interval *= 0.5;
    s.channel.set_interval(interval);
    s.channel.next = t;
    s.channel.last = t - s.groundwater.interval_days;
}

}  // namespace

void groundwater_step(run_state& s) {
    if (s.gw_simulation != 1) return;
    const double t = s.current_time;
    if (!(std::fabs(s.groundwater.next - t) < s.time_tolerance)) return;
    // The scheduled interval, not the time since the last run.
    const double dt = (s.groundwater.next - s.groundwater.last) * 86400.0;
    const double area = s.gridsize * s.gridsize;
    const int n = s.num_cells;

    s.exfil_present = 0;
    s.column_water_sum = 0;
    for (int k = 1; k <= n; ++k) s.old_elevgw[k] = s.elevgw[k];

    groundwater_aquifer& aq = s.aquifer;
    aq.current_time = t;
    aq.gw_sweep_direction = s.gw_sweep_order;
    const double river_out = book_stream_seepage(s);
    const double lakes_out = book_lake_seepage(s);
    double net_input = 0;
    {
        aquifer_loan loan(s);
        net_input = solve_groundwater(aq, dt);
    }
    if (error_state.fatal == 1) return;
    s.total_inputs_to_groundwater += net_input;

    // The rates the solver applied over the interval (m/s over the cell),
    // booked in m3; the fixed-head cells apply none.
    double aquifer_sum = 0, leakage = 0, pumped = 0;
    for (int k = 1; k <= n; ++k) {
        aquifer_sum += (s.elevgw[k] - s.bottom_elev[k]) * s.gw_porosity[k] * 100.0;
        leakage += dt * s.gw_leakage_cell[k] * area;
        if (s.gwbound[k] != 2 && s.gwbound[k] != 5) pumped += dt * s.well_rate[k] * area;
        s.gw_flux[k] = 0;
    }
    s.aquifer_water_sum = aquifer_sum;
    // Wells, leakage and the stream and lake beds are the only sources here,
    // so the solver's net input is -(pumped + leakage + river_out + lakes_out)
    // unless a head fell to 0.001 m above the bottom: the water that holds it
    // there was never taken. Book only what was, from the wells first, so the
    // run's balance sees the aquifer's.
    double not_taken = net_input + pumped + leakage + river_out + lakes_out;
    if (not_taken > 0) {
        const double from_wells = std::min(not_taken, std::max(pumped, 0.0));
        pumped -= from_wells;
        leakage -= std::min(not_taken - from_wells, leakage);
    }
    s.leakage_to_deep_aquifer += leakage;
    s.pumping += pumped;
    // What the fixed-head cells gave their solved neighbours (negative: took).
    s.flux_across_head_boundaries += aq.boundary_inflow_volume;
    s.subsurface_water_sum = s.column_water_sum + s.aquifer_water_sum;

    start_channels_from_seepage(s, t, dt);
    if (error_state.fatal == 1) return;
    if (s.stream_loss && !s.av_qriv.empty())
        for (int i = 1; i <= s.links; ++i)
            for (int j = 1; j <= s.maxnodes_plus_one && j <= s.av_qriv.rows(); ++j) s.av_qriv[j][i] += s.qriv[j][i];

    s.groundwater.last = t;
    s.groundwater.next = t + s.groundwater.interval_days;
}

}  // namespace zavro
