// Sources and sinks of the constituents dissolved in the overland water of
// the cells. Between two runs of the overland transport each kernel adds to
// a pool [constituent][cell] that the transport later releases (the
// precipitation kernel changes the cell's mass at once as well). Every kernel
// takes the constituent row first and its step length dt in seconds.
//
// Units: masses g, concentrations g/m3, depths m, volumes m3, rates in mm/h
// (rain) or per second (uptake, decay).
#pragma once

#include <array>

#include "core/base/checked_containers.hpp"
#include "core/base/one_based.hpp"
#include "overland/infiltration_scheme.hpp"
#include "quality/soil_column_constituents.hpp"

namespace zavro {


// What the overland constituent kernels read and write: the arrays and
// values of the constituents, of the water they ride on (the grid-stream
// links, the channel lakes and nodes, the overland outlet) and of the run's
// grid, switches and per-constituent books, each referred to where it lives.
// A view is made by the step that calls the kernels, for one call or one
// step, and refers to everything it names: it owns nothing and copies
// nothing.
struct overland_constituent_view {
    // ---- the constituents of the overland water, [constituent][cell]
    int& num_constituents;
    int& first_krl_constituent;       // first nutrient species of the water; -1 none
    int& contam_from_mapping_table;   // the contaminant values came from the mapping table
    array2d<double>& constituent_mass;       // g
    array2d<double>& constituent_conc;       // g/m3
    array2d<double>& constituent_max_conc;   // ceiling of release from the land surface, g/m3
    array2d<double>& ov_mass_loads;          // held on the land surface, g
    array2d<double>& ov_uptake_rates;        // 1/s
    array2d<double>& ov_decay_coefs;         // 1/s
    // pools filled by the sources and released by the transport, g
    array2d<double>& ov_precip_mass;
    array2d<double>& ov_infil_mass;
    array2d<double>& ov_exfil_mass;
    array2d<double>& ov_soil_exchange_mass;
    array2d<double>& ov_decay_mass;
    array2d<double>& ov_lateral_mass;
    array2d<double>& ov_sed_release_mass;
    array2d<double>& ov_krl_exchange_mass;
    // the soil top layer's side, g; its water and dissolved fraction
    array2d<double>& soil_infil_mass;
    array2d<double>& soil_exchange_mass;
    array3d& soil_frac_diss;                 // [constituent][cell][layer]
    matrix1& THETA;                          // [cell][layer], m3/m3
    checked_array<double>& krl_unpaired_total;  // kg
    vec1& ov_infil_volume;                   // infiltrated since the last cell-mass sub-step, m3
    // lengths of the sub-steps that filled the pools, s
    double& ov_precip_con_dt;
    double& ov_con_mass_dt;
    double& ov_con_infil_dt;
    double& ov_con_uptake_dt;
    double& krl_ov_dt;
    double& ov_con_lateral_dt;
    double& krl_soil_dt;

    // ---- the channels: grid-stream entries, nodes and lakes
    int& streamcells;                 // grid-stream records
    ivec1& gst_ncellsingrid;          // entries of each record
    imatrix1& gst_gnum;               // [record][entry]: cell
    imatrix1& gst_link;               // [record][entry]: link
    imatrix1& gst_node;               // [record][entry]: node
    matrix1& gst_Vlat;                // [record][entry]: lateral volume, m3
    int& maxnodes_plus_one;           // node stride of the node tables
    ivec1& ltype;                     // link type bits
    array2d<double>& chan_qlat_mass;  // [constituent][node]: lateral mass, g
    array2d<double>& chan_node_conc;  // [constituent][node]: g/m3
    array2d<double>& lake_conc;       // [constituent][lake]: g/m3
    array2d<double>& lake_ov_inflow_mass;  // [constituent][lake]: from the cells, g
    ivec1& new_flooded_grid;          // per cell: 1 taken, -1 released by the latest lake extent
    double& ov_outlet_volume;         // water through the overland outlet since the last transport, m3

