// One snow step over the cells of a run (see hydromet/snow.hpp): the pack's
// water, heat and melt, and the melt's release to the surface.
#include <algorithm>
#include <cmath>

#include "core/base/cell_chunks.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "hydromet/snow.hpp"
#include "simulation/hydromet_step.hpp"

namespace zavro {

namespace {

const double* data_or_null(const vec1& v) { return v.empty() ? nullptr : v.data(); }

}  // namespace

int snow_accumulation_melt(run_state& s, double seconds) {
    snow_cells& sn = s.snow;
    const int num = s.num_cells;
    if (num <= 0 || s.snow_swe.empty() || sn.nwsrfs_ati.empty()) return 0;

    snow_step_cells in;
    in.seconds = seconds;
    in.dt = seconds / 3600.0;  // hours of this step
    in.area = s.gridsize * s.gridsize;
    in.eb = s.eb_snow != 0;
    in.ti = s.nwsrfs_snow != 0;
    in.snap = s.snap_retention != 0 && !s.sn_stat.empty() && !s.wave.empty();
    in.routed = s.vorls_waves > 0 && !s.Melt_Vol.empty();
    in.lag = s.melt_history_length;
    in.shape = s.vorls_waves;
    in.hourly = sn.hourly_call != 0 && in.dt >= 0.99;
    in.con = s.ov_con_trans != 0;
    in.balance_offset = s.snow_balance_offset;
    in.melt_divisor = s.snow_melt_divisor;
    in.snow_interval_s = s.snow_interval_s;
    const bool use_ri = s.interception_coeff_given && !s.ri_eff.empty();
    in.rate = use_ri ? s.ri_eff.data() : s.rain_rate.data();
    in.scf = data_or_null(s.SCF);
    in.mf_max = data_or_null(s.MF_Max);
    in.mf_min = data_or_null(s.MF_Min);
    in.tipm = data_or_null(s.TIPM);
    in.nmf = data_or_null(s.NMF);
    in.fr_use = data_or_null(s.fr_use);
    in.plwhc = data_or_null(s.PLWHC);
    in.snow_swe = s.snow_swe.data();
    in.overland_depth = s.overland_depth.data();
    in.sn_stat = &s.sn_stat;
    in.wave = &s.wave;
    in.melt_vol = &s.Melt_Vol;
    in.constituent_rows = std::min(s.num_constituents, s.precip_conc.count);
    in.precip_conc = &s.precip_conc;
    in.constituent_mass = &s.constituent_mass;
    in.ov_precip_mass = &s.ov_precip_mass;
    in.constituent_conc = &s.constituent_conc;
    // The cells the pack passes over: under a lake, or held by a specified head.
    if (s.overland_lake_map_given && !s.oland_lake_new.empty()) in.oland_lake_new = s.oland_lake_new.data();
    if (s.chan_lakes_on && !s.lake_mask.empty()) in.lake_mask = s.lake_mask.data();
    if (s.ov_boundary && !s.boundary_type.empty()) in.boundary_type = s.boundary_type.data();

    // The melt-factor day count is the same for every cell.
    if (!in.eb) {
        const snow_weather& w = sn.weather;
        if (snow_melt_day(w.month, w.day, in.day_n)) {
            sn.melt_month_offset = in.day_n - w.day;
        } else {
            raise_error(245, {}, {}, w.month);
            in.day_n = w.day + sn.melt_month_offset;
        }
    }

    // Totals by fixed chunks of cells, added in chunk order: the same bits at
    // any thread count.
    std::array<double, cell_chunk_count> chunk_out{}, chunk_surface{};
    int present = 0, overshoot = 0, pack_error = 0;
#pragma omp parallel for schedule(static) reduction(max : present, overshoot, pack_error) if (num >= min_parallel_cells)
    for (int c = 0; c < cell_chunk_count; ++c) {
        const cell_chunk chunk = chunk_of_cells(num, c);
        snow_cell_totals totals;
        snow_chunk_step(in, sn, chunk.first, chunk.last, totals);
        chunk_out[c] = totals.out_of_swe;
        chunk_surface[c] = totals.to_surface;
        present = std::max(present, totals.present);
        overshoot = std::max(overshoot, totals.overshoot);
        pack_error = std::max(pack_error, totals.pack_error);
    }
    for (int c = 0; c < cell_chunk_count; ++c) {
        sn.melt_out_of_swe += chunk_out[c];
        sn.melt_to_surface += chunk_surface[c];
    }
    if (overshoot) raise_error(246);
    if (pack_error) print_out("error_code = 1\n");
    return present;
}

}  // namespace zavro
