// The sediment blocks of the summaries and the updated bed-elevation file
// (see sediment_summaries.hpp).
#include "output/sediment_summaries.hpp"

#include <cmath>
#include <string>

#include "channel/channel_routing.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"

namespace zavro {

namespace {

// Values of arrays that a partly set-up run may not have made: an array that
// does not exist, or an index outside it, reads 0.
double at(const vec1& v, int i) { return v.empty() || i < 0 || i > v.size() ? 0.0 : v[i]; }
double at(const matrix1& m, int i, int j) {
    return m.empty() || i < 0 || j < 0 || i > m.rows() || j > m.cols() ? 0.0 : m[i][j];
}
bool is_sand(const run_state& s, int k) { return !s.sand.empty() && k <= s.sand.size() && s.sand[k] != 0; }

// Fine sediment of class k that the lakes settled onto their cells, m3: the
// run's books and what the last steps settled and have not booked yet (a
// lake that dried by evaporation). It lies in the cells' deposited pools
// without having been eroded there.
double settled_from_lakes(const run_state& s, int k) {
    if (!s.ov_sed) return 0.0;
    double v = 0;
    for (int m = 1; m <= s.num_fine_classes; ++m) {
        if (m > s.ov_sed->sed_class.size() || s.ov_sed->sed_class[m] != k) continue;
        for (int l = 1; l <= s.num_lakes; ++l)
            v += at(s.GLOBAL_SS_vol_lake_settled, l, m) + at(s.SS_vol_lake_settled, l, m);
    }
    return v;
}

// The overland pools of class k summed over the cells, m3: the record's
// totals as the latest event end took them from the cells.
struct class_pools {
    double eroded = 0;     // volume lost from the soil surface (positive)
    double suspended = 0;  // in suspension on the cells
    double deposited = 0;  // loose on the surface
    double outlet = 0;     // routed through the outlet
};
class_pools overland_pools(const run_state& s, int k) {
    class_pools p;
    if (!s.ov_sed) return p;
    const matrix1& t = s.ov_sed->tot_sed;
    p.eroded = -at(t, k, 1);
    p.suspended = at(t, k, 2);
    p.deposited = at(t, k, 3);
    p.outlet = at(t, k, 4);
    return p;
}

void write_overland_block(std::FILE* f, const run_state& s, bool event) {
    std::fputs("Overland Sediment Summary\n", f);
    if (event) std::fputs("Quantities are running totals for simulation - NOT EVENT \n", f);
    const bool channels = s.chan_sediment_routing != 0;
    const bool lakes = channels && s.chan_lakes_on != 0;
    for (int k = 1; k <= s.num_sed; ++k) {
        const long kl = k;
        const class_pools p = overland_pools(s, k);
        double accounted = p.deposited + p.suspended;
        std::fprintf(f, "Total sediment %ld eroded from surface:        %16.8lf m3\n", kl, p.eroded);
        std::fprintf(f, "Total sediment %ld deposited on surface:       %16.8lf m3\n", kl, p.deposited);
        std::fprintf(f, "Total sediment %ld remaining in suspension:    %16.8lf m3\n", kl, p.suspended);
        if (channels) {
            const double to_channels = at(s.sed_vol_overland_to_channel, k);
            std::fprintf(f, "Total sediment %ld transported into channels:  %16.8lf m3\n", kl, to_channels);
            accounted += to_channels;
            if (lakes) {
                const double to_lakes = at(s.sed_vol_overland_to_lake, 0, k);
                std::fprintf(f, "Net sediment %ld from overland to lakes:       %16.8lf m3\n", kl, to_lakes);
                // Sand that reaches a lake settles at its edge and stays in
                // the cells' deposited pool: counting it again would count it twice.
                if (!is_sand(s, k)) accounted += to_lakes;
            }
        } else {
            std::fprintf(f, "Total sediment %ld routed through outlet       %16.8lf m3\n", kl, p.outlet);
            accounted += p.outlet;
        }
        // What the lakes settled onto their cells came from the channels, not
        // from the surface: it stands beside the eroded volume, so the
        // balance closes with lakes too.
        double supplied = p.eroded;
        if (!is_sand(s, k) && lakes) {
            const double settled = settled_from_lakes(s, k);
            std::fprintf(f, "Sediment %ld settled from lakes onto surface:  %16.8lf m3\n", kl, settled);
            supplied += settled;
        }
        // A class that nothing eroded has no balance to be in error about.
        const double error = sediment_balance_percent(supplied, accounted);
        if (event)
            std::fprintf(f, "Mass balance error for sediment %ld %10.4lf percent \n", kl, error);
        else
            std::fprintf(f, "Mass balance error for sediment %ld %10.4lf \n", kl, error);
        std::fputs("\n", f);
    }
}

// The three channel balances of one summary, percent.
struct channel_errors {
    double wash = 0, sand = 0, overall = 0;
};

// What a summary's channel balances take, m3: the lake terms are 0 without lakes.
struct channel_terms {
    double sand_in = 0, sand_out = 0;  // initial + from the cells; outlet + left in the nodes
    double wash_in = 0, wash_out = 0;  // likewise for the wash load
    double sand_to_lakes = 0, wash_to_lakes = 0, wash_from_lakes = 0;
};

channel_errors channel_errors_of(const channel_terms& t) {
    channel_errors e;
    e.sand = sediment_balance_percent(t.sand_in, t.sand_out + t.sand_to_lakes);
    e.wash = sediment_balance_percent(t.wash_in + t.wash_from_lakes, t.wash_out + t.wash_to_lakes);
    e.overall = sediment_balance_percent(t.sand_in + t.wash_in + t.wash_from_lakes,
                                         t.sand_out + t.wash_out + t.sand_to_lakes + t.wash_to_lakes);
    return e;
}

void write_channel_errors(std::FILE* f, const channel_errors& e, bool event) {
    std::fputs(event ? "\n Event channel sediment mass-balance:\n" : "\n Total channel sediment mass-balance:\n", f);
    std::fprintf(f, event ? "Mass conservation error for wash load:     %10.6lf percent\n"
                          : "Mass conservation error for wash load:     %10.6f percent\n",
                 e.wash);
    std::fprintf(f, "Mass conservation error for sand load:     %10.6lf percent\n", e.sand);
    std::fprintf(f, "Overall channel sediment mass cons. error: %10.6lf percent\n", e.overall);
}

void write_event_channel_block(std::FILE* f, const run_state& s) {
    const bool lakes = s.chan_lakes_on != 0;
    std::fputs("Channel sediment routing mass quantities\n", f);
    std::fputs("Quanties are this Event \n", f);
    for (int k = 1; k <= s.num_sed; ++k)
        std::fprintf(f, "Total sediment %d transported into channels this event: %16.8lf m3\n", k,
                     at(s.event_sed_vol_overland_to_channel, k));
    std::fputs("\n", f);
    const double lake_sand = lakes ? at(s.event_lake_sand_in, 0) : 0.0;
    std::fprintf(f, "Initial volume of sand in channels:        %16.8lf m3\n", s.event_initial_sand_in_channels);
    std::fprintf(f, "Event sand to chan from overland:          %16.8lf m3\n", s.event_sand_to_chan_from_overland);
    if (lakes) std::fprintf(f, "Event sand from chan to lakes:             %16.8lf m3\n", lake_sand);
    std::fprintf(f, "Event sand outlet discharge:               %16.8lf m3\n", s.event_sand_outlet_discharge);
    std::fprintf(f, "Final sand in channels:                    %16.8lf m3\n", s.final_sand_in_channels);
    std::fputs("\n", f);
    const double wash_in = at(s.event_sed_vol_overland_to_channel, 0);
    const double chan_to_lake = lakes ? at(s.SS_vol_chan_to_lake, 0, 0) : 0.0;
    const double lake_to_chan = lakes ? at(s.SS_vol_lake_to_chan, 0, 0) : 0.0;
    std::fprintf(f, "Initial wash load in suspension:           %16.8lf m3 \n", s.initial_wash_load_in_suspension);
    std::fprintf(f, "Event wash-load to chan from overland:     %16.8lf m3\n", wash_in);
    if (lakes) {
        std::fprintf(f, "Event wash-load from chan to lakes :       %16.8lf m3\n", chan_to_lake);
        std::fprintf(f, "Event wash-load from lake to chan:         %16.8lf m3\n", lake_to_chan);
    }
    std::fprintf(f, "Event wash-load outlet discharge:          %16.8lf m3\n", s.event_wash_load_outlet_discharge);
    std::fprintf(f, "Final wash-load remaining in suspension:   %16.8lf m3\n",
                 s.final_wash_load_remaining_in_suspension);
    std::fputs("\n", f);
    std::fprintf(f, "Maximum rate of wash-load discharge: %16.8lf cms\n", s.maximum_rate_of_wash_load_discharge);

    channel_terms t;
    t.sand_in = s.event_sand_to_chan_from_overland + s.event_initial_sand_in_channels;
    t.sand_out = s.final_sand_in_channels + s.event_sand_outlet_discharge;
    t.wash_in = wash_in + s.initial_wash_load_in_suspension;
    t.wash_out = s.event_wash_load_outlet_discharge + s.final_wash_load_remaining_in_suspension;
    t.sand_to_lakes = lake_sand, t.wash_to_lakes = chan_to_lake, t.wash_from_lakes = lake_to_chan;
    write_channel_errors(f, channel_errors_of(t), true);
}

void write_run_channel_block(std::FILE* f, const run_state& s) {
    const bool lakes = s.chan_lakes_on != 0;
    std::fputs("Channel sediment routing mass quantities\n", f);
    for (int k = 1; k <= s.num_sed; ++k)
        std::fprintf(f, "Total sediment %d transported into channels: %16.8lf m3\n", k,
                     at(s.sed_vol_overland_to_channel, k));
    std::fputs("\n", f);
    const double lake_sand = lakes ? at(s.tot_lake_sand_in, 0) : 0.0;
    std::fprintf(f, "Initial volume of sand in channels:        %16.8lf m3\n", s.initial_volume_of_sand_in_channels);
    std::fprintf(f, "Total sand to chan from overland:          %16.8lf m3\n", s.total_sand_to_chan_from_overland);
    if (lakes) std::fprintf(f, "Total sand from chan to lakes:             %16.8lf m3\n", lake_sand);
    std::fprintf(f, "Total sand outlet discharge:               %16.8lf m3\n", s.total_sand_outlet_discharge);
    std::fprintf(f, "Final sand in channels:                    %16.8lf m3\n", s.final_sand_in_channels);
    std::fputs("\n", f);
    const double wash_in = at(s.sed_vol_overland_to_channel, 0);
    const double chan_to_lake = lakes ? at(s.GLOBAL_SS_vol_chan_to_lake, 0, 0) : 0.0;
    const double lake_to_chan = lakes ? at(s.GLOBAL_SS_vol_lake_to_chan, 0, 0) : 0.0;
    std::fprintf(f, "Total wash-load to chan from overland:     %16.8lf m3\n", wash_in);
    if (lakes) {
        std::fprintf(f, "Total wash-load from chan to lakes :       %16.8lf m3\n", chan_to_lake);
        std::fprintf(f, "Total wash-load from lake to chan:         %16.8lf m3\n", lake_to_chan);
    }
    std::fprintf(f, "Total wash-load outlet discharge:          %16.8lf m3\n", s.total_wash_load_outlet_discharge);
    std::fprintf(f, "Final wash-load remaining in suspension:   %16.8lf m3\n",
                 s.final_wash_load_remaining_in_suspension);

    // The run's wash-load balance has no initial term.
    channel_terms t;
    t.sand_in = s.total_sand_to_chan_from_overland + s.initial_volume_of_sand_in_channels;
    t.sand_out = s.final_sand_in_channels + s.total_sand_outlet_discharge;
    t.wash_in = wash_in;
    t.wash_out = s.total_wash_load_outlet_discharge + s.final_wash_load_remaining_in_suspension;
    t.sand_to_lakes = lake_sand, t.wash_to_lakes = chan_to_lake, t.wash_from_lakes = lake_to_chan;
    write_channel_errors(f, channel_errors_of(t), false);
}

// The suspended sediment and concentration lines of lake j, shared by both summaries.
void write_lake_suspension(std::FILE* f, const run_state& s, int j) {
    std::fprintf(f, "Total Suspended Sediment in lake            %16.8lf m3 \n", at(s.SS_vol_lake, j, 0));
    std::fputs("\n", f);
    std::fprintf(f, "Suspended Sediment Concentration              %16.8lf cc/m3\n",
                 at(s.SS_conc_vol_lake, j, 0) * 100 * 100 * 100);
    std::fprintf(f, "Suspended Sediment Concentration              %16.8lf mg/L\n", at(s.SS_conc_lake, j, 0));
    std::fputs("\n", f);
}

void write_event_lake_block(std::FILE* f, const run_state& s) {
    std::fputs("\n", f);
    std::fputs("Lake Summary \n", f);
    std::fputs("Quanties are for this event \n", f);
    std::fprintf(f, "Net wash-load into lakes from overland:                     %16.8lf m3\n",
                 s.event_net_wash_into_lakes);
    std::fprintf(f, "Total wash-load settled in lakes:                           %16.8lf m3\n",
                 s.event_wash_settled_in_lakes);
    std::fprintf(f, "Total sand-load from upstream channel settled in lake bed:  %16.8lf m3\n",
                 at(s.event_lake_sand_in, 0));
    std::fprintf(f, "Total overland sand-load settled in lake boundaries:        %16.8lf m3\n",
                 at(s.event_lake_depo_in, 0));
    std::fputs("\n", f);
    for (int j = 1; j <= s.num_lakes; ++j) {
        std::fprintf(f, "Summary for lake %d \n", j);
        std::fputs("Quanties are for this event \n", f);
        std::fprintf(f, "Initial vol of SS in lake:                  %16.8lf m3 \n", at(s.init_sed_vol_lake, j));
        std::fprintf(f, "Event vol of SS from lake to chan           %16.8lf m3 \n", at(s.SS_vol_lake_to_chan, j, 0));
        std::fprintf(f, "Event vol of SS from chan to lake           %16.8lf m3 \n", at(s.SS_vol_chan_to_lake, j, 0));
        std::fprintf(f, "Event net vol of SS from overland to lake   %16.8lf m3 \n",
                     at(s.SS_vol_overland_to_lake, j, 0));
        std::fprintf(f, "Event vol of SS settled in lake             %16.8lf m3 \n", at(s.SS_vol_lake_settled, j, 0));
        write_lake_suspension(f, s, j);
        std::fprintf(f, "Event sand settled into lake bottom:        %16.8lf m3 \n", at(s.event_lake_sand_in, j));
        std::fprintf(f, "Event sand settled in lake boundary:        %16.8lf m3 \n", at(s.event_lake_depo_in, j));
    }
}

void write_run_lake_block(std::FILE* f, const run_state& s) {
    std::fputs("\n", f);
    std::fputs("Lake Summary \n", f);
    std::fprintf(f, "Net wash-load into lakes from overland:                     %10.1lf m3\n",
                 s.net_wash_load_into_lakes_from_overland);
    std::fprintf(f, "Total wash-load settled in lakes:                           %10.1lf m3\n",
                 s.total_wash_load_settled_in_lakes);
    std::fprintf(f, "Total sand-load from upstream channel settled in lake bed:  %10.1lf m3\n",
                 at(s.tot_lake_sand_in, 0));
    std::fprintf(f, "Total overland sand-load settled in lake boundaries:        %10.1lf m3\n",
                 at(s.tot_lake_depo_in, 0));
    std::fputs("\n", f);
    for (int j = 1; j <= s.num_lakes; ++j) {
        std::fprintf(f, "Summary for lake %d \n", j);
        std::fputs("\n", f);
        std::fprintf(f, "Total vol of SS from lake to chan           %16.8lf m3 \n",
                     at(s.GLOBAL_SS_vol_lake_to_chan, j, 0));
        std::fprintf(f, "Total vol of SS from chan to lake           %16.8lf m3 \n",
                     at(s.GLOBAL_SS_vol_chan_to_lake, j, 0));
        std::fprintf(f, "Total net vol of SS from overland to lake   %16.8lf m3 \n",
                     at(s.GLOBAL_SS_vol_overland_to_lake, j, 0));
        std::fprintf(f, "Total vol of SS settled in lake             %16.8lf m3 \n",
                     at(s.GLOBAL_SS_vol_lake_settled, j, 0));
        write_lake_suspension(f, s, j);
        std::fprintf(f, "Total sand settled into lake bottom:        %16.8lf m3 \n", at(s.tot_lake_sand_in, j));
        std::fprintf(f, "Total sand settled in lake boundary:        %16.8lf m3 \n", at(s.tot_lake_depo_in, j));
    }
}

// The bed of every node at the end of the run beside its bed at the start;
// a lake link is one line. With "adjust_channel_bed" the routing's bed has
// followed the sediment balance, without it the estimate stands apart.
bool write_bed_elevation_file(run_state& s) {
    s.bed_elevation_path = bed_elevation_file_name;
    file_handle& file = s.bed_elevation_file;
    if (!file.open(s.bed_elevation_path, "w")) {
        std::string resolved;
        if (!locate_file_name(s.bed_elevation_path, "w", resolved) || resolved.empty())
            resolved = s.bed_elevation_path;
        stop_with_message(
            format_text("Can't open the file for printing updated bed elevations: %s\n", resolved.c_str()));
        return false;
    }
    std::FILE* f = file.file;
    std::fputs("Link Node  New Elev(m) Old ELev (m) struct_flag: 0 no structure, 1 - structure, 2 - lake \n", f);
    const bool adjusted = s.adjust_channel_bed == 1;
    for (int l = 1; l <= s.links; ++l) {
        const int flags = s.ltype[l];
        if (flags & link_lake) {
            std::fprintf(f, "Link %5ld is a lake %5ld  \n", static_cast<long>(l), 2L);
            continue;
        }
        const long structure = (flags & link_structure) ? 1 : 0;
        for (int n = 1; n <= s.og_nx1[l]; ++n) {
            const double old_bed = at(s.org_bel, n, l);
            if (adjusted)
                std::fprintf(f, "%ld %ld %10.3lf %10.3lf %ld \n", static_cast<long>(l), static_cast<long>(n),
                             at(s.bel, n, l), old_bed, structure);
            else
                std::fprintf(f, "%ld %ld %10.3lf %10.3lf  %ld \n", static_cast<long>(l), static_cast<long>(n),
                             at(s.new_bel, n, l), old_bed, structure);
        }
    }
    // The file stays open: the run's file clean-up closes it.
    std::fflush(f);
    return true;
}

}  // namespace

double sediment_balance_percent(double in, double out) {
    if (!(in > 1e-16)) return 0.0;
    const double percent = (in - out) / in * 100.0;
    return std::fabs(percent) < 5e-7 ? 0.0 : percent;
}

void total_channel_sediment_stores(run_state& s) {
    double sand = 0, wash = 0;
    const cube1& sand_vol = s.ch_sand_vol;
    const cube1& wash_vol = s.ch_wash_vol;
    for (int l = 1; l <= s.links; ++l) {
        if (!link_is_routed(s.ltype[l], s.nx[l])) continue;
        for (int j = 1; j <= s.nx[l]; ++j) {
            if (!sand_vol.empty() && j <= sand_vol.planes() && l <= sand_vol.rows()) sand += sand_vol[j][l][0];
            if (!wash_vol.empty() && j <= wash_vol.planes() && l <= wash_vol.rows())
                for (int m = 1; m <= s.num_fine_classes && m <= wash_vol.cols(); ++m) wash += wash_vol[j][l][m];
        }
    }
    s.final_sand_in_channels = sand;
    s.final_wash_load_remaining_in_suspension = wash;
}

void write_event_sediment_summary(std::FILE* f, run_state& s) {
    if (!s.soil_erosion_given) return;
    if (s.sediment_mode == 1) {
        write_overland_block(f, s, true);
        std::fputs("\n", f);
    }
    if (!s.chan_sediment_routing) return;
    total_channel_sediment_stores(s);
    write_event_channel_block(f, s);
    if (s.chan_lakes_on) write_event_lake_block(f, s);
    std::fputs("\n", f);
}

bool write_run_sediment_summaries(std::FILE* f, run_state& s) {
    if (!s.soil_erosion_given) return true;
    if (s.sediment_mode == 1) write_overland_block(f, s, false);
    std::fputs("\n", f);
    if (s.chan_sediment_routing) {
        total_channel_sediment_stores(s);
        write_run_channel_block(f, s);
        if (s.chan_lakes_on) write_run_lake_block(f, s);
        if (!write_bed_elevation_file(s)) return false;
    }
    std::fputs("\n", f);
    return true;
}

}  // namespace zavro
