// Water contents of the two or three constituent soil layers of a cell (the
// mixing layer, the rest of the top layer, the lower layer) from the soil
// water of the top and lower soil-moisture layers and the depth of the water
// table: water below the table fills the pores, the layer water above it
// spreads over the unsaturated part.
//
// The layer contents live in their own [cell][layer] arrays (`THETA_layer`,
// `THETAS_layer`), never in the Richards [cell][node] `THETA` of the soil
// columns: a constituent step must not overwrite a column.
//
// Units: layer waters and the soil-moisture depths in cm, the constituent
// layer thicknesses and elevations in m, contents as volume fractions.
#pragma once

#include "core/base/one_based.hpp"
#include "overland/infiltration_scheme.hpp"
#include "overland/soil_layer_record.hpp"

namespace zavro {

// The fields the layer moistures read (1-based by cell; soil_layer_dz by layer).
struct soil_layer_moisture_cells {
    int num_cells = 0;
    int soil_layer_count = 3;                  // 2 or 3 constituent soil layers
    infiltration_kind infiltration_scheme = infiltration_kind::none;  // redistributing: from the layer waters;
                                                                      // else every layer takes the surface moisture
    int water_table_given = 0;
    const double* top_layer_water = nullptr;   // water of the top layer, cm
    const double* lower_layer_water = nullptr; // water between top_layer_depth and soil_moist_depth, cm
    const double* porosity = nullptr;          // m3/m3
    const double* surface_moisture = nullptr;  // m3/m3
    const double* elevation = nullptr;         // ground, m
    const double* elevgw = nullptr;            // water table, m (with a water table)
    const double* soil_layer_dz = nullptr;     // thickness of each constituent layer, m
    double top_layer_depth = 0;                // cm
    double soil_moist_depth = 0;               // cm
    double mixing_layer_depth = 0;             // cm
};

// Content of layer j (1..3) of cell i: the layer waters over the layer depths
// without a water table; with one, porosity below the table and the share of
// the layer water above it. A result above 1 is returned as it is (the caller
// warns).
double layer_moisture_from_water_table(const soil_layer_moisture_cells& cells, int i, int j);

// THETA_layer[cell][j] for every cell and layer j = 1..soil_layer_count: from
// the layer waters when the scheme redistributes, else the surface moisture. Returns false
// (code 183 or 184 reported, nothing written) for a layer count other than 2
// or 3 or a layer depth that is not positive; a content above 1 is kept and
// warned of once (code 182, the first such cell).
bool compute_layer_moisture(const soil_layer_moisture_cells& cells, matrix1& THETA_layer);

// Contents (THETA_layer) and saturated contents (THETAS_layer) of the layers
// 1..soil_layer_count of cell i of a layered soil, from the soil record of its
// soil type: layers wholly below the table are saturated; above it the top
// water spreads over layers 1 and 2 (of three) or 1 (of two), the lower water
// over the last layer. `soil_layer_count` must be 2 or 3.
void distribute_moisture_to_soil_layers(const soil_layer_moisture_cells& cells, int i,
                                        const soil_layer_record* soil_layer_block, const int* soiltype,
                                        matrix1& THETA_layer, matrix1& THETAS_layer);

}  // namespace zavro
