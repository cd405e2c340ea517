// Water contents of the two or three constituent soil layers of a cell (the mixing layer, the rest of the top
// layer, the lower layer) from the soil water of the top and lower soil-moisture layers and the depth of the water
// table.
#include "overland/soil_layer_moisture.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"

namespace zavro {

namespace {

constexpr int code_content_above_one = 182;
constexpr int code_layer_count = 183;
constexpr int code_layer_depth = 184;
constexpr double tiny = 1e-16;

// The first depth the layer moistures would divide by that is not positive, or empty.
std::string bad_depth(const soil_layer_moisture_cells& c) {
    char text[60];
    auto named = [&](const char* name, double value) {
        std::snprintf(text, sizeof text, "%s = %g", name, value);
        return std::string(text);
    };
    if (!traits_of(c.infiltration_scheme).redistributes) return {};
    if (!(c.top_layer_depth > 0.0)) return named("top_layer_depth", c.top_layer_depth);
    if (c.water_table_given && !(c.mixing_layer_depth > 0.0))
        return named("mixing_layer_depth", c.mixing_layer_depth);
    if (!c.water_table_given && c.soil_layer_count == 3 && !(c.soil_moist_depth - c.top_layer_depth > 0.0))
        return named("soil_moist_depth", c.soil_moist_depth);
    if (c.water_table_given)
        for (int j = 2; j <= c.soil_layer_count; ++j)
            if (!(c.soil_layer_dz[j] > 0.0))
                return named(j == 2 ? "soil_layer_dz 2" : "soil_layer_dz 3", c.soil_layer_dz[j]);
    return {};
}

}  // namespace

double layer_moisture_from_water_table(const soil_layer_moisture_cells& c, int i, int j) {
    const double t = c.top_layer_depth;
    const double s = c.soil_moist_depth;
    const double m = c.mixing_layer_depth;
    const double top = c.top_layer_water[i];
    const double lower = c.lower_layer_water[i];
    const bool three = c.soil_layer_count == 3;
    if (!c.water_table_given) {
        if (j == 1) return top / t;
        if (j == 2) return (three || s - t < tiny) ? top / t : lower / (s - t);
        return lower / (s - t);
    }
    const double w = c.elevation[i] - c.elevgw[i];  // depth of the table, m
    const double p = c.porosity[i];
    if (w <= tiny) return p;
    if (j == 1) return (m / t * top / 100.0 + std::max(0.0, m / 100.0 - w) * p) / (m / 100.0);
    if (j == 2 && (three || t - m > tiny)) {
        if (w < m / 100.0) return p;
        return ((t - m) / t * top / 100.0 + std::max(0.0, t / 100.0 - w) * p) / c.soil_layer_dz[2];
    }
    if (w < t / 100.0) return p;
    return (lower / 100.0 + std::max(0.0, s / 100.0 - w) * p) / c.soil_layer_dz[j];
}

bool compute_layer_moisture(const soil_layer_moisture_cells& c, matrix1& THETA_layer) {
    const int layers = c.soil_layer_count;
    if (layers != 2 && layers != 3) {
        raise_error(code_layer_count, {}, {}, layers);
        return false;
    }
    if (const std::string bad = bad_depth(c); !bad.empty()) {
        raise_error(code_layer_depth, bad);
        return false;
    }
    const int n = c.num_cells;
    const bool from_layer_waters = traits_of(c.infiltration_scheme).redistributes;
    first_failure above_one;
#pragma omp parallel for schedule(static) if (n >= min_parallel_cells)
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= layers; ++j) {
            const double theta = from_layer_waters ? layer_moisture_from_water_table(c, i, j) : c.surface_moisture[i];
            THETA_layer[i][j] = theta;
            if (theta > 1.0) above_one.note(i);
        }
    }
    if (above_one.failed()) {
        const int i = above_one.item();
        int j = 1;
        while (!(THETA_layer[i][j] > 1.0)) ++j;
        char value[32];
        std::snprintf(value, sizeof value, "%g", THETA_layer[i][j]);
        raise_error(code_content_above_one, value, {}, i, j);
    }
    return true;
}

void distribute_moisture_to_soil_layers(const soil_layer_moisture_cells& c, int i,
                                        const soil_layer_record* soil_layer_block, const int* soiltype,
                                        matrix1& THETA_layer, matrix1& THETAS_layer) {
    const soil_layer_record& r = soil_layer_block[soiltype[i]];
    const double* d = r.thickness;
    const double ts1 = r.THETAS[0];
    const double ts2 = r.THETAS[1];
    const double top = c.top_layer_water[i];
    const double lower = c.lower_layer_water[i];
    const bool three = c.soil_layer_count == 3;
    const double l1 = 100.0 * c.soil_layer_dz[1];  // layer thicknesses, cm
    const double l2 = 100.0 * c.soil_layer_dz[2];
    const double l3 = three ? 100.0 * c.soil_layer_dz[3] : 0.0;
    // Depth of the table, cm; without one it lies just below the two upper soil layers.
    const double a = c.water_table_given ? 100.0 * (c.elevation[i] - c.elevgw[i]) : d[0] + d[1] + 1.0;

    double b[4] = {};
    double sat[4] = {};
    if (a <= tiny) {
        sat[1] = ts1;
        sat[2] = three ? ts1 : ts2;
        sat[3] = ts2;
        for (int j = 1; j <= 3; ++j) b[j] = sat[j];
    } else if (three) {
        sat[1] = sat[2] = ts1;
        sat[3] = ts2;
        if (a > l1 + l2)
            b[1] = top / (l1 + l2);
        else if (a < l1)
            b[1] = ((l1 - a) * ts1 + top) / l1;
        else
            b[1] = top / a;
        if (a < l1)
            b[2] = ts1;
        else if (a < l1 + l2)
            b[2] = ((a - l1) * top / a + (l1 + l2 - a) * ts1) / l2;
        else
            b[2] = top / (l1 + l2);
        if (a < l1 + l2)
            b[3] = ts2;
        else if (a < l1 + l2 + l3)
            b[3] = ((l1 + l2 + l3 - a) * ts2 + lower) / l3;
        else
            b[3] = lower / l3;
    } else {
        sat[1] = ts1;
        sat[2] = ts2;
        b[1] = (top + std::max(0.0, l1 - a) * ts1) / l1;
        if (a < l1)
            b[2] = ts2;
        else if (a < l1 + l2)
            b[2] = ((l1 + l2 - a) * ts2 + lower) / l2;
        else
            b[2] = lower / l2;
    }
    for (int j = 1; j <= c.soil_layer_count; ++j) {
        THETA_layer[i][j] = b[j];
        THETAS_layer[i][j] = sat[j];
    }
}

}  // namespace zavro
