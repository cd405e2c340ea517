// A small rectangular grid for the overland kernel tests, every cell active
// unless `active` says otherwise: owns every array the explicit routing and
// the low-spot flow read, with the neighbours built from the mask as the
// set-up builds them.
#pragma once

#include <functional>
#include <vector>

#include "core/base/one_based.hpp"
#include "input/lake_files.hpp"
#include "input/parameter_tables.hpp"
#include "input/setup_steps.hpp"
#include "overland/overland_explicit.hpp"
#include "overland/overland_state.hpp"

namespace overland_test {

using namespace zavro;

struct test_grid {
    int rows = 0, cols = 0, n = 0;
    double dx = 0;
    imatrix1 mask;
    vec1 z, h, dh, fx, fy, sx, sy, r, rough;
    ivec1 right, below, left, above;
    ivec1 dike, boundary, wetland_of, oland_lake, lake_of, flow_cell;
    std::vector<wetland> wetlands;
    std::vector<overland_lake> overland_lakes;
    one_based_vector<low_spot> spots;
    int spot_count = 0;
    int outlet = 0;
    double outslope = 0;
    int chan_explic = 0;
    int quiet = 1;
    explicit_overland_memory memory;

    // Channel lakes 1..lake_count, listed by row and column.
    int lake_count = 0;
    icube1 lake_search;
    ivec1 lake_cells_of;
    vec1 lake_elev, lake_volume, lake_in, lake_out;

    // A plane of rows x cols cells of side `cell` m whose ground falls
    // `slope_x` toward the east and `slope_y` toward the south (m/m), with
    // Manning n `manning` and the outlet in the south-east corner.
    test_grid(int rows_, int cols_, double cell, double slope_x, double slope_y, double manning,
              const std::function<bool(int, int)>& active = {})
        : rows(rows_), cols(cols_), dx(cell) {
        alloc_int_matrix_named(mask, rows + 1, cols + 1, "mask");
        for (int row = 1; row <= rows; ++row)
            for (int col = 1; col <= cols; ++col) n += !active || active(row, col) ? 1 : 0;
        for (vec1* v : {&z, &h, &dh, &fx, &fy, &sx, &sy, &r, &rough}) *v = vec1::zeroed(n);
        for (ivec1* v : {&right, &below, &left, &above, &flow_cell}) *v = ivec1::zeroed(n);
        int k = 0;
        for (int row = 1; row <= rows; ++row)
            for (int col = 1; col <= cols; ++col) {
                if (active && !active(row, col)) continue;
                mask[row][col] = ++k;
                z[k] = 100.0 - slope_x * dx * (col - 1) - slope_y * dx * (row - 1);
                sx[k] = slope_x;
                sy[k] = slope_y;
                rough[k] = manning;
            }
        build_cell_neighbours(rows, cols, right, left, below, above, mask);
        outlet = n;
        outslope = slope_x > 0 ? slope_x : 0.001;
    }

    int cell(int row, int col) const { return mask[row][col]; }

    // Sets the slopes from the ground as the set-up does for these cells.
    void slopes_from_ground() {
        for (int k = 1; k <= n; ++k) {
            sx[k] = right[k] ? (z[k] - z[right[k]]) / dx : sx[k - 1];
            sy[k] = below[k] ? (z[k] - z[below[k]]) / dx : (above[k] ? sy[above[k]] : 0.0);
        }
    }

    void uniform_depth(double depth) {
        for (int k = 1; k <= n; ++k) h[k] = depth;
    }

    double surface_volume() const {
        double v = 0;
        for (int k = 1; k <= n; ++k) v += h[k] * dx * dx;
        return v;
    }

    double lake_water() const {
        double v = 0;
        for (int k = 1; k <= lake_count; ++k) v += lake_volume[k];
        return v;
    }

    void add_channel_lakes(int count) {
        lake_count = count;
        alloc_lake_search(lake_search, count, n);
        lake_cells_of = ivec1::zeroed(count);
        lake_elev = vec1::zeroed(count);
        lake_volume = vec1::zeroed(count);
        lake_in = vec1::zeroed(count);
        lake_out = vec1::zeroed(count);
        lake_of = ivec1::zeroed(n);
    }

    void list_lake_cell(int lake, int row, int col) {
        const int m = ++lake_cells_of[lake];
        lake_search[lake][1][m] = row;
        lake_search[lake][2][m] = col;
    }

    explicit_overland_cells cells() {
        explicit_overland_cells c;
        c.num_cells = n;
        c.gridsize = dx;
        c.mask = mask.row_table();
        c.elevation = z.data();
        c.rightcon = right.data();
        c.belowcon = below.data();
        c.leftcon = left.data();
        c.abovecon = above.data();
        c.slope_x = sx.data();
        c.slope_y = sy.data();
        c.retent_dep = r.data();
        c.dist_rough = rough.data();
        c.overland_depth = h.data();
        c.overland_depth_change = dh.data();
        c.overland_flux_x = fx.data();
        c.overland_flux_y = fy.data();
        c.outlet_cell = outlet;
        c.outslope = outslope;
        c.chan_explic = chan_explic;
        c.quiet = quiet;
        if (!dike.empty()) c.dike_mask = dike.data();
        if (spot_count > 0) {
            c.num_low_spots = spot_count;
            c.low_spots = spots.data();
            c.low_spot_flow_cell = flow_cell.data();
        }
        if (!wetland_of.empty()) {
            c.wetland_mask = wetland_of.data();
            c.wetlands = wetlands.data();
        }
        if (!oland_lake.empty()) {
            c.oland_lake_new = oland_lake.data();
            c.overland_lakes = overland_lakes.data();
        }
        if (lake_count > 0) {
            c.num_lakes = lake_count;
            c.lake_cells = lake_cells_of.data();
            c.lake_search = &lake_search;
            c.lake_mask = lake_of.data();
            c.lake_elev = lake_elev.data();
            c.lake_volume = lake_volume.data();
            c.lake_in_dv = lake_in.data();
            c.lake_out_dv = lake_out.data();
        }
        if (!boundary.empty()) c.boundary_type = boundary.data();
        return c;
    }

    double route(double dt, head_boundary_volumes& head) { return route_overland_explicit(dt, cells(), memory, head); }
    double route(double dt) {
        head_boundary_volumes head;
        return route(dt, head);
    }
};

}  // namespace overland_test
