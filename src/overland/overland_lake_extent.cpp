// Overland lake extent: level, volume and cells of each overland lake.
#include "overland/overland_lake_extent.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "overland/implicit_drain.hpp"

namespace zavro {

namespace {

constexpr double smallest_level_change = 1e-10;  // m: below it the extent is left as it is
constexpr double level_tolerance = 1e-4;         // m: candidates this close share one level
constexpr int insertion_limit = 7;               // stretches shorter than this are sorted by insertion
constexpr int sort_stack_size = 50;              // entries of the pending-stretch stack (two per stretch)

// Groups the sorted values value(1..count) into levels: a level takes the
// following values within `level_tolerance` of its first value. Returns the
// number of levels; level l ends at work.level_end[l] and stands at
// work.level_value[l].
template <class Value>
int group_levels(overland_lake_work& work, int count, Value value) {
    work.level_end.resize(static_cast<std::size_t>(count) + 1);
    work.level_value.resize(static_cast<std::size_t>(count) + 1);
    int levels = 0;
    for (int k = 1; k <= count; ++k) {
        const double z = value(k);
        if (levels == 0 || std::fabs(z - work.level_value[static_cast<std::size_t>(levels)]) > level_tolerance) {
            ++levels;
            work.level_value[static_cast<std::size_t>(levels)] = z;
        }
        work.level_end[static_cast<std::size_t>(levels)] = k;
    }
    return levels;
}

void add_candidate(overland_lake_work& work, int& count, int cell, double key) {
    ++count;
    const std::size_t at = static_cast<std::size_t>(count);
    if (work.keys.size() <= at) {
        work.keys.resize(2 * at + 8);
        work.cells.resize(2 * at + 8);
    }
    work.keys[at] = key;
    work.cells[at] = cell;
}

// The lake rises by `pending` (> 0): it takes in the neighbouring cells whose
// water surface the rising level passes, lowest first. A neighbour whose
// surface already lies below the present level is no shore but the land
// below the lake's edge: the lake spills onto it over the crest (see
// `lake_spill_depth`) and does not take it in, which would spread the lake
// down the slope below its rim at a falling level.
bool raise_lake(const overland_lake_cells& c, overland_lake_work& work, int u, double pending, double& volume_into) {
    overland_lake& lake = c.overland_lakes[u];
    const double area = c.gridsize * c.gridsize;
    const double nc = lake.num_cells;
    const double tentative = lake.water_surface_elevation + pending / (nc * area);

    // Candidates: neighbours across the lake's open sides (no dike on the
    // side, the neighbour in no lake) whose water surface lies between the
    // present and the tentative level. A cell next to several lake cells is
    // taken once. Every candidate stands at or above the present level, so
    // taking them in never lowers it.
    int count = 0;
    for (int i = 1; i <= c.num_cells; ++i) {
        if (c.oland_lake_new[i] != u) continue;
        const int blocked = c.dike_map_given && c.dike_mask != nullptr ? c.dike_mask[i] : 0;
        const int neighbours[4] = {c.abovecon[i], c.rightcon[i], c.belowcon[i], c.leftcon[i]};
        for (int side = 0; side < 4; ++side) {
            const int j = neighbours[side];
            if (j <= 0 || c.oland_lake_new[j] != 0 || (blocked & (1 << side)) != 0) continue;
            if (work.candidate_mark[static_cast<std::size_t>(j)] != 0) continue;
            const double surface = c.elevation[j] + c.overland_depth[j];
            if (surface >= tentative || surface < lake.water_surface_elevation) continue;
            work.candidate_mark[static_cast<std::size_t>(j)] = 1;
            add_candidate(work, count, j, surface);
        }
    }
    for (int k = 1; k <= count; ++k) work.candidate_mark[static_cast<std::size_t>(work.cells[static_cast<std::size_t>(k)])] = 0;

    double taken_water = 0;  // surface water of the cells taken in, m3
    auto take_in = [&](int cell) {
        c.oland_lake_new[cell] = u;
        ++lake.num_cells;
        taken_water += c.overland_depth[cell] * area;
        c.overland_depth[cell] = 0;
    };

    if (count == 0) {
        lake.water_surface_elevation = tentative;
    } else if (count == 1) {
        // Level of the lake's water and the cell's water spread over both.
        const int cell = work.cells[1];
        lake.water_surface_elevation = (nc * tentative + work.keys[1]) / (nc + 1);
        take_in(cell);
    } else {
        if (!sort2(count, work.keys.data(), work.cells.data())) return false;
        const int levels = group_levels(work, count, [&](int k) { return work.keys[static_cast<std::size_t>(k)]; });
        // Volume that raises the lake to level l, the candidates of the
        // levels below joining as the water passes their surface; it grows
        // with l and stays below `pending` at level 1 (every candidate's
        // surface lies below the tentative level).
        double volume = (work.level_value[1] - lake.water_surface_elevation) * nc * area;
        int top = 1;
        for (int l = 1; l < levels; ++l) {
            const double joined = work.level_end[static_cast<std::size_t>(l)];
            const double next = volume + (joined + nc) *
                                             (work.level_value[static_cast<std::size_t>(l) + 1] -
                                              work.level_value[static_cast<std::size_t>(l)]) * area;
            if (next > pending) break;
            volume = next;
            top = l + 1;
        }
        const int joining = work.level_end[static_cast<std::size_t>(top)];
        lake.water_surface_elevation =
            work.level_value[static_cast<std::size_t>(top)] + (pending - volume) / ((joining + nc) * area);
        for (int k = 1; k <= joining; ++k) take_in(work.cells[static_cast<std::size_t>(k)]);
    }
    lake.volume += pending + taken_water;
    volume_into += pending + taken_water;
    return true;
}

// The lake falls by `pending` (< 0): the cells it took in give their place
// back as their ground emerges, highest first; the initial cells stay.
bool lower_lake(const overland_lake_cells& c, overland_lake_work& work, int u, double pending) {
    overland_lake& lake = c.overland_lakes[u];
    const double area = c.gridsize * c.gridsize;
    const double nc = lake.num_cells;
    const double tentative = lake.water_surface_elevation + pending / (nc * area);

    bool emerging = false;  // some cell of the lake has its ground above the tentative level
    int count = 0;          // cells taken in since the start, the drain candidates
    for (int i = 1; i <= c.num_cells; ++i) {
        if (c.oland_lake_new[i] != u) continue;
        if (c.elevation[i] > tentative) emerging = true;
        if (c.oland_lake_mask[i] != u) add_candidate(work, count, i, tentative - c.elevation[i]);
    }
    if (!emerging) {
        lake.water_surface_elevation = tentative;
        lake.volume += pending;
        return true;
    }
    if (count == 0) {
        fail_with_message(format_text("Lake %d is being drained below its' original elevation.  This is not\n"
                                      "allowed.  Re-size your initial lake. Program stopped.\n",
                                      u));
        return false;
    }
    if (count > 1 && !sort2(count, work.keys.data(), work.cells.data())) return false;
    const int levels = group_levels(work, count, [&](int k) { return c.elevation[work.cells[static_cast<std::size_t>(k)]]; });

    // Lower the level from one candidate level to the next; the cells of a
    // level leave once the water stands below their ground.
    double level = lake.water_surface_elevation;  // m
    double demand = -pending;                     // m3 still to be drained
    double wet = nc;                              // cells still under water
    int released = 0;                             // candidates that leave the lake
    for (int l = 1; l <= levels; ++l) {
        const double z = work.level_value[static_cast<std::size_t>(l)];
        const int end = work.level_end[static_cast<std::size_t>(l)];
        if (z < level) {
            const double step = (level - z) * wet * area;
            if (step >= demand) break;
            demand -= step;
            level = z;
        }
        wet -= end - released;
        released = end;
    }
    if (wet < 1) {
        fail_with_message(format_text("Not enough volume in lake %d to satisfy drainage demand.\n"
                                      "Program stopped in olake_extent\n",
                                      u));
        return false;
    }
    lake.water_surface_elevation = level - demand / (wet * area);
    for (int k = 1; k <= released; ++k) {
        const int cell = work.cells[static_cast<std::size_t>(k)];
        c.oland_lake_new[cell] = 0;
        c.overland_depth[cell] = 0;
        --lake.num_cells;
    }
    lake.volume += pending;
    return true;
}

}  // namespace

double outlet_lake_floor(const overland_lake& lake, double outlet_ground) {
    return std::max(outlet_ground, lake.initial_water_surface_elevation);
}

double lake_spill_depth(const overland_lake& lake, double lake_ground, double outside_ground) {
    return lake.water_surface_elevation -
           std::max({lake_ground, outside_ground, lake.initial_water_surface_elevation});
}

bool lake_stands_over_outlet(const overland_lake* lakes, const int* lake_of_cell, const double* elevation,
                             int outlet_cell) {
    if (outlet_cell <= 0 || lakes == nullptr || lake_of_cell == nullptr) return false;
    const int u = lake_of_cell[outlet_cell];
    if (u <= 0) return false;
    const overland_lake& lake = lakes[u];
    return lake.num_cells > 0 && lake.water_surface_elevation > outlet_lake_floor(lake, elevation[outlet_cell]);
}

double drain_lake_through_outlet(overland_lake* lakes, const int* lake_of_cell, const double* elevation,
                                 int num_cells, double gridsize, const lake_outlet& outlet, double seconds) {
    const int o = outlet.cell;
    if (o <= 0 || lakes == nullptr || lake_of_cell == nullptr) return 0.0;
    const int u = lake_of_cell[o];
    if (u <= 0 || !(seconds > 0.0) || !(outlet.coefficient > 0.0)) return 0.0;
    overland_lake& lake = lakes[u];
    if (lake.num_cells <= 0) return 0.0;
    const double area = gridsize * gridsize;        // m2
    const double lake_area = lake.num_cells * area;  // m2
    const double level = lake.water_surface_elevation + lake.pending_volume_change / lake_area;  // m
    const double floor = outlet_lake_floor(lake, elevation[o]);                                  // m
    if (!(level > floor)) return 0.0;
    // What the lake holds above the floor, m3.
    double above = 0.0;
    for (int k = 1; k <= num_cells; ++k)
        if (lake_of_cell[k] == u) above += std::max(level - std::max(elevation[k], floor), 0.0) * area;
    // The head over the floor drives the outlet: the water below the lake's
    // initial level is dead storage, so the outflow grows from nothing as
    // the level rises past the floor, as a weir's does past its crest.
    const double start = level - floor;  // m
    const double end = implicit_drain_depth(start, seconds / lake_area, outlet.exponent, [&outlet](double d) {
        return outlet.coefficient * std::pow(d, outlet.exponent);
    });
    const double volume = std::min((start - end) * lake_area, above);  // m3
    if (!(volume > 0.0)) return 0.0;
    lake.pending_volume_change -= volume;
    return volume;
}

double overland_lake_volume(const overland_lake* lakes, int count) {
    double volume = 0;
    for (int u = 1; lakes != nullptr && u <= count; ++u) volume += lakes[u].volume;
    return volume;
}

bool sort2(int m, double* keys, int* cells) {
    auto swap_items = [&](int a, int b) {
        std::swap(keys[a], keys[b]);
        std::swap(cells[a], cells[b]);
    };
    int stack[sort_stack_size + 1];
    int top = 0;
    int lo = 1;
    int hi = m;
    for (;;) {
        if (hi - lo < insertion_limit) {
            for (int j = lo + 1; j <= hi; ++j) {
                const double key = keys[j];
                const int cell = cells[j];
                int i = j - 1;
                for (; i >= lo && keys[i] > key; --i) {
                    keys[i + 1] = keys[i];
                    cells[i + 1] = cells[i];
                }
                keys[i + 1] = key;
                cells[i + 1] = cell;
            }
            if (top == 0) return true;
            hi = stack[top--];
            lo = stack[top--];
            continue;
        }
        // Median of the first, middle and last element as the pivot, kept
        // at lo + 1; keys[lo] and keys[hi] then bound both scans.
        swap_items((lo + hi) / 2, lo + 1);
        if (keys[lo] > keys[hi]) swap_items(lo, hi);
        if (keys[lo + 1] > keys[hi]) swap_items(lo + 1, hi);
        if (keys[lo] > keys[lo + 1]) swap_items(lo, lo + 1);
        const double pivot = keys[lo + 1];
        int i = lo + 1;
        int j = hi;
        for (;;) {
            do ++i; while (keys[i] < pivot);
            do --j; while (keys[j] > pivot);
            if (j < i) break;
            swap_items(i, j);
        }
        swap_items(lo + 1, j);
        if (top + 2 > sort_stack_size) {
            fail_with_message(
                "NSTACK too small in sort2, called by olake_extent.  This is likely caused\n"
                "by the lake growth/shrinkage algorithm being stifled by too many grid cells\n"
                "with exactly the same elevation.  A likely fix is to make sure that your lake\n"
                "does not have flat topography. Program stopped.\n");
            return false;
        }
        // Push the longer part, go on with the shorter.
        if (hi - i + 1 >= j - lo) {
            stack[++top] = i;
            stack[++top] = hi;
            hi = j - 1;
        } else {
            stack[++top] = lo;
            stack[++top] = j - 1;
            lo = i;
        }
    }
}

bool olake_extent(const overland_lake_cells& c, overland_lake_work& work, double& volume_into, double& volume_from) {
    if (work.candidate_mark.size() != static_cast<std::size_t>(c.num_cells) + 1)
        work.candidate_mark.assign(static_cast<std::size_t>(c.num_cells) + 1, 0);
    const double area = c.gridsize * c.gridsize;
    for (int u = 1; u <= c.num_overland_lakes; ++u) {
        overland_lake& lake = c.overland_lakes[u];
        const double pending = lake.pending_volume_change;
        if (lake.num_cells <= 0 || pending == 0) continue;
        const double rise = pending / (lake.num_cells * area);  // m
        const double tentative = lake.water_surface_elevation + rise;

        // The lake does not fall below its initial level; the water that left
        // it still leaves its volume, so the lake balance keeps it.
        if (lake.initial_water_surface_elevation > tentative) {
            lake.water_surface_elevation = lake.initial_water_surface_elevation;
            lake.volume += pending;
            (pending > 0 ? volume_into : volume_from) += std::fabs(pending);
            continue;
        }
        // Too small a change to move the extent: the level and volume take it.
        if (std::fabs(rise) < smallest_level_change) {
            lake.water_surface_elevation = tentative;
            lake.volume += pending;
            (pending > 0 ? volume_into : volume_from) += std::fabs(pending);
            continue;
        }
        if (rise > 0) {
            if (!raise_lake(c, work, u, pending, volume_into)) return false;
        } else {
            volume_from -= pending;
            if (!lower_lake(c, work, u, pending)) return false;
        }
    }
    return true;
}

}  // namespace zavro
