// The boundary values a nested (inset) model receives from its parent:
// overland depths and groundwater heads at cells named by number, groundwater
// heads at points given by coordinates (interpolated onto the cells coded 8),
// and stream flows where streams cross the inset's boundary. The project
// reader fills the `xy_input` record card by card; the overland boundary
// step and the groundwater step apply the depths and heads.
//
// Files (plain text, tokens separated by blanks, tabs or commas):
//   XY_OV_DEPTH / XY_GW_HEAD          keyword line, point count, "DATE TIME" and one cell number per
//                                     point, rows "year month day hour minute" + one value per point
//                                     (depth or head, m), "END_TS"
//   XY_GW_HEAD_INTERP                 as XY_GW_HEAD with an X line and a Y line (label + one coordinate
//                                     per point) in place of the cell-number line
//   XY_STREAM_HYDROGRAPHS             keyword, count, X line, Y line, rows of discharges (m3/s), "END_TS"
//   ZAVRO_XY_ST_BDY_TS                header, then per point "ZAVRO_TS", "XY x y", optional
//                                     "LINKNODE link node", "TIMESERIES name", "END_TS"
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/checked_containers.hpp"
#include "core/base/one_based.hpp"

namespace zavro {

struct project_input;
struct run_state;
struct time_series;

// A point with one series: by cell number (depth and head files) or by
// coordinates (interpolation points).
struct xy_point {
    int cell = 0;                         // cell number of the inset (1..number of active cells)
    double x = 0, y = 0;                  // map coordinates of an interpolation point
    const time_series* series = nullptr;  // depth or head, m
};

struct xy_stream_point {
    int link = 0, node = 0;               // channel node the point is tied to (0 until tied)
    double x = 0, y = 0;                  // map coordinates
    const time_series* series = nullptr;  // discharge, m3/s (none for a series that was not found)
    std::uint8_t tied = 0;                // 1 when the file named the node
};

// The interpolation of one code-8 cell: up to five points with their
// inverse-distance-squared weights.
inline constexpr int gw_interp_max_points = 5;
struct gw_interp_entry {
    std::array<const time_series*, gw_interp_max_points> series = {};
    std::array<double, gw_interp_max_points> weights = {};
    int count = 0;  // points used
    int cell = 0;   // cell number
};

struct xy_input {
    checked_array<xy_point> ovpts;                 // 1-based: overland depth points
    int ov_count = 0;                              // overland depth points
    int gw_count = 0;                              // groundwater head points (by cell)
    int st_count = 0;                              // stream points of the stream hydrograph files
    int gw_interp_cell_count = 0;                  // cells whose heads are interpolated (code 8)
    int gw_interp_point_count = 0;                 // interpolation points
    checked_array<xy_point> gwpts;                 // 1-based: groundwater head points
    checked_array<xy_point> gw_interp_points;      // 0-based: interpolation points
    checked_array<xy_stream_point> stpts;          // 1-based: stream points
    checked_array<gw_interp_entry> gwInterpPts;    // 0-based: one entry per interpolated cell
    // The files the cell numbers came from, for the range check at set-up.
    std::string ov_path, gw_path;

    xy_input();
};

// ---- readers, called by the project reader ------------------------------------
// A file the card names that cannot be opened, a wrong header, a point
// count that is not a whole number of 1 or more, a point line that holds
// fewer points than the count or a value that is not a finite number (a
// cell number that is not whole), a value row that is incomplete or not
// finite, or a series the stream file names that does not exist: the
// reader prints its message, adds the line that names the card (`card`, as
// the project file writes it) and the file, stores code 4000 (the run stops
// at set-up) and returns false, adding no point. Nothing is sized by the
// count before the points are there.
// Overland depths ("XY_OV_DEPTH"), heads ("XY_GW_HEAD", with cell numbers) or
// interpolation heads ("XY_GW_HEAD_INTERP", with coordinates): the header's
// first token must be `header_keyword` exactly.
bool read_xy_boundary_file(project_input& cards, const std::string& path, std::string_view card,
                           std::string_view kind_word, std::string_view header_keyword, bool point_ids_on_one_line);
// Stream boundary hydrographs.
bool read_xy_stream_boundary_file(project_input& cards, const std::string& path, std::string_view card);
// Stream boundary points tied to channel nodes and named time series.
bool read_xy_stream_ts_boundary_file(project_input& cards, const std::string& path, std::string_view card);

// ---- set-up ----------------------------------------------------------------------
// Refuses (coded message naming the file and the value, run stopped) a
// depth or head point whose cell number is not 1..num_cells. Returns false
// when the run must stop.
bool check_xy_overland_cells(const xy_input& xy, int num_cells);
bool check_xy_groundwater_cells(const xy_input& xy, int num_cells);

// Every cell of groundwater code 8 becomes a specified-head cell (2) whose
// head is interpolated from the interpolation points: all of them when there
// are at most five, else the five nearest, by inverse distance squared (a
// distance below 1e-4 m counts as 1e-4). Arrays 1-based by cell.
void setup_gw_xy_interpolation(xy_input& xy, int* gwbound, int num_cells, const double* cell_x,
                               const double* cell_y);

// Ties every stream point the file did not tie to the nearest input node of
// a link that carries nodes (nodes 1..nx1[link], coordinates lnx/lny [node][link]).
void assign_xy_stream_nodes(xy_input& xy, int links, const ivec1& nx1, const ivec1& ltype, const matrix1& lnx,
                            const matrix1& lny);

// ---- steps -------------------------------------------------------------------------
// Sets the heads (m) of the head points and of the interpolated cells to
// their values at `t` (Julian days). gain and loss (m3) are the storage the
// head changes add or remove: |change| * cell size^2 * storage coefficient.
void apply_xy_gw_heads(const xy_input& xy, double* head, const double* storage_coef, double gridsize, double& gain,
                       double& loss, double t);
// Sets the depths (m) of the overland points' cells to their values at `t`,
// a negative value drying the cell; gain and loss are the volumes (m3).
void apply_xy_ov_depths(const xy_input& xy, double* depth, double gridsize, double& gain, double& loss, double t);

// The record of the run's project, or null when no card named a file.
const xy_input* xy_boundary_input(const run_state& s);
xy_input* xy_boundary_input(run_state& s);
// True when the run sets groundwater heads from a parent model (by cell or
// interpolated): the summaries then show the volumes.
bool xy_groundwater_heads_given(const run_state& s);

// ---- the run-state steps -------------------------------------------------------------
// The groundwater step's part: applies the heads and books the volumes in
// the run's and the event's XY boundary totals.
void apply_xy_groundwater_boundary(run_state& s);
// The channel set-up's part: ties the stream points to nodes; the stream
// flows are read but no step applies them, which the run says once.
void tie_xy_stream_points(run_state& s);

}  // namespace zavro
