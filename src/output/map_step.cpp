// The per-step map writer: at every map output time one frame of each map the
// project asks for, as a grid file or appended to the map's dataset.
//
// Discharge maps hold the magnitude of the flows across a cell's east and
// south faces, which the routing keeps in m3/s: no grid size enters, in grid
// files and datasets alike.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "output/grid_writers.hpp"
#include "output/groundwater_outputs.hpp"
#include "output/krl_outputs.hpp"
#include "output/map_step.hpp"
#include "output/output_steps.hpp"
#include "output/lake_depth_map.hpp"

namespace zavro {

std::string map_folder_prefix(std::string_view folder) {
    std::string prefix(folder);
    normalise_separators(prefix);
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    return prefix;
}

bool write_grid_file(std::string& path, const map_grid& grid, cell_values values, bool quiet) {
    if (!quiet) std::printf("opening file %s\n", path.c_str());
    file_handle file;
    if (!file.open(path, "w")) return false;
    write_ascii_grid(file.file, *grid.mask, grid.north, grid.south, grid.east, grid.west, grid.rows, grid.cols,
                     values, grid.cell_size);
    file.close();
    return true;
}

namespace {

// The values of the snow water equivalent map. A run without snow state (an
// event run without an initial snow map) shows a snow-free watershed.
const vec1* snow_water_equivalent(run_state& s) {
    if (s.snow_swe.size() >= s.num_cells && !s.snow_swe.empty()) return &s.snow_swe;
    if (s.snow_free_map.size() != s.num_cells) s.snow_free_map = vec1::zeroed(s.num_cells);
    return &s.snow_free_map;
}

bool erosion(const run_state& s) { return s.soil_erosion_given != 0; }

// One row per run-state map kind, in the order of the kinds: all that tells
// one kind from another. The places are the kind's in the set-up (where the
// datasets are opened) and in each pass of frames; the grid files of a pass
// follow that order, and the names they print with it.
constexpr map_kind_row map_kind_rows[] = {
    {map_kind_depth, "depth", "DEPTH", "depth", "depth", 0, 0,
     [](const run_state& s) -> bool { return s.depth_given; },
     [](const run_state& s) -> const std::string& { return s.depth_path; },
     [](run_state& s) -> const vec1* { return &s.output_depth; },
     "     overland flow depth.\n"},
    {map_kind_discharge, "discharge", "DISCHARGE", "discharge", "discharge", 1, 2,
     [](const run_state& s) -> bool { return s.discharge_given; },
     [](const run_state& s) -> const std::string& { return s.discharge_path; },
     [](run_state& s) -> const vec1* { return &s.flow_magnitude; },
     "     discharge.\n"},
    {map_kind_rain, "rain", "DIS_RAIN", "rain", "rainfall", 2, 3,
     [](const run_state& s) -> bool { return s.dis_rain_given; },
     [](const run_state& s) -> const std::string& { return s.dis_rain_path; },
     [](run_state& s) -> const vec1* { return &s.rain_rate; },
     "     distributed rainfall rate.\n"},
    {map_kind_infiltrated_depth, "infiltrated_depth", "INF_DEPTH", "infdep", "Cum. infilt. depth", 5, 4,
     [](const run_state& s) -> bool { return s.inf_depth_given; },
     [](const run_state& s) -> const std::string& { return s.inf_depth_path; },
     [](run_state& s) -> const vec1* { return &s.cum_infiltration; },
     "     distributed infiltration depth.\n"},
    {map_kind_infiltration_rate, "infiltration_rate", "RATE_OF_INFIL", "infrate", "infiltration rate", 6, 5,
     [](const run_state& s) -> bool { return s.rate_of_infil_given; },
     [](const run_state& s) -> const std::string& { return s.rate_of_infil_path; },
     [](run_state& s) -> const vec1* { return &s.infil_flux_cell; },
     "     distributed infiltration rate.\n"},
    {map_kind_surface_moisture, "surface_moisture", "SURF_MOIST", "smoist", "surface moisture content", 7, 6,
     [](const run_state& s) -> bool { return s.surf_moist_given; },
     [](const run_state& s) -> const std::string& { return s.surf_moist_path; },
     [](run_state& s) -> const vec1* { return &s.surface_moisture; },
     "     distributed surface moisture.\n"},
    {map_kind_groundwater_head, "groundwater_head", "GW_OUTPUT", "gw_head", "groundwater head", 8, 8,
     [](const run_state& s) -> bool { return s.gw_output_given; },
     [](const run_state& s) -> const std::string& { return s.gw_output_path; },
     [](run_state& s) -> const vec1* { return &s.elevgw; }},
    {map_kind_sediment_flux, "sediment_flux", "MAX_SED_FLUX", "max_sed_flux", "sediment flux", 9, 7,
     [](const run_state& s) -> bool { return erosion(s) && s.project_input.max_sed_flux_given; },
     [](const run_state& s) -> const std::string& { return s.project_input.max_sed_flux_path; },
     [](run_state& s) -> const vec1* { return s.ov_sed ? &s.ov_sed->ov_qsmax_total : nullptr; }},
    {map_kind_sediment_volume, "sediment_volume", "NET_SED_VOLUME", "net_sed_volume", "net sediment volume", 10,
     11, [](const run_state& s) -> bool { return erosion(s) && s.project_input.net_sed_volume_given; },
     [](const run_state& s) -> const std::string& { return s.project_input.net_sed_volume_path; },
     [](run_state& s) -> const vec1* { return s.ov_sed ? &s.ov_sed->ov_net_sed : nullptr; }},
    // Written only as a dataset: no grid files.
    {map_kind_suspended_sediment, "suspended_sediment_conc", "VOL_SED_SUSP", nullptr, nullptr, 11, 12,
     [](const run_state& s) -> bool { return erosion(s) && s.project_input.vol_sed_susp_given; },
     [](const run_state& s) -> const std::string& { return s.project_input.vol_sed_susp_path; },
     [](run_state& s) -> const vec1* { return s.ov_sed ? &s.ov_sed->ov_conc : nullptr; }},
    // The contaminant dataset holds no frames (the contaminants' own maps do).
    {map_kind_contaminant_conc, "contaminant_conc", "OV_CON_MAP", nullptr, nullptr, 12, -1,
     [](const run_state& s) -> bool { return s.ov_con_trans && s.ov_con_map_given; },
     [](const run_state& s) -> const std::string& { return s.ov_con_map_path; },
     [](run_state&) -> const vec1* { return nullptr; }},
    // One frame at the end of the run (`write_flood_grid`), as "flood_grid.asc".
    {map_kind_flood_grid, "flood_grid", "FLOOD_GRID", nullptr, "flood grid", 13, -1,
     [](const run_state& s) -> bool { return s.flood_grid_given; },
     [](const run_state& s) -> const std::string& { return s.flood_grid_path; },
     [](run_state& s) -> const vec1* { return &s.flood_max_depth; }},
    {map_kind_gw_recharge_cum, "gw_recharge_cum", "GW_RECHARGE_CUM", "gwrechargecum", "cum gw recharge", 3, 9,
     [](const run_state& s) -> bool { return s.gw_recharge_cum_given; },
     [](const run_state& s) -> const std::string& { return s.gw_recharge_cum_path; },
     [](run_state& s) -> const vec1* { return &s.gw_recharge_cum_map; },
     "     groundwater recharge cumulative.\n"},
    {map_kind_gw_recharge_inc, "gw_recharge_inc", "GW_RECHARGE_INC", "gwrechargeinc",
     "incremental groundwater recharge", 4, 10,
     [](const run_state& s) -> bool { return s.gw_recharge_inc_given; },
     [](const run_state& s) -> const std::string& { return s.gw_recharge_inc_path; },
     [](run_state& s) -> const vec1* { return &s.gw_recharge_inc_map; },
     "     groundwater recharge incremental.\n"},
    {map_kind_snow_water_equivalent, "snow_water_equivalent", "SNOW_SWE_FILE", "swe", "snow water equivalent", 14,
     1, [](const run_state& s) -> bool { return s.project_input.snow_swe_file_given; },
     [](const run_state& s) -> const std::string& { return s.project_input.snow_swe_file_path; },
     snow_water_equivalent},
};

// The kinds in the order of a place of their rows (-1: left out).
constexpr std::array<int, map_kind_count> kinds_by(int map_kind_row::*place) {
    std::array<int, map_kind_count> order{};
    order.fill(-1);
    for (const map_kind_row& row : map_kind_rows)
        if (row.*place >= 0) order[static_cast<std::size_t>(row.*place)] = row.kind;
    return order;
}

// Every kind has its row, at its own index, and each place is taken once.
constexpr bool rows_complete() {
    if (std::size(map_kind_rows) != map_kind_count) return false;
    for (int k = 0; k < map_kind_count; ++k)
        if (map_kind_rows[k].kind != k) return false;
    for (int map_kind_row::*place : {&map_kind_row::setup_place, &map_kind_row::frame_place}) {
        std::array<int, map_kind_count> seen{};
        for (const map_kind_row& row : map_kind_rows) {
            if (row.*place < -1 || row.*place >= map_kind_count) return false;
            if (row.*place >= 0 && seen[static_cast<std::size_t>(row.*place)]++ > 0) return false;
        }
    }
    return true;
}
static_assert(rows_complete(), "one row per map kind, in the order of the kinds, each place taken once");

constexpr std::array<int, map_kind_count> setup_order = kinds_by(&map_kind_row::setup_place);
constexpr std::array<int, map_kind_count> frame_order = kinds_by(&map_kind_row::frame_place);

}  // namespace

const map_kind_row& map_kind_row_of(int kind) { return map_kind_rows[kind]; }

const std::array<int, map_kind_count>& map_kinds_in_setup_order() { return setup_order; }

const std::string& map_kind_path(const run_state& s, int kind) { return map_kind_rows[kind].path(s); }

bool map_kind_on(const run_state& s, int kind) { return map_kind_rows[kind].given(s); }

void make_sediment_map_arrays(run_state& s) {
    if (!s.ov_sed || s.num_cells < 1) return;
    overland_sediment& o = *s.ov_sed;
    const int kinds[] = {map_kind_sediment_flux, map_kind_sediment_volume, map_kind_suspended_sediment};
    vec1* arrays[] = {&o.ov_qsmax_total, &o.ov_net_sed, &o.ov_conc};
    for (int i = 0; i < 3; ++i)
        if (map_kind_on(s, kinds[i]) && arrays[i]->size() != s.num_cells) *arrays[i] = vec1::zeroed(s.num_cells);
}

// The depth each cell shows in the maps and the cell series: the overland
// depth, and on the cells of a channel-network lake the lake's depth.
void fill_output_depth(run_state& s) {
    if (s.output_depth.empty() || s.overland_depth.empty()) return;
    fill_depth_with_lakes(s);
}

namespace {

// The sediment maps' values from the overland sediment record: the rate out
// of each cell summed over the classes x 1e6 (m3/s x 1e6); the net change of
// the soil surface summed over the classes, in mm over the cell (deposited
// minus eroded, m3 x 1000 / cell area); the suspended volume of every class
// together, m3.
void fill_sediment_maps(run_state& s) {
    if (!s.ov_sed) return;
    overland_sediment& o = *s.ov_sed;
    const int n = s.num_cells;
    const int classes = s.num_sed;
    if (map_kind_on(s, map_kind_sediment_flux) && o.ov_qsmax_total.size() == n && !o.ov_qsmax.empty()) {
        const int last = std::min(classes, o.ov_qsmax.cols());
        for (int c = 1; c <= n && c <= o.ov_qsmax.rows(); ++c) {
            double sum = 0;
            for (int k = 1; k <= last; ++k) sum += o.ov_qsmax[c][k];
            o.ov_qsmax_total[c] = sum * 1000000.0;
        }
    }
    if (map_kind_on(s, map_kind_sediment_volume) && o.ov_net_sed.size() == n && !o.vol_sed.empty()) {
        // From the pools themselves: the parent soil lost (slot 1, <= 0)
        // plus the loose deposit (slot 3), whatever step last moved them.
        const double area = s.gridsize * s.gridsize;
        for (int c = 1; c <= n; ++c) {
            double sum = 0;
            for (int k = 1; k <= classes; ++k) sum += o.vol_sed[c][k][1] + o.vol_sed[c][k][3];
            o.ov_net_sed[c] = area > 0 ? sum * 1000.0 / area : 0.0;
        }
    }
    if (map_kind_on(s, map_kind_suspended_sediment) && o.ov_conc.size() == n && !o.ov_qsconc.empty())
        for (int c = 1; c <= n && c <= o.ov_qsconc.rows(); ++c) o.ov_conc[c] = o.ov_qsconc[c][0];
}

// Snow water equivalent that is no snow, m (the snow model's bound).
constexpr double snow_free_swe = 1e-16;

// The temperature of each cell's snow cover, deg C: the antecedent
// temperature index the snow model keeps as the index of the temperature of
// the pack's surface layer (a lagged mean of the air temperatures, never
// above 0). Cells without snow, and runs without a snow model, show 0; so
// does the energy-balance model, which keeps no index (its packs stay at the
// melting point).
void fill_snow_temperature(run_state& s) {
    if (s.snow_temperature.empty()) return;
    const int n = s.num_cells;
    const vec1& ati = s.snow.nwsrfs_ati;
    const bool state = s.snow_swe.size() >= n && ati.size() >= n;
    for (int k = 1; k <= n; ++k)
        s.snow_temperature[k] = state && s.snow_swe[k] > snow_free_swe ? ati[k] + 0.0 : 0.0;  // no -0
}

void fill_flow_magnitude(run_state& s) {
    if (s.flow_magnitude.empty()) return;
    const double* qx = s.overland_flux_x.empty() ? nullptr : s.overland_flux_x.data();
    const double* qy = s.overland_flux_y.empty() ? nullptr : s.overland_flux_y.data();
    double* out = s.flow_magnitude.data();
    const int n = s.num_cells;
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int i = 1; i <= n; ++i) {
        const double x = qx ? qx[i] : 0.0, y = qy ? qy[i] : 0.0;
        out[i] = std::sqrt(x * x + y * y);  // m3/s
    }
}

// The name of grid file `frame` of a run-state map.
std::string grid_frame_name(const run_state& s, const map_kind_row& row, int frame) {
    return map_folder_prefix(row.path(s)) + row.grid_stem + "." + format_text("%04d", frame) + ".asc";
}

bool quiet_maps(const run_state& s) { return s.super_quiet || s.quiet; }

}  // namespace

