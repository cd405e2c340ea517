// Exchange and transport of the constituents dissolved in the overland water.
//
// The exchange turns the pools the source and sink kernels filled since the
// last transport into one net source rate per cell (g/s) and books each pool,
// as applied, into the step totals (`_dmt`, g). The transport moves one
// constituent over the grid with the water the overland routing moved across
// the faces since the last transport, and by dispersion between wet cells.
#pragma once

#include <cmath>

namespace zavro {

struct overland_constituent_view;

// The share of a pool filled over T seconds that a transport step of a
// seconds applies: x a / T when the pool's step was more than half a second
// longer, else all of it.
double scaled_term(double a, double T, double x);

// The net source rate (g/s) of `cell` for constituent `row` over a transport
// step of a seconds. Each pool is applied in a fixed order; a sink (or a
// negative source) that would take the cell's mass below 0 is cut to what the
// cell holds, its pool is emptied and only the applied amount enters the
// totals. Precipitation is booked only (the cell already holds it). A cell
// inside a channel lake gives 0.
double overland_constituent_exchange(const overland_constituent_view& s, int row, int cell, double a);

// The exchange of every cell into rate[1..num_cells] (g/s); a cell whose
// water belongs to a channel lake gets 0.
void overland_constituent_exchange_cells(const overland_constituent_view& s, int row, double a, double* rate);

// Per-cell work of one transport, 1-based by cell.
struct overland_transport_cells {
    double* mass = nullptr;        // g: at the start of the step, then at its end
    double* conc = nullptr;        // g/m3: at the end of the step
    const double* disp = nullptr;  // dispersion coefficient, m2/s
    const double* rate = nullptr;  // net source rate of the exchange, g/s
    double largest_disp = 0;       // the largest of `disp`, m2/s (0: no dispersion)
    double* leaving = nullptr;     // work: concentration of the water that left each cell, g/m3
    double* held = nullptr;        // work: end masses on circles of flow, then dispersion gains, g
    const double* drain_taken = nullptr;  // water the drain inlets took from each cell in the step, m3; null: none
    double* to_drains = nullptr;   // adds the mass that left with that water, g (with `drain_taken`)
    // Overland lakes: the lake of each cell (0 none; null without overland
    // lakes), the concentration of each lake (g/m3) and the mass the faces
    // move into each (out of it: negative), g.
    const int* overland_lake = nullptr;
    const double* overland_lake_conc = nullptr;
    double* overland_lake_inflow = nullptr;
};
// Passes over the cells on or below a circle of flow after which the
// transport takes their concentrations as settled (the masses are conserved
// whatever the passes reach).
inline constexpr int max_transport_passes = 200;

struct overland_transport_order;

// Orders the cells outside the channel lakes for the transport of the step:
// each after every cell whose face volume (`overland_face_volume_x` and
// `_y`) brought it water; cells on a circle of flow last, in cell order.
// `order` holds a vector of num_cells for each of its two arrays.
// The cells of an overland lake (`overland_lake`[cell] > 0; null: none) are
// left out like those of a channel lake.
void order_overland_transport(const overland_constituent_view& s, overland_transport_order& order,
                              const int* overland_lake = nullptr);

// Moves constituent `row` over the cells for a step of a seconds with the
// water the overland routing moved across the faces in that step
// (`overland_face_volume_x` and `_y`, m3), so that a uniform concentration
// stays uniform: each cell's end concentration is its mass plus the net
// source (rate x a) plus what came in across its faces, spread over the
// water it holds at the end and the water that left it (upwind and implicit
// in time, so no concentration goes negative or overshoots, at any step).
// Then dispersion between wet cells outside the lakes: each pair swaps
// a x min(h K) of its water at the pair's concentrations, in as many passes
// as keep every cell within half its water per pass. A cell that ends dry
// keeps the mass that stayed with it; a mass made negative by the sinks is
// set to 0 and the mass made so is added to `event_ov_neg_mass` and
// `ov_neg_mass` (kg). Faces to channel-lake cells carry advection only, with
// the lake's concentration for water out of the lake, and the mass crossing
// them goes to the lake's pending overland inflow (when the lake tables
// exist), else to `ov_to_lake_mass` (kg). Without channels the water that
// left through the outlet cell in the step (`ov_outlet_volume`, m3) takes the
// outlet cell's concentration with it, into `ov_out_dmt` (g). The water the
// drain inlets took from a cell (`drain_taken`) left it the same way: its
// mass is added to `to_drains`.
// The dispersion passes of a transport step of `a` s with the largest
// coefficient `largest_disp` (m2/s) over cells of `area` m2: a cell swaps at
// most half its water in a pass. The step carries at most
// `max_overland_dispersion_passes`; its caller refuses more.
inline double overland_dispersion_passes(double a, double largest_disp, double area) {
    return std::ceil(4.0 * a * largest_disp / area / 0.5);
}
inline constexpr int max_overland_dispersion_passes = 10000;

void overland_constituent_transport(const overland_constituent_view& s, int row, double a,
                                    const overland_transport_order& order, const overland_transport_cells& cells);

}  // namespace zavro
