// The parameters of one soil type with three layers (layers 1, 2, 3 from the
// surface down), held in the run state's block of records indexed directly by
// soil type identifier.
#pragma once

namespace zavro {

inline constexpr int soil_layer_block_size = 10000;  // soil type identifiers 0 to 9,999

struct soil_layer_record {
    double mlga_hc[3] = {};   // capillary head of the multi-layer Green-Ampt infiltration, cm
    double unused = 0;        // a field that no reader writes
    double KS[3] = {};        // saturated hydraulic conductivity, cm/h
    double THETAS[3] = {};    // saturated water content
    double THETA[3] = {};     // initial water content
    double THETAWP[3] = {};   // wilting point
    double THETAFC[3] = {};   // field capacity
    double THETAR[3] = {};    // residual water content
    double thickness[3] = {}; // layer thickness, cm
    double LAM[3] = {};       // pore-size distribution index (Brooks-Corey)
    double BP[3] = {};        // Brooks-Corey bubbling pressure, cm, stored negative
    double DZ[3] = {};        // node spacing of the vertical grid, cm
    double ALPHA[3] = {};     // Havercamp parameters
    double BETA[3] = {};
    double AHAV[3] = {};
    double BHAV[3] = {};
    double albedo = 0;        // long-term runs
    double vheight = 0;       // vegetation height
    double tcoeff = 0;        // transmission coefficient
    double canopy = 0;        // canopy resistance
};

}  // namespace zavro
