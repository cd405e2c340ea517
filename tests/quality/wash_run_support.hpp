// A channel network built by hand with the sediment arrays of the wash-load
// routing, for the tests of the wash load and of the constituents bound to
// it.
//
// Three size classes: class 1 is sand, classes 2 and 3 are fine, so the fine
// ordinals 1 and 2 stand for classes 2 and 3 (a mix-up of ordinal and class
// shows). Nodes have 2 m2 of flow area and 10 m spacing unless a test says
// otherwise; `qp_vol_sed` is the water volume through each node's downstream
// face in the step, set by each test as the routing would.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "core/state/run_state.hpp"
#include "simulation/channel_lake_extent.hpp"
#include "simulation/channel_sediment_step.hpp"
#include "quality/wash_load_routing.hpp"

namespace wash_test {

using namespace zavro;

constexpr int num_sed = 3, num_fine = 2;
constexpr int fine_class[] = {0, 2, 3};  // class of fine ordinal 1, 2
constexpr double area_m2 = 2.0, spacing_m = 10.0;

struct link_spec {
    int type = link_trapezoid;
    int nodes = 0;
    int down = 0;
    std::vector<int> up;
};

// A run state holding a channel network with its sediment arrays; with
// `lake_cells` > 0 also lake 1 (link `lake_link`), a sequence lake over cells
// 1..lake_cells of a one-row grid of lake_cells + 2 cells, whose ground rises
// 1 m a cell (cell c at c m); the last two cells are next in the lake's list.
struct wash_run {
    std::unique_ptr<run_state> s = init_run_state();
    int rows = 0;  // flat node slots

    explicit wash_run(const std::vector<link_spec>& links, int lake_link = 0, int lake_cells = 0) {
        run_state& r = *s;
        const int L = static_cast<int>(links.size());
        int M = 1;
        for (const link_spec& l : links) M = std::max(M, l.nodes);
        r.links = L;
        r.maxnodes = M;
        r.links_plus_one = L + 1;
        r.maxnodes_plus_one = M + 1;
        rows = (L + 1) * (M + 1);
        alloc_int_vector(r.ltype, L + 1, "ltype");
        alloc_int_vector(r.nx, L + 1, "nx");
        alloc_int_vector(r.og_nx1, L + 1, "og_nx1");
        alloc_int_vector(r.dslink, L + 1, "dslink");
        alloc_int_vector(r.ndep, L + 1, "ndep");
        alloc_int_matrix_named(r.uslinks, L + 1, 4, "uslinks");
        alloc_double_vector(r.node_spacing, L + 1, "node_spacing");
        alloc_double_matrix_named(M + 1, L + 1, r.area, "area");
        alloc_double_matrix_named(M + 1, L + 1, r.qp_vol_sed, "qp_vol_sed");
        for (int i = 1; i <= L; ++i) {
            const link_spec& l = links[static_cast<std::size_t>(i - 1)];
            r.ltype[i] = l.type;
            r.nx[i] = r.og_nx1[i] = l.nodes;
            r.dslink[i] = l.down;
            r.ndep[i] = static_cast<int>(l.up.size());
            for (int k = 1; k <= r.ndep[i]; ++k) r.uslinks[i][k] = l.up[static_cast<std::size_t>(k - 1)];
            r.node_spacing[i] = spacing_m;
            for (int j = 1; j <= l.nodes; ++j) r.area[j][i] = area_m2;
        }

        r.num_sed = num_sed;
        r.num_fine_classes = num_fine;
        r.num_sand_classes = 1;
        alloc_int_vector(r.sand, num_sed, "sand");
        r.sand[1] = 1;
        alloc_double_vector(r.settling_velocity, num_sed, "settling_velocity");
        alloc_double_vector(r.sed_mass_per_volume, num_sed, "sed_mass_per_volume");
        r.ov_sed = std::make_unique<overland_sediment>();
        alloc_int_vector(r.ov_sed->sed_class, num_sed, "sed_class");
        alloc_double_vector(r.ov_sed->spec_grav, num_sed, "spec_grav");
        const int order[] = {0, 2, 3, 1};
        const double ws[] = {0, 0.05, 1e-4, 1e-2};  // m/s
        for (int c = 1; c <= num_sed; ++c) {
            r.ov_sed->sed_class[c] = order[c];
            r.settling_velocity[c] = ws[c];
            r.ov_sed->spec_grav[c] = 2.65;
            r.sed_mass_per_volume[c] = 2.65 * 998.2 * 1000;
        }
        alloc_double_cube_named(M + 1, L + 1, num_sed, r.ch_wash_vol, "ch_wash_vol");
        alloc_double_cube_named(M + 1, L + 1, num_sed, r.qlat_sed, "qlat_sed");
        alloc_double_matrix_named(rows, num_sed, r.SS_node_conc_vol, "SS_node_conc_vol");
        alloc_double_matrix_named(rows, num_sed, r.chan_sed_conc, "chan_sed_conc");
        alloc_double_matrix_named(rows, num_sed + 1, r.qsmax, "qsmax");
        alloc_double_vector(r.outlet_fine_rate, num_fine, "outlet_fine_rate");

        if (lake_cells > 0) add_lake(lake_link, lake_cells);
    }

