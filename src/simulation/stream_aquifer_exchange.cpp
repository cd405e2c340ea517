// Stream-bed and lake-bed seepage between the channels and the aquifer over
// the nodes and cells of a run.
#include "simulation/stream_aquifer_exchange.hpp"

#include <algorithm>
#include <cmath>

#include "channel/channel_flows.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "groundwater/stream_aquifer.hpp"
#include "core/state/run_warnings.hpp"

namespace zavro {

namespace {

// A node whose link carries a routed section and that the lakes have not taken.
bool node_exchanges(const run_state& s, int i, int j) {
    const int t = s.ltype[i];
    if ((t & (link_lake | link_structure)) != 0 || link_is_overtaken(t)) return false;
    return j >= 1 && j <= s.nx[i];
}

}  // namespace

double seepage_width(const channel_state& c, int j, int i, double d) {
    const int t = c.ltype[i];
    if (t & (link_trapezoid | link_other_section)) return 2.0 * d * c.sslope[j][i] + c.bottom[j][i];
    if ((t & link_breakpoint) == 0) return 0.0;
    const int k = c.table_num[j][i];
    if (k < 1 || k > c.num_xsec_tables) return -1.0;
    const double h = c.ht_spc[k];
    const int n = c.numhts[k];
    const matrix1& p = c.xtw;  // top width at each depth level
    if (d < h) return p[1][k] * std::pow(d / h, 5.0 / 3.0);
    if (d <= n * h) {
        const int lv = std::min(static_cast<int>(d / h), n);
        if (lv == n) return p[n][k];
        return p[lv][k] + (d - lv * h) / h * (p[lv + 1][k] - p[lv][k]);
    }
    if (n < 2) return p[n][k];
    return p[n][k] + (d - n * h) / h * (p[n][k] - p[n - 1][k]);
}

bool lake_bed_seepage_on(const run_state& s) {
    return s.chan_lakes_on && s.mlake_on && s.num_lakes > 0 && !s.lake_gw_flux.empty() && !s.lake_source.empty() &&
           !s.calc_loss.empty() && !s.Mlake.empty() && !s.conductivity.empty() && !s.lake_mask.empty() &&
           !s.lake_bed_loss.empty();
}

void compute_lake_bed_seepage(run_state& s) {
    if (!lake_bed_seepage_on(s)) return;
    const int n = s.num_cells;
    const bool water_table = s.water_table_given != 0 && !s.elevgw.empty();
    const bool coded_cells_only = water_table && s.gw_simulation != 0 && !s.gwbound.empty();
    const bool has_bottom = water_table && !s.bottom_elev.empty();
    const int lakes = s.num_lakes;
    const double dx = s.gridsize;
    const int* lake_of = s.lake_mask.data();
    const int* losses = s.calc_loss.data();
    const int* code = coded_cells_only ? s.gwbound.data() : nullptr;
    const double *level = s.lake_elev.data(), *bed = s.Mlake.data(), *ground = s.elevation.data(),
                 *K = s.conductivity.data();
    const double* head = water_table ? s.elevgw.data() : nullptr;
    const double* bottom = has_bottom ? s.bottom_elev.data() : nullptr;
    double* flux = s.lake_gw_flux.data();
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int k = 1; k <= n; ++k) {
        const int j = lake_of[k];
        double q = 0.0;
        if (j >= 1 && j <= lakes && losses[j] == 1)
            q = lake_bed_seepage(level[j], ground[k], head != nullptr ? head[k] : 0.0,
                                 bottom != nullptr ? bottom[k] : 0.0, K[k], bed[j], dx, water_table,
                                 code == nullptr || code[k] == 7);
        flux[k] = q;
    }
}

int compute_stream_aquifer_exchange(run_state& s) {
    compute_lake_bed_seepage(s);
    if (!s.stream_loss || s.qriv.empty() || s.gst_qriv.empty() || s.Krb.empty()) return 0;
    const bool water_table = s.water_table_given != 0 && !s.elevgw.empty();
    const bool coded_cells_only = water_table && s.gw_simulation != 0 && !s.gwbound.empty();

    for (int i = 1; i <= s.links; ++i)
        for (int j = 1; j <= s.og_nx1[i]; ++j) s.qriv[j][i] = 0.0;
    for (int r = 1; r <= s.streamcells; ++r)
        for (int e = 1; e <= s.gst_ncellsingrid[r]; ++e) s.gst_qriv[r][e] = 0.0;

    auto entry_node = [&](int r, int e, bed_node& n) {
        const int i = s.gst_link[r][e], j = s.gst_node[r][e], cell = s.gst_gnum[r][e];
        if (i < 1 || i > s.links || !node_exchanges(s, i, j) || cell < 1 || cell > s.num_cells) return false;
        if (coded_cells_only && s.gwbound[cell] != 4) return false;
        n.bed = s.bel[j][i];
        n.depth = s.chan_depth[j][i];
        n.ground = s.elevation[cell];
        n.head = water_table ? s.elevgw[cell] : 0.0;
        n.bottom = water_table && !s.bottom_elev.empty() ? s.bottom_elev[cell] : 0.0;
        return true;
    };

    bool any = false;
    for (int r = 1; r <= s.streamcells && !any; ++r)
        for (int e = 1; e <= s.gst_ncellsingrid[r] && !any; ++e) {
            bed_node n;
            if (!entry_node(r, e, n)) continue;
            any = water_table ? (n.head > n.bed || n.depth > bed_wet_with_water_table)
                              : n.depth > bed_wet_without_water_table;
        }
    if (!any) return 0;

    int state = 0;
    for (int r = 1; r <= s.streamcells; ++r)
        for (int e = 1; e <= s.gst_ncellsingrid[r]; ++e) {
            bed_node n;
            if (!entry_node(r, e, n)) continue;
            const int i = s.gst_link[r][e], j = s.gst_node[r][e];
            const double P = seepage_width(s, j, i, seepage_width_depth(n, water_table));
            if (P < 0.0) {
                stop_with_message("Error in section: Request for table beyond max. table number.\n");
                return -1;
            }
            const double E = bed_exchange_per_metre(n, s.Krb[j][i], s.Mrb[j][i], P, water_table);
            s.gst_qriv[r][e] = E;
            double& q = s.qriv[j][i];
            q += s.gst_pct[r][e] * E;
            if (std::isnan(q)) {
                give_run_warning(s, format_text("qriv in node %ld link %ld is not a number\n"
                                                "qriv set to zero in this node \n"
                                                "check your input \n",
                                                static_cast<long>(j), static_cast<long>(i)));
                q = 0.0;
            }
            if (q > 0.0) state = 1;
            else if (q < 0.0 && n.depth > 0.0 && state != 1) state = 2;
        }
    return state;
}

void book_bed_exchange(run_state& s, double volume) {
    if (volume < 0) {
        s.volume_of_water_from_chan_to_gw -= volume;
        s.total_flux_from_river_to_gw -= volume;
    } else {
        s.volume_of_gw_to_chan += volume;
        s.total_flux_from_gw_to_river += volume;
    }
}

void book_lake_bed_exchange(run_state& s, double volume) {
    if (volume < 0) {
        s.volume_of_water_from_lakes_to_gw -= volume;
        s.total_flux_from_lakes_to_gw -= volume;
    } else {
        s.volume_of_gw_to_lakes += volume;
        s.total_flux_from_gw_to_lakes += volume;
    }
}

}  // namespace zavro
