// Flow over the low spots of overland flow dikes, and the Manning roughness that falls with the water depth.
#include "overland/dike_low_spots.hpp"

#include <algorithm>
#include <cmath>

#include "overland/overland_lake_extent.hpp"

namespace zavro {

namespace {

// What stands on one side of a low spot.
enum class spot_side_kind { cell, head_cell, channel_lake, overland_lake };

struct spot_side {
    int cell = 0;
    spot_side_kind kind = spot_side_kind::cell;
    int lake = 0;        // lake number for the lake kinds
    double level = 0;    // water-surface elevation, m
};

spot_side describe_side(const low_spot_cells& c, int cell) {
    spot_side side;
    side.cell = cell;
    if (c.oland_lake_new != nullptr && c.overland_lakes != nullptr && c.oland_lake_new[cell] > 0) {
        side.kind = spot_side_kind::overland_lake;
        side.lake = c.oland_lake_new[cell];
        side.level = c.overland_lakes[side.lake].water_surface_elevation;
        return side;
    }
    if (c.lake_mask != nullptr && c.lake_mask[cell] > 0) {
        side.kind = spot_side_kind::channel_lake;
        side.lake = c.lake_mask[cell];
        side.level = c.lake_elev[side.lake];
        return side;
    }
    side.level = c.overland_depth[cell] + c.elevation[cell];
    if (c.boundary_type != nullptr && is_head_boundary_type(c.boundary_type[cell]))
        side.kind = spot_side_kind::head_cell;
    return side;
}

// The cell across side `side_code` (1 top, 2 right, 4 bottom, 8 left) of the
// cell at (row, column); 0 outside the watershed.
int neighbour_across(const int* const* mask, int row, int column, int side_code) {
    switch (side_code) {
    case 1: return mask[row - 1][column];
    case 2: return mask[row][column + 1];
    case 4: return mask[row + 1][column];
    case 8: return mask[row][column - 1];
    default: return 0;
    }
}

// Gives (`sign` -1) or receives (+1) `volume` m3, `depth` m over one cell.
void exchange(const low_spot_cells& c, const spot_side& side, int sign, double volume, double depth,
              head_boundary_volumes& volumes) {
    switch (side.kind) {
    case spot_side_kind::channel_lake:
        c.lake_volume[side.lake] += sign * volume;
        if (sign < 0) c.lake_out_dv[side.lake] += volume;
        else c.lake_in_dv[side.lake] += volume;
        break;
    case spot_side_kind::overland_lake:
        c.overland_lakes[side.lake].pending_volume_change += sign * volume;
        break;
    case spot_side_kind::head_cell:
        if (sign < 0) volumes.out_of_head_cells += volume;
        else volumes.into_head_cells += volume;
        break;
    case spot_side_kind::cell:
        c.overland_depth[side.cell] += sign * depth;
        break;
    }
}

}  // namespace

void route_flow_over_dikes(double dt_seconds, const low_spot_cells& c, int count, low_spot* spots,
                           head_boundary_volumes& volumes) {
    const double area = c.gridsize * c.gridsize;
    if (!(area > 0.0)) return;
    for (int i = 1; i <= count; ++i) {
        low_spot& spot = spots[i];
        spot.moved_volume = 0.0;
        const int a = c.mask[spot.row][spot.column];
        const int b = neighbour_across(c.mask, spot.row, spot.column, spot.side);
        // The set-up check rejects a spot without a cell on both sides; a
        // spot that was never checked moves nothing rather than reading
        // outside the cell arrays.
        if (a <= 0 || b <= 0) continue;

        const spot_side side_a = describe_side(c, a);
        const spot_side side_b = describe_side(c, b);
        const double crest = spot.crest_elevation;
        if (!(std::fabs(side_a.level - side_b.level) > low_spot_level_tolerance)) continue;
        if (!(side_a.level > crest || side_b.level > crest)) continue;

        if (c.low_spot_flow_cell != nullptr) {
            c.low_spot_flow_cell[a] = 1;
            c.low_spot_flow_cell[b] = 1;
        }
        const spot_side& source = side_a.level > side_b.level ? side_a : side_b;
        const spot_side& receiver = side_a.level > side_b.level ? side_b : side_a;

        const double discharge =
            low_spot_weir_coefficient * spot.width_fraction * c.gridsize * std::pow(source.level - crest, 1.5);
        spot.spot_flow = discharge;
        double volume = discharge * dt_seconds;  // m3
        double depth = volume / area;            // m over one cell

        switch (source.kind) {
        case spot_side_kind::cell:
            depth = std::min({depth, source.level - crest, c.overland_depth[source.cell]});
            depth = std::max(depth, 0.0);
            volume = depth * area;
            break;
        case spot_side_kind::channel_lake:
            volume = std::max(0.0, std::min(volume, c.lake_volume[source.lake]));
            depth = volume / area;
            break;
        case spot_side_kind::head_cell:
        case spot_side_kind::overland_lake:
            break;
        }

        spot.moved_volume = source.cell == a ? volume : -volume;
        exchange(c, source, -1, volume, depth, volumes);
        exchange(c, receiver, +1, volume, depth, volumes);
        if (c.overland_depth[a] < 0.0) c.overland_depth[a] = 0.0;
        if (c.overland_depth[b] < 0.0) c.overland_depth[b] = 0.0;
    }
}

void depth_dependent_roughness(int first, int last, const double* base, const double* coefficient,
                               const double* depth, double* out) {
    for (int i = first; i <= last; ++i) out[i] = depth_dependent_roughness(base[i], coefficient[i], depth[i]);
}

}  // namespace zavro
