// Applying the boundary values of a parent model: the overland depths and
// groundwater heads at their cells each step, the interpolation of heads onto
// the cells coded 8, and the ties of the stream points to channel nodes.
// Volumes are m3, depths and heads m, times Julian days.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "core/state/run_warnings.hpp"
#include "input/xy_boundary_input.hpp"
#include "core/base/time_series.hpp"

namespace zavro {

namespace {

// Distances below this count as it, m: a point on a cell centre weighs 1e8.
constexpr double nearest_distance = 1e-4;
// Coordinate differences below this are no distance, m.
constexpr double same_place = 1e-5;

// Storage change of a head or depth set to `value` over `area` (with the
// storage coefficient `storage`): gain or loss by its sign.
void set_and_book(double& state, double value, double area_storage, double& gain, double& loss) {
    const double change = value - state;
    if (change < 0) loss += -change * area_storage;
    else gain += change * area_storage;
    state = value;
}

bool check_point_cells(const checked_array<xy_point>& points, int count, int num_cells, int code,
                       const std::string& path) {
    for (int i = 1; i <= count; ++i) {
        const int cell = points.data[i].cell;
        if (cell >= 1 && cell <= num_cells) continue;
        raise_error(code, std::to_string(num_cells), path, cell, i);
        return false;
    }
    return true;
}

}  // namespace

bool check_xy_overland_cells(const xy_input& xy, int num_cells) {
    return check_point_cells(xy.ovpts, xy.ov_count, num_cells, 390, xy.ov_path);
}

bool check_xy_groundwater_cells(const xy_input& xy, int num_cells) {
    return check_point_cells(xy.gwpts, xy.gw_count, num_cells, 391, xy.gw_path);
}

void setup_gw_xy_interpolation(xy_input& xy, int* gwbound, int num_cells, const double* cell_x,
                               const double* cell_y) {
    xy.gw_interp_cell_count = 0;
    for (int k = 1; k <= num_cells; ++k)
        if (gwbound[k] == 8) ++xy.gw_interp_cell_count;
    if (xy.gw_interp_cell_count == 0 || xy.gw_interp_point_count < 1) return;
    if (!xy.gwInterpPts.grow(xy.gw_interp_cell_count)) return;
    const int points = xy.gw_interp_point_count;
    const int used = std::min(points, gw_interp_max_points);
    std::vector<double> distance(static_cast<std::size_t>(points));
    std::vector<int> order(static_cast<std::size_t>(points));
    int entry = 0;
    for (int k = 1; k <= num_cells; ++k) {
        if (gwbound[k] != 8) continue;
        gwbound[k] = 2;  // a specified head, set from the points every step
        for (int p = 0; p < points; ++p) {
            const xy_point& point = xy.gw_interp_points[p];
            const double dx = point.x - cell_x[k], dy = point.y - cell_y[k];
            double d = std::fabs(dx) < same_place && std::fabs(dy) < same_place ? 0.0 : std::hypot(dx, dy);
            distance[static_cast<std::size_t>(p)] = std::max(d, nearest_distance);
        }
        std::iota(order.begin(), order.end(), 0);
        if (points > gw_interp_max_points)
            std::partial_sort(order.begin(), order.begin() + used, order.end(),
                              [&](int a, int b) { return distance[static_cast<std::size_t>(a)] <
                                                         distance[static_cast<std::size_t>(b)]; });
        gw_interp_entry& e = xy.gwInterpPts[entry++];
        e.cell = k;
        e.count = used;
        for (int j = 0; j < used; ++j) {
            const int p = order[static_cast<std::size_t>(j)];
            const double d = distance[static_cast<std::size_t>(p)];
            e.series[static_cast<std::size_t>(j)] = xy.gw_interp_points[p].series;
            e.weights[static_cast<std::size_t>(j)] = 1.0 / (d * d);
        }
    }
}

void assign_xy_stream_nodes(xy_input& xy, int links, const ivec1& nx1, const ivec1& ltype, const matrix1& lnx,
                            const matrix1& lny) {
    for (int i = 1; i <= xy.stpts.count; ++i) {
        xy_stream_point& p = xy.stpts[i];
        if (p.tied) continue;
        double nearest = HUGE_VAL;
        for (int l = 1; l <= links && l <= lnx.cols(); ++l) {
            // Lake and structure links carry no node coordinates of their own.
            if (!link_has_section_nodes(ltype[l])) continue;
            for (int j = 1; j <= nx1[l] && j <= lnx.rows(); ++j) {
                const double d = std::hypot(lnx[j][l] - p.x, lny[j][l] - p.y);
                if (d >= nearest) continue;
                nearest = d;
                p.link = l;
                p.node = j;
            }
        }
    }
}

void apply_xy_gw_heads(const xy_input& xy, double* head, const double* storage_coef, double gridsize, double& gain,
                       double& loss, double t) {
    gain = loss = 0;
    const double area = gridsize * gridsize;
    for (int i = 1; i <= xy.gw_count; ++i) {
        const xy_point& p = xy.gwpts.data[i];
        set_and_book(head[p.cell], time_series_value_at(t, p.series), area * storage_coef[p.cell], gain, loss);
    }
    for (int e = 0; e < xy.gw_interp_cell_count && e < xy.gwInterpPts.count; ++e) {
        const gw_interp_entry& entry = xy.gwInterpPts.data[e + 1];
        double weighted = 0, weights = 0;
        for (int j = 0; j < entry.count; ++j) {
            const std::size_t k = static_cast<std::size_t>(j);
            weighted += entry.weights[k] * time_series_value_at(t, entry.series[k]);
            weights += entry.weights[k];
        }
        set_and_book(head[entry.cell], weighted / weights, area * storage_coef[entry.cell], gain, loss);
    }
}

void apply_xy_ov_depths(const xy_input& xy, double* depth, double gridsize, double& gain, double& loss, double t) {
    gain = loss = 0;
    const double area = gridsize * gridsize;
    for (int i = 1; i <= xy.ov_count; ++i) {
        const xy_point& p = xy.ovpts.data[i];
        set_and_book(depth[p.cell], std::max(time_series_value_at(t, p.series), 0.0), area, gain, loss);
    }
}

const xy_input* xy_boundary_input(const run_state& s) { return s.project_input.xy_io.get(); }
xy_input* xy_boundary_input(run_state& s) { return s.project_input.xy_io.get(); }

bool xy_groundwater_heads_given(const run_state& s) {
    const xy_input* xy = xy_boundary_input(s);
    return xy != nullptr && (xy->gw_count > 0 || xy->gw_interp_cell_count > 0);
}

void apply_xy_groundwater_boundary(run_state& s) {
    if (!xy_groundwater_heads_given(s)) return;
    const xy_input* xy = xy_boundary_input(s);
    double gain = 0, loss = 0;
    // The aquifer's storage is its heads over the aquifer porosity: a held
    // head's jump changes it by that much, whatever the soil above holds.
    apply_xy_gw_heads(*xy, s.elevgw.data(), s.gw_porosity.data(), s.gridsize, gain, loss, s.current_time);
    s.gain_from_xy_boundaries += gain;
    s.vol_gain_for_gw_from_xy_boundaries += gain;
    s.loss_to_xy_boundaries += loss;
    s.vol_loss_for_gw_from_xy_boundaries += loss;
}

void tie_xy_stream_points(run_state& s) {
    xy_input* xy = xy_boundary_input(s);
    if (xy == nullptr || xy->stpts.count <= 0) return;
    if (s.chan_explic && s.links > 0)
        assign_xy_stream_nodes(*xy, s.links, s.nx1, s.ltype, s.lnx, s.lny);
    give_run_warning(s, "Warning: the stream flows received from a parent model (XYBDYINPUT_STFLOW, "
                        "XYBDYINPUT_STTIMESERIES) are read but not applied to the channels.\n");
}

}  // namespace zavro
