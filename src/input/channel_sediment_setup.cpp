// Set-up of the channel and lake sediment arrays: the values the sand
// transport needs checked, the arrays sized, and the initial bed store.
#include "input/channel_sediment_setup.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "quality/channel_sand_transport.hpp"

namespace zavro {

namespace {

bool refuse(const std::string& text) {
    stop_with_message(text);
    return false;
}

// The values the transport divides by or takes roots of.
bool sand_inputs_usable(const run_state& s) {
    if (!(s.sed_porosity >= 0.0 && s.sed_porosity < 1.0))
        return refuse(format_text("Error: SED_POROSITY %g: the channel sand transport needs a bed porosity of at "
                                  "least 0 and below 1.\n",
                                  s.sed_porosity));
    if (s.num_sand_classes < 1) return true;
    if (!s.ov_sed || s.ov_sed->sed_class.empty())
        return refuse("Error: the channel sand transport has sand classes but no sediment class table.\n");
    if (!(s.kinematic_viscosity > 0.0))
        return refuse(format_text("Error: the kinematic viscosity of the water is %g m2/s; the channel sand "
                                  "transport needs a positive value (check WATER_TEMP).\n",
                                  s.kinematic_viscosity));
    for (int m = 1; m <= s.num_sand_classes; ++m) {
        const int c = s.ov_sed->sed_class[s.num_fine_classes + m];
        if (!(s.ov_sed->part_diam[c] > 0.0))
            return refuse(format_text("Error: sand class %d (size class %d of the sediment table) has no grain "
                                      "diameter; the channel sand transport needs the diameter of every sand "
                                      "class.\n",
                                      m, c));
        if (!(s.ov_sed->spec_grav[c] > 1.0))
            return refuse(format_text("Error: sand class %d (size class %d of the sediment table) has the specific "
                                      "gravity %g; a grain that moves as bed material must be heavier than water "
                                      "(above 1).\n",
                                      m, c, s.ov_sed->spec_grav[c]));
    }
    return true;
}

}  // namespace

void alloc_channel_lake_sediment_arrays(run_state& s) {
    if (!sand_inputs_usable(s)) return;
    const int nsand = s.num_sand_classes, nfine = s.num_fine_classes, n = std::max(s.num_sed, 1);
    const int parent = nsand + 1, fine = std::max(nfine, 1);
    const int rows = s.maxnodes_plus_one, cols = s.links_plus_one, flat = s.link_node_slots;

    alloc_double_matrix_named(rows, cols, s.new_bel, "new_bel");
    alloc_double_matrix_named(rows, cols, s.org_bel, "org_bel");
    alloc_double_cube_named(rows, cols, fine, s.ch_wash_vol, "ch_wash_vol");
    alloc_double_cube_named(rows, cols, parent, s.ch_sand_vol, "ch_sand_vol");
    alloc_double_cube_named(rows, cols, n, s.qlat_sed, "qlat_sed");
    alloc_double_cube_named(rows, cols, n, s.qlat_tot_sed, "qlat_tot_sed");
    alloc_double_matrix_named(flat, fine, s.SS_node_conc, "SS_node_conc");
    alloc_double_matrix_named(flat, fine, s.SS_node_conc_vol, "SS_node_conc_vol");
    alloc_double_matrix_named(flat, n, s.chan_sed_conc, "chan_sed_conc");
    alloc_double_matrix_named(flat, n + 1, s.qsmax, "qsmax");
    alloc_double_matrix_named(flat, parent, s.sand_rate, "sand_rate");
    alloc_double_matrix_named(rows, cols, s.qsmax_total, "qsmax_total");
    // Every sand layer and the parent bed, with slot 0 their sum.
    alloc_double_vector(s.outlet_sand_rate, parent, "outlet_sand_rate");
    alloc_double_vector(s.outlet_fine_rate, fine, "outlet_fine_rate");
    alloc_double_vector(s.sand_to_chan_by_class, parent, "sand_to_chan_by_class");
    alloc_double_vector(s.sed_vol_overland_to_channel, n, "sed_vol_overland_to_channel");
    alloc_double_vector(s.event_sed_vol_overland_to_channel, n, "event_sed_vol_overland_to_channel");

    if (s.chan_lakes_on && s.num_lakes >= 1) {
        const int lakes = s.num_lakes;
        alloc_double_vector(s.tot_lake_depo_in, lakes, "tot_lake_depo_in");
        alloc_double_vector(s.tot_lake_sand_in, lakes, "tot_lake_sand_in");
        alloc_double_vector(s.event_lake_sand_in, lakes, "event_lake_sand_in");
        alloc_double_vector(s.event_lake_depo_in, lakes, "event_lake_depo_in");
        alloc_double_matrix_named(lakes, parent, s.lake_depo_vol, "lake_depo_vol");
        alloc_double_matrix_named(lakes, n, s.qlat_lake_sed, "qlat_lake_sed");
        alloc_double_matrix_named(lakes, n, s.sed_vol_overland_to_lake, "sed_vol_overland_to_lake");
        for (matrix1* m : {&s.SS_conc_lake, &s.SS_conc_vol_lake, &s.SS_vol_lake, &s.SS_vol_lake_to_overland,
                           &s.SS_vol_overland_to_lake, &s.SS_vol_lake_settled, &s.SS_vol_chan_to_lake,
                           &s.SS_vol_lake_to_chan, &s.GLOBAL_SS_vol_lake_to_chan, &s.GLOBAL_SS_vol_chan_to_lake,
                           &s.GLOBAL_SS_vol_lake_to_overland, &s.GLOBAL_SS_vol_lake_settled,
                           &s.GLOBAL_SS_vol_overland_to_lake})
            alloc_double_matrix_named(lakes, fine, *m, "lake suspended sediment");
        alloc_double_matrix_named(lakes, n, s.GLOBAL_sed_vol_overland_to_lake, "GLOBAL_sed_vol_overland_to_lake");
        alloc_double_vector(s.volm, fine, "volm");
        alloc_double_vector(s.init_sed_vol_lake, lakes, "init_sed_vol_lake");
        alloc_int_vector(s.num_lake_cells, lakes, "num_lake_cells");
        if (s.ov_sed) alloc_double_matrix_named(lakes, n, s.ov_sed->sand_vol_deposited_lakebank, "sand_vol_deposited_lakebank");
    }
    if (s.sed_vol_overland_to_channel.empty() || s.qsmax.empty() || s.sand_rate.empty() || s.new_bel.empty()) {
        stop_with_message("Error: the channel sediment arrays could not be allocated.\n");
        return;
    }

    s.total_sand_outlet_discharge = s.total_wash_load_outlet_discharge = 0.0;
    s.total_wash_load_settled_in_lakes = s.total_sand_to_chan_from_overland = 0.0;
    s.net_wash_load_into_lakes_from_overland = 0.0;
    s.initial_volume_of_sand_in_channels = 0.0;

    const double solid = 1.0 - s.sed_porosity;
    for (int i = 1; i <= s.links; ++i) {
        const int type = s.ltype[i];
        if ((type & link_erodible) == 0 || sand_skipped_link(type)) continue;
        for (int k = 1; k <= s.nx[i]; ++k) s.new_bel[k][i] = s.org_bel[k][i] = s.bel[k][i];
        const double dx = s.node_spacing[i];
        for (int k = 1; k <= s.nx[i]; ++k) {
            double store = 0;  // m3 of solids
            if (type & link_trapezoid) {
                store = trapezoid_initial_store(s.sed_porosity, s.max_eros[k][i], s.bottom[k][s.ldex[i]], dx);
            } else if ((type & link_breakpoint) && s.bplink[i] >= 1 && !s.xbp_lnn.empty()) {
                const int t = s.table_num[k][i], ordinal = s.bplink[i], points = s.numpairs[t];
                const double width = std::fabs(s.xbp_lnn[ordinal][k][points] - s.xbp_lnn[ordinal][k][1]);
                const double full = s.numhts[t] * s.ht_spc[t];  // m, the section's height
                store = solid * ((width * (full + s.max_eros[k][i]) - s.xarea[s.numhts[t]][t]) * dx);
                s.ch_sand_vol0[ordinal][k] = store;
                // The bed update measures the channel depth from the highest
                // water surface; before any water it is the bed itself.
                s.max_yp[ordinal][k] = s.bel[k][i];
            } else {
                continue;
            }
            s.ch_sand_vol[k][i][parent] = store;
            s.ch_sand_vol[k][i][0] = store;
            s.initial_volume_of_sand_in_channels += store;
        }
    }
}

}  // namespace zavro
