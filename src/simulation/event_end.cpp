// Peak tracking, the progress line and the end-of-event test.
#include <algorithm>
#include <cstdio>

#include "core/state/run_state.hpp"
#include "output/output_steps.hpp"
#include "simulation/channel_routing_step.hpp"
#include "simulation/hydromet_step.hpp"
#include "simulation/process_steps.hpp"

namespace zavro {

namespace {

// True when link `link` and node `node` name a node of the channel network.
bool network_node(const run_state& s, int link, int node) {
    return !s.qp.empty() && link >= 1 && link <= s.links && node >= 1 && node <= s.nx[link];
}

}  // namespace

// `qout` holds the outlet discharge in m3/s in every run: with channel
// routing the channel step sets it from the outlet node and the overland
// step leaves it alone.
void track_peak_discharge(run_state& s) {
    if (s.qout > s.peak_discharge) {
        s.peak_discharge = s.qout;
        s.peak_year = s.year;
        s.peak_month = s.month;
        s.peak_day = s.day;
        s.peak_hour = s.hour;
        s.peak_minute = s.minute;
        s.peak_second = s.second;
        s.peak_julian_date = s.current_time;
    }
    // The peak at each hydrograph location, for the optimisation output.
    if (s.optimize_given && s.in_hyd_location_given && s.chan_explic && !s.optimize_sed) {
        const int locations = std::min(s.num_hyd_locations, static_cast<int>(s.optimize_peaks.size()) - 1);
        for (int k = 1; k <= locations; ++k) {
            if (!network_node(s, s.hlink[k], s.hnode[k])) continue;
            const double q = s.qp[s.hnode[k]][s.hlink[k]];  // m3/s
            double& peak = s.optimize_peaks[static_cast<std::size_t>(k)];
            if (q >= peak) peak = q;
        }
    }
}

namespace {

// The deepest and shallowest node (water surface above the bed, m) and the
// largest and smallest discharge (m3/s) of the network; the first node in
// link and node order wins a tie.
void print_stream_extremes(const run_state& s) {
    double max_y = -5000, min_y = 5000, max_q = -5000, min_q = 5000;
    int max_y_at[2] = {-1, -1}, min_y_at[2] = {-1, -1}, max_q_at[2] = {-1, -1}, min_q_at[2] = {-1, -1};
    for (int i = 1; i <= s.links; ++i)
        for (int j = 1; j <= s.nx[i]; ++j) {
            const double y = s.yp[j][i] - s.bel[j][i];
            const double q = s.qp[j][i];
            if (y > max_y) max_y = y, max_y_at[0] = j, max_y_at[1] = i;
            if (y < min_y) min_y = y, min_y_at[0] = j, min_y_at[1] = i;
            if (q > max_q) max_q = q, max_q_at[0] = j, max_q_at[1] = i;
            if (q < min_q) min_q = q, min_q_at[0] = j, min_q_at[1] = i;
        }
    std::printf("    ==> Max Yp (N %d, L %d) = %lf\n", max_y_at[0], max_y_at[1], max_y);
    std::printf("    ==> Min Yp (N %d, L %d) = %lf\n", min_y_at[0], min_y_at[1], min_y);
    std::printf("    ==> Max Qp (N %d, L %d) = %lf\n", max_q_at[0], max_q_at[1], max_q);
    std::printf("    ==> Min Qp (N %d, L %d) = %lf\n", min_q_at[0], min_q_at[1], min_q);
}

}  // namespace

void print_progress(run_state& s) {
    // A line after every overland (or channel) step, when that step has just run.
    const double just_ran = s.chan_explic || s.chan_mesh ? s.channel.last : s.water_input.last;
    if (s.current_time != just_ran) return;
    if (s.quiet) return;
    if (!s.super_quiet && s.optimizer_quiet != 1) {
        if (s.qout_cfs)
            std::printf("event %2d elapsed time %8.2lf  %2d/%2.2d/%2.2d %2.2d:%2.2d:%2.2d Qout=%10.1lf cfs\n",
                        s.event, s.elapsed_time, s.month, s.day, s.year, s.hour, s.minute, s.second,
                        s.qout * s.cfs_per_cms);
        else
            std::printf("event %2d elapsed time %8.2lf  %2d/%2.2d/%2.2d %2.2d:%2.2d:%2.2d Qout=%8.2lf cms\n",
                        s.event, s.elapsed_time, s.month, s.day, s.year, s.hour, s.minute, s.second, s.qout);
    }
    if (s.flush_buffer_given && ++s.flush_counter >= s.flush_buffer) {
        std::fflush(stdout);
        s.flush_counter = 0;
    }
    if (s.stream_info && s.chan_explic && !s.qp.empty()) print_stream_extremes(s);
}

namespace {

void end_event(run_state& s) {
    s.event_active = 0;
    s.event_ended = 1;
    s.event_finished = 1;
}

}  // namespace

void check_event_end(run_state& s) {
    if (s.end_time_given && s.current_time > s.end_julian) {
        end_event(s);
        s.run_on = 0;
        return;
    }
    if (!s.long_term && !s.qob && s.current_time >= s.end_time) {
        s.run_on = 0;
        end_event(s);
    }
    const bool rain_over = s.precip_state == precip_waiting || s.precip_state == precip_all_over;
    const bool last_event = s.event == s.event_count;
    if ((s.long_term || s.qob) && s.event_active && rain_over && s.qout >= s.event_min_q && last_event &&
        (s.water_table_given || s.sacramento_given) && s.hydromet.next == hmet_data_exhausted) {
        // A water table or the Sacramento stores keep the outlet above the
        // cut-off long after the rain: the last event, and the run, end with
        // the weather data rather than run on with the last hour's demand.
        end_event(s);
        s.run_on = 0;
    }
    if ((s.long_term || s.qob) && s.event_active && rain_over && s.qout < s.event_min_q) {
        if (last_event) {
            const double area = s.gridsize * s.gridsize;
            s.final_volume_on_surface = 0;
            for (int j = 1; j <= s.num_cells; ++j) s.final_volume_on_surface += s.overland_depth[j] * area;
            // The run goes on while at least 5 % of the event's rain still lies on the surface.
            if (s.event_reference_volume > 0 &&
                s.final_volume_on_surface - s.initial_volume_of_overland_flow >= 0.05 * s.event_reference_volume &&
                !s.water_table_given && !s.sacramento_given) {
                s.run_on = 1;
                return;
            }
        }
        // An outlet that never rose above the cut-off: the event goes on
        // while some channel node still carries more (m3/s against m3/s).
        // The flag is found afresh at every test.
        if (s.event_min_q > s.peak_discharge) {
            s.chan_node_above_cutoff = 0;
            if (s.chan_explic && !s.qp.empty())
                for (int i = 1; i <= s.links && !s.chan_node_above_cutoff; ++i)
                    for (int j = 1; j <= s.nx[i]; ++j)
                        if (s.qp[j][i] > s.event_min_q) {
                            s.chan_node_above_cutoff = 1;
                            break;
                        }
            if (s.chan_node_above_cutoff) {
                s.run_on = 1;
                return;
            }
        }
        end_event(s);
        // Without soil water, groundwater or lake water to carry between
        // events, the processes skip to the start of the next event; the
        // channels start it empty.
        if (!scheme_of(s).carries_soil_state && !s.gw_simulation && !s.ov_point_source_given && !s.chan_lakes_on &&
            !s.overland_lake_map_given && s.event + 1 < max_events) {
            s.water_input.next = s.event_start_times[static_cast<std::size_t>(s.event + 1)];
            s.water_input.last = s.water_input.next - s.water_input.interval_days;
            // Channels that take the lumped stores' base flow keep flowing.
            if (s.chan_explic && !(lumped_outflow_waiting(s) > 0.0)) {
                s.channel.next = s.water_input.next;
                s.chan_has_water = 0;
            }
        }
        if (last_event) {
            s.run_on = 0;
            s.ended_with_last_event = s.long_term;
            if (!s.super_quiet && s.optimizer_quiet != 1)
                std::printf(s.event_min_q > s.peak_discharge
                                ? "simulation ended normally; peak flow after last event fell below cutoff value.\n"
                                : "simulation ended normally; end of data for last event reached\n");
        }
    }
    if (s.event_ended) update_analyzers(s, analyzer_event_ended);
}

}  // namespace zavro
