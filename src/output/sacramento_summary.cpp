// The Sacramento block of the run summary. Its own books are in mm over the
// watershed; the replaced run totals are in m3.
#include "output/sacramento_summary.hpp"

#include "core/state/run_state.hpp"
#include "core/state/stored_water.hpp"
#include "hydromet/conceptual_models.hpp"

namespace zavro {

namespace {

void store_lines(std::FILE* f, const double content[5], const double capacity[5]) {
    const char* const labels[5] = {"uztwc", "uzfwc", "lztwc", "lzfpc", "lzfsc"};
    for (int k = 0; k < 5; ++k)
        std::fprintf(f, "%s:  %10.3lf mm, %8.2lf%%\n", labels[k], content[k],
                     capacity[k] > 0.0 ? 100.0 * content[k] / capacity[k] : 0.0);
}

}  // namespace

void write_sacramento_summary(std::FILE* f, run_state& s) {
    if (!s.sacramento_given) return;
    const sacramento_basin& b = s.sacramento_basin;
    const double final_mm = sacramento_storage_mm(b);
    const double capacity[5] = {b.uztwm, b.uzfwm, b.lztwm, b.lzfpm, b.lzfsm};
    const double initial[5] = {s.uztwc_initial, s.uzfwc_initial, s.lztwc_initial, s.lzfpc_initial, s.lzfsc_initial};
    const double current[5] = {b.uztwc, b.uzfwc, b.lztwc, b.lzfpc, b.lzfsc};

    if (f != nullptr) {
        std::fputs("\n\nSimulation summary for the Sacramento Soil Moisture Accounting Model\n", f);
        std::fputs("as incorporated in the Zonal Analysis of Variable Runoff and Overland flow\n", f);
        std::fputs("(ZAVRO) Model.  Internal SAC-SMA mass conservation check.\n\n", f);
        std::fputs("Initial state variable values:\n", f);
        store_lines(f, initial, capacity);
        std::fputs("Final state variable values:\n", f);
        store_lines(f, current, capacity);
        std::fputs("\n", f);
        std::fputs("\nMass Balance Information:\n\n", f);
        std::fprintf(f, "Initial subsurface storage(mm):        %10.3lf\n", s.initial_subsurface_storage_mm);
        std::fprintf(f, "Input rainfall (mm):                   %10.3lf\n", s.input_rainfall_mm);
        std::fprintf(f, "PET calculated by ZAVRO (mm):          %10.3lf\n", s.pet_calculated_by_zavro_mm);
        std::fprintf(f, "AET calculated by Sacramento (mm):     %10.3lf\n", s.aet_calculated_by_sacramento_mm);
        std::fprintf(f, "Subsurface runoff (mm):                %10.3lf\n", s.subsurface_runoff_mm);
        std::fprintf(f, "Recharge to deep g.w. (mm):            %10.3lf\n", s.recharge_to_deep_g_w_mm);
        std::fprintf(f, "Final volume of subsurface water (mm): %10.3lf\n", final_mm);
        std::fprintf(f, "Residual (neg. means mass created (mm):%10.3lf\n",
                     s.initial_subsurface_storage_mm + s.input_rainfall_mm - s.aet_calculated_by_sacramento_mm -
                         s.subsurface_runoff_mm - s.recharge_to_deep_g_w_mm - final_mm);
        std::fputs("\n", f);
        std::fprintf(f, "Sacramento simulation total residual water balance: %18.16f mm\n",
                     s.sacramento_simulation_total_residual_water_balance);
        const double to_m3 = s.num_cells * s.gridsize * s.gridsize / 1000.0;
        std::fputs("\nSacramento storages and fluxes expressed as volumes (m^3):\n", f);
        std::fprintf(f, "Initial volume=   %10.1lf\n", to_m3 * s.sac_initial_storage_run_mm);
        std::fprintf(f, "Volume of ET=     %10.1lf\n", to_m3 * s.sac_et_run_mm);
        std::fprintf(f, "Volume of precip= %10.1lf\n", to_m3 * s.sac_input_run_mm);
        std::fprintf(f, "Volume of outflow=%10.1lf\n", to_m3 * s.subsurface_runoff_mm);
        std::fprintf(f, "Final volume=     %10.1lf\n", to_m3 * final_mm);
        std::fprintf(f, "Residual=         %10.1lf\n",
                     (s.sac_initial_storage_run_mm - s.sac_et_run_mm + s.sac_input_run_mm - s.subsurface_runoff_mm -
                      final_mm) *
                         to_m3);
    }

    // The stores stand in for the soils and the groundwater of the run totals.
    const double a = (s.sac_area > 0.0 ? s.sac_area : s.watershed_area) / 1000.0;
    s.initial_volume_in_soils = (s.lztwc_initial + s.uztwc_initial) * a;
    s.gw_volume_start = (s.lzfsc_initial + s.uzfwc_initial + s.lzfpc_initial) * a;
    s.final_volume_in_soils = (b.lztwc + b.uztwc) * a;
    s.gw_volume_end = (b.lzfsc + b.uzfwc + b.lzfpc) * a;
    s.total_amount_of_evaporation = s.aet_calculated_by_sacramento_mm * a;
    s.total_flux_from_river_to_gw = s.sac_total_base_flow_volume;
    s.recharge_to_deep_g_w_mm *= a;  // m3 from here on

    // The water still on its way into the stores or from them to the
    // channels is stored as well (nothing was on its way at the start).
    s.total_final_storage = s.final_volume_in_channels + s.final_volume_on_surface + s.final_volume_in_soils +
                            s.gw_volume_end + s.final_volume_of_snow + s.final_volume_in_perennial_lakes +
                            sacramento_water_in_transit(s);
    s.total_initial_storage = s.initial_volume_on_surface + s.run_initial_volume_in_channels +
                              s.initial_volume_in_soils + s.gw_volume_start + s.initial_volume_in_perennial_lakes +
                              s.initial_volume_of_snow;
    // Positive means more water left or stored than came in. The replaced
    // evaporation total is the stores' alone: what evaporated straight from
    // the surface leaves as well.
    s.overall_mass_balance_error =
        (s.total_final_storage - s.total_initial_storage - s.total_amount_of_precip + s.total_amount_of_evaporation +
         s.total_direct_evaporation + s.total_amount_of_discharge - s.total_outlet_inflow - s.flux_across_head_boundaries -
         s.total_overland_point_sources) /
        (s.total_amount_of_precip + s.total_initial_storage) * 100.0;
    // The stores' outflow reaches the surface through the channels: an inflow
    // of the surface, though the replaced total above names it the other way.
    s.mass_balance_error_of_surface_components =
        (s.total_amount_of_precip + s.initial_volume_on_surface + s.run_initial_volume_in_channels +
         s.initial_volume_of_snow + s.total_flux_from_gw_to_river + s.sac_total_base_flow_volume + s.total_overland_point_sources +
         s.total_outlet_inflow -
         (s.total_direct_evaporation + s.total_amount_of_discharge + s.total_amount_of_infiltration +
          s.final_volume_in_channels + s.final_volume_of_snow + s.final_volume_on_surface)) *
        100.0 / s.total_amount_of_precip;
}

}  // namespace zavro
