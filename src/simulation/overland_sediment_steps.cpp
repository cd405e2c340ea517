// The overland sediment step on the run's state: the view of the run that the sediment kernels take.
#include "simulation/overland_sediment_steps.hpp"

#include "core/state/run_state.hpp"

namespace zavro {

overland_sediment_view overland_sediment_view_of(run_state& s) {
    return {
        .ov_sed = s.ov_sed.get(),
        .soil_erosion_given = s.soil_erosion_given,
        .sediment_mode = s.sediment_mode,
        .soil_erosion = s.soil_erosion,
        .num_sed = s.num_sed,
        .num_fine_classes = s.num_fine_classes,
        .settling_velocity = s.settling_velocity,
        .sand = s.sand,
        .ov_sed_vol_eroded = s.ov_sed_vol_eroded,
        .ov_sed_vol_deposited = s.ov_sed_vol_deposited,
        .ov_sed_vol_qsx = s.ov_sed_vol_qsx,
        .ov_sed_vol_qsy = s.ov_sed_vol_qsy,
        .ov_sed_outlet_step = s.ov_sed_outlet_step,
        .sediment_contam = s.sediment_contam,
        .channel_cells = s.channel_cells,
        .sed_vol_overland_to_channel = s.sed_vol_overland_to_channel,
        .chan_explic = s.chan_explic,
        .chan_lakes_on = s.chan_lakes_on,
        .num_lakes = s.num_lakes,
        .lake_mask = s.lake_mask,
        .lake_elev = s.lake_elev,
        .sed_vol_overland_to_lake = s.sed_vol_overland_to_lake,
        .SS_vol_lake = s.SS_vol_lake,
        .SS_conc_vol_lake = s.SS_conc_vol_lake,
        .SS_vol_lake_to_overland = s.SS_vol_lake_to_overland,
        .num_cells = s.num_cells,
        .gridsize = s.gridsize,
        .outlet_cell = s.outlet_cell,
        .rightcon = s.rightcon,
        .belowcon = s.belowcon,
        .leftcon = s.leftcon,
        .abovecon = s.abovecon,
        .elevation = s.elevation,
        .overland_depth = s.overland_depth,
        .overland_flux_x = s.overland_flux_x,
        .overland_flux_y = s.overland_flux_y,
        .overland_call_volume_x = s.overland_call_volume_x,
        .overland_call_volume_y = s.overland_call_volume_y,
        .overland_water_present = s.overland_water_present,
        .qout = s.qout,
        .outslope = s.outslope,
        .rain_rate = s.rain_rate,
        .ri_eff = s.ri_eff,
        .interception_coeff_given = s.interception_coeff_given,
        .adjust_elev_given = s.adjust_elev_given,
        .timestep = s.timestep,
        .event_step_count = s.event_step_count,
    };
}

void overland_sediment_transport(run_state& s, double dt) {
    overland_sediment_transport(overland_sediment_view_of(s), dt);
}

void overland_sediment_step(run_state& s, double dt) { overland_sediment_step(overland_sediment_view_of(s), dt); }

void warn_of_long_sediment_step(run_state& s) { warn_of_long_sediment_step(overland_sediment_view_of(s)); }

void settle_suspended_sediment(run_state& s) { settle_suspended_sediment(overland_sediment_view_of(s)); }

void total_overland_sediment(run_state& s) {
    if (!s.soil_erosion_given || !s.ov_sed) return;
    total_overland_sediment(*s.ov_sed, s.num_cells, s.num_sed);
}

overland_sediment_balance_terms overland_sediment_balance(const run_state& s, int size_class) {
    if (!s.ov_sed) return {};
    return overland_sediment_balance(*s.ov_sed, s.num_cells, s.num_sed, s.sed_vol_overland_to_channel,
                                     s.sed_vol_overland_to_lake, s.sand, size_class);
}

}  // namespace zavro
