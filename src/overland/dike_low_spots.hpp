// Flow over the low spots of overland flow dikes, and the Manning roughness
// that falls with the water depth.
//
// A dike along a cell face stops the overland face flow across it. Where the
// dike has a low spot, water crosses it as over a broad-crested weir once the
// water surface on either side rises above the spot's crest. The explicit
// routing moves that water once per overland step, over the whole step.
#pragma once

#include <cmath>

namespace zavro {

// One low point of an overland flow dike, through which water crosses one
// face of a cell.
struct low_spot {
    int row = 0;                 // row of the cell, 1 at the northern edge
    int column = 0;              // column of the cell, 1 at the western edge
    int side = 0;                // face crossed: 1 top, 2 right, 4 bottom, 8 left
    double width_fraction = 0;   // width of the spot as a fraction of the grid size
    double crest_elevation = 0;  // crest elevation of the spot, m
    double spot_flow = 0;        // flow through the spot, m3/s (zero when read)
    // Water that crossed the spot in the last routing call, m3: positive from
    // the spot's cell to the cell across its side. The constituents cross
    // with it.
    double moved_volume = 0;
};

struct overland_lake;

// The cells and lakes the low-spot flow reads and changes. Arrays are 1-based
// by cell (lakes by lake number); a group of arrays is null when its process
// is off.
struct low_spot_cells {
    double gridsize = 0;                     // cell side, m
    const int* const* mask = nullptr;        // [row][column] cell numbers with a ring of zeros
    const double* elevation = nullptr;       // ground, m
    double* overland_depth = nullptr;        // m
    int* low_spot_flow_cell = nullptr;       // set to 1 for both cells of a spot that flowed; may be null
    // Overland lakes: the lake of the cell and the lakes' records.
    const int* oland_lake_new = nullptr;
    overland_lake* overland_lakes = nullptr;
    // Channel-network lakes.
    const int* lake_mask = nullptr;          // lake of the cell, 0 none
    const double* lake_elev = nullptr;       // water surface, m
    double* lake_volume = nullptr;           // m3
    double* lake_in_dv = nullptr;            // brought into the lake this step, m3
    double* lake_out_dv = nullptr;           // taken out of the lake this step, m3
    // Overland boundaries: types 2, 3 and 9 hold their depth (head cells).
    const int* boundary_type = nullptr;
};

// Volumes exchanged with specified-head cells, m3.
struct head_boundary_volumes {
    double into_head_cells = 0;    // water that flowed into head cells (lost to the boundary)
    double out_of_head_cells = 0;  // water that flowed out of head cells (gained from the boundary)
};

// Weir coefficient of a low spot, m^0.5/s: Q = 1.48 w (H - Zc)^1.5.
inline constexpr double low_spot_weir_coefficient = 1.48;
// Levels closer than this move nothing, m.
inline constexpr double low_spot_level_tolerance = 0.001;

// Moves the water of every low spot 1..count, in order, over `dt_seconds`:
// from the higher side to the lower as soon as either level is above the
// crest, Q = 1.48 x width_fraction x gridsize x (higher level - crest)^1.5
// (m3/s, stored in the spot's `spot_flow`). A cell gives at most its water
// above the crest and at most its depth; a channel lake at most its volume;
// an overland lake or a head cell without limit. Head cells keep their depth
// and the exchange is added to `volumes`. Each spot's `moved_volume` is set
// to what crossed it (0 when nothing did). No depth and no lake volume is made
// negative, and both sides exchange the same volume.
void route_flow_over_dikes(double dt_seconds, const low_spot_cells& cells, int count, low_spot* spots,
                           head_boundary_volumes& volumes);

// Manning's n that falls with the depth: base x exp(-coefficient x depth),
// with the coefficient in 1/m and the depth in m.
inline double depth_dependent_roughness(double base, double coefficient, double depth) {
    return base * std::exp(-coefficient * depth);
}

// out[i] = base[i] x exp(-coefficient[i] x depth[i]) for cells first..last
// (1-based arrays); nothing when last < first.
void depth_dependent_roughness(int first, int last, const double* base, const double* coefficient,
                               const double* depth, double* out);

// Sets `head` for the boundary types that hold a water-surface elevation
// (2, 3) or a depth from a parent model (9): such cells keep the depth their
// boundary gives them in every routine that moves surface water. Takes one
// type, or a vector of types and gives a mask lane per type (through
// references: the vector routines that call it are built for wider vectors
// than the rest of the program).
template <class Type, class Mask>
[[gnu::always_inline]] inline void mark_head_boundary(const Type& type, Mask& head) {
    head = (type == 2) | (type == 3) | (type == 9);
}
inline bool is_head_boundary_type(int type) {
    bool head;
    mark_head_boundary(type, head);
    return head;
}

}  // namespace zavro
