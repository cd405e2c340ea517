// Overland boundary conditions, applied once per overland step before the
// routing. Depths are m, volumes m3, discharges m3/s over a cell of area
// gridsize^2; every volume a condition moves is booked in one of the six
// boundary totals, so the totals and the depth changes balance.
#include "overland/overland_boundaries.hpp"

#include <cmath>
#include <climits>

#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "core/base/elevation_series.hpp"
#include "core/base/time_series.hpp"
#include "overland/boundary_state.hpp"
#include "overland/dike_low_spots.hpp"

namespace zavro {

namespace {

constexpr double cubic_metres_per_cubic_foot = 0.0283168466;
// Exponent of the normal-depth outflow at a specified-slope edge.
constexpr double slope_outflow_exponent = 1.666667;
// Water-surface differences within this band exchange nothing, m.
constexpr double level_head_band = 1e-8;
// Depths at or below this hold no water, m.
constexpr double dry_depth = 1e-16;

// A table value truncated towards zero to an identifier; values beyond the
// int range saturate, and a NaN gives 0, which names no series.
int identifier_from_value(double value) {
    if (!(value == value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

// max(x, 0) that also turns a NaN into 0.
double positive_part(double x) { return x > 0.0 ? x : 0.0; }

// One boundary step over the cells, with its own running totals.
class boundary_step {
public:
    boundary_step(const overland_boundary_cells& cells, double dt)
        : c_(cells), dt_(dt), area_(cells.gridsize * cells.gridsize),
          lakes_on_(cells.chan_lakes_on != 0 && cells.num_lakes > 0 && cells.lake_mask != nullptr &&
                    cells.lake_elev != nullptr && cells.lake_volume != nullptr && cells.lake_in_dv != nullptr &&
                    cells.lake_out_dv != nullptr) {
        neighbours_[1] = cells.abovecon;
        neighbours_[2] = cells.rightcon;
        neighbours_[3] = cells.belowcon;
        neighbours_[4] = cells.leftcon;
    }

    overland_boundary_totals step_totals;

    // Applies the condition of cell i, whose value in force stands at
    // `boundary_value[value_at]`; false when a look-up stopped the run.
    bool apply_cell(int i, int value_at, bool first_call) {
        const double* value = c_.boundary_value;
        switch (c_.boundary_type[i]) {
        case overland_boundary_type::specified_slope: specified_slope(i, value[value_at]); break;
        case overland_boundary_type::constant_head:
            if (first_call) constant_head(i, value[value_at]);
            break;
        case overland_boundary_type::head_series: head_series(i, value[value_at]); break;
        case overland_boundary_type::discharge_series_cfs:
            specified_discharge(i, value[value_at] * cubic_metres_per_cubic_foot);
            break;
        case overland_boundary_type::discharge_series_cms: specified_discharge(i, value[value_at]); break;
        case overland_boundary_type::rating_exchange: return rating_exchange(i);
        case overland_boundary_type::rating_outflow: return rating_outflow(i);
        default: break;
        }
        return true;
    }

private:
    const overland_boundary_cells& c_;
    const double dt_;    // s
    const double area_;  // m2
    const bool lakes_on_;
    const int* neighbours_[5] = {};  // face 1 above, 2 right, 3 below, 4 left

    // The neighbour across face l of cell i, 0 for none (or a number that is not a cell).
    int neighbour(int i, int l) const {
        const int j = neighbours_[l] != nullptr ? neighbours_[l][i] : 0;
        return j >= 1 && j <= c_.num_cells ? j : 0;
    }

    // The channel lake that covers cell i, 0 for none.
    int lake_of(int i) const {
        if (!lakes_on_) return 0;
        const int k = c_.lake_mask[i];
        return k >= 1 && k <= c_.num_lakes ? k : 0;
    }

    // Water surface of cell i (its lake's when it lies in one), m.
    double water_surface(int i) const {
        const int k = lake_of(i);
        return k > 0 ? c_.lake_elev[k] : c_.overland_depth[i] + c_.elevation[i];
    }

    const elevation_series* rating_curve(int i) const {
        return c_.records != nullptr && i < c_.record_count ? c_.records[i].rating_curve : nullptr;
    }

    // Takes up to `depth` m from cell x (or its lake), never more than it
    // holds; returns the depth taken.
    double take(int x, double depth) {
        const int k = lake_of(x);
        if (k > 0) {
            double volume = depth * area_;
            if (volume > c_.lake_volume[k]) volume = positive_part(c_.lake_volume[k]);
            c_.lake_volume[k] -= volume;
            c_.lake_out_dv[k] += volume;
            return volume / area_;
        }
        double& h = c_.overland_depth[x];
        if (depth > h) depth = positive_part(h);
        h -= depth;
        return depth;
    }

    // Gives `depth` m to cell x (or its lake).
    void give(int x, double depth) {
        const int k = lake_of(x);
        if (k > 0) {
            c_.lake_volume[k] += depth * area_;
            c_.lake_in_dv[k] += depth * area_;
        } else {
            c_.overland_depth[x] += depth;
        }
    }

    // Type 1: normal-depth outflow across every face on the watershed's edge.
    void specified_slope(int i, double slope) {
        int edge_faces = 0;
        for (int l = 1; l <= 4; ++l)
            if (neighbour(i, l) == 0) ++edge_faces;
        if (edge_faces == 0) return;
        // Only the cell's own condition changes its depth, so this is the
        // roughness of its depth at the start of the step.
        const double roughness =
            c_.roughness_exp != nullptr
                ? depth_dependent_roughness(c_.dist_rough[i], c_.roughness_exp[i], c_.overland_depth[i])
                : c_.dist_rough[i];
        if (!(slope > 0.0) || !(roughness > 0.0)) return;  // no outflow uphill or without a roughness

        const int k = lake_of(i);
        if (k > 0) {
            const double head = c_.lake_elev[k] - c_.elevation[i];
            if (!(head > 0.0)) return;  // the lake stands below the edge
            double volume = std::pow(head, slope_outflow_exponent) * std::sqrt(slope) * c_.gridsize / roughness * dt_;
            if (!(volume < c_.lake_volume[k])) volume = positive_part(c_.lake_volume[k]);
            c_.lake_volume[k] -= volume;
            c_.lake_out_dv[k] += volume;
            step_totals.volume_lost_to_specified_slope_boundary += volume;
            return;
        }
        double& h = c_.overland_depth[i];
        if (!(h > 0.0)) return;
        // The depth one edge face carries away in the step; each edge face
        // carries as much, and no more than the cell holds leaves it.
        const double per_face =
            std::sqrt(slope) * std::pow(h, slope_outflow_exponent) * c_.gridsize / roughness * dt_ / area_;
        const double wanted = edge_faces * per_face;
        const double loss = wanted < h ? wanted : h;
        h -= loss;
        step_totals.volume_lost_to_specified_slope_boundary += loss * area_;
    }

    // Type 2, first step of the run: fill (or drain) the cell to the held level.
    void constant_head(int i, double level) {
        double& h = c_.overland_depth[i];
        const double target = positive_part(level - c_.elevation[i]);
        const double change = target - h;
        h = target;
        if (change > 0.0)
            step_totals.volume_gained_from_specified_discharge_boundary += change * area_;
        else
            step_totals.volume_lost_from_specified_discharge_boundary += -change * area_;
    }

    // Type 3: the depth that brings the water surface to the series level.
    void head_series(int i, double level) {
        if (lake_of(i) > 0) return;
        double& h = c_.overland_depth[i];
        const double target = positive_part(level - c_.elevation[i]);
        const double change = (target - h) * area_;
        h = target;
        if (change < 0.0)
            step_totals.volume_lost_to_specified_head_boundary += -change;
        else
            step_totals.volume_gained_from_specified_head_boundary += change;
    }

    // Types 4 and 5: a discharge into the cell (negative: out of it), m3/s.
    void specified_discharge(int i, double discharge) {
        const double depth = dt_ * discharge / area_;  // depth change of the step, m
        const int k = lake_of(i);
        if (k > 0) {
            double volume = depth * area_;
            if (depth < 0.0 && c_.lake_volume[k] < -volume) {
                const double available = positive_part(c_.lake_volume[k]);
                step_totals.volume_of_specified_discharge_boundary_unmet += -volume - available;
                volume = -available;
            }
            c_.lake_volume[k] += volume;
            if (depth > 0.0) {
                c_.lake_in_dv[k] += volume;
                step_totals.volume_gained_from_specified_discharge_boundary += volume;
            } else {
                c_.lake_out_dv[k] += -volume;
                step_totals.volume_lost_from_specified_discharge_boundary += -volume;
            }
            return;
        }
        double& h = c_.overland_depth[i];
        if (depth < 0.0) {
            const double wanted = -depth;
            const double given = wanted < h ? wanted : positive_part(h);
            h -= given;
            step_totals.volume_lost_from_specified_discharge_boundary += given * area_;
            step_totals.volume_of_specified_discharge_boundary_unmet += (wanted - given) * area_;
        } else {
            h += depth;
            step_totals.volume_gained_from_specified_discharge_boundary += depth * area_;
        }
    }

    // The rating discharge at x of cell i's curve, m3/s; false when the look-up stopped the run.
    bool rating_discharge(int i, double x, double& discharge) {
        discharge = elevation_series_value_at(x, rating_curve(i));
        return error_state.fatal == 0;
    }

    // Type 6: exchange with each receiving neighbour by the head difference,
    // inflow faces first, then outflow faces; the heads are those before any
    // exchange of this cell.
    bool rating_exchange(int i) {
        const double own_surface = water_surface(i);
        for (int l = 1; l <= 4; ++l) {
            c_.face_dir[l] = 0;
            c_.face_head[l] = 0.0;
            const int j = neighbour(i, l);
            if (j == 0 || c_.boundary_type[j] != overland_boundary_type::rating_receiver) continue;
            const double head = own_surface - water_surface(j);
            c_.face_head[l] = head;
            if (head > level_head_band) c_.face_dir[l] = 1;
            else if (head < -level_head_band) c_.face_dir[l] = -1;
        }
        for (const int direction : {-1, 1}) {
            for (int l = 1; l <= 4; ++l) {
                if (c_.face_dir[l] != direction) continue;
                const int j = neighbour(i, l);
                const double head = std::fabs(c_.face_head[l]);
                double discharge = 0.0;
                if (!rating_discharge(i, head, discharge)) return false;
                double depth = discharge * dt_ / area_;
                if (depth > head) depth = head;
                if (!(depth > 0.0)) continue;
                const int giver = direction > 0 ? i : j;
                const int receiver = direction > 0 ? j : i;
                give(receiver, take(giver, depth));
            }
        }
        return true;
    }

    // Type 7: outflow into each receiving neighbour by the cell's own depth.
    bool rating_outflow(int i) {
        const int k = lake_of(i);
        double level = k > 0 ? c_.lake_elev[k] - c_.elevation[i] : c_.overland_depth[i];
        if (!(level > dry_depth)) return true;
        for (int l = 1; l <= 4; ++l) {
            const int j = neighbour(i, l);
            if (j == 0 || c_.boundary_type[j] != overland_boundary_type::rating_receiver) continue;
            if (k == 0) level = c_.overland_depth[i];
            double discharge = 0.0;
            if (!rating_discharge(i, level, discharge)) return false;
            const double depth = discharge * dt_ / area_;
            if (!(depth > 0.0)) continue;
            give(j, take(i, depth));
        }
        return true;
    }
};

void add_totals(const overland_boundary_totals& step, overland_boundary_totals& totals) {
    totals.volume_lost_to_specified_slope_boundary += step.volume_lost_to_specified_slope_boundary;
    totals.volume_gained_from_specified_head_boundary += step.volume_gained_from_specified_head_boundary;
    totals.volume_lost_to_specified_head_boundary += step.volume_lost_to_specified_head_boundary;
    totals.volume_gained_from_specified_discharge_boundary += step.volume_gained_from_specified_discharge_boundary;
    totals.volume_lost_from_specified_discharge_boundary += step.volume_lost_from_specified_discharge_boundary;
    totals.volume_of_specified_discharge_boundary_unmet += step.volume_of_specified_discharge_boundary_unmet;
}

}  // namespace

void set_overland_boundary_values(int n, const double* boundary_input, const int* boundary_type,
                                  double* boundary_value, double current_time, bool first_call, const int* cells,
                                  int count) {
    const int visits = cells != nullptr ? count : n;
    first_failure unread_series;
#pragma omp parallel for schedule(static) if (visits >= min_parallel_cells)
    for (int v = 1; v <= visits; ++v) {
        const int i = cells != nullptr ? cells[v - 1] : v;
        switch (boundary_type[i]) {
        case overland_boundary_type::specified_slope:
        case overland_boundary_type::constant_head:
            if (first_call) boundary_value[i] = boundary_input[i];
            break;
        case overland_boundary_type::head_series:
        case overland_boundary_type::discharge_series_cfs:
        case overland_boundary_type::discharge_series_cms:
            if (!time_series_value_by_index_quiet(identifier_from_value(boundary_input[i]), current_time,
                                                  boundary_value[i]))
                unread_series.note(i);
            break;
        default: boundary_value[i] = 0.0; break;
        }
    }
    // One report, for the lowest cell, from this thread: the look-up prints
    // its message and stops the run.
    if (unread_series.failed()) {
        const int i = unread_series.item();
        boundary_value[i] = time_series_value_by_index(identifier_from_value(boundary_input[i]), current_time);
    }
}

void apply_overland_boundaries(const overland_boundary_cells& cells, double dt_seconds, bool first_call,
                               overland_boundary_totals& totals) {
    const int visits = cells.boundary_cells != nullptr ? cells.boundary_cell_count : cells.num_cells;
    boundary_step step(cells, dt_seconds);
    for (int v = 1; v <= visits; ++v) {
        const int i = cells.boundary_cells != nullptr ? cells.boundary_cells[v - 1] : v;
        const int value_at = cells.values_by_visit && cells.boundary_cells != nullptr ? v : i;
        if (!step.apply_cell(i, value_at, first_call)) break;
    }
    add_totals(step.step_totals, totals);
}

void update_maximum_values(const double* values, double* maxima, int n) {
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int i = 1; i <= n; ++i)
        if (values[i] > maxima[i]) maxima[i] = values[i];
}

void list_overland_boundary_cells(boundary_state& s) {
    s.boundary_cells.clear();
    s.boundary_series_cells.clear();
    const int n = s.boundary_type.size();  // every cell, or none before the set-up made the types
    for (int i = 1; i <= n; ++i) {
        const int type = s.boundary_type[i];
        if (type >= overland_boundary_type::specified_slope && type <= overland_boundary_type::rating_outflow)
            s.boundary_cells.push_back(i);
        if (type >= overland_boundary_type::head_series && type <= overland_boundary_type::discharge_series_cms)
            s.boundary_series_cells.push_back(i);
    }
    // Only the listed cells have a value: the two values move to the list's
    // positions, and the per-cell vectors are released (once: a second
    // listing finds them moved).
    const bool per_cell = !s.boundary_cells_listed;
    const int count = static_cast<int>(s.boundary_cells.size());
    for (vec1* values : {&s.boundary_value, &s.boundary_input}) {
        if (values->empty() || !per_cell) continue;
        vec1 listed;
        if (count > 0) {
            alloc_double_vector(listed, count, values == &s.boundary_value ? "ov_boundary_code" : "ov_boundary_value");
            for (int p = 1; p <= count; ++p) listed[p] = (*values)[s.boundary_cells[static_cast<std::size_t>(p - 1)]];
        }
        *values = std::move(listed);
    }
    s.boundary_cells_listed = 1;
}

void set_overland_boundary_values(boundary_state& s, double current_time) {
    if (s.boundary_type.empty()) return;
    if (!s.boundary_cells_listed) list_overland_boundary_cells(s);
    if (s.boundary_value.empty() || s.boundary_input.empty()) return;
    // The first call sets every listed cell (the table codes stand in the
    // values until then); later calls only the cells whose values follow a
    // series. The values stand at the cells' positions in the list.
    const bool first_call = s.boundary_values_taken == 0;
    if (!first_call && s.boundary_series_cells.empty()) return;
    int unread = 0;  // the first position whose series could not be read
    for (int p = 1; p <= s.boundary_value.size(); ++p) {
        const int i = s.boundary_cells[static_cast<std::size_t>(p - 1)];
        switch (s.boundary_type[i]) {
        case overland_boundary_type::specified_slope:
        case overland_boundary_type::constant_head:
            if (first_call) s.boundary_value[p] = s.boundary_input[p];
            break;
        case overland_boundary_type::head_series:
        case overland_boundary_type::discharge_series_cfs:
        case overland_boundary_type::discharge_series_cms:
            if (!time_series_value_by_index_quiet(identifier_from_value(s.boundary_input[p]), current_time,
                                                  s.boundary_value[p]) &&
                unread == 0)
                unread = p;
            break;
        default:
            if (first_call) s.boundary_value[p] = 0.0;
            break;
        }
    }
    // One report, for the lowest cell: the look-up prints its message and stops the run.
    if (unread > 0)
        s.boundary_value[unread] =
            time_series_value_by_index(identifier_from_value(s.boundary_input[unread]), current_time);
    s.boundary_values_taken = 1;
}

}  // namespace zavro
