// The sediment series and tables of a run (see sediment_series.hpp).
//
// Per-node arrays by flat node use link x maxnodes_plus_one + node. The
// node rates `qsmax` hold the fine classes first (1..num_fine_classes), then
// the sand classes and the bed material (num_fine_classes + 1 ..
// num_sed + 1); the outlet arrays hold the fine classes 1..num_fine_classes
// and the sand entries 1..num_sand_classes + 1.
#include "output/sediment_series.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "output/channel_output.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/unbuilt_outputs.hpp"
#include "core/state/project_cards.hpp"

namespace zavro {

namespace {

// Values of arrays a partly set-up run may not have made: read as 0.
double at(const vec1& v, int i) { return v.empty() || i < 0 || i > v.size() ? 0.0 : v[i]; }
double at(const matrix1& m, int i, int j) {
    return m.empty() || i < 0 || j < 0 || i > m.rows() || j > m.cols() ? 0.0 : m[i][j];
}

double written_rate(const run_state& s, double cms) { return s.qout_cfs ? cms * s.cfs_per_cms : cms; }

// Flat index of node j of link l.
int flat_node(const run_state& s, int l, int j) { return l * s.maxnodes_plus_one + j; }
// Flat index of the outlet node: the last node of the last link.
int outlet_node(const run_state& s) {
    return s.links >= 1 && !s.nx.empty() ? flat_node(s, s.links, s.nx[s.links]) : 0;
}

// The time column of the outlet rows, as the outlet hydrograph has it.
double outlet_time(const run_state& s) {
    if (s.long_term) return s.output_time_stamp;
    return s.strict_julian_date ? s.current_time : s.elapsed_time;
}

// The time column that starts a location line.
void write_location_time(const run_state& s, std::FILE* f) {
    if (s.long_term)
        std::fprintf(f, "%16.8lf ", s.output_time_stamp);
    else
        std::fprintf(f, "%14.8lf ", s.elapsed_time);
}

// A sediment location's flat node, 0 for a place the network does not have.
int location_node(const run_state& s, int i) {
    const int link = s.slink[i], node = s.snode[i];
    if (link < 1 || link > s.links || node < 1 || s.nx.empty() || node > s.nx[link]) return 0;
    return flat_node(s, link, node);
}

}  // namespace

void check_sediment_output_cards(run_state& s) {
    struct sediment_card {
        int code;
        const char* keyword;
        bool needs_channels;  // the values exist only with channel sediment routing
    };
    constexpr sediment_card cards[] = {
        {card_vol_sed_susp, "VOL_SED_SUSP", false},  {card_max_sed_flux, "MAX_SED_FLUX", false},
        {card_net_sed_volume, "NET_SED_VOLUME", false}, {card_outlet_sed_flux, "OUTLET_SED_FLUX", false},
        {card_outlet_sed_tss, "OUTLET_SED_TSS", true}, {card_in_sed_loc, "IN_SED_LOC", true},
        {card_out_sed_loc, "OUT_SED_LOC", true},       {card_out_tss_loc, "OUT_TSS_LOC", true},
        {card_chan_sed_flux, "CHAN_SED_FLUX", true},   {card_fyssi, "FYSSI", true},
        {card_optimize_sed, "OPTIMIZE_SED", true},
    };
    for (const sediment_card& c : cards) {
        if (!card_given(s.project_input, c.code)) continue;
        if (!s.soil_erosion_given)
            return fail_with_message(format_text("Error: the %s card asks for a sediment output, but SOIL_EROSION is "
                                                 "not given: without soil erosion there is no sediment to write.\n",
                                                 c.keyword));
        if (c.needs_channels && !s.chan_sediment_routing)
            return fail_with_message(format_text("Error: the %s card asks for a channel sediment output, which exists "
                                                 "only with explicit channel routing (CHAN_EXPLIC) and SOIL_EROSION; "
                                                 "give both or remove the card.\n",
                                                 c.keyword));
    }
}

void write_outlet_sediment_series(run_state& s) {
    if (!s.soil_erosion_given || !s.outlet_sed_flux_file.is_open()) return;
    std::FILE* f = s.outlet_sed_flux_file.file;
    const double t = outlet_time(s);
    if (!s.chan_sediment_routing) {
        // The overland outlet's volume of the latest step as a rate.
        const double volume = s.ov_sed ? s.ov_sed->outlet_sed_vol_step : 0.0;  // m3
        const double rate = s.timestep > 0 ? volume / s.timestep : 0.0;        // m3/s
        std::fprintf(f, "%16.8lf %16.10lf\n", t, written_rate(s, rate));
        return;
    }
    if (s.long_term || (s.qout_cfs && !s.strict_julian_date))
        std::fprintf(f, "%16.8lf", t);
    else if (s.qout_cfs)
        std::fprintf(f, "%16.8lf ", t);
    else
        std::fprintf(f, "%16.10lf", t);
    for (int k = 1; k <= s.num_fine_classes; ++k)
        std::fprintf(f, " %16.10lf", written_rate(s, at(s.outlet_fine_rate, k)));
    // The sand classes and the bed material: num_sand_classes + 1 entries.
    for (int k = 1; k <= s.num_sand_classes + 1; ++k)
        std::fprintf(f, " %16.10lf", written_rate(s, at(s.outlet_sand_rate, k)));
    std::fputs("\n", f);
    if (s.outlet_sed_tss_given && s.outlet_sed_tss_file.is_open())
        std::fprintf(s.outlet_sed_tss_file.file, "%16.4lf %16.4lf \n", t, at(s.chan_sed_conc, outlet_node(s), 0));
}

void write_sediment_location_series(run_state& s) {
    if (!s.chan_sediment_routing) return;
    if (s.in_sed_loc_given && s.out_sed_loc_file.is_open()) {
        std::FILE* f = s.out_sed_loc_file.file;
        write_location_time(s, f);
        // Without the grid-stream connection no node rates exist: the line
        // holds its time alone, and still ends.
        if (s.stream_cell_given)
            for (int i = 1; i <= s.num_sed_locations; ++i) {
                const int c = location_node(s, i);
                for (int k = 1; k <= s.num_fine_classes + s.num_sand_classes + 1; ++k)
                    std::fprintf(f, "%16.10lf ", written_rate(s, c > 0 ? at(s.qsmax, c, k) : 0.0));
            }
        std::fputs("\n", f);
    }
    if (s.out_tss_loc_given && s.out_tss_loc_file.is_open()) {
        std::FILE* f = s.out_tss_loc_file.file;
        write_location_time(s, f);
        for (int i = 1; i <= s.num_sed_locations; ++i) {
            const int c = location_node(s, i);
            std::fprintf(f, "%16.4lf", c > 0 ? at(s.chan_sed_conc, c, 0) : 0.0);
        }
        std::fputs("\n", f);
    }
}

void write_channel_sediment_flux_block(run_state& s) {
    if (!s.chan_sediment_routing || !s.chan_sed_flux_given || !s.chan_sed_flux_file.is_open() || s.links < 1) return;
    if (s.qsmax_total.empty()) s.qsmax_total = matrix1::zeroed(s.maxnodes_plus_one, s.links_plus_one);
    matrix1& total = s.qsmax_total;
    for (int l = 1; l <= s.links; ++l)
        for (int j = 1; j <= s.nx[l] && j <= total.rows(); ++j) {
            const int c = flat_node(s, l, j);
            double sum = 0;
            for (int k = 1; k <= s.num_sed; ++k) sum += at(s.qsmax, c, k);
            total[j][l] += sum * 1000000.0;
        }
    int& block = s.linknode_ts_counters[linknode_counter_sed_flux];
    write_linknode_step(s.chan_sed_flux_file.file, channel_linknode_links(s), block, total.row_table(), nullptr,
                        linknode_first_table);
    block += 1;
    for (int l = 1; l <= s.links; ++l)
        for (int j = 1; j <= s.nx[l] && j <= total.rows(); ++j) total[j][l] = 0.0;
}

void write_lateral_sediment_table(run_state& s) {
    if (!s.soil_erosion_given || !s.chan_sediment_routing || !s.project_input.fyssi_given) return;
    file_handle file;
    std::string path = s.project_input.fyssi_path;
    // A table that cannot be opened is left out; the run's other files follow.
    if (!file.open(path, "a")) return;
    const cube1& q = s.qlat_tot_sed;
    for (int k = 1; k <= s.num_sed; ++k) {
        for (int l = 1; l <= s.links; ++l)
            for (int j = 1; j <= s.nx[l]; ++j) {
                const bool inside = !q.empty() && j <= q.planes() && l <= q.rows() && k <= q.cols();
                std::fprintf(file.file, "%6.2lf ", inside ? q[j][l][k] : 0.0);
            }
        std::fputs("\n", file.file);
    }
    std::fputs("\n----------------------------------------------------------\n", file.file);
    file.close();
}

void accumulate_optimize_sed_locations(run_state& s, double dt) {
    if (!s.optimize_given || !s.optimize_sed || !s.in_sed_loc_given) return;
    const int n = s.num_sed_locations;
    if (s.optimize_sed_volume.size() != n) s.optimize_sed_volume = vec1::zeroed(n);
    if (s.optimize_sed_peak.size() != n) s.optimize_sed_peak = vec1::zeroed(n);
    for (int i = 1; i <= n; ++i) {
        const int c = location_node(s, i);
        if (c == 0) continue;
        // The fine classes together: the wash load past the node.
        double rate = 0;  // m3/s
        for (int k = 1; k <= s.num_fine_classes; ++k) rate += at(s.qsmax, c, k);
        s.optimize_sed_volume[i] += dt * rate;
        s.optimize_sed_peak[i] = std::max(s.optimize_sed_peak[i], rate);
    }
}

void write_optimize_sed_line(run_state& s) {
    if (!s.optimize_given || !s.optimize_sed) return;
    const int locations = s.in_sed_loc_given ? s.num_sed_locations : 0;
    if (s.optimize_file.is_open()) {
        std::FILE* f = s.optimize_file.file;
        std::fprintf(f, "%d %9.6lf %13.3lf", s.event, s.maximum_rate_of_wash_load_discharge,
                     s.event_wash_load_outlet_discharge);
        for (int i = 1; i <= locations; ++i)
            std::fprintf(f, "%9.6lf %13.3lf", at(s.optimize_sed_peak, i), at(s.optimize_sed_volume, i));
        std::fputs("\n", f);
    }
    calib_output* record = s.calib_receiver;
    if (record == nullptr || s.event < 1 || record->stride < 1) return;
    const std::size_t first = static_cast<std::size_t>(s.event - 1) * static_cast<std::size_t>(record->stride) + 1;
    if (first < record->event_peaks.size() && first < record->event_volumes.size()) {
        record->event_peaks[first] = s.maximum_rate_of_wash_load_discharge;
        record->event_volumes[first] = s.event_wash_load_outlet_discharge;
    }
    for (int i = 1; i <= locations && i < record->stride; ++i) {
        const std::size_t at_slot = first + static_cast<std::size_t>(i);
        const std::size_t m = static_cast<std::size_t>(i);
        if (at_slot >= record->event_peaks.size() || at_slot >= record->event_volumes.size()) break;
        const double peak = at(s.optimize_sed_peak, i), volume = at(s.optimize_sed_volume, i);
        if (m < record->location_peaks.size() && m < record->location_volumes.size()) {
            record->location_peaks[m] = peak;
            record->location_volumes[m] = volume;
        }
        record->event_peaks[at_slot] = peak;
        record->event_volumes[at_slot] = volume;
    }
}

}  // namespace zavro
