// Constituents: every dissolved quantity the model carries over the land
// surface and through the soil columns is a numbered constituent.
//
// Numbering. Constituents are numbered 1..`num_constituents` in the order in
// which their blocks are added: the contaminants first (contaminant set-up),
// then, with the nutrient model on, the nine KRL water species in species
// order NO2, NO3, NH4, ON, OP, DP, Alg, CBOD, DO and, with soil transport
// on as well, the four KRL species carried only in the soil columns. Every
// per-constituent container holds exactly one entry, row or plane per
// constituent: entry, row or plane k belongs to constituent k, and numbers
// never change once given.
//
// Kinds (`constituent_type`): 1 contaminant, 2 KRL water species, 3 KRL
// species carried only in the soil columns.
//
// Masses are in g per cell (tables) and kg per constituent (totals);
// concentrations in g/m3 (mg/L).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/base/checked_containers.hpp"
#include "core/base/one_based.hpp"
#include "quality/krl_compartments.hpp"  // krl_water_species_count

namespace zavro {

inline constexpr int constituent_contaminant = 1;    // from the contaminant table or the uniform values
inline constexpr int constituent_krl_water = 2;      // KRL species in the water (and the soil)
inline constexpr int constituent_krl_soil_only = 3;  // KRL species carried only in the soil columns

// A KRL block holds the nine water species (`krl_water_species_count`) and,
// with soil transport, four soil-only species after them.
inline constexpr int krl_soil_only_species_count = 4;
inline constexpr int constituent_work_vector_count = 14;

// The per-constituent storage of a run. The overland totals of the mass
// balance (`OV_MASS_INIT` ...), `precip_conc`, `constituent_type` and the soil
// planes `soil_mass`, `soil_conc` live beside it in `run_state`.
struct constituent_state {
    constituent_state();  // names the containers

    int num_constituents = 0;         // running total of constituents
    int contaminant_count = 0;        // constituents of the contaminant block
    int krl_constituent_count = 0;    // constituents of the KRL block: 9, or 13 with soil transport
    int first_krl_constituent = -1;   // number of the first KRL water species; -1 before the KRL block
    int constituent_soil_layers = 1;  // layers of the constituent soil columns (1, 2 or 3)
    int contam_from_mapping_table = 0;  // 1: the contaminant values came from the mapping table

    // Per contaminant (1-based; entry 0 unused), from the contaminant table.
    std::vector<std::string> contam_descriptions;  // the contaminant's name
    std::vector<std::string> contam_output_names;  // its output file name

    vec1 contam_map;        // load map of the first contaminant, g per cell (CONTAM_MAP)
    matrix1 THETA, THETAS;  // [cell][layer]: soil moisture and its saturated value of the constituent layers, m3/m3

    // ---- totals per constituent, besides those in `run_state`
    checked_array<double> krl_unpaired_total;  // infiltrated KRL mass without a soil partner species, kg

    // ---- [constituent][cell] tables, one row per constituent, columns 1..num_cells
    array2d<double> constituent_conc;       // concentration in the overland water, g/m3
    array2d<double> constituent_max_conc;   // ceiling of release from the land surface, g/m3
    array2d<double> constituent_mass;       // mass in the overland water, g
    array2d<double> ov_initial_conc;        // concentration the run's initial overland water carries, g/m3
    array2d<double> ov_disp_coefs;          // dispersion coefficient, m2/s
    array2d<double> ov_mass_loads;          // mass held on the land surface, g
    array2d<double> gw_constituent_conc;    // concentration in the groundwater, g/m3
    array2d<double> ov_precip_mass;         // brought by precipitation since the last transport, g
    array2d<double> ov_exfil_mass;          // brought up by exfiltration, g
    array2d<double> ov_lateral_mass;        // carried into the channel (negative: from it), g
    array2d<double> ov_infil_mass;          // leaving with the infiltrating water, g
    array2d<double> ov_decay_mass;          // lost by decay, g
    array2d<double> ov_soil_exchange_mass;  // from the land surface or soil into the water, g
    array2d<double> ov_krl_exchange_mass;   // KRL exchange of the overland transport, g
    array2d<double> soil_infil_mass;        // reaching the soil top layer by infiltration, g
    array2d<double> ov_decay_coefs;         // decay coefficient, 1/s (contaminant rows only)
    array2d<double> ov_uptake_rates;        // uptake rate, 1/s (contaminant rows only)

    // ---- soil columns (soil constituent transport on)
    checked_array<double> soil_decay_mass;      // decay loss in the soil, kg
    checked_array<double> soil_seep_down_mass;  // leaving the bottom of the column, kg
    checked_array<double> soil_seep_up_mass;    // entering at the bottom of the column, kg
    array2d<double> soil_exchange_mass;     // [constituent][cell]: leaving the soil top layer, g
    array2d<double> soil_exfil_mass;        // [constituent][cell]: carried up by exfiltration, g
    array2d<double> soil_decay_coefs;       // [constituent][cell]: decay coefficient in the soil, 1/s
    array2d<double> soil_partition_coefs;   // [constituent][cell]: soil-water partition coefficient, L/kg
    array3d soil_frac_diss;                 // [constituent][cell][layer 0..L]: dissolved fraction
    vec1 soil_exfil_volume;                 // per cell: exfiltrated water, m3

    // ---- sediment-bound contaminants ("sediment_contam"), per size class 1..num_sed
    array2d<double> ov_tot_mass;             // [constituent][cell]: bound mass (dissolved too while partitioning), g
    array2d<double> ov_fraction_dissolved;   // [constituent][cell]: dissolved fraction
    array2d<double> ov_sed_bound_mass;       // [constituent][cell]: carried by suspended sediment, g
    array2d<double> sed_soil_exchange_mass;  // [constituent][cell]: deposited on (+) or eroded from (-) the soil, g
    array2d<double> ov_sed_outlet_mass;      // [constituent][cell]: bound mass leaving at the outlet, g
    array2d<double> ov_sed_release_mass;     // [constituent][cell]: released from the sediment into the water, g
    array3d ov_sed_contam_conc;              // [constituent][cell][class]: bound mass per suspended volume, g/m3
    array3d ov_sed_fract_attached;           // [constituent][cell][class]: bound fraction
    matrix1 ov_sed_vol_qsx, ov_sed_vol_qsy;  // [cell][class]: sediment volume across the x and y faces, m3
    matrix1 ov_sed_vol_susp, ov_vol_sed_susp;  // [cell][class]: suspended volume and its work copy, m3

    // ---- overland lakes (OVERLAND_LAKE_MAP): [constituent][lake 1..num_overland_lakes]
    array2d<double> ov_lake_con_mass;  // mass in the lake's water, g
    array2d<double> ov_lake_con_conc;  // its concentration, g/m3
    vec1 ov_lake_con_inflow;           // work: mass the transport moved into each lake (out of it: negative), g

    // ---- work space of the constituent steps, made once per run
    std::array<vec1, constituent_work_vector_count> constituent_work;  // per cell
    std::array<vec1, 2> soil_layer_work;    // per layer 0..L (soil transport)
    matrix1 soil_mass_work, soil_conc_work;  // [cell][layer] (soil transport)
};

}  // namespace zavro
