// Constituents in the soil columns under the cells: linear sorption, decay of
// the dissolved part, and vertical transport of dissolved mass with the water
// that drains down through the layers, leaves the bottom of the column, or
// rises with exfiltrating groundwater to the surface.
//
// A column has one to three layers: with Green-Ampt redistribution the mixing
// layer, the rest of the top layer and the lower layer (as the depth cards
// give them, `constituent_layer_thickness`); with multi-layer Green-Ampt the
// mixing layer (when it lies inside the first soil layer), the rest of the
// first soil layer and the second soil layer of the cell's soil type; with
// plain Green-Ampt the mixing layer alone.
//
// Units: layer masses g per cell, soil concentrations mg per kg of dry soil
// (grains of 2.65 g/cm3), dissolved concentrations g/m3, layer thicknesses
// and water depths m, drainage and percolation depths cm, exfiltrated water
// m3 per cell, rates 1/s, partition coefficients L/kg.
#pragma once

#include <cstdint>

#include "core/base/checked_containers.hpp"
#include "overland/infiltration_scheme.hpp"
#include "overland/soil_layer_record.hpp"

namespace zavro {

inline constexpr double soil_grain_density = 2.65;  // g/cm3, also kg/L
inline constexpr int max_soil_constituent_layers = 3;

// The soil-column record of a run: the moisture of every layer of every cell,
// refreshed by each soil-column step, and two per-layer work vectors of the
// vertical transport. Sized once, at the step's first run.
struct soil_constituent_column {
    soil_constituent_column();  // empty containers, cell count -1

    array2d<double> moisture;               // [cell][layer]: water content, m3/m3
    std::int32_t cell_count = -1;           // cells of the table; -1 until sized
    std::int32_t layer_count = 0;           // layers of the table: the largest count of any cell
    std::int32_t redistribution = 0;        // Green-Ampt with redistribution when sized
    checked_array<double> layer_water;      // 0..layers: water held by each layer of the current cell, m
    checked_array<double> interface_flux;   // 0..layers: water (then mass) across the bottom of each layer;
                                            // entry 0 the surface; positive downward