void write_map_frames(run_state& s) {
    s.last_map_step = s.step_count;
    if (s.depth_given) fill_output_depth(s);
    if (s.discharge_given) fill_flow_magnitude(s);
    fill_groundwater_recharge_maps(s);
    fill_sediment_maps(s);

    if (s.map_ascii_frames) {
        ++s.map_frame_count;
        for (int kind : frame_order) {
            if (kind < 0) break;
            const map_kind_row& row = map_kind_rows[kind];
            if (row.grid_stem == nullptr || !row.given(s)) continue;
            map_output& m = s.map_kind_outputs[static_cast<std::size_t>(kind)];
            if (m.values == nullptr) continue;
            std::string path = grid_frame_name(s, row, s.map_frame_count);
            if (!write_grid_file(path, m.grid, *m.values, quiet_maps(s)))
                return stop_with_message(
                    format_text("Can't open %s map for writing: %s\n", row.failure_name, path.c_str()));
            ++m.frames_written;
        }
    } else if (s.map_datasets) {
        for (int kind : frame_order)
            if (kind >= 0 && map_kind_on(s, kind))
                s.map_kind_outputs[static_cast<std::size_t>(kind)].write_frame(s.elapsed_time, quiet_maps(s));
    }

    if (s.krl_on) write_krl_outputs(s);
    if (error_state.fatal) return;
    fill_contaminant_map_concentrations(s);
    for (map_output& m : s.contaminant_map_outputs)
        if (!m.write_frame(s.elapsed_time, quiet_maps(s))) return;
    if (s.project_input.snow_temp_given) {
        fill_snow_temperature(s);
        s.snow_temperature_map.write_frame(s.elapsed_time, quiet_maps(s));
    }
}

