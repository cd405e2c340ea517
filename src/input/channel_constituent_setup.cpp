// Set-up of the channel and lake constituents: their tables, the channel
// contaminant output file, and the initial state of the nodes and lakes.
//
// Units: masses g, concentrations g/m3, volumes m3; totals kg.
#include <cstddef>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/quality_steps.hpp"
#include "quality/krl_state.hpp"

namespace zavro {

namespace {

constexpr double tiny = 1e-16;  // presence threshold of the flow areas, m2

// A link whose nodes carry water and constituents: neither a lake, nor a
// structure, nor overtaken by a lake.
bool routed_link(int ltype) { return (ltype & (link_lake | link_structure | link_overtaken)) == 0; }

int flat(const run_state& s, int node, int link) { return link * s.maxnodes_plus_one + node; }

// Adds one row per constituent to a [constituent][element] table, zeroed.
bool add_rows(array2d<double>& table, int constituents, int length) {
    return table.add_zeroed_rows(constituents, length);
}

// The node tables: one owned row per constituent, except the nutrient water
// species, whose rows are the stream compartment's arrays.
bool add_node_rows(run_state& s, int slots) {
    krl_streams* streams = s.krl_on && s.krl_model != nullptr ? &s.krl_model->streams : nullptr;
    for (int c = 1; c <= s.num_constituents; ++c) {
        const int species = c - s.first_krl_constituent;
        const bool krl_row = streams != nullptr && s.constituent_type[c] == constituent_krl_water && species >= 0 &&
                             species < krl_water_species_count;
        if (!krl_row) {
            for (array2d<double>* t : {&s.chan_node_conc, &s.chan_node_mass, &s.chan_node_disp})
                if (!t->add_zeroed_rows(1, slots)) return false;
            continue;
        }
        krl_group& g = streams->groups[static_cast<std::size_t>(species)];
        if (g.conc.count < slots - 1 || g.mass.count < slots - 1 || streams->dispersion.count < slots - 1) return false;
        double* conc[2] = {nullptr, &g.conc[0]};
        double* mass[2] = {nullptr, &g.mass[0]};
        double* disp[2] = {nullptr, &streams->dispersion[0]};
        if (!s.chan_node_conc.append_rows(1, conc, slots) || !s.chan_node_mass.append_rows(1, mass, slots) ||
            !s.chan_node_disp.append_rows(1, disp, slots))
            return false;
    }
    return true;
}

// The lake concentration and mass tables: one owned row per constituent,
// except the nutrient water species, whose rows are the lake compartment's
// arrays, so that the lakes' nutrient totals are taken from the masses the
// lakes hold.
bool add_lake_rows(run_state& s) {
    krl_lakes* lakes = s.krl_on && s.krl_model != nullptr ? &s.krl_model->lakes : nullptr;
    for (int c = 1; c <= s.num_constituents; ++c) {
        const int species = c - s.first_krl_constituent;
        const bool krl_row = lakes != nullptr && lakes->num_lakes == s.num_lakes &&
                             s.constituent_type[c] == constituent_krl_water && species >= 0 &&
                             species < krl_water_species_count;
        if (!krl_row) {
            for (array2d<double>* t : {&s.lake_conc, &s.lake_mass})
                if (!t->add_zeroed_rows(1, s.num_lakes)) return false;
            continue;
        }
        krl_group& g = lakes->groups[static_cast<std::size_t>(species)];
        if (g.conc.count < s.num_lakes || g.mass.count < s.num_lakes) return false;
        double* conc[2] = {nullptr, &g.conc[0]};
        double* mass[2] = {nullptr, &g.mass[0]};
        if (!s.lake_conc.append_rows(1, conc, s.num_lakes) || !s.lake_mass.append_rows(1, mass, s.num_lakes))
            return false;
    }
    return true;
}
}  // namespace

void alloc_channel_lake_contaminant_arrays(run_state& s) {
    if (!s.chan_con_trans) return;
    const int n = s.num_constituents;
    const int slots = (s.links + 1) * s.maxnodes_plus_one;  // flat node indices 1..slots - 1
    const bool lakes = s.chan_lakes_on && s.num_lakes > 0;
    bool made = add_node_rows(s, slots);
    for (array2d<double>* t : {&s.chan_qlat_mass, &s.chan_point_mass_flux, &s.chan_drain_mass, &s.chan_mass,
                               &s.chan_gw_mass, &s.chan_krl_source, &s.chan_decay_coefs, &s.dissolved_chan_flux})
        made = made && add_rows(*t, n, slots);
    if (lakes) {
        made = made && add_lake_rows(s);
        for (array2d<double>* t : {&s.lake_ov_inflow_mass, &s.lake_decay_coef,
                                   &s.lake_decay_mass, &s.lake_gw_mass, &s.lake_precip_mass, &s.lake_point_mass,
                                   &s.lake_krl_source, &s.lake_chan_exchange_mass, &s.lake_chan_inflow_mass,
                                   &s.lake_chan_outflow_mass})
            made = made && add_rows(*t, n, s.num_lakes);
    }
    if (!made) return stop_with_message("Error: the channel constituent tables could not be allocated.\n");
    alloc_double_vector(s.chan_point_volume, slots, "chan_point_volume");
    if (lakes) {
        alloc_double_vector(s.lake_precip_volume, s.num_lakes, "lake_precip_volume");
        alloc_double_vector(s.lake_cell_gw_volume, s.num_cells, "lake_cell_gw_volume");
    }

    if (!s.chan_contam_output_name.empty() && !s.con_output_file.is_open() &&
        !s.con_output_file.open(s.chan_contam_output_name, "w"))
        return stop_with_message(
            format_text("Can't open %s to write channel contam data \n", s.chan_contam_output_name.c_str()));

    // Initial state. The node concentrations are set at every node of a link
    // that carries water: the flow areas are known only once the initial
    // channel state is derived, which sets the dry nodes to 0.
    const double k = s.chan_decay_coef / 86400.0;  // 1/s from 1/day
    for (int c = 1; c <= n; ++c) {
        const bool own_row = s.constituent_type[c] != constituent_krl_water || s.krl_model == nullptr;
        if (lakes) {
            for (int j = 1; j <= s.num_lakes; ++j) {
                s.lake_decay_coef.row(c)[j] = k;
                if (!own_row) continue;
                s.lake_conc.row(c)[j] = s.init_chan_conc;
                s.lake_mass.row(c)[j] = s.init_chan_conc * s.lake_volume[j];
                s.lake_con_init[c] += s.lake_mass.row(c)[j] / 1000.0;
                s.GLOBAL_MASS_INIT[c] += s.lake_mass.row(c)[j] / 1000.0;
            }
        }
        for (int i = 1; i <= s.links; ++i) {
            if (!routed_link(s.ltype[i])) continue;
            for (int j = 1; j <= s.nx[i]; ++j) {
                const int x = flat(s, j, i);
                s.chan_decay_coefs.row(c)[x] = k;
                // The nutrient species keep the values of their own set-up.
                if (!own_row) continue;
                s.chan_node_disp.row(c)[x] = s.chan_disp_coef;
                s.chan_node_conc.row(c)[x] = s.init_chan_conc;
            }
        }
    }
}

void initialize_channel_constituent_masses(run_state& s) {
    if (!s.chan_con_trans || s.chan_node_mass.count < s.num_constituents) return;
    for (int c = 1; c <= s.num_constituents; ++c) {
        double* conc = s.chan_node_conc.row(c);
        double* mass = s.chan_node_mass.row(c);
        double total = 0;  // g
        for (int i = 1; i <= s.links; ++i) {
            if (!routed_link(s.ltype[i])) continue;
            for (int j = 1; j <= s.nx[i]; ++j) {
                const int x = flat(s, j, i);
                if (s.area[j][i] > tiny) {
                    mass[x] = s.area[j][i] * s.node_spacing[i] * conc[x];
                } else {
                    conc[x] = mass[x] = 0.0;
                }
                total += mass[x];
            }
        }
        s.initial_chan_mass[c] += total / 1000.0;
        s.GLOBAL_MASS_INIT[c] += total / 1000.0;
    }
}

}  // namespace zavro