    void add_lake(int lake_link, int n) {
        run_state& r = *s;
        r.chan_lakes_on = 1;
        r.num_lakes = 1;
        r.soil_erosion_given = 1;
        alloc_int_vector(r.lake2link, r.links + 1, "lake2link");
        r.lake2link[lake_link] = 1;
        for (vec1* v : {&r.lake_volume, &r.prevlake_volume, &r.lake_area, &r.lake_elev, &r.lake_in_dv, &r.lake_out_dv,
                        &r.cumulative_lake_evap})
            alloc_double_vector(*v, 2, "lake");
        for (ivec1* v : {&r.lake_cells, &r.numpts, &r.yes_defined_curve_lake, &r.yes_static_lake, &r.numrate})
            alloc_int_vector(*v, 2, "lake");
        r.gridsize = 10;
        r.rows = 1;
        r.cols = r.num_cells = n + 2;
        alloc_int_matrix_named(r.mask, 2, n + 3, "mask");
        alloc_int_vector(r.lake_mask, n + 2, "lake_mask");
        alloc_int_vector(r.new_flooded_grid, n + 2, "new_flooded_grid");
        alloc_double_vector(r.elevation, n + 2, "elevation");
        alloc_double_vector(r.overland_depth, n + 2, "overland_depth");
        alloc_lake_search(r.lake_search, 1, n + 2);
        for (int c = 1; c <= n + 2; ++c) {
            r.mask[1][c] = c;
            r.lake_search[1][1][c] = 1;
            r.lake_search[1][2][c] = c;
            r.elevation[c] = c;
            if (c <= n) r.lake_mask[c] = 1;
        }
        r.numpts[1] = n + 2;
        r.lake_cells[1] = n;
        r.lake_area[1] = n * r.gridsize * r.gridsize;
        r.lake_elev[1] = n + 0.5;
        alloc_double_cube_named(n + 2, num_sed, 4, r.ov_sed->vol_sed, "vol_sed");
        for (matrix1* m : {&r.SS_conc_lake, &r.SS_conc_vol_lake, &r.SS_vol_lake, &r.SS_vol_lake_settled,
                           &r.SS_vol_chan_to_lake, &r.SS_vol_lake_to_chan})
            alloc_double_matrix_named(1, num_fine, *m, "lake");
        alloc_double_matrix_named(1, num_sed, r.sed_vol_overland_to_lake, "sed_vol_overland_to_lake");
        alloc_int_vector(r.num_lake_cells, 1, "num_lake_cells");
        alloc_double_vector(r.volm, num_fine, "volm");
    }

    // The same water volume `volume` (m3) through every face of link `i`.
    void flow(int i, double volume) {
        for (int j = 1; j <= s->og_nx1[i]; ++j) s->qp_vol_sed[j][i] = volume;
    }
    double& wash(int j, int i, int k) { return s->ch_wash_vol[j][i][k]; }
    int flat(int j, int i) const { return i * s->maxnodes_plus_one + j; }
    double outlet_volume(double dt) const { return s->outlet_fine_rate[0] * dt; }
    double stored(int k = 0) const {
        const wash_load_storage w = channel_wash_load_storage(wash_load_view_of(*s), k);
        return w.nodes + w.lakes + w.dry_deposit;
    }
};

}  // namespace wash_test
