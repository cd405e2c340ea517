// Re-lays a cell's Richards soil column after the saturated groundwater solve has moved its water table, and books
// the water the column gives to, or takes from, the saturated zone.
#include "overland/richards_water_table.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

#include "core/base/error_state.hpp"

namespace zavro {

namespace {

constexpr int code_node_capacity = 180;
constexpr int code_table_below_column = 181;
constexpr double tiny = 1e-16;

// Water of nodes 1..n-1 of cell k, cm.
double column_water(const richards_columns& c, int k, int n) {
    double sum = 0.0;
    for (int l = 1; l <= n - 1; ++l) sum += c.THETA[k][l] * c.DZ[k][l];
    return sum;
}

// The node capacity of cell k's column: its nodes with soil properties.
int node_limit(const richards_columns& c, const water_table_cells& cells, int k) {
    return cells.numtot != nullptr ? cells.numtot[k] : c.max_nodes;
}

// Where the table lies and how the nodes down to it are spaced.
struct table_layout {
    int kept = 0;          // nodes of the soil layers wholly above the table
    int layer = 0;         // 0..2 the soil layer holding the table, 3 below the soil layers
    double spacing = 0;    // thickness of the nodes appended below the kept ones, cm
    double table_depth = 0;   // depth of the table below the ground, cm
    double bottom_depth = 0;  // depth of the aquifer bottom below the ground, cm (infinite without one)
};

table_layout find_table(const water_table_cells& cells, const soil_layer_record& r, int t, int k) {
    table_layout p;
    const double ground = cells.elevation[k];
    const double table = cells.elevgw[k];
    const double* d = r.thickness;
    if (table > ground - d[0] / 100.0)
        p.layer = 0;
    else if (table > ground - (d[0] + d[1]) / 100.0)
        p.layer = 1;
    else if (table > ground - (d[0] + d[1] + d[2]) / 100.0)
        p.layer = 2;
    else
        p.layer = 3;
    const int last[] = {0, cells.num1[t], cells.num2[t], cells.num3[t]};
    p.kept = last[p.layer];
    p.spacing = p.layer < 3 ? r.DZ[p.layer] : 100.0 * cells.aquifer_delta_z;
    p.table_depth = 100.0 * (ground - table);
    p.bottom_depth = cells.bottom_elev != nullptr ? 100.0 * (ground - cells.bottom_elev[k])
                                                  : std::numeric_limits<double>::infinity();
    return p;
}

// Thickness of node j in the soil table's spacing, cm.
double table_spacing(const water_table_cells& cells, const soil_layer_record& r, int t, int j) {
    if (j <= cells.num1[t]) return r.DZ[0];
    if (j <= cells.num2[t]) return r.DZ[1];
    if (j <= cells.num3[t]) return r.DZ[2];
    return 100.0 * cells.aquifer_delta_z;
}

// Lays nodes 1..N-1 down to the table and returns N, the saturated node below
// them; writes the thicknesses only when `write` is set. Counting stops past
// `limit`, so a table far below the column costs no more than the column.
int lay_nodes(richards_columns& c, const water_table_cells& cells, const soil_layer_record& r, int t, int k,
              const table_layout& p, int limit, bool write) {
    double depth = 0.0;
    for (int j = 1; j <= p.kept; ++j) {
        const double d = table_spacing(cells, r, t, j);
        if (j > limit) return j;
        if (write) c.DZ[k][j] = d;
        depth += d;
    }
    int j = p.kept;
    double last = 0.0;
    double previous = p.kept >= 1 ? table_spacing(cells, r, t, p.kept) : 0.0;  // thickness of node j - 1
    // The nodes stop at the aquifer bottom (a rounding sliver above it does not count).
    while (depth < p.table_depth && depth < p.bottom_depth - p.spacing / 10000.0) {
        if (++j > limit) return j;
        if (j - 1 > p.kept) previous = last;
        last = std::min(p.spacing, p.table_depth - depth);  // the node reaching below the table ends at it
        if (write) c.DZ[k][j] = last;
        depth += last;
    }
    // A sliver left above the table joins the node above it, and so does a
    // cut node thinner than half of it: a table that has not moved gives the
    // layout it had, and its column keeps its water.
    if (j > p.kept && j > 1 && (last < p.spacing / 10000.0 || last < 0.5 * previous)) {
        if (write) c.DZ[k][j - 1] += last;
        --j;
    }
    return j + 1;
}

// Head of node l from its content; a saturated node gets half its thickness
// for now (the saturated run above the table is settled afterwards).
void head_from_content(richards_columns& c, int k, int l) {
    if (c.THETA[k][l] >= c.THETAS[k][l])
        c.PHEAD[k][l] = 0.5 * c.DZ[k][l];
    else
        head_from_moisture(c, k, l, c.richards_c_option);
}

// One saturated node under a table at (or above) the ground.
void collapse_to_one_node(richards_columns& c, const water_table_cells& cells, const soil_layer_record& r, int k,
                          bool exfiltrating) {
    c.numcells[k] = 1;
    c.DZ[k][1] = r.DZ[0];
    c.DZ[k][0] = r.DZ[0];
    c.PHEAD[k][1] = 100.0 * (cells.elevgw[k] - cells.elevation[k]) + 0.5 * r.DZ[0];
    c.THETA[k][1] = c.THETAS[k][1];
    if (exfiltrating && cells.yes_exfil != nullptr) cells.yes_exfil[k] = 1;
}

}  // namespace

int locate_water_table_in_column(richards_columns& c, richards_work& w, const water_table_cells& cells, int k,
                                 double given) {
    if (!(given > 0.0)) given = 0.0;
    if (cells.gwbound != nullptr && (cells.gwbound[k] == 2 || cells.gwbound[k] == 5)) {
        c.gw_column_release[k] = 0.0;
        return 0;
    }
    // The nodes are laid anew: what the soil law gave the old ones no longer holds.
    richards_forget_memo(c, k);
    const int t = cells.soiltype[k];
    const soil_layer_record& r = cells.soil_layer_block[t];
    const int old_n = c.numcells[k];
    const int limit = node_limit(c, cells, k);
    if (limit > c.max_nodes) return code_node_capacity;

    // The old layout: thicknesses in PHEADOLD, contents in richards_theta_save.
    for (int j = 0; j <= old_n; ++j) {
        w.PHEADOLD[j] = c.DZ[k][j];
        w.richards_theta_save[j] = c.THETA[k][j];
    }
    const double old_water = column_water(c, k, old_n);

    if (cells.elevgw[k] >= cells.elevation[k]) {
        // The table reached the ground: the column's water joins the saturated zone.
        collapse_to_one_node(c, cells, r, k, true);
        c.gw_column_release[k] = old_water;
        return 0;
    }

    const table_layout p = find_table(cells, r, t, k);
    int n = lay_nodes(c, cells, r, t, k, p, limit, false);
    if (n > limit) return code_table_below_column;
    if (cells.yes_exfil != nullptr) cells.yes_exfil[k] = 0;
    lay_nodes(c, cells, r, t, k, p, limit, true);

    // The saturated bottom node. Under a table below the aquifer bottom it lies above the table
    // and holds the (negative) head of its centre above it.
    const double bottom_dz = p.spacing;
    const double bottom_theta = r.THETAS[std::min(p.layer, 2)];
    double bottom_head = 0.5 * bottom_dz;
    if (p.layer == 3 && cells.bottom_elev != nullptr && cells.elevgw[k] < cells.bottom_elev[k])
        bottom_head = 100.0 * (cells.elevgw[k] - cells.bottom_elev[k]) + 0.5 * bottom_dz;
    auto set_bottom = [&](int at) {
        c.DZ[k][at] = bottom_dz;
        c.PHEAD[k][at] = bottom_head;
        c.THETA[k][at] = bottom_theta;
        if (bottom_head < 0.0) moisture_from_head(c, k, at, c.richards_c_option);
    };

    if (n > old_n && old_n <= 1) {
        // The column was one saturated node: the new nodes above the table take their hydrostatic
        // contents from the saturated zone, unless a node thinner than the top layer's spacing is
        // all there is.
        if (n == 2 && c.DZ[k][1] < r.DZ[0]) {
            collapse_to_one_node(c, cells, r, k, false);
            c.gw_column_release[k] = old_water;
            return 0;
        }
        set_bottom(n);
        for (int l = n - 1; l >= 1; --l) {
            c.PHEAD[k][l] = c.PHEAD[k][l + 1] - 0.5 * (c.DZ[k][l] + c.DZ[k][l + 1]);
            moisture_from_head(c, k, l, c.richards_c_option);
        }
    } else if (n > old_n) {
        // The table fell: the water of the node above the old table, with what the saturated
        // zone gave the soil the fall left behind, spreads over the nodes from it down to the new
        // table. Where the caller gave none, a node never holds less than the content of its
        // hydrostatic head above the new table (what the drained soil retains); that water comes
        // from the saturated zone. Where it gave some, that is the soil's share already.
        const int top = old_n - 1;
        double span = 0.0;
        for (int l = top; l <= n - 1; ++l) span += c.DZ[k][l];
        const double theta = (w.richards_theta_save[top] * w.PHEADOLD[top] + given) / span;
        double above = 0.0;  // depth of the bottom of node l above the table, cm
        for (int l = n - 1; l >= top; --l) {
            c.PHEAD[k][l] = -(above + 0.5 * c.DZ[k][l]);
            above += c.DZ[k][l];
            moisture_from_head(c, k, l, c.richards_c_option);
            if (given > 0.0 || theta > c.THETA[k][l]) {
                c.THETA[k][l] = theta;
                head_from_content(c, k, l);
            }
        }
        set_bottom(n);
        // A node left far below its saturated content draws water up to the hydrostatic head at
        // its top.
        const int l = n - 1;
        const double v = c.PHEAD[k][n] - 0.5 * c.DZ[k][n] - c.DZ[k][l];
        if (c.THETA[k][l] < 0.75 * c.THETAS[k][l] && c.PHEAD[k][l] < v) {
            c.PHEAD[k][l] = v;
            moisture_from_head(c, k, l, c.richards_c_option);
        }
    } else if (n == old_n && n >= 2) {
        // Same node count: node N-1 keeps its water, with what the saturated zone gave the soil a
        // table that fell within it left behind, over its new thickness. A node the fall left far
        // below its saturated content draws water up to the hydrostatic head at its top, as
        // below: without that bound its water would thin with every step the table falls, down
        // to the residual content and an unbounded suction.
        const int l = n - 1;
        const bool fell = c.DZ[k][l] > w.PHEADOLD[l];
        c.THETA[k][l] = (w.richards_theta_save[l] * w.PHEADOLD[l] + (fell ? given : 0.0)) / c.DZ[k][l];
        head_from_content(c, k, l);
        set_bottom(n);
        const double v = c.PHEAD[k][n] - 0.5 * c.DZ[k][n] - c.DZ[k][l];
        if (fell && c.THETA[k][l] < 0.75 * c.THETAS[k][l] && c.PHEAD[k][l] < v) {
            c.PHEAD[k][l] = v;
            moisture_from_head(c, k, l, c.richards_c_option);
        }
    } else {
        // The table rose: nodes N..N_old-1 leave the column (the release below books their water).
        set_bottom(n);
    }

    if (n - 1 > 1 && c.DZ[k][n - 1] < 0.5 * c.DZ[k][n - 2]) {
        // A thin node above the table joins the node above it.
        const int l = n - 2;
        const double water = c.THETA[k][l] * c.DZ[k][l] + c.THETA[k][l + 1] * c.DZ[k][l + 1];
        c.DZ[k][l] += c.DZ[k][l + 1];
        c.THETA[k][l] = water / c.DZ[k][l];
        head_from_content(c, k, l);
        --n;
        set_bottom(n);
    } else if (n == 2 && c.DZ[k][1] < r.DZ[0]) {
        collapse_to_one_node(c, cells, r, k, true);
        c.gw_column_release[k] = old_water;
        return 0;
    }

    // Saturation from below: the excess of saturated nodes above the table goes to the saturated
    // zone, and their heads rise hydrostatically from the bottom node.
    double saturated = 0.0;
    int l = n - 1;
    for (; l >= 1 && c.THETA[k][l] >= c.THETAS[k][l]; --l) {
        c.THETA[k][l] = c.THETAS[k][l];
        saturated += c.DZ[k][l];
    }
    if (l < n - 1) {
        c.PHEAD[k][n] = 0.5 * c.DZ[k][n] + saturated;
        for (int j = n - 1; j > l; --j) c.PHEAD[k][j] = c.PHEAD[k][j + 1] - 0.5 * (c.DZ[k][j] + c.DZ[k][j + 1]);
    }

    c.DZ[k][0] = c.DZ[k][1];
    c.numcells[k] = n;
    c.gw_column_release[k] = old_water - column_water(c, k, n);
    return 0;
}

void report_water_table_refusal(int code, const richards_columns& c, const water_table_cells& cells, int k) {
    if (code == code_node_capacity) {
        raise_error(code, std::to_string(c.max_nodes), {}, k, node_limit(c, cells, k));
        return;
    }
    char table[40];
    std::snprintf(table, sizeof table, "%.3f", cells.elevgw[k]);
    raise_error(code, table, {}, k, node_limit(c, cells, k));
}

}  // namespace zavro
