#include "channel/channel_initial_state.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "channel/channel_point_sources.hpp"
#include "channel/channel_section.hpp"
#include "channel/channel_setup.hpp"
#include "core/console.hpp"
#include "core/error_state.hpp"
#include "core/julian_date.hpp"
#include "core/line_reader.hpp"
#include "core/run_state.hpp"
#include "input/time_series.hpp"

namespace zavro {

namespace {

// Depths, areas and volumes at or below this are zero.
constexpr double wet_tolerance = 1e-16;

// The next token of `line` as a whole number or a finite real; false when
// the line holds no further token or the token is not wholly a number.
bool take_number(std::string& line, double& value) {
    std::string token;
    if (next_token(line, token) == 0) return false;
    errno = 0;
    char* end = nullptr;
    const double read = std::strtod(token.c_str(), &end);
    if (end == token.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(read)) return false;
    value = read;
    return true;
}

bool take_whole(std::string& line, int& value) {
    double read = 0;
    if (!take_number(line, read) || read != std::floor(read) || std::fabs(read) > 1e9) return false;
    value = static_cast<int>(read);
    return true;
}

bool has_token(const std::string& line) {
    std::string rest = line, token;
    return next_token(rest, token) == 1;
}

void hotstart_error(const run_state& s, const std::string& what) {
    stop_with_message(format_text("Error: channel hotstart %s: ", s.explic_hotstart_file.name.c_str()) + what +
                      "\nThe file holds one line \"node link stage [area]\" per node of every link that carries "
                      "water, links 1..LINKS in order, nodes 1..nx within a link (structure and lake links have "
                      "none).\n");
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
    int line_number = 0;
    std::string line;
    for (int l = 1; l <= s.links; ++l) {
        if (!channel_hotstart_carries_link(s.ltype[l])) continue;
        for (int j = 1; j <= s.nx[l]; ++j) {
            ++line_number;
            // A short file would leave the remaining nodes dry without a word.
            if (read_line(file, line) == 0)
                return hotstart_error(s, format_text("it ends after %d lines; line %d, for node %d of link %d, is "
                                                     "missing.",
                                                     line_number - 1, line_number, j, l));
            int node = 0, link = 0;
            double stage = 0;
            if (!take_whole(line, node) || !take_whole(line, link) || !take_number(line, stage))
                return hotstart_error(s, format_text("line %d, for node %d of link %d, does not hold a node number, "
                                                     "a link number and a stage.",
                                                     line_number, j, l));
            if (node != j || link != l)
                return hotstart_error(s, format_text("line %d names node %d of link %d where node %d of link %d is "
                                                     "expected; the file was not written for this channel network.",
                                                     line_number, node, link, j, l));
            s.yp[j][l] = stage;
            double area = 0;
            if (has_token(line) && take_number(line, area)) s.area[j][l] = area;  // replaced by the section's own
            double depth = stage - s.bel[j][l];
            if (depth < 0) {
                s.yp[j][l] = s.bel[j][l];
                depth = 0;
            }
            s.chan_depth[j][l] = depth;
            if (depth > wet_tolerance) s.chan_has_water = 1;
        }
    }
    while (read_line(file, line) == 1) {
        ++line_number;
        if (!has_token(line)) continue;
        emit_error_text(error_log_file,
                        format_text("Warning: channel hotstart %s holds more lines than the channel network has "
                                    "nodes; line %d and the lines after it are not used.\n",
                                    file.name.c_str(), line_number));
        break;
    }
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

void initialize_channel_state(run_state& s) {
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
        // The lakes' water at the run start, once: a batch run starts its own record.
        if (s.chan_lakes_on && !s.lake_volume.empty())
            for (int k = 1; k <= s.num_lakes; ++k) s.initial_volume_in_perennial_lakes += s.lake_volume[k];
    }
    if (!s.chan_point_input_path.empty()) {
        if (!s.chan_point_input_file.is_open() && !s.chan_point_input_file.open(s.chan_point_input_path, "r")) {
            std::printf("Can't open %s to read channel point source input file \n", s.chan_point_input_path.c_str());
            std::printf("There will be no point inputs to the channel file \n");
            return;
        }
        s.chan_point_input_on = 1;
        s.chan_has_water = 1;
        s.chan_point_changes_read = 0;
        // Channel constituents stop the set-up, so point sources carry flow only.
        const int result = read_chan_point_input(s, make_channel_network_view(s), 0);
        if (result == 1)
            s.chan_point_next_time = julian_date(s.chan_point_year, s.chan_point_month, s.chan_point_day,
                                                 s.chan_point_hour, s.chan_point_minute, 0.0);
        else if (result == -1)
            stop_with_message("Unexpected end of file in chan point data file.\n"
                              "Check the format of the data file.\nProgram terminated.");
    }
}

}  // namespace zavro
