// Evapotranspiration and drainage of the soil-moisture zone between storms.
//
// The demand of the hour (`pet_rate`, `aet_rate`, cm/s) is met first from
// surface water, then from the one or two layers of the soil-moisture zone,
// and, where the water table lies inside the nominal zone depth, from
// groundwater. The zone drains towards groundwater at the Brooks-Corey
// unsaturated conductivity K = Ks Se^(2/lambda + 3) under a unit gradient.
//
// Per cell, in cm unless said: `unsat_depth` (zone depth D), `top_layer_water`
// and `second_layer_water` (layer contents), `soil_water_cell` (their sum),
// `infil_since_et` (m, infiltration waiting to enter the zone; moved in once
// and cleared), `downward_flux_cm` (drainage less groundwater ET, waiting for
// the groundwater step), `gw_recharge_cm`, `soil_drainage_total`,
// `layer1_drainage_total` and `direct_evap_cm` (surface evaporation) as
// running totals. Scalars: `infiltration_applied_total` and `gw_et_total`
// (m summed over cells).
#pragma once

namespace zavro {

struct run_state;

// One step of `dt` seconds with the layers described by the cell maps
// (`wilting_point`, `field_capacity`, `porosity`, `residual_sat`,
// `conductivity` in m/s, `pore_index`); the top layer is `top_layer_depth`
// thick. Returns the evapotranspiration of the step summed over the cells, m.
double soil_et_extraction(run_state& s, double dt);

// The same with the layers of each cell's soil type (`soiltype`, the layer
// table of `soil_layer_block`, conductivity in cm/h); up to three layers join
// the drainage. Returns the summed evapotranspiration, m.
double soil_et_extraction_multilayer(run_state& s, double dt);

}  // namespace zavro
