// The files a run writes once at its normal end.
#include "output/end_of_run_files.hpp"

#include <cstdio>
#include <string>

#include "input/channel_initial_state.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "output/channel_output.hpp"
#include "output/display_hydrograph.hpp"
#include "output/grass_ascii_writer.hpp"
#include "output/krl_outputs.hpp"
#include "output/map_output.hpp"
#include "output/sediment_series.hpp"

namespace zavro {

namespace {

// The calibration file reads ft3 with the "qout_cfs" card (35.32 ft3 per m3,
// the factor of its event lines).
constexpr double optimize_cfs_factor = 35.32;

// The groundwater hotstart has a fixed name.
constexpr const char* groundwater_hotstart_name = "hotstart_file";

// Reports a file that could not be written and marks the run as failed; the
// caller goes on with the other files.
void report_unwritten(const std::string& text) { stop_with_message(text); }

// Writes `values` as a GRASS ASCII raster to the file `path`, whole or not
// at all: a later run starts from these maps, and one cut short by a full
// disc would leave it nothing, so the earlier file of the name is replaced
// only once the new one is complete. A file that cannot be opened gets
// `open_failure` (with the name) and false; a write that fails is reported
// with the file's name and the reason, and the earlier file stays.
bool write_map_file(run_state& s, const std::string& path, const char* open_failure, const vec1& values) {
    file_handle file;
    if (!file.open_replacing(path, "w")) {
        report_unwritten(format_text(open_failure, path.c_str()));
        return false;
    }
    write_grass_ascii_map(file.file, s.mask, s.north, s.south, s.east, s.west, s.rows, s.cols, values);
    return file.commit();
}

// The run total through the outlet on the calibration file (net of what a
// held outlet let in), after the lines of the events; the file is closed here.
void write_calibration_result(run_state& s) {
    if (!s.optimize_given || !s.optimize_file.is_open()) return;
    // With "optimize_sed" the wash load through the outlet, m3 in every unit system.
    const double volume = s.optimize_sed ? s.total_wash_load_outlet_discharge
                                         : (s.total_amount_of_discharge - s.total_outlet_inflow) *
                                               (s.qout_cfs ? optimize_cfs_factor : 1.0);
    std::fprintf(s.optimize_file.file, "%d %13lf\n", s.event + 1, volume);
    // A failed write or close is reported by the close, naming the file.
    s.optimize_file.close();
}

// Stage (".dht") and discharge (".qht") of every node of every carrying link,
// in the order and form the channel hotstart reader takes them.
void write_channel_hotstart(run_state& s) {
    if (!s.explic_backwater_on || !s.chan_explic) return;
    std::FILE* depths = s.explic_backwater_file.file;
    std::FILE* discharges = s.explic_backwater_q_file.file;
    if (depths == nullptr || discharges == nullptr)
        return report_unwritten(format_text("Error: the channel hotstart %s is not open; it is not written.\n",
                                            s.explic_backwater_path.c_str()));
    for (int l = 1; l <= s.links; ++l) {
        if (!channel_hotstart_carries_link(s.ltype[l])) continue;
        for (int j = 1; j <= s.nx[l]; ++j) {
            std::fprintf(depths, "%d %d %lf \n", j, l, s.yp[j][l]);
            std::fprintf(discharges, "%d %d %lf\n", j, l, s.qp[j][l]);
        }
    }
    // Both files were opened to replace the earlier hotstart whole: they
    // take its place only now that they are complete, and only together (a
    // failure is reported with the file's name and the earlier pair is kept,
    // never new stages beside old discharges).
    const bool depths_ok = s.explic_backwater_file.writes_ok();
    const bool discharges_ok = s.explic_backwater_q_file.writes_ok();
    if (!depths_ok || !discharges_ok) {
        s.explic_backwater_file.close();
        s.explic_backwater_q_file.close();
        return;
    }
    s.explic_backwater_file.commit();
    s.explic_backwater_q_file.commit();
}

// The surface soil moisture of the active infiltration model, per cell, as
// the soil-moisture hotstart carries it and its reader gives it back: the top
// layer of the layered soil, the wetted surface layer of Green-Ampt with
// redistribution, the top node of the Richards column, or the soil moisture
// of plain Green-Ampt (which that model never changes: its infiltrated depth
// since the event start is not carried). Filled into `surface_moisture`.
void gather_surface_moisture(run_state& s) {
    if (s.surface_moisture.empty()) return;
    for (int k = 1; k <= s.num_cells; ++k) {
        double& m = s.surface_moisture[k];
        if (scheme_of(s).has_layers && !s.THETA_ML.empty())
            m = s.THETA_ML[k][1];
        else if (scheme_of(s).redistributes && !s.redist_surface_moisture.empty())
            m = s.redist_surface_moisture[k];
        else if (scheme_of(s).solves_columns && !s.richards.THETA.empty())
            m = s.richards.THETA[k][1];
        else if (scheme_of(s).fixed_soil_moisture && !s.moisture.empty())
            m = s.moisture[k];
    }
}

}  // namespace

void write_end_of_run_files(run_state& s) {
    write_calibration_result(s);

    // The last frame and the end cards of the map datasets, the flood maps
    // and the snow datasets.
    finish_map_outputs(s);
    write_flood_stream_block(s);
    finish_krl_outputs(s);

    write_channel_hotstart(s);

    // Every groundwater run leaves its final heads for the next run. Without
    // them the run cannot be continued, so the files after them are not
    // written either.
    if (s.gw_simulation &&
        !write_map_file(s, groundwater_hotstart_name,
                        "Can't open gw hot start map for writing out hotstart info: %s\n", s.elevgw))
        return;

    if (s.adjust_elev_given)
        write_map_file(s, s.adjust_elev_path, "Can't open adjusted elevation map for writing: %s\n", s.elevation);

    write_vek_hydrograph_output(s);

    const card_values& cards = s.project_input;
    if (cards.write_ov_hotstart_given)
        write_map_file(s, cards.write_ov_hotstart_path, "Can't open overland hotstart file for writing: %s\n",
                       s.overland_depth);

    if (cards.write_sm_hotstart_given) {
        gather_surface_moisture(s);
        write_map_file(s, cards.write_sm_hotstart_path, "Can't open soil moisture hotstart file for writing: %s\n",
                       s.surface_moisture);
    }

    write_lateral_sediment_table(s);
}

}  // namespace zavro
