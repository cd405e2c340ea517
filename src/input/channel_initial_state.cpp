// The channel state before the first time step.
#include "input/channel_initial_state.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "channel/card_word.hpp"
#include "channel/channel_point_sources.hpp"
#include "channel/channel_section.hpp"
#include "input/channel_setup.hpp"
#include "input/quality_steps.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/julian_date.hpp"
#include "core/base/line_reader.hpp"
#include "core/state/run_state.hpp"
#include "core/base/time_series.hpp"
#include "core/base/run_warning_sink.hpp"

namespace zavro {

namespace {

// Depths, areas and volumes at or below this are zero.
constexpr double wet_tolerance = 1e-16;

// A discharge of a channel node lies within this many m3/s either way: the
// largest rivers carry about a third of it.
constexpr double max_hotstart_discharge = 1e6;

// A stage this far below its node's bed (m) is taken as the bed; further is refused.
constexpr double stage_below_bed = 0.001;

bool has_token(const std::string& line) {
    std::string rest = line, token;
    return next_token(rest, token) == 1;
}

void hotstart_error(const file_handle& file, const char* value_name, const std::string& what) {
    stop_with_message(format_text("Error: channel hotstart %s: ", file.name.c_str()) + what +
                      format_text("\nThe file holds one line \"node link %s\" per node of every link that "
                                  "carries water, links 1..LINKS in order, nodes 1..nx within a link (structure "
                                  "and lake links have none).\n",
                                  value_name));
}

// Reads the line of node j of link l off `file` (line `line_number`): the
// node and link numbers, which must be j and l, and then `value` by the
// number rules within `range`. False after a stop.
bool read_node_line(file_handle& file, int line_number, int j, int l, const char* value_name,
                    std::string_view quantity, number_range range, std::string& line, double& value) {
    // A short file would leave the remaining nodes without a word.
    if (read_line(file, line) == 0) {
        hotstart_error(file, value_name,
                       format_text("it ends after %d lines; line %d, for node %d of link %d, is missing.",
                                   line_number - 1, line_number, j, l));
        return false;
    }
    // The writer ends every line: one without its line end was cut, maybe
    // inside its last number, which would then be read short.
    if (std::feof(file.file)) {
        hotstart_error(file, value_name,
                       format_text("line %d, for node %d of link %d, has no line end: the file was cut short.",
                                   line_number, j, l));
        return false;
    }
    const value_place here{"the channel hotstart", file.name, line_number, true};
    int node = 0, link = 0;
    if (!take_whole_value(line, here, "the node number", node) ||
        !take_whole_value(line, here, "the link number", link))
        return false;
    if (node != j || link != l) {
        hotstart_error(file, value_name,
                       format_text("line %d names node %d of link %d where node %d of link %d is expected; the "
                                   "file was not written for this channel network.",
                                   line_number, node, link, j, l));
        return false;
    }
    return take_finite_value(line, here, quantity, value, range);
}

// A file that goes on after the last node's line was written for a larger
// network (a node 61 of a 60-node link, a link the network lacks): refused,
// naming the first line beyond. False after the stop.
bool no_extra_lines(file_handle& file, const char* value_name, int line_number) {
    const int last_node_line = line_number;
    std::string line;
    while (read_line(file, line) == 1) {
        ++line_number;
        if (!has_token(line)) continue;
        hotstart_error(file, value_name,
                       format_text("line %d goes on after the last node of the channel network (line %d); the file "
                                   "was not written for this channel network.",
                                   line_number, last_node_line));
        return false;
    }
    return true;
}

// The discharges of the hotstart (".qht"), one line "node link discharge"
// per node in the order of the stages: the routing's first step starts
// from them.
void read_channel_initial_discharges(run_state& s) {
    file_handle& file = s.explic_hotstart_q_file;
    if (!file.is_open()) return;
    int line_number = 0;
    std::string line;
    for (int l = 1; l <= s.links; ++l) {
        if (!channel_hotstart_carries_link(s.ltype[l])) continue;
        for (int j = 1; j <= s.nx[l]; ++j) {
            double q = 0;
            if (!read_node_line(file, ++line_number, j, l, "discharge", "the discharge (m3/s)",
                                {-max_hotstart_discharge, max_hotstart_discharge}, line, q))
                return;
            s.qp[j][l] = q;
        }
    }
    no_extra_lines(file, "discharge", line_number);
}

}  // namespace

bool channel_hotstart_carries_link(int ltype) {
    if (ltype & (link_structure | link_lake)) return false;
    return !((ltype & link_overtaken) && link_has_section_nodes(ltype));
}

void read_channel_initial_state(run_state& s) {
    if (!s.explic_hotstart_on) return;
    file_handle& file = s.explic_hotstart_file;
    if (!file.is_open())
        return stop_with_message(format_text("Error: the channel hotstart \"%s\" is not open.\n",
                                             s.explic_hotstart_path.c_str()));
    // A stage lies near the ground of the grid, as the beds do.
    const number_range stages =
        channel_elevation_range(s.elevation.empty() ? nullptr : s.elevation.data(), s.num_cells);
    int line_number = 0;
    std::string line;
    for (int l = 1; l <= s.links; ++l) {
        if (!channel_hotstart_carries_link(s.ltype[l])) continue;
        for (int j = 1; j <= s.nx[l]; ++j) {
            double stage = 0;
            if (!read_node_line(file, ++line_number, j, l, "stage [area]", "the stage (m)", stages, line, stage))
                return;
            s.yp[j][l] = stage;
            double area = 0;
            if (has_token(line)) {
                const value_place here{"the channel hotstart", file.name, line_number, true};
                if (!take_finite_value(line, here, "the flow area (m2)", area, not_negative)) return;
                s.area[j][l] = area;  // replaced by the section's own
            }
            double depth = stage - s.bel[j][l];
            // The writer rounds a dry node's stage to a micrometre; a stage
            // further below the bed is a negative depth, the stage of another
            // bed.
            if (depth < -stage_below_bed) {
                hotstart_error(file, "stage [area]",
                               format_text("line %d gives node %d of link %d the stage %g m, %g m below its bed at "
                                           "%g m; a stage lies at or above the bed.",
                                           line_number, j, l, stage, -depth, s.bel[j][l]));
                return;
            }
            if (depth < 0) {
                s.yp[j][l] = s.bel[j][l];
                depth = 0;
            }
            s.chan_depth[j][l] = depth;
            if (depth > wet_tolerance) s.chan_has_water = 1;
        }
    }
    if (!no_extra_lines(file, "stage [area]", line_number)) return;
    read_channel_initial_discharges(s);
}

int set_channel_outlet_boundary(run_state& s) {
    if (s.bound_ts && s.bound_ts_series != nullptr) s.bound_depth = time_series_value_at(s.current_time, s.bound_ts_series);
    if (!std::isfinite(s.bound_depth) || s.bound_depth < 0) {
        stop_with_message(format_text("Error: the outlet boundary depth (%s) is %g m at the start of the run; "
                                      "a depth must be 0 or more.\n",
                                      s.bound_ts ? s.bound_ts_name.c_str() : "BOUND_DEPTH card", s.bound_depth));
        return -1;
    }
    const int l = s.links, j = s.nx[l];
    s.yp[j][l] = s.bel[j][l] + s.bound_depth;
    s.chan_depth[j][l] = s.bound_depth;
    return 0;
}

namespace {

// With soil erosion, every cell a grid-stream entry lies in holds a channel:
// its bed is the channel's, so the overland erosion lifts only the loose
// deposit there, never the parent soil.
void mark_channel_cells(run_state& s) {
    if (!s.soil_erosion_given || s.streamcells < 1 || s.gst_gnum.empty()) return;
    if (s.channel_cells.empty()) alloc_int_vector(s.channel_cells, s.num_cells, "channel_cells");
    for (int k = 1; k <= s.streamcells; ++k)
        for (int e = 1; e <= s.gst_ncellsingrid[k]; ++e) {
            const int cell = s.gst_gnum[k][e];
            if (cell >= 1 && cell <= s.num_cells) s.channel_cells[cell] = 1;
        }
}

}  // namespace

void initialize_channel_state(run_state& s) {
    mark_channel_cells(s);
    if (!s.chan_explic) return;
    s.chan_has_water = 0;
    if (s.head_bound) {
        if (s.bound_ts) {
            s.bound_ts_series = time_series_find(s.bound_ts_name);
            if (s.bound_ts_series == nullptr) return store_error(127, s.bound_ts_name);
        }
        if (set_channel_outlet_boundary(s) != 0) return;
        s.chan_has_water = 1;
    }
    if (s.chan_explic) {
        if (ex_section(s, section_surface_to_area, s.area) < 0) return;
        double volume = 0;
        for (int l = 1; l <= s.links; ++l) {
            if (!channel_hotstart_carries_link(s.ltype[l])) continue;
            for (int j = 1; j <= s.nx[l]; ++j) {
                volume += s.area[j][l] * s.node_spacing[l];
                // The hotstart depths were read before this flag was cleared.
                if (s.chan_depth[j][l] > wet_tolerance) s.chan_has_water = 1;
            }
        }
        s.run_initial_volume_in_channels += volume;
        initialize_channel_constituent_masses(s);
        // The lakes' water at the run start, once: a batch run starts its own record.
        if (s.chan_lakes_on && !s.lake_volume.empty())
            for (int k = 1; k <= s.num_lakes; ++k) s.initial_volume_in_perennial_lakes += s.lake_volume[k];
    }
    if (!s.chan_point_input_path.empty()) {
        if (!s.chan_point_input_file.is_open() && !s.chan_point_input_file.open(s.chan_point_input_path, "r")) {
            print_error("Can't open %s to read channel point source input file \n", s.chan_point_input_path.c_str());
            print_error("There will be no point inputs to the channel file \n");
            return;
        }
        s.chan_point_input_on = 1;
        s.chan_has_water = 1;
        s.chan_point_changes_read = 0;
        const int result =
            read_chan_point_input(s, make_channel_network_view(s), s.chan_con_trans ? s.num_constituents : 0);
        if (result == 1)
            s.chan_point_next_time = julian_date(s.chan_point_year, s.chan_point_month, s.chan_point_day,
                                                 s.chan_point_hour, s.chan_point_minute, 0.0);
        else if (result == -1)
            stop_with_message("Unexpected end of file in chan point data file.\n"
                              "Check the format of the data file.\nProgram terminated.");
    }
}

}  // namespace zavro
