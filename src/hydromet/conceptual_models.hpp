// The lumped conceptual models of long-term runs: the Sacramento soil-moisture
// accounting stores and the two linear groundwater reservoirs, with the
// readers of their parameter files.
#pragma once

#include "core/base/one_based.hpp"

namespace zavro {

class file_handle;

// The Sacramento stores of the whole watershed (depths in mm once read).
struct sacramento_basin {
    double uztwm = 0;  // upper-zone tension water capacity, mm
    double uzfwm = 0;  // upper-zone free water capacity, mm
    double uzk = 0;    // upper-zone free water drainage fraction per step
    double zperc = 0;  // maximum percolation multiplier
    double rexp = 0;   // percolation curve exponent
    double lztwm = 0;  // lower-zone tension water capacity, mm
    double lzfsm = 0;  // lower-zone supplemental free water capacity, mm
    double lzfpm = 0;  // lower-zone primary free water capacity, mm
    double lzsk = 0;   // supplemental drainage fraction per step
    double lzpk = 0;   // primary drainage fraction per step
    double pfree = 0;  // fraction of percolation that goes straight to the free water stores
    double saved = 0;  // lower-zone free water not available to the tension store, mm
    double uztwc = 0;  // upper-zone tension water content, mm
    double uzfwc = 0;  // upper-zone free water content, mm
    double lztwc = 0;  // lower-zone tension water content, mm
    double lzfsc = 0;  // lower-zone supplemental free water content, mm
    double lzfpc = 0;  // lower-zone primary free water content, mm
    double residual = 0;          // running water-balance residual, mm
    double outflow = 0;           // outflow depth of the last step, mm
    double base_percolation = 0;  // lzpk x lzfpm + lzsk x lzfsm, mm per step
};

// Water held by the five stores, mm.
inline double sacramento_storage_mm(const sacramento_basin& b) {
    return b.uztwc + b.uzfwc + b.lztwc + b.lzfsc + b.lzfpc;
}

// The slow and fast linear groundwater reservoirs (depths in mm once read).
struct conceptual_gw_stores {
    double slow_max = 0;      // capacity of the slow store, mm
    double fast_max = 0;      // capacity of the fast store, mm
    double slow_rate = 0;     // fraction of the slow content that leaves it in one step
    double fast_rate = 0;     // fraction of the fast content that leaves it in one step
    double slow_content = 0;  // content of the slow store, mm
    double fast_content = 0;  // content of the fast store, mm
    double underflow_percent = 0;  // read and limited; nothing uses it
};

// Reads the Sacramento parameter file open on `file` into `basin` (and the
// basin count); with `topo_index` set also fills `topo_dex` per cell from the
// grid. Failures store code 4000 and report it.
void read_sacramento_input(file_handle& file, int& num_basins, sacramento_basin& basin, int topo_index,
                           vec1& topo_dex, const imatrix1& mask, const vec1& elevation, int map_rows, int map_cols,
                           double gridsize);

// Reads the conceptual groundwater parameter file open on `file` into
// `stores`; fills `upslope_area` per cell (m2). Failures store code 4000 and
// report it.
void read_conceptual_gw(file_handle& file, int& num_basins, conceptual_gw_stores& stores, int topo_index_cgs,
                        vec1& upslope_area, const imatrix1& mask, const vec1& elevation, int map_rows, int map_cols,
                        double gridsize);

// Advances the Sacramento stores by one step. `et` is the demand (mm) on
// entry and the evapotranspiration taken on return; `input` is the water
// added to the soil (mm); `extra` (deep recharge, mm) is set to 0. The
// outflow depth of the step is left in `basin.outflow` and the step's
// balance (storage change + input - et - outflow) added to `basin.residual`.
void sacramento_soil_moisture_step(sacramento_basin& basin, double& et, double input, double& extra);

// Drains both linear reservoirs for one step and then stores the recharge
// `input` (mm). Returns the total outflow (mm), split into `slow_out` and
// `fast_out`.
double conceptual_gw_step(double input, conceptual_gw_stores& stores, double& slow_out, double& fast_out);

}  // namespace zavro
