// Link/node files and the channel output streams (see channel_output.hpp).
#include "output/channel_output.hpp"

#include <array>
#include <climits>
#include <cmath>
#include <cstdio>

#include "channel/channel_state.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/julian_date.hpp"
#include "core/state/run_state.hpp"
#include "output/constituent_series.hpp"
#include "output/drain_outputs.hpp"
#include "output/krl_outputs.hpp"
#include "output/sediment_series.hpp"

namespace zavro {

namespace {

constexpr std::array<const char*, linknode_kind_count> linknode_keywords = {
    "ZAVRO_LINKNODE_STREAM_DEPTH",          "ZAVRO_LINKNODE_STREAM_FLOW",
    "ZAVRO_LINKNODE_STREAM_STAGE",          "ZAVRO_LINKNODE_STREAM_VELOCITY",
    "ZAVRO_LINKNODE_FLOOD_STREAM_DEPTH",    "ZAVRO_LINKNODE_SUPERLINK_FLOW",
    "ZAVRO_LINKNODE_SUPERLINK_HEAD",        "ZAVRO_LINKNODE_SUPERLINK_TILE_FLOW",
    "ZAVRO_LINKNODE_NO2_MASS",              "ZAVRO_LINKNODE_NO3_MASS",
    "ZAVRO_LINKNODE_NH4_MASS",              "ZAVRO_LINKNODE_ON_MASS",
    "ZAVRO_LINKNODE_OP_MASS",               "ZAVRO_LINKNODE_DP_MASS",
    "ZAVRO_LINKNODE_ALG_MASS",              "ZAVRO_LINKNODE_CBOD_MASS",
    "ZAVRO_LINKNODE_DO_MASS",               "ZAVRO_LINKNODE_NO2_CONC",
    "ZAVRO_LINKNODE_NO3_CONC",              "ZAVRO_LINKNODE_NH4_CONC",
    "ZAVRO_LINKNODE_ON_CONC",               "ZAVRO_LINKNODE_OP_CONC",
    "ZAVRO_LINKNODE_DP_CONC",               "ZAVRO_LINKNODE_ALG_CONC",
    "ZAVRO_LINKNODE_CBOD_CONC",             "ZAVRO_LINKNODE_DO_CONC",
    "ZAVRO_LINKNODE_MASS",                  "ZAVRO_LINKNODE_CONCENTRATION",
    "ZAVRO_LINKNODE_TOTAL_NITROGEN",        "ZAVRO_LINKNODE_TOTAL_KJELDAHL_NITROGEN",
    "ZAVRO_LINKNODE_TOTAL_PHOSPHORUS",      "ZAVRO_LINKNODE_STREAM_SED_FLUX",
};

// Entries of a missing or unused value.
constexpr const char* no_value = "0  -999.999   ";

double node_value(const double* const* first, const double* const* second, int value_type, int j, int l) {
    switch (value_type) {
    case linknode_difference: return first[j][l] - second[j][l];
    case linknode_ratio: return second[j][l] > 1e-7 ? first[j][l] / second[j][l] : 0.0;
    default: return first[j][l];
    }
}

}  // namespace

linknode_links channel_linknode_links(const run_state& s) {
    linknode_links links;
    links.num_links = s.links;
    links.node_count = s.nx.data();
    links.printed_count = s.og_nx1.data();
    links.ltype = s.ltype.data();
    links.lake2link = s.lake2link.data();
    links.lake_elev = s.lake_elev.data();
    return links;
}

namespace {

// Writes the next block of one channel-state file and counts it.
void write_state_block(run_state& s, file_handle& file, int counter, const matrix1& first, const matrix1* second,
                       int value_type) {
    if (!file.is_open() || first.empty() || (second != nullptr && second->empty())) return;
    int& block = s.linknode_ts_counters[static_cast<std::size_t>(counter)];
    write_linknode_step(file.file, channel_linknode_links(s), block, first.row_table(),
                        second != nullptr ? second->row_table() : nullptr, value_type);
    block += 1;
}

// The hydrograph and sediment locations are nodes of the network: a series
// at a link or node the network does not have would print 0 for the whole
// run. False after the run was stopped.
bool locations_in_network(const run_state& s, int count, const ivec1& links, const ivec1& nodes, const char* what,
                          const std::string& path) {
    if (links.empty() || nodes.empty()) return true;
    for (int i = 1; i <= count; ++i) {
        const int link = links[i], node = nodes[i];
        const bool link_ok = link >= 1 && link <= s.links;
        if (link_ok && node >= 1 && node <= s.nx[link]) continue;
        if (link_ok)
            stop_with_message(format_text("Error: location %d of the %s location file %s is link %d, node %d; "
                                          "link %d has nodes 1 to %d\n",
                                          i, what, path.c_str(), link, node, link, s.nx[link]));
        else
            stop_with_message(format_text("Error: location %d of the %s location file %s is link %d, node %d; "
                                          "the channel network has links 1 to %d\n",
                                          i, what, path.c_str(), link, node, s.links));
        return false;
    }
    return true;
}

// The flood stream holds the highest water surface of every node over the
// run, one block at the end. Its maxima start from the initial water surface
// (a bed below sea level must not show 0). False after the run was stopped.
bool set_up_flood_stream(run_state& s) {
    if (s.links < 1 || s.yp.empty() || s.yp_max_flood.empty()) {
        raise_error(372);
        return false;
    }
    for (int l = 1; l <= s.links; ++l)
        for (int j = 1; j <= s.nx1[l]; ++j) s.yp_max_flood[j][l] = s.yp[j][l];
    return true;
}

// The run's start into `t`: the clock's start once it has started.
void set_timing_start(const run_state& s, linknode_timing& t) {
    double seconds = 0;
    calendar_from_julian(s.start_time_days, t.year, t.month, t.day, t.hour, t.minute, seconds);
}

// The last step of the run, from TOT_TIME and END_TIME, whichever comes
// first (-1 when neither bounds the run).
double expected_last_step(const run_state& s) {
    if (!(s.timestep > 0)) return -1;
    double last = -1;
    // The run ends at the first step whose time reaches TOT_TIME (within the
    // clock's 0.01 s).
    if (s.tot_time > 0) last = std::ceil((s.tot_time * 60.0 - 0.01) / s.timestep);
    if (s.end_time_given && s.end_julian > s.start_time_days && s.start_time_days > 0) {
        // END_TIME ends it at the first step whose time lies after END_TIME.
        const double end_s = std::round((s.end_julian - s.start_time_days) * 86400.0 * 100.0) / 100.0;
        const double end_step = std::floor(end_s / s.timestep + 1e-9) + 1.0;
        if (last < 0 || end_step < last) last = end_step;
    }
    return last;
}

int clamp_count(double blocks) {
    return blocks < static_cast<double>(INT_MAX) ? static_cast<int>(blocks) : INT_MAX;
}

}  // namespace

const char* linknode_keyword(int kind) {
    return kind >= 0 && kind < linknode_kind_count ? linknode_keywords[static_cast<std::size_t>(kind)] : nullptr;
}

void write_linknode_header(std::FILE* file, int kind, int num_links, int time_step, int num_ts, int day, int month,
                           int year, int hour, int minute) {
    if (const char* keyword = linknode_keyword(kind)) std::fprintf(file, "%s\n", keyword);
    std::fprintf(file, "NUM_LINKS     %d\n", num_links);
    std::fprintf(file, "TIME_STEP     %d\n", time_step);
    std::fprintf(file, "NUM_TS        %d\n", num_ts);
    std::fprintf(file, "START_TIME    %2d %2d %4d %2d %2d %2d\n", day, month, year, hour, minute, 0);
}

void write_linknode_step(std::FILE* file, const linknode_links& links, int block, const double* const* first,
                         const double* const* second, int value_type) {
    std::fprintf(file, "TS    %d\n", block);
    for (int l = 1; l <= links.num_links; ++l) {
        const int flags = links.ltype[l];
        if (flags & link_lake) {
            if (value_type != linknode_first_table && links.lake2link != nullptr && links.lake_elev != nullptr)
                std::fprintf(file, "-1 %6.5lf   ", links.lake_elev[links.lake2link[l]]);
            else
                std::fputs(no_value, file);
        }
        if (flags & link_structure) {
            if (value_type == linknode_first_table)
                std::fprintf(file, "-2  %6.5lf   ", first[1][l]);
            else
                std::fputs(no_value, file);
        }
        if (link_has_section_nodes(flags)) {
            const int printed = links.printed_count[l];
            std::fprintf(file, "%d   ", printed);
            for (int j = 1; j <= printed; ++j) {
                if (j <= links.node_count[l])
                    std::fprintf(file, "1  %6.5lf   ", node_value(first, second, value_type, j, l));
                else
                    std::fputs(no_value, file);
            }
        }
        std::fputs("\n", file);
    }
    std::fputs("\n", file);
}

int expected_linknode_blocks(const run_state& s) {
    const double last_step = expected_last_step(s);
    if (last_step < 0) return 0;
    const int interval = s.ascii_output_interval > 0 ? s.ascii_output_interval : 1;
    // A block is written at step 0 and at every interval up to the last step.
    return clamp_count(std::floor(last_step / interval) + 1.0);
}

linknode_timing hydrograph_linknode_timing(const run_state& s) {
    linknode_timing t;
    // The interval in whole minutes (an interval under a minute truncates to 0).
    t.time_step = static_cast<int>(s.ascii_output_interval * s.timestep / 60.0);
    t.num_ts = expected_linknode_blocks(s);
    set_timing_start(s, t);
    return t;
}

linknode_timing map_linknode_timing(const run_state& s) {
    linknode_timing t;
    const int interval = s.map_freq > 0 ? s.map_freq : 1;
    t.time_step = static_cast<int>(interval * s.timestep / 60.0);
    // Map frames fall on step 1 and every map interval after it, and one more
    // at the end when the last step is not a frame's.
    const double last_step = expected_last_step(s);
    if (last_step >= 1) {
        const double frames = std::floor((last_step - 1.0) / interval) + 1.0;
        const bool last_on_frame = std::fmod(last_step - 1.0, static_cast<double>(interval)) == 0.0;
        t.num_ts = clamp_count(frames + (last_on_frame ? 0.0 : 1.0));
    }
    set_timing_start(s, t);
    return t;
}

void set_up_stream_linknode_outputs(run_state& s) {
    if (!check_constituent_series_cards(s)) return;

    // The drain network's location lists.
    if (!setup_drain_outputs(s)) return;

    if (s.flood_stream_given && !set_up_flood_stream(s)) return;

    if (!s.chan_explic) return;
    // The series of these locations start at the first output time; their
    // places are checked once the network and the lists are read.
    if (s.in_hyd_location_given &&
        !locations_in_network(s, s.num_hyd_locations, s.hlink, s.hnode, "hydrograph", s.in_hyd_location_path))
        return;
    if (s.in_sed_loc_given && s.chan_sediment_routing &&
        !locations_in_network(s, s.num_sed_locations, s.slink, s.snode, "sediment", s.in_sed_loc_path))
        return;
}

void write_stream_linknode_headers(run_state& s) {
    const linknode_timing timing = hydrograph_linknode_timing(s);
    write_drain_linknode_headers(s, timing);
    // The flood stream's one block is written at the end of the run.
    if (s.flood_stream_given && s.flood_stream_file.is_open())
        write_linknode_header(s.flood_stream_file.file, linknode_flood_stream_depth, s.links, timing.time_step, 1,
                              timing.day, timing.month, timing.year, timing.hour, timing.minute);
    // The contaminant streams write a block at every hydrograph output time.
    for (chan_output& stream : s.contaminant_chan_outputs) stream.write_header(timing);
    // The nutrient streams write theirs with the maps.
    if (s.krl_on && s.krl_model != nullptr) write_krl_stream_headers(*s.krl_model, map_linknode_timing(s));

    if (!s.chan_explic) return;
    struct header_file {
        int given;
        file_handle& file;
        int kind;
    };
    const header_file files[] = {
        {s.chan_depth_given, s.chan_depth_file, linknode_stream_depth},
        {s.chan_sed_flux_given, s.chan_sed_flux_file, linknode_stream_sed_flux},
        {s.chan_discharge_given, s.chan_discharge_file, linknode_stream_flow},
        {s.chan_stage_given, s.chan_stage_file, linknode_stream_stage},
        {s.chan_velocity_given, s.chan_velocity_file, linknode_stream_velocity},
    };
    for (const header_file& h : files)
        if (h.given && h.file.is_open())
            write_linknode_header(h.file.file, h.kind, s.links, timing.time_step, timing.num_ts, timing.day,
                                  timing.month, timing.year, timing.hour, timing.minute);
}

void write_channel_linknode_steps(run_state& s) {
    if (!s.chan_explic || s.links < 1) return;
    if (s.chan_depth_given)
        write_state_block(s, s.chan_depth_file, linknode_counter_depth, s.yp, &s.bel, linknode_difference);
    write_channel_sediment_flux_block(s);
    if (s.chan_discharge_given)
        write_state_block(s, s.chan_discharge_file, linknode_counter_discharge, s.qp, nullptr, linknode_first_table);
    if (s.chan_velocity_given)
        write_state_block(s, s.chan_velocity_file, linknode_counter_velocity, s.qp, &s.area, linknode_ratio);
    if (s.chan_stage_given)
        write_state_block(s, s.chan_stage_file, linknode_counter_stage, s.yp, nullptr, linknode_first_table);
}

void write_flood_stream_block(run_state& s) {
    if (!s.flood_stream_given || !s.flood_stream_file.is_open() || s.yp_max_flood.empty()) return;
    // Every node the link has in its input (`nx1`) carries its maximum.
    linknode_links links = channel_linknode_links(s);
    links.node_count = s.nx1.data();
    // The one block of the run is numbered 1.
    write_linknode_step(s.flood_stream_file.file, links, 1, s.yp_max_flood.row_table(), nullptr,
                        linknode_first_table);
    if (std::fflush(s.flood_stream_file.file) != 0 || std::ferror(s.flood_stream_file.file) != 0)
        stop_with_message(format_text("Error: the flood stream output %s could not be written completely.\n",
                                      s.flood_stream_file.name.c_str()));
}

// ---- chan_output -----------------------------------------------------------------

void chan_output::set_up(int stream_kind, int header_kind, const int* nx1, const int* og_nx1, const int* ltype,
                         const int* lake2link, const double* lake_values, int num_links, int node_stride) {
    kind = stream_kind;
    header_kind_ = header_kind;
    nx1_ = nx1;
    og_nx1_ = og_nx1;
    ltype_ = ltype;
    lake2link_ = lake2link;
    lake_values_ = lake_values;
    num_links_ = num_links;
    node_stride_ = node_stride;
    step_counter = 0;
    alloc_double_matrix_named(node_stride, num_links + 1, values_, "chan_output values");
}

void chan_output::setup_constituent(int header_kind, const double* source, const int* nx1, const int* og_nx1,
                                    const int* ltype, const int* lake2link, const double* lake_values, int num_links,
                                    int node_stride) {
    per_node_ = source;
    table_ = nullptr;
    set_up(1, header_kind, nx1, og_nx1, ltype, lake2link, lake_values, num_links, node_stride);
}

void chan_output::setup_krl(int header_kind, const double* const* table, const int* nx1, const int* og_nx1,
                            const int* ltype, const int* lake2link, const double* lake_values, int num_links,
                            int node_stride) {
    per_node_ = nullptr;
    table_ = table;
    set_up(2, header_kind, nx1, og_nx1, ltype, lake2link, lake_values, num_links, node_stride);
}

void chan_output::open(const std::string& name, const std::string& first_extension,
                       const std::string& second_extension, double scale, std::string_view unit) {
    const std::string path = name + first_extension + second_extension;
    scale_ = scale;
    ended = false;
    unit_ = unit;
    if (!file.is_open() && !file.open(path, "w")) print_error("Error: unable to open file %s\n", path.c_str());
}

void chan_output::write_header(const linknode_timing& timing) {
    if (!file.is_open()) return;
    write_linknode_header(file.file, header_kind_, num_links_, timing.time_step, timing.num_ts, timing.day,
                          timing.month, timing.year, timing.hour, timing.minute);
    if (!unit_.empty()) std::fprintf(file.file, "UNITS         %s\n", unit_.c_str());
}

void chan_output::end() {
    if (ended || !file.is_open()) return;
    std::fputs("ENDDS\n", file.file);
    ended = true;
}

void chan_output::write_step() {
    for (int l = 1; l <= num_links_ && !values_.empty(); ++l) {
        const int flags = ltype_[l];
        if (link_has_section_nodes(flags)) {
            // Nodes beyond the value rows are not filled; the block writer
            // reads a node only up to the link's node count.
            for (int j = 1; j <= og_nx1_[l] && j <= node_stride_; ++j) {
                double v = 0;
                if (kind == 1 && per_node_ != nullptr)
                    v = per_node_[static_cast<std::ptrdiff_t>(l) * node_stride_ + j] / scale_;
                else if (kind == 2 && table_ != nullptr)
                    v = table_[j][l] * scale_;
                values_[j][l] = j >= nx1_[l] ? 0.0 : v;
            }
        } else if (flags & link_structure) {
            values_[1][l] = 0;
        }
    }
    if (file.is_open() && !values_.empty()) {
        linknode_links links;
        links.num_links = num_links_;
        links.node_count = nx1_;
        links.printed_count = og_nx1_;
        links.ltype = ltype_;
        links.lake2link = lake2link_;
        links.lake_elev = lake_values_;
        write_linknode_step(file.file, links, step_counter, values_.row_table(), nullptr, linknode_first_table);
    } else {
        print_error("Error writing to link/node file...\n");
    }
    step_counter += 1;
}

}  // namespace zavro
