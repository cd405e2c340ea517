// The record of one wetland: a cell whose surface water flows through a
// porous layer before it flows over the surface.
#pragma once

namespace zavro {

// One wetland identifier's properties, from the seven values of its
// WETLAND_PROPERTIES row.
struct wetland {
    double value_1_scaled = 0;      // value 1 / 1000 (not read by the routing)
    double layer_depth = 0;         // value 2 / 1000: depth of the wetland layer, m
    double layer_conductivity = 0;  // value 3 / 86400: conductivity of the layer, m/s (from m/day)
    double blend_depth = 0;         // value 4 / 1000: depth above the layer over which the flow law blends into Manning's, m
    double linear_coefficient = 0;  // value 5 / 86400: coefficient of the linear law, m/s (from m/day)
    double unused = 0;              // never written
    double surface_roughness = 0;   // value 6: Manning roughness of the surface flow above the layer
    double value_7_scaled = 0;      // value 7 / 1000 (not read by the routing)
};

}  // namespace zavro