    // ---- the grid: cells 1..num_cells of cell size `gridsize` (m)
    int& num_cells;
    double& gridsize;
    int& outlet_cell;
    ivec1& abovecon;  // neighbour cells (0 none)
    ivec1& belowcon;
    ivec1& leftcon;
    ivec1& rightcon;
    ivec1& lake_mask;  // channel lake of the cell, 0 none
    ivec1& soiltype;
    vec1& overland_depth;       // m
    vec1& overland_depth_prev;  // m, at the last transport
    vec1& overland_face_volume_x;  // m3 across the east and south faces since the last transport
    vec1& overland_face_volume_y;
    vec1& rain_rate;  // mm/h
    vec1& ri_eff;     // through the canopy, mm/h
    vec1& snow_swe;   // m
    vec1& moisture;   // m3/m3
    vec1& surface_moisture;  // m3/m3
    std::array<soil_layer_record, soil_layer_block_size>& soil_layer_block;

    // ---- switches and values of the run
    int& chan_explic;
    int& chan_lakes_on;
    int& krl_on;
    int& long_term;
    int& interception_coeff_given;
    int& sediment_contam;
    int& soil_con_trans;
    infiltration_kind infiltration_scheme;
    double& mixing_layer_depth;  // cm
    double& snow_temp_base;      // deg C
    double& air_temperature;     // of the hour, deg C

