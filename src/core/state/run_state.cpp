// The whole model state of one run in one record.
#include "core/state/run_state.hpp"

#include "core/base/replace_params.hpp"
#include "groundwater/wells.hpp"
#include "quality/krl_state.hpp"
#include "core/base/elevation_series.hpp"
#include "core/base/time_series.hpp"

namespace zavro {

run_state::run_state() {
    // The names under which an out-of-range access is reported at teardown.
    struct named_array {
        checked_array<double> run_state::*member;
        const char* name;
    };
    static const named_array named_arrays[] = {
        {&run_state::OV_MASS_INIT, "OV_MASS_INIT"},
        {&run_state::OV_MASS_FINAL, "OV_MASS_FINAL"},
        {&run_state::OV_MASS_OUT, "OV_MASS_OUT"},
        {&run_state::OV_QLAT_MASS, "OV_QLAT_MASS"},
        {&run_state::OV_MASS_DECAY, "OV_MASS_DECAY"},
        {&run_state::OV_POINT_MASS, "OV_POINT_MASS"},
        {&run_state::OV_EXFIL_MASS, "OV_EXFIL_MASS"},
        {&run_state::OV_PRECIP_MASS, "OV_PRECIP_MASS"},
        {&run_state::OV_INFIL_MASS, "OV_INFIL_MASS"},
        {&run_state::OV_MASS_ERROR, "OV_MASS_ERROR"},
        {&run_state::OV_LAND_MASS, "OV_LAND_MASS"},
        {&run_state::OV_LAND_MASS_INIT, "OV_LAND_MASS_INIT"},
        {&run_state::OV_LAND_MASS_FINAL, "OV_LAND_MASS_FINAL"},
        {&run_state::OV_UPTAKE_MASS, "OV_UPTAKE_MASS"},
        {&run_state::event_ov_mass_init, "event_ov_mass_init"},
        {&run_state::event_ov_decay_mass, "event_ov_decay_mass"},
        {&run_state::event_ov_uptake_mass, "event_ov_uptake_mass"},
        {&run_state::event_ov_infil_mass, "event_ov_infil_mass"},
        {&run_state::event_ov_exfil_mass, "event_ov_exfil_mass"},
        {&run_state::event_ov_qlat_mass, "event_ov_qlat_mass"},
        {&run_state::event_ov_mass_out, "event_ov_mass_out"},
        {&run_state::event_ov_point_mass, "event_ov_point_mass"},
        {&run_state::event_ov_precip_mass, "event_ov_precip_mass"},
        {&run_state::event_ov_land_mass, "event_ov_land_mass"},
        {&run_state::event_ov_neg_mass, "event_ov_neg_mass"},
        {&run_state::ov_out_dmt, "ov_out_dmt"},
        {&run_state::ov_point_dmt, "ov_point_dmt"},
        {&run_state::ov_decay_dmt, "ov_decay_dmt"},
        {&run_state::ov_infil_dmt, "ov_infil_dmt"},
        {&run_state::ov_qlat_dmt, "ov_qlat_dmt"},
        {&run_state::ov_uptake_dmt, "ov_uptake_dmt"},
        {&run_state::ov_krl_dmt, "ov_krl_dmt"},
        {&run_state::ov_krl_dmt_in, "ov_krl_dmt_in"},
        {&run_state::ov_krl_dmt_out, "ov_krl_dmt_out"},
        {&run_state::ov_precip_dmt, "ov_precip_dmt"},
        {&run_state::GLOBAL_MASS_CON_ERROR, "GLOBAL_MASS_CON_ERROR"},
        {&run_state::GLOBAL_MASS_DECAY, "GLOBAL_MASS_DECAY"},
        {&run_state::GLOBAL_MASS_INIT, "GLOBAL_MASS_INIT"},
        {&run_state::GLOBAL_MASS_FINAL, "GLOBAL_MASS_FINAL"},
        {&run_state::GLOBAL_POINT_SOURCE, "GLOBAL_POINT_SOURCE"},
        {&run_state::GLOBAL_MASS_OUT, "GLOBAL_MASS_OUT"},
        {&run_state::GLOBAL_GW_MASS, "GLOBAL_GW_MASS"},
        {&run_state::precip_conc, "precip_conc"},
        {&run_state::water_soil_partition_coef, "water_soil_partition_coef"},
        {&run_state::constituent_layer_thickness, "constituent_layer_thickness"},
        {&run_state::event_ov_krl_gain_mass, "event_ov_krl_gain_mass"},
        {&run_state::event_ov_krl_loss_mass, "event_ov_krl_loss_mass"},
        {&run_state::event_soil_mass_init, "event_soil_mass_init"},
        {&run_state::event_soil_infil_mass, "event_soil_infil_mass"},
        {&run_state::event_soil_seep_down_mass, "event_soil_seep_down_mass"},
        {&run_state::event_soil_seep_up_mass, "event_soil_seep_up_mass"},
        {&run_state::event_soil_decay_mass, "event_soil_decay_mass"},
        {&run_state::event_soil_to_surface_mass, "event_soil_to_surface_mass"},
        {&run_state::event_surface_to_soil_mass, "event_surface_to_soil_mass"},
        {&run_state::event_soil_sed_mass, "event_soil_sed_mass"},
    };
    for (const named_array& a : named_arrays) (this->*a.member).name = a.name;
    for (int k = 0; k < 6; ++k) {
        krl_soil_km[static_cast<std::size_t>(k)].name = "krl_soil_km" + std::to_string(k + 1);
        krl_soil_koc[static_cast<std::size_t>(k)].name = "krl_soil_koc" + std::to_string(k + 1);
    }

    // Working values with defaults that the project may replace.
    soil_moist_depth = 40.0;          // cm
    top_layer_depth = 40.0;           // cm
    overtype = 2;                     // alternating-direction overland scheme
    kinetics_timestep_factor = 1.0;
    m_river = 1.0;
    gw_relax_coeff = 1.0;
    flush_buffer = 5000;              // progress lines between console flushes
    constituent_type.name = "constituent_type";
    soil_mass.name = "soil_mass";
    soil_conc.name = "soil_conc";
}

void krl_state_deleter::operator()(krl_state* record) const { delete record; }

std::unique_ptr<run_state> init_run_state() { return std::make_unique<run_state>(); }

void destroy_run_state(run_state& s) {
    // A calibration caller's record is left whole: the caller frees it after
    // scoring it. Process-wide lists that live for one run.
    time_series_free_all();
    // Each run reads its own curves: a batch or calibration run may have
    // replaced values in the elevation-series file.
    elevation_series_free_all();
    free_well_list(s.aquifer.well_list);
    free_replace_params();
    // The members themselves (arrays, containers, handles) are released by the
    // record's destruction, in reverse order of construction.
}

}  // namespace zavro