std::vector<grid_frame_family> grid_frame_families(const run_state& s) {
    std::vector<grid_frame_family> families;
    if (!s.map_ascii_frames) return families;
    for (int kind : frame_order) {
        if (kind < 0) break;
        const map_kind_row& row = map_kind_rows[kind];
        if (row.grid_stem != nullptr && row.given(s))
            families.push_back({std::string("the ") + row.card + " map frames", grid_frame_name(s, row, 1)});
    }
    add_krl_grid_frame_families(s, families);
    return families;
}

bool frame_folder_ready(const std::string& first_frame, std::string_view what, std::string_view card) {
    std::string place;
    if (locate_file_name(first_frame, "w", place)) return true;
    // The folder the frame would go to, as the path rules join it.
    const std::size_t slash = place.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : place.substr(0, slash);
    struct stat info {};
    const bool exists = ::stat(folder.c_str(), &info) == 0;
    std::error_code failure;
    const std::filesystem::path full = std::filesystem::absolute(folder, failure).lexically_normal();
    store_error(exists ? 400 : 404, exists ? std::string_view(std::strerror(EACCES)) : what,
                failure ? folder : full.string());
    error_state.card = card;
    error_state.fatal = 1;
    return false;
}

std::string flood_grid_file_name(const run_state& s) { return map_folder_prefix(s.flood_grid_path) + "flood_grid.asc"; }

void write_flood_grid(run_state& s) {
    map_output& m = s.map_kind_outputs[map_kind_flood_grid];
    if (m.values == nullptr) return;
    if (s.map_ascii_frames) {
        std::string path = flood_grid_file_name(s);
        if (!write_grid_file(path, m.grid, *m.values, quiet_maps(s)))
            stop_with_message(format_text("Can't open %s map for writing: %s\n",
                                          map_kind_rows[map_kind_flood_grid].failure_name, path.c_str()));
        return;
    }
    m.write_frame(s.elapsed_time, true);
}

void write_output_maps(run_state& s) {
    if (process_context.rank != 0 || s.map_freq <= 0) return;
    if ((s.step_count - 1) % s.map_freq != 0) return;
    write_map_frames(s);
}

}  // namespace zavro
