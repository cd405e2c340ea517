// Exchange and transport of the constituents dissolved in the overland water.
//
// The exchange turns the pools the source and sink kernels filled since the
// last transport into one net source rate per cell (g/s) and books each pool,
// as applied, into the step totals (`_dmt`, g). The transport moves one
// constituent over the grid by advection with the overland face flows and
// by dispersion between wet cells, in two sweeps (y then x, or x then y),
// each a predictor and a corrector whose face fluxes are averaged.
#pragma once

namespace zavro {

struct run_state;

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
double overland_constituent_exchange(run_state& s, int row, int cell, double a);

// The exchange of every cell into rate[1..num_cells] (g/s); a cell whose
// water belongs to a channel lake gets 0.
void overland_constituent_exchange_cells(run_state& s, int row, double a, double* rate);

// Per-cell work of one transport: mass, concentration, dispersion coefficient
// and net source rate of the constituent, plus three scratch vectors; all
// 1-based by cell.
struct overland_transport_cells {
    double* mass = nullptr;        // g
    double* conc = nullptr;        // g/m3
    const double* disp = nullptr;  // m2/s
    const double* rate = nullptr;  // g/s
    double* face_pred = nullptr;
    double* face_corr = nullptr;
    double* conc_pred = nullptr;
};

// Moves constituent `row` over all cells for a seconds with the sweep order
// `sweep_order` (1: y then x, 2: x then y). A cell that ends with a negative
// mass while it holds water is set to 0 and the mass made so is added to
// `event_ov_neg_mass` and `ov_neg_mass` (kg); a dry cell keeps what it has.
// Faces to channel-lake cells carry advection only, with the lake's
// concentration for flow out of the lake, and the mass crossing them is added
// to the lake's pending overland inflow (when the lake tables exist) and to
// `ov_to_lake_mass` (kg).
void overland_constituent_transport(run_state& s, int row, double a, int sweep_order,
                                    const overland_transport_cells& cells);

}  // namespace zavro
