// Green-Ampt infiltration of the ponded surface water into the soil of every
// cell over one infiltration interval, in three forms: plain Green-Ampt,
// Green-Ampt with redistribution of the soil moisture between rain periods,
// and a three-layer Green-Ampt over a layered soil.
//
// The kernels work on plain 1-based arrays by cell. The cell arrays hold the
// conductivity in m/s and the capillary head in m; the equations of the
// layered form run in cm, cm/h and hours (conductivity x 360000, depths x 100,
// seconds / 3600). Every kernel is one parallel loop over the cells; a cell's
// work touches only that cell's entries, and the water that infiltrates at
// specified-head boundary cells is summed by reduction.
//
// Water is conserved cell by cell: the depth that leaves the surface is the
// depth added to the infiltrated depth. Specified-head boundary cells (types
// 2, 3 and 9) keep their depth; the water they infiltrate is water the
// boundary gave, added to `head_boundary_gain` (m3).
#pragma once

#include "core/base/process_context.hpp"
#include "overland/soil_layer_record.hpp"

namespace zavro {

// Rates are kept in cm/h: m/s x 360000.
inline constexpr double m_per_s_to_cm_per_h = 360000.0;

// The cells of one Green-Ampt call. An optional array is null when its
// process is off.
struct green_ampt_cells {
    int num_cells = 0;
    double gridsize = 0;                   // cell side, m
    double* overland_depth = nullptr;      // ponded water, m; read and lowered
    double* infiltration_depth = nullptr;  // infiltrated depth F since the event start, m; raised
    double* infiltration_rate = nullptr;   // rate of the step, cm/h; written
    const double* conductivity = nullptr;  // saturated conductivity Ks, m/s (not read by the layered form)
    const double* area_reduction = nullptr;  // share of the cell that infiltrates; null: the whole cell
    const int* lake_mask = nullptr;        // channel-network lake of the cell, 0 none; null without those lakes
    const int* boundary_type = nullptr;    // overland boundary type; null without overland boundaries
};

// The solution F of the Green-Ampt equation for one interval under ponding,
//   K dt = (F - F0) - S ln((F + S) / (F0 + S)),
// for an infiltrated depth F0 at its start, a capillary drive S (head times
// storage deficit) and the conductivity times the interval `k_dt`; all in one
// length unit. Newton's method on the interval's depth F - F0, from
// `start_offset`, kept inside the bracket F - F0 >= k_dt where the method
// cannot fail, and solved to a relative precision of 1e-12 within a bounded
// number of passes. Without storage deficit (S not above 0) the front moves
// at the conductivity: F0 + k_dt. An interval without conductivity, or an
// input that is not a number, leaves F0.
double green_ampt_depth(double f0, double capillary_drive, double k_dt, double start_offset);

// True for a cell whose depth a specified-head boundary holds (types 2, 3
// and 9); `boundary_type` is null without overland boundaries.
inline bool holds_specified_head(const int* boundary_type, int cell) {
    if (boundary_type == nullptr) return false;
    const int type = boundary_type[cell];
    return type == 2 || type == 3 || type == 9;
}

// ---- plain Green-Ampt ----------------------------------------------------------

// capillary_term[i] = capillary[i] x (porosity[i] - moisture[i]), m, for cells
// 1..n; a soil at or above its porosity has no deficit (0). Parallel.
void fill_capillary_term(int num_cells, const double* capillary, const double* porosity, const double* moisture,
                         double* capillary_term);

// Plain Green-Ampt over `dt_s` seconds with the capillary drive of every cell
// (m). A cell with less than 1e-16 m of water gets a rate of 0, and such a
// film soaks in (a negative depth, or a boundary cell's film, is left); a
// cell of a channel-network lake is left as it is. The capacity
// K (1 + S / F) after the interval (times the area reduction) limits the
// depth that enters; when the surface water does not exceed it, all of it
// enters. An interval that is not positive changes nothing. Cells whose
// F0, S and K are equal bit for bit share one solve of the equation, so
// the solve costs once per distinct state, not once per cell.
void infiltrate_green_ampt(const green_ampt_cells& cells, const double* capillary_term, double dt_s,
                           double& head_boundary_gain);

// ---- three-layer Green-Ampt ----------------------------------------------------

struct layered_soil_cells : green_ampt_cells {
    const int* soiltype = nullptr;                      // soil type of the cell (0..9,999)
    const soil_layer_record* soil_layer_block = nullptr;  // records by soil type
    double* const* THETA_ML = nullptr;  // row table [cell][layer 1..3]: water content of the three layers
    double* wetdep = nullptr;           // depth of the wetting front below the surface, cm
};

// Three-layer Green-Ampt over `dt_s` seconds. The wetting front's layer gives
// the capillary head and the storage deficit; the conductivity is the
// harmonic mean over the wetted thicknesses. A layer deficit that is not
// positive is taken as 0.01 of the layer's porosity. A cell with less than
// 1e-16 m of water gets a rate of 0 and keeps its depth; an area reduction of
// 1 or more is ignored. Needs soil types with positive conductivities and
// porosities in all three layers (the set-up checks them).
void infiltrate_green_ampt_multilayer(const layered_soil_cells& cells, double dt_s, double& head_boundary_gain);

// ---- Green-Ampt with redistribution ----------------------------------------------

struct redistribution_cells : green_ampt_cells {
    const double* capillary = nullptr;     // wetting-front capillary head psi, m
    const double* porosity = nullptr;      // saturated water content theta_s
    const double* moisture = nullptr;      // initial water content theta_i
    const double* pore_index = nullptr;    // Brooks-Corey pore-size distribution index lambda (positive)
    const double* residual_sat = nullptr;  // residual water content theta_r (below theta_s)
    const int* yes_exfil = nullptr;        // 1 where groundwater exfiltrates; null: none
    const int* oland_lake_new = nullptr;   // overland lake of the cell, 0 none; null without overland lakes
    const double* frozen_ground_index = nullptr;  // skip cells above 83.0; null outside long-term runs
    // The wetting profile of every cell.
    double* front_moisture = nullptr;      // theta_0, the water content of the wetting profile
    double* old_profile_depth = nullptr;   // F2, the depth held by the older, redistributing profile, m
    double* top_moisture = nullptr;        // water content at the top of the soil
    int* iter_pond_1 = nullptr;            // step at which ponding began, 0 not yet
    int* iter_n = nullptr;                 // step of the last redistribution, 0 none
    int* iter_i_less_k = nullptr;          // last step of the unbroken run of steps whose supply stayed below Ks
    int* no_wat_prof = nullptr;  // 0 one profile, 1 a front merged into saturation, 2 a new front on an older one
};

// Green-Ampt with redistribution over `dt_s` seconds; `step_number` is the
// number n of the call in the current event (1 at the event start); the
// caller counts it up after each call. A supply h / dt at or below the
// conductivity lets all the surface water in and redistributes the wetting
// profile; a larger supply infiltrates at the capacity of the profile. An
// interval that is not positive changes nothing.
void infiltrate_green_ampt_redistribution(const redistribution_cells& cells, double dt_s, int step_number,
                                          double& head_boundary_gain);

}  // namespace zavro
