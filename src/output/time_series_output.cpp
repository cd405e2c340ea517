// The per-step time series: at every hydrograph output time one line to the
// outlet hydrograph and to each location series the project asks for.
//
// Discharges are written in m3/s, or in ft3/s with the "qout_cfs" card;
// depths, elevations, moisture, concentrations and times are never
// converted. The channel series
// (hydrographs and depths at the listed nodes, the link/node blocks) are
// written with explicit channel routing.
#include <cmath>
#include <cstdio>

#include "core/base/julian_date.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "output/channel_output.hpp"
#include "output/constituent_series.hpp"
#include "output/drain_outputs.hpp"
#include "output/groundwater_outputs.hpp"
#include "output/krl_outputs.hpp"
#include "output/map_output.hpp"
#include "output/output_steps.hpp"
#include "input/q5_coupling.hpp"
#include "output/sediment_series.hpp"
#include "output/xy_boundary_output.hpp"

namespace zavro {

namespace {

// Steps between two output times; an interval that is not set counts as every
// step, so the test below never divides by zero.
int output_interval_steps(const run_state& s) { return s.ascii_output_interval > 0 ? s.ascii_output_interval : 1; }

// The discharge as written: m3/s, or ft3/s with "qout_cfs".
double written_discharge(const run_state& s, double cms) { return s.qout_cfs ? cms * s.cfs_per_cms : cms; }

// The time column of a long-term run: the Julian date, or the decimal year,
// the fraction of the year gone since 1 January 00:00 (so 1 January 00:00 is
// the whole year and 31 December stays inside its year), over the year's own
// length (Gregorian leap years, as the calendar of the clock).
double long_term_time_stamp(const run_state& s) {
    if (s.strict_julian_date) return s.current_time;
    const double minutes_in_year = is_leap_year(s.year) ? 527040.0 : 525600.0;
    return s.year + ((s.day_of_year - 1) * 1440.0 + s.hour * 60.0 + s.minute) / minutes_in_year;
}

// The day count of the segment flux file: the day of the year with its time,
// carried on across new years so that the count keeps rising.
double segment_flux_days(const run_state& s) {
    return julian_date(s.year, 1, 1, 0, 0, 0.0) + s.day_of_year + s.hour / 24.0 + s.minute / 1440.0;
}

// The decimal day of the reservoir discharge table.
double decimal_day(const run_state& s) { return s.hour / 24.0 + s.day_of_year + s.minute / 1440.0; }

void write_outlet_hydrograph(run_state& s) {
    const double q = written_discharge(s, s.qout);
    double t = s.elapsed_time;
    // The second copy carries six decimals of discharge behind the primary
    // file's time column: Julian days and decimal years need their eight.
    const char* time_format = "%8.2lf";
    if (s.long_term) {
        t = s.output_time_stamp;
        time_format = "%16.8lf";
        std::fprintf(s.outlet_hydro_file.file, "%16.8lf %11.4lf\n", t, q);
    } else if (s.strict_julian_date) {
        t = s.current_time;
        time_format = "%16.8lf";
        std::fprintf(s.outlet_hydro_file.file, s.qout_cfs ? "%16.8lf %10.3lf\n" : "%16.8lf %9.3lf\n", t, q);
    } else {
        std::fprintf(s.outlet_hydro_file.file, s.qout_cfs ? "%8.2lf %10.3lf\n" : "%8.2lf %9.3lf\n", t, q);
    }
    if (s.sig_outlet_hydro_given && s.sig_outlet_hydro_file.is_open()) {
        std::fprintf(s.sig_outlet_hydro_file.file, time_format, t);
        std::fprintf(s.sig_outlet_hydro_file.file, " %12.6lf\n", q);
    }
    s.outlet_line_count += 1;
}

// The time column that starts a location line; the cell series puts five
// blanks after it instead of one.
void write_location_time(const run_state& s, std::FILE* file, bool cell_series = false) {
    if (s.long_term)
        std::fprintf(file, cell_series ? "%16.8lf     " : "%16.8lf ", s.output_time_stamp);
    else
        std::fprintf(file, cell_series ? "%14.8lf     " : "%14.8lf ", s.elapsed_time);
}

// The cell of a grid place, 0 for a place outside the grid or the watershed.
int cell_at(const run_state& s, int row, int col) {
    if (s.mask.empty() || row < 0 || col < 0 || row > s.mask.rows() || col > s.mask.cols()) return 0;
    return s.mask[row][col];
}

// Value of a per-cell array at cell c; slot 0 (no cell) and an array that does
// not exist give 0.
double cell_value(const vec1& values, int c) { return values.empty() || c < 0 || c > values.size() ? 0.0 : values[c]; }

// Depth and discharge of the cells of the cell list. The depth is the one the
// depth map shows, filled at every output time and written only in SI runs;
// the discharge is the magnitude of the
// flows across the cell's east and south faces, which the routing keeps in
// m3/s, so no grid size enters.
void write_cell_series(const run_state& s) {
    std::FILE* f = s.out_celldepdis_location_file.file;
    write_location_time(s, f, true);
    const int n = s.num_celldepdis_locations;
    // The map set-up makes the depth array of the series; a run state built
    // without it reads the overland depth itself.
    const vec1& depth = s.output_depth.empty() ? s.overland_depth : s.output_depth;
    if (!s.qout_cfs)
        for (int i = 1; i <= n; ++i) std::fprintf(f, "%12.6lf  ", cell_value(depth, s.gnumlocater[i]));
    std::fputs("        ", f);
    for (int i = 1; i <= n; ++i) {
        const int c = s.gnumlocater[i];
        const double qx = cell_value(s.overland_flux_x, c), qy = cell_value(s.overland_flux_y, c);
        const double q = std::sqrt(qx * qx + qy * qy);
        std::fprintf(f, "%12.6lf  ", written_discharge(s, q));
    }
    std::fputs("\n", f);
}

// A [node][link] value at a hydrograph location; a place the network does
// not have (refused at set-up) reads 0.
double node_value_at(const run_state& s, const matrix1& values, int i) {
    const int link = s.hlink[i], node = s.hnode[i];
    if (values.empty() || link < 1 || link > values.cols() || node < 1 || node > values.rows()) return 0.0;
    return values[node][link];
}

// Discharge (or depth) at each hydrograph location, one line per output time.
void write_hydrograph_location_series(const run_state& s, std::FILE* f, const matrix1& values, bool discharge) {
    write_location_time(s, f);
    for (int i = 1; i <= s.num_hyd_locations; ++i) {
        const double v = node_value_at(s, values, i);
        std::fprintf(f, "%12.6lf ", discharge ? written_discharge(s, v) : v);
    }
    std::fputs("\n", f);
}

// Moisture of the two layers of cell c's soil-moisture zone in a long-term
// run, m3/m3: the top layer's water over its depth and the second layer's over
// the rest of the zone; 999.99 marks a zone without a second layer. A zone of
// no depth (the water table at the surface) is saturated.
void write_layer_moisture_pair(const run_state& s, std::FILE* f, int c) {
    double top = s.top_layer_depth;  // cm
    double porosity = cell_value(s.porosity, c);
    if (scheme_of(s).has_layers) {
        const int type = c >= 1 && c <= s.soiltype.size() ? s.soiltype[c] : -1;
        if (type >= 0 && type < soil_layer_block_size) {
            top = s.soil_layer_block[static_cast<std::size_t>(type)].thickness[0];
            porosity = s.soil_layer_block[static_cast<std::size_t>(type)].THETAS[0];
        }
    }
    const double depth = cell_value(s.unsat_depth, c);  // cm
    const double top_water = cell_value(s.top_layer_water, c), second_water = cell_value(s.second_layer_water, c);
    double upper = porosity, lower = 999.99;
    if (depth > 1e-16 && top >= depth) upper = top_water / depth;
    else if (depth > 1e-16) upper = top_water / top, lower = second_water / (depth - top);
    std::fprintf(f, "%12.6lf %12.6lf ", upper, lower);
}

// Soil moisture at the listed cells: the listed nodes of each Richards column,
// the two layers of the soil-moisture zone of long-term runs, or the surface
// moisture of the Green-Ampt methods.
void write_soil_moisture_series(const run_state& s) {
    std::FILE* f = s.out_theta_location_file.file;
    write_location_time(s, f);
    for (int i = 1; i <= s.num_theta_locations; ++i) {
        const int c = s.cell_loc[i];
        if (scheme_of(s).solves_columns) {
            const matrix1& theta = s.richards.THETA;
            if (theta.empty() || s.cell_nodes.empty() || s.cell_num.empty() || c < 1 || c > theta.rows()) continue;
            for (int j = 1; j <= s.cell_num[i]; ++j) {
                const int node = s.cell_nodes[i][j];
                std::fprintf(f, "%12.6lf ", node >= 0 && node <= theta.cols() ? theta[c][node] : 0.0);
            }
        } else if (scheme_of(s).accounts_soil_moisture && s.long_term) {
            write_layer_moisture_pair(s, f, c);
        } else {
            // Without infiltration no soil moisture is simulated.
            std::fprintf(f, "%12.6lf ", cell_value(s.surface_moisture, c));
        }
    }
    std::fputs("\n", f);
}

// The water surface of cell c, m: the level of the lake that covers it, or
// its ground (lowered in a wetland by its record's value 7) plus the depth on it.
double water_surface_of(const run_state& s, int c, double depth) {
    if (c >= 1 && s.overland_lake_map_given && c <= s.oland_lake_new.size()) {
        const int k = s.oland_lake_new[c];
        if (k >= 1 && k <= s.num_overland_lakes) return s.overland_lakes[k].water_surface_elevation;
    }
    if (c >= 1 && s.chan_lakes_on && c <= s.lake_mask.size()) {
        const int k = s.lake_mask[c];
        if (k >= 1 && k <= s.num_lakes) return s.lake_elev[k];
    }
    return cell_value(s.elevation, c) + depth;
}

// Depth (or water-surface elevation) at the overland output points.
void write_overland_point_series(const run_state& s, std::FILE* f, const ivec1& rows, const ivec1& cols, int n,
                                 bool water_surface) {
    write_location_time(s, f);
    for (int i = 1; i <= n; ++i) {
        const int c = cell_at(s, rows[i], cols[i]);
        const double depth = cell_value(s.overland_depth, c);
        std::fprintf(f, "%12.6lf ", water_surface ? water_surface_of(s, c, depth) : depth);
    }
    std::fputs("\n", f);
}


// Level (m) and volume (m3) of every channel lake.
void write_lake_series(const run_state& s) {
    std::FILE* f = s.lake_output_file.file;
    if (s.long_term) {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0;
        double second = 0;
        calendar_from_julian(s.current_time, year, month, day, hour, minute, second);
        std::fprintf(f, "%4d %2d %2d %2d %2d ", year, month, day, hour, minute);
    } else {
        std::fprintf(f, "%14.8lf ", s.elapsed_time);
    }
    for (int k = 1; k <= s.num_lakes; ++k) std::fprintf(f, "%9.3lf  %9.3lf ", s.lake_elev[k], s.lake_volume[k]);
    std::fputs("\n", f);
}

}  // namespace

void write_well_level_series(const run_state& s) {
    std::FILE* f = s.gw_well_level_file.file;
    write_location_time(s, f);
    for (int i = 1; i <= s.num_well_locations; ++i)
        std::fprintf(f, "%12.6lf ", cell_value(s.elevgw, cell_at(s, s.well_row[i], s.well_column[i])));
    std::fputs("\n", f);
}

// The mean stream-aquifer exchange of each listed node over the interval
// since the last line (m3/s, positive from the aquifer): the volume the
// routing and the standing-water seepage applied at the node, over the
// interval's seconds, whatever the steps of the channels and the aquifer.
void write_gwflux_location_series(run_state& s) {
    std::FILE* f = s.out_gwflux_location_file.file;
    write_location_time(s, f);
    matrix1& applied = s.av_qriv;  // m3 per node since the last line
    const double seconds = (s.elapsed_time - s.gwflux_line_time) * 60.0;
    s.gwflux_line_time = s.elapsed_time;
    const int n = s.num_gwflux_locations;
    auto listed = [&](int i) {
        const int link = s.gwflink[i], node = s.gwfnode[i];
        return !applied.empty() && link >= 1 && link <= applied.cols() && node >= 1 && node <= applied.rows();
    };
    for (int i = 1; i <= n; ++i) {
        const double q = listed(i) && seconds > 0 ? applied[s.gwfnode[i]][s.gwflink[i]] / seconds : 0.0;
        std::fprintf(f, "%12.6lf ", written_discharge(s, q));  // m3/s per node
    }
    std::fputs("\n", f);
    // Cleared after all are written, so that a node listed twice shows its
    // exchange twice rather than once and then 0.
    for (int i = 1; i <= n; ++i)
        if (listed(i)) applied[s.gwfnode[i]][s.gwflink[i]] = 0.0;
}

void write_time_series_outputs(run_state& s) {
    // The segment fluxes sum every step, whether or not it writes.
    if (s.q5_coupling)
        q5_accumulate_fluxes(*s.q5_coupling, s.overland_flux_x, s.overland_flux_y, s.num_cells, s.rightcon,
                             s.belowcon, s.chan_explic && s.links > 0, s.qp);
    if (s.step_count % output_interval_steps(s) != 0 || process_context.rank != 0) return;

    if (s.long_term) s.output_time_stamp = long_term_time_stamp(s);

    // The discharge table of the reservoir water-quality model (single precision, as that model reads it).
    if (s.q5_input_given && s.qin_output_file.is_open())
        std::fprintf(s.qin_output_file.file, "%-8.1lf %-7.1f\n", decimal_day(s),
                     static_cast<double>(static_cast<float>(s.qout)));

    if (s.outlet_hydro_file.is_open()) write_outlet_hydrograph(s);
    if (s.q5_coupling) q5_write_fluxes(*s.q5_coupling, segment_flux_days(s));
    write_outlet_sediment_series(s);

    const bool channels = s.chan_explic && s.links > 0;
    if (channels && s.in_hyd_location_given && s.out_hyd_location_file.is_open())
        write_hydrograph_location_series(s, s.out_hyd_location_file.file, s.qp, true);
    if (channels && s.in_gwflux_location_given && s.out_gwflux_location_file.is_open())
        write_gwflux_location_series(s);
    if (s.in_celldepdis_location_given && s.out_celldepdis_location_file.is_open()) {
        fill_output_depth(s);
        write_cell_series(s);
    }
    if (s.superlink_junc_flow_given && s.superlink_junc_flow_file.is_open()) write_superjunction_flow_series(s);
    if (s.superlink_node_flow_given && s.superlink_node_flow_file.is_open()) write_superlink_node_flow_series(s);
    if (channels && s.out_dep_location_given && s.out_dep_location_file.is_open())
        write_hydrograph_location_series(s, s.out_dep_location_file.file, s.chan_depth, false);
    write_constituent_location_series(s);
    if (s.in_theta_location_given && s.out_theta_location_file.is_open()) write_soil_moisture_series(s);
    if (s.gw_well_level_given && s.gw_well_level_file.is_open()) write_well_level_series(s);
    if (s.overland_depths_given && s.overland_depths_file.is_open())
        write_overland_point_series(s, s.overland_depths_file.file, s.overland_depth_row, s.overland_depth_col,
                                    s.num_overland_depth_locations, false);
    if (s.overland_wse_given && s.overland_wse_file.is_open())
        write_overland_point_series(s, s.overland_wse_file.file, s.overland_wse_row, s.overland_wse_col,
                                    s.num_overland_wse_locations, true);

    if (s.chan_lakes_on && s.lake_output_given && s.lake_output_file.is_open()) write_lake_series(s);
    write_sediment_location_series(s);

    if (s.outlet_hydro_file.is_open()) std::fflush(s.outlet_hydro_file.file);
    if (s.sig_outlet_hydro_given && s.sig_outlet_hydro_file.is_open()) std::fflush(s.sig_outlet_hydro_file.file);

    write_channel_linknode_steps(s);
    write_pipe_linknode_steps(s);
    if (s.krl_on) write_krl_outlet_series(s);
    write_constituent_channel_steps(s);
    if (s.project_input.xybdyoutput_on && s.project_input.xy_out)
        write_xy_output_step(*s.project_input.xy_out, s.current_time);
}

}  // namespace zavro