    // Gives the table `cells` rows of `layers` zeroed layers and the work
    // vectors `layers` + 1 entries, once; later calls change nothing. False
    // when a container would not grow.
    bool size_once(int cells, int layers, int redistribution);
};

// The soil-column step's own state in the run.
struct soil_column_constituent_state {
    soil_constituent_column soil_column;
    double soil_column_constituent_next = 0;  // next due time, Julian days
    double soil_column_constituent_last = 0;  // time of the last run, Julian days; 0 before the first
    double krl_soil_next = 0, krl_soil_last = 0;  // the nutrient model's soil clock, Julian days
    double krl_soil_dt = 0;                   // length of the nutrient soil step last taken, s
};

// Share of a layer's mass dissolved in its water under linear sorption:
// theta / ((1 - porosity) x kd x 2.65 + theta), with theta the water content,
// kd the partition coefficient (L/kg) and 2.65 kg/L the grain density. When
// nothing can be sorbed (kd or the solid fraction 0) the whole mass is
// dissolved (1), also in a dry layer; a dry layer that sorbs holds none
// dissolved (0).
double soil_dissolved_fraction(double theta, double porosity, double kd);

// Concentration (mg/kg of dry soil) of `mass` g in a layer `thickness` m deep
// under a cell of `dx` m; 0 for a layer without solids.
double soil_layer_concentration(double mass, double porosity, double thickness, double dx);

// Decay of the dissolved part of one layer's mass over dt seconds at `rate`
// 1/s: g = min(f m, f m rate dt) with f the dissolved fraction. Unless the
// soil concentrations are static the layer's mass loses g and its
// concentration follows. Returns g (also with static concentrations).
double soil_layer_constituent_uptake(double& mass, double& conc, double frac_diss, double rate, double dt,
                                     int static_conc, double porosity, double thickness, double dx);

// The layers of one cell's column: count, thicknesses (m) and porosities,
// entries 1..layers.
struct soil_column_layers {
    int layers = 0;
    double thickness[max_soil_constituent_layers + 1] = {};
    double porosity[max_soil_constituent_layers + 1] = {};
};

// The fields of the run that the soil-column kernels read (1-based by cell;
// the pointers may be null where the run has no such field).
struct soil_column_cells {
    int num_cells = 0;
    double gridsize = 0;                       // cell edge, m
    int layers = 1;                            // constituent soil layers of the run (1..3)
    infiltration_kind infiltration_scheme = infiltration_kind::none;
    double soil_moist_depth = 0;               // cm
    double mixing_layer_depth = 0;             // cm
    const double* layer_thickness = nullptr;   // 1..3, m (all but multi-layer Green-Ampt)
    const soil_layer_record* soil_layer_block = nullptr;
    const int* soiltype = nullptr;
    const double* porosity = nullptr;          // m3/m3; null: none (0)
    const double* surface_moisture = nullptr;  // m3/m3
    const double* drainage = nullptr;          // cm out of the bottom of the root zone since the last step
    const double* percolation = nullptr;       // cm out of the top layer since the last step
    int water_table_given = 0;
    const int* yes_exfil = nullptr;            // 1: the cell exfiltrates
    const double* exfil_volume = nullptr;      // m3 exfiltrated since the last step (negative: drawn down)
    const int* oland_lake_new = nullptr;       // overland lake of the cell; null: no overland lakes
    const int* lake_mask = nullptr;            // channel lake of the cell; null: no channel lakes
    const int* new_flooded_grid = nullptr;     // 1 taken, -1 released by a channel lake
    int static_conc = 0;                       // "soil_static_conc": soil masses and concentrations stay
    int sediment_contam = 0;                   // sediment-bound constituents exchange with the top layer
    const double* const* moisture = nullptr;   // [cell][layer], the record's table
};

// The layers of cell i.
soil_column_layers soil_layers_of_cell(const soil_column_cells& cells, int i);

// True for a cell under an overland lake or a channel lake: its soil column
// is left alone and its exchange terms wait for the lake to give it back.
bool soil_column_under_lake(const soil_column_cells& cells, int i);

// One constituent's tables for the vertical transport, [cell][layer] or
// [cell] (the rows of the constituent), and what the step adds to, g.
struct soil_constituent_tables {
    double* const* mass = nullptr;         // soil_mass plane
    double* const* conc = nullptr;         // soil_conc plane
    double* const* frac_diss = nullptr;    // soil_frac_diss plane
    double* infil = nullptr;               // soil_infil_mass row: into the top layer
    double* exchange = nullptr;            // soil_exchange_mass row: out of the top layer
    double* exfil = nullptr;               // soil_exfil_mass row: up to the overland water
    double* sed_exchange = nullptr;        // sed_soil_exchange_mass row; null without sediment-bound constituents
    const double* gw_conc = nullptr;       // gw_constituent_conc row, g/m3
    bool krl_species = false;              // a nutrient species: never moves between layers
    double bottom_out = 0;                 // left through the bottom of the columns, g
    double bottom_in = 0;                  // came in through the bottom, g
    double clipped = 0;                    // added to raise negative layer masses to 0, g
};

// Vertical transport of one constituent for every cell over one step: the
// sediment exchange and the infiltrated and exchanged mass of the top layer,
// dissolved mass carried by the water across the layer interfaces (down with
// drainage and percolation, up with exfiltration, groundwater's
// concentration entering at the bottom), each layer giving at most the
// dissolved mass it holds, and the new concentrations. A layer mass that
// still comes out negative (an exchange larger than the top layer held) is
// raised to 0 and the mass added booked in `clipped`.
void setup_soil_constituent_layers(soil_constituent_column& column, const soil_column_cells& cells,
                                   soil_constituent_tables& tables);

}  // namespace zavro