    // ---- per-constituent values and books (by constituent)
    checked_array<int>& constituent_type;
    checked_array<double>& precip_conc;  // g/m3
    checked_array<double>& constituent_layer_thickness;  // m, by layer
    array3d& soil_mass;  // [constituent][cell][layer], g
    checked_array<double>& event_ov_neg_mass;  // kg
    checked_array<double>& ov_out_dmt;  // step totals, g
    checked_array<double>& ov_decay_dmt;
    checked_array<double>& ov_infil_dmt;
    checked_array<double>& ov_krl_dmt;
    checked_array<double>& ov_krl_dmt_in;
    checked_array<double>& ov_krl_dmt_out;
    checked_array<double>& ov_precip_dmt;
    checked_array<double>& ov_qlat_dmt;
    checked_array<double>& ov_uptake_dmt;
    checked_array<double>& ov_exfil_dmt;
    checked_array<double>& ov_sed_source_dmt;
    checked_array<double>& ov_neg_mass;             // run total, g
    checked_array<double>& ov_to_lake_mass;         // run total, g
    checked_array<double>& event_ov_to_lake_mass;   // event total, g
};

// A cell whose water belongs to a channel lake for the precipitation and the
// cell-mass kernels and the transport: taken by a lake and not newly flooded,
// or just released by one.
bool constituent_lake_cell(const overland_constituent_view& s, int cell);
// A cell inside a channel lake for the other kernels.
bool constituent_lake_masked(const overland_constituent_view& s, int cell);

// Mass brought by the rain (the rain through the canopy with interception),
// added to the cell's mass and the precipitation pool; the concentration
// takes the water of the last transport plus the rain. In long-term runs with
// snow, rain at or below the snow base temperature falls as snow and brings
// nothing: `cell_air_temperature` (deg C, 1-based by cell) gives each cell's
// air temperature, or is null when the record's one temperature holds for
// all cells.
void constituent_precip_mass_ov(const overland_constituent_view& s, int row, double dt,
                                const double* cell_air_temperature);

// Mass leaving with the water infiltrated since the last run (`ov_infil_volume`)
// into the infiltration pool. A cell that has dried with mass left while
// water infiltrated gives all its mass to the soil at once: it is booked as
// infiltrated at once and reaches the soil pool when the soil columns are
// simulated. The infiltrated volumes are cleared after the last constituent.
void update_constituent_cell_masses(const overland_constituent_view& s, int row);

// Exchange with the land-surface load (release up to the concentration
// ceiling) or, with soil transport, with the water of the soil mixing layer
// (both ways, by the concentration difference), into the exchange pool. A
// soil layer without water exchanges nothing.
void constituent_infiltration_ov(const overland_constituent_view& s, int row, double dt);

// Decay over the step at the mean of the last and the current depth, never
// more than the mass held at the smaller of the two depths.
void constituent_uptake_ov(const overland_constituent_view& s, int row, double dt);

// Mass carried with the lateral volumes of the stream cells (`gst_Vlat`) into
// the channel (the cell's concentration) or onto the cells (the node's
// concentration; 0 without channel constituents). The channel side is
// written only when the channel tables exist.
void route_constituent_mass_ov(const overland_constituent_view& s, int row);

// The one soil moisture (volume fraction, by cell) of a soil whose
// infiltration keeps no layers: the surface moisture the infiltration model
// keeps, or with plain Green-Ampt, which keeps none, the soil moisture it
// starts from and never changes; null when there is none.
const double* single_soil_moisture(infiltration_kind scheme, const vec1& moisture, const vec1& surface_moisture);

// Nutrient exchange between the mixing (top) layer of the soil and the
// overland water, for the soil species that have a water partner.
//
// The release mixes the water held in the mixing layer with the overland
// water above it to one concentration: with u the layer's mass (g, a
// nutrient pool is all dissolved), T its water depth (moisture x thickness,
// m), h the overland depth (m), Cw the overland concentration (g/m3) and A
// the cell area, the layer gives
//     r = h (u - Cw T A) / (h + T)            when positive, else nothing,
// which leaves both waters at (Cw h A + u) / ((h + T) A). This is the
// complete mixing of the mixing-layer concept, whose one parameter is the
// layer's depth (MIXING_LAYER_DEPTH): the nutrient inputs carry no rate of
// exchange. The release can never exceed what the layer holds (r < u) and
// never makes the water richer than the soil water. Nothing is released
// into a dry cell, from a dry layer, or under a lake.
//
// Infiltration and release are one exchange between the same two stores:
// the water that infiltrated since the last release carried its nitrate
// into the layer, and mixing hands part of it straight back. Counted
// gross, the same mass goes down and up once per release, and both lines
// grow with the number of releases. So the part of the release that
// returns infiltration still pending (infiltrated but not yet taken by the
// soil or from the water) is taken off both infiltration pools instead of
// being released; only the rest is released. Each cell's exchange then
// stands as one net transfer of its sign, and the lines converge as the
// step shrinks; the masses the layer and the water end with are the same.
//
// The layer's mass counts the exchanges still pending (infiltrated but not
// yet added, released but not yet taken), and the water's concentration the
// release still pending for it (with what was taken back of its
// infiltration), so that a release that runs again before the soil-column
// and transport steps have booked the last one moves no more. Each release
// is added to the soil species' exchange row (out of the soil) and to its
// water partner's exchange row (into the water). Parallel over cells.
struct krl_release_pair {
    double* const* soil_mass = nullptr;      // [cell][layer] mass of the soil species (its pool), g
    double* soil_pending_in = nullptr;       // soil_infil_mass row of the soil species, g
    double* soil_exchange = nullptr;         // soil_exchange_mass row of the soil species, g
    const double* water_conc = nullptr;      // constituent_conc row of the water partner, g/m3
    double* water_exchange = nullptr;        // ov_soil_exchange_mass row of the water partner, g
    double* water_infil = nullptr;           // ov_infil_mass row of the water partner, g; null: nothing taken back
    double* water_netted = nullptr;          // per cell: infiltration taken back since the last transport, g
};

struct krl_release_cells {
    soil_column_cells columns;                // the layers of each column, the lakes over them
    const double* const* theta = nullptr;     // [cell][layer] water content of the layers, m3/m3
    const double* depth = nullptr;            // overland water depth, m
    const int* lake_mask = nullptr;           // channel lake of the cell; null without channel lakes
};

void accumulate_krl_overland_parallel(const krl_release_cells& cells, const krl_release_pair* pairs, int count);

}  // namespace zavro
