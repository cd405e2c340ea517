// The lakes of the channel network.
#include "channel/channel_lake_data.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "channel/card_word.hpp"
#include "channel/channel_state.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/word_stream.hpp"
#include "groundwater/aquifer.hpp"
#include "core/base/run_warning_sink.hpp"

namespace zavro {

namespace {

// A cell is under the initial level when the level stands more than this
// above its ground, m.
constexpr double level_margin = 1e-7;

bool refuse_line(const file_handle& file, int line_number, const std::string& what) {
    stop_with_message(format_text("Error: line %d of the channel input file %s: ", line_number, file.name.c_str()) +
                      what + ".\nProgram terminated.\n");
    return false;
}

struct search_point {
    int row = 0, col = 0;
    int line_number = 0;
};

// One lake as its cards give it, before anything is allocated.
struct lake_cards {
    int line_number = 0;  // line of its LAKE card
    int link = 0;
    double minwse = 0, initwse = 0, maxwse = 0;
    bool minwse_given = false, initwse_given = false, maxwse_given = false;
    bool is_static = false;
    bool curve = false;
    std::vector<std::array<double, 3>> rating;  // elevation, volume, area
    std::vector<search_point> points;
    double mlake = 0;
    bool calc_loss = false;
};

// Set-up warnings (console and summary) of what a lake's cards leave out:
// a level that defaults to 0 m, no cells to cover, no way out for its water.
void warn_about_lake(const file_handle& file, const channel_network_view& network, const lake_cards& lake, int j) {
    const std::string where = format_text("Warning: lake %d (link %d, LAKE card at line %d of the channel input file "
                                          "%s) ",
                                          j, lake.link, lake.line_number, file.name.c_str());
    if (!lake.minwse_given)
        emit_run_warning(where + "has no MINWSE card: its lowest water-surface elevation is 0 m.\n");
    if (!lake.maxwse_given)
        emit_run_warning(where + "has no MAXWSE card: its highest water-surface elevation is 0 m.\n");
    if (lake.points.empty())
        emit_run_warning(where + "lists no cells (NUMPTS): it covers no cell of the grid.\n");
    // Only a structure link below a lake takes water out of it.
    if (network.dslink == nullptr || network.ltype == nullptr) return;
    const int below = network.dslink[lake.link];
    if (below < 1)
        emit_run_warning(where + "ends the channel network: no structure link drains it, so it keeps "
                                 "all the water it receives.\n");
    else if ((network.ltype[below] & link_structure) == 0)
        emit_run_warning(where + format_text("drains into link %d, which is no structure link: no "
                                             "structure takes water out of the lake, so it keeps "
                                             "all the water it receives.\n",
                                             below));
}

}  // namespace

double interp_lake_rating(int lake, double x, int n, const matrix1& x_table, const matrix1& y_table) {
    for (int i = 0; i < n; ++i) {
        const double x0 = x_table[lake][i];
        const double x1 = x_table[lake][i + 1];
        if (x0 <= x && x <= x1) {
            if (x1 == x0) return y_table[lake][i + 1];  // a row of zero width: no slope to follow
            const double t = (x - x0) / (x1 - x0);
            return (1.0 - t) * y_table[lake][i] + t * y_table[lake][i + 1];
        }
    }
    print_error("Error: something is really messed up with your lake rating curve for lake [%d].\n", lake);
    // Beyond the table the level, area or volume holds at the end row it has
    // passed: a 0 would empty or drown the lake at once.
    if (n <= 0) return 0.0;
    return x < x_table[lake][0] ? y_table[lake][0] : y_table[lake][n];
}

bool read_channel_lake_data(file_handle& file, const channel_network_view& network, const channel_lake_inputs& in,
                            ivec1& lake_mask, ivec1& gwbound, channel_lake_state& out) {
    if (file.file != nullptr) std::rewind(file.file);
    std::vector<std::string> lines;
    for (std::string line; read_line(file, line) == 1;) lines.push_back(line);
    const int line_count = static_cast<int>(lines.size());

    // ---- the lake cards, checked before anything is allocated -------------
    std::vector<lake_cards> lakes;
    const number_range elevations = channel_elevation_range(in.elevation, in.num_cells);
    int current_link = 0;
    for (int i = 0; i < line_count; ++i) {
        const int line_number = i + 1;
        std::string line = lines[static_cast<std::size_t>(i)];
        const value_place here{"the channel input file", file.name, line_number};
        const std::string card = take_card_word(line);
        if (card == "link") {
            if (!take_whole_value(line, here, "LINK", current_link)) return false;
            continue;
        }
        if (card == "lake") {
            if (current_link < 1 || current_link > network.links)
                return refuse_line(file, line_number,
                                   format_text("a LAKE card in the block of link %d; the network has links 1 to %d",
                                               current_link, network.links));
            lake_cards lake;
            lake.line_number = line_number;
            lake.link = current_link;
            lakes.push_back(lake);
            continue;
        }
        const bool lake_card = card == "mlake" || card == "static" || card == "numrate" || card == "minwse" ||
                               card == "initwse" || card == "maxwse" || card == "numpts";
        if (!lake_card) continue;
        // A lake card belongs to the latest LAKE card: one before the first
        // would be lost.
        if (lakes.empty()) {
            std::string name = card;
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return refuse_line(file, line_number,
                               "the " + name + " card comes before the first LAKE card and belongs to no lake");
        }
        lake_cards& lake = lakes.back();
        const int lake_number = static_cast<int>(lakes.size());
        if (card == "mlake") {
            // The bed thickness divides the seepage: 0, a negative or a
            // missing value would make it infinite or reverse it.
            std::string given;
            next_token(line, given);
            if (!word_stream::parse_double(given, lake.mlake) || !(lake.mlake > 0.0) || !std::isfinite(lake.mlake))
                return refuse_line(file, line_number,
                                   format_text("MLAKE of lake %d gives the bed thickness \"%s\"; the lake-bed "
                                               "seepage needs a thickness above 0 m",
                                               lake_number, given.c_str()));
            lake.calc_loss = true;
        } else if (card == "static") {
            lake.is_static = true;
        } else if (card == "minwse") {
            if (!take_finite_value(line, here, "MINWSE", lake.minwse, elevations)) return false;
            lake.minwse_given = true;
        } else if (card == "initwse") {
            if (!take_finite_value(line, here, "INITWSE", lake.initwse, elevations)) return false;
            lake.initwse_given = true;
        } else if (card == "maxwse") {
            if (!take_finite_value(line, here, "MAXWSE", lake.maxwse, elevations)) return false;
            lake.maxwse_given = true;
        } else if (card == "numrate") {
            int n = 0;
            if (!take_whole_value(line, here, "NUMRATE", n, not_negative)) return false;
            if (n > line_count - 1 - i)  // rating lines the file does not have (no sum that overflows)
                return refuse_line(file, line_number,
                                   format_text("NUMRATE %d for lake %d, but the file ends after %d rating lines", n,
                                               lake_number, line_count - 1 - i));
            lake.rating.assign(static_cast<std::size_t>(n), {0.0, 0.0, 0.0});
            // Each row an elevation near the grid's ground, a volume and an
            // area of 0 or more: a row that is not finite would leave the
            // lake's volume not finite.
            for (int r = 0; r < n; ++r) {
                std::string row = lines[static_cast<std::size_t>(i + 1 + r)];
                const value_place row_place{"the channel input file", file.name, i + 2 + r};
                auto& values = lake.rating[static_cast<std::size_t>(r)];
                if (!take_finite_value(row, row_place, "the elevation of a rating row", values[0], elevations) ||
                    !take_finite_value(row, row_place, "the volume of a rating row", values[1], not_negative) ||
                    !take_finite_value(row, row_place, "the area of a rating row", values[2], not_negative))
                    return false;
                // The table is looked up by level and by volume: both rise down the rows.
                if (r > 0) {
                    const auto& above = lake.rating[static_cast<std::size_t>(r - 1)];
                    if (values[0] < above[0] || values[1] < above[1])
                        return refuse_line(file, i + 2 + r,
                                           format_text("the rating row of lake %d gives the elevation %g m and the "
                                                       "volume %g m3, below those of the row above (%g m, %g m3); "
                                                       "both must rise down the table",
                                                       lake_number, values[0], values[1], above[0], above[1]));
                }
            }
            lake.curve = true;
            i += n;
        } else {  // numpts
            int n = 0;
            if (!take_whole_value(line, here, "NUMPTS", n, not_negative)) return false;
            // Lines of points, without a sum that overflows for the largest count.
            const int point_lines = n / lake_points_per_line + (n % lake_points_per_line != 0);
            if (i + point_lines >= line_count)
                return refuse_line(file, line_number,
                                   format_text("NUMPTS %d for lake %d needs %d lines of points, but the file ends "
                                               "after %d",
                                               n, lake_number, point_lines, line_count - 1 - i));
            lake.points.clear();
            std::string row_text;
            for (int p = 0; p < n; ++p) {
                const int at = i + 1 + p / lake_points_per_line;
                if (p % lake_points_per_line == 0) row_text = lines[static_cast<std::size_t>(at)];
                search_point point;
                point.line_number = at + 1;
                const value_place point_place{"the channel input file", file.name, point.line_number};
                if (!take_whole_value(row_text, point_place, "the row of a search point", point.row) ||
                    !take_whole_value(row_text, point_place, "the column of a search point", point.col))
                    return false;
                if (point.row < 1 || point.row > in.rows || point.col < 1 || point.col > in.cols ||
                    (*in.mask)[point.row][point.col] < 1)
                    return refuse_line(file, point.line_number,
                                       format_text("search point %d of lake %d is row %d column %d, which is not a "
                                                   "cell of the watershed mask (%d rows, %d columns)",
                                                   p + 1, lake_number, point.row, point.col, in.rows, in.cols));
                lake.points.push_back(point);
            }
            i += point_lines;
        }
    }
    const int num_lakes = static_cast<int>(lakes.size());
    if (num_lakes != network.num_lakes) {
        stop_with_message(format_text("Error: the channel input file %s holds %d LAKE cards, but its network was "
                                      "built with %d lake links.\nProgram terminated.\n",
                                      file.name.c_str(), num_lakes, network.num_lakes));
        return false;
    }
    for (int j = 1; j <= num_lakes; ++j) {
        const lake_cards& lake = lakes[static_cast<std::size_t>(j - 1)];
        if (!lake.initwse_given)
            return refuse_line(file, lake.line_number,
                               format_text("lake %d (link %d) has no INITWSE card: its initial water-surface "
                                           "elevation is unknown",
                                           j, lake.link));
        // The initial volume is read off the rating table at INITWSE; the
        // table starts from an empty lake at 0 m below its first row.
        const double table_low = lake.rating.empty() ? 0.0 : std::min(0.0, lake.rating.front()[0]);
        if (!lake.rating.empty() && !(lake.initwse >= table_low && lake.initwse <= lake.rating.back()[0]))
            return refuse_line(file, lake.line_number,
                               format_text("lake %d (link %d) has INITWSE %g m, outside its rating table (%g to "
                                           "%g m): its initial volume is unknown",
                                           j, lake.link, lake.initwse, table_low, lake.rating.back()[0]));
    }

    for (int j = 1; j <= num_lakes; ++j) warn_about_lake(file, network, lakes[static_cast<std::size_t>(j - 1)], j);

    // ---- allocation -------------------------------------------------------
    int max_rate = 1, max_points = 1;
    for (const lake_cards& lake : lakes) {
        max_rate = std::max(max_rate, static_cast<int>(lake.rating.size()));
        max_points = std::max(max_points, static_cast<int>(lake.points.size()));
    }
    const int slots = num_lakes + 1;  // one spare lake
    channel_lake_state s;
    alloc_int_vector(s.lake2link, network.links, "lake2link");
    alloc_double_vector(s.minwse, slots, "minwse");
    alloc_double_vector(s.initwse, slots, "initwse");
    alloc_double_vector(s.maxwse, slots, "maxwse");
    alloc_int_vector(s.numpts, slots, "numpts");
    alloc_lake_search(s.lake_search, slots, max_points);
    alloc_int_vector(s.yes_static_lake, slots, "yes_static_lake");
    alloc_int_vector(s.numrate, slots, "numrate");
    alloc_double_matrix_named(slots, max_rate, s.lake_rate_elev, "lake_rate_elev");
    alloc_double_matrix_named(slots, max_rate, s.lake_rate_volume, "lake_rate_volume");
    alloc_double_matrix_named(slots, max_rate, s.lake_rate_area, "lake_rate_area");
    alloc_int_vector(s.yes_defined_curve_lake, slots, "yes_defined_curve_lake");
    if (in.mlake_on == 1) {
        alloc_double_vector(s.Mlake, slots, "Mlake");
        alloc_int_vector(s.calc_loss, slots, "calc_loss");
    }
    for (vec1* v : {&s.lake_elev, &s.lake_volume, &s.prevlake_volume, &s.lake_volume_last_chan, &s.lake_area,
                    &s.lake_in_dv, &s.lake_out_dv, &s.cumulative_lake_evap})
        alloc_double_vector(*v, slots, "lake");
    alloc_int_vector(s.lake_cells, slots, "lake_cells");
    ivec1 mask_of_lakes;
    alloc_int_vector(mask_of_lakes, in.num_cells, "lake_mask");
    alloc_int_vector(s.new_flooded_grid, in.num_cells, "new_flooded_grid");
    alloc_double_matrix_named(network.maxnodes_plus_one(), network.links + 1, s.pct_flooded, "pct_flooded");

    for (int j = 1; j <= num_lakes; ++j) {
        const lake_cards& lake = lakes[static_cast<std::size_t>(j - 1)];
        s.lake2link[lake.link] = j;
        s.minwse[j] = lake.minwse;
        s.initwse[j] = lake.initwse;
        s.maxwse[j] = lake.maxwse;
        s.yes_static_lake[j] = lake.is_static ? 1 : 0;
        s.yes_defined_curve_lake[j] = lake.curve ? 1 : 0;
        s.numrate[j] = static_cast<int>(lake.rating.size());
        for (int r = 1; r <= s.numrate[j]; ++r) {
            s.lake_rate_elev[j][r] = lake.rating[static_cast<std::size_t>(r - 1)][0];
            s.lake_rate_volume[j][r] = lake.rating[static_cast<std::size_t>(r - 1)][1];
            s.lake_rate_area[j][r] = lake.rating[static_cast<std::size_t>(r - 1)][2];
        }
        s.numpts[j] = static_cast<int>(lake.points.size());
        for (int p = 1; p <= s.numpts[j]; ++p) {
            s.lake_search[j][1][p] = lake.points[static_cast<std::size_t>(p - 1)].row;
            s.lake_search[j][2][p] = lake.points[static_cast<std::size_t>(p - 1)].col;
        }
        if (!s.Mlake.empty() && lake.calc_loss) {
            s.Mlake[j] = lake.mlake;
            s.calc_loss[j] = 1;
        }
    }

    // ---- initial level, volume, area and cells ----------------------------
    const double cell_area = in.gridsize * in.gridsize;
    std::vector<int> loss_cells;  // cells that become lake-loss cells of the groundwater model
    for (int j = 1; j <= num_lakes; ++j) {
        const lake_cards& lake = lakes[static_cast<std::size_t>(j - 1)];
        const bool losses = in.mlake_on == 1 && !s.calc_loss.empty() && s.calc_loss[j] == 1;
        std::printf("Minimum Water Surface Elevation Lake #%d: %.2lf\n", j, s.minwse[j]);
        std::printf("Initial Water Surface Elevation Lake #%d: %.2lf\n", j, s.initwse[j]);
        std::printf("Maximum Water Surface Elevation Lake #%d: %.2lf\n", j, s.maxwse[j]);
        std::printf("number of coords for lake #%d's search order: %d\n", j, s.numpts[j]);
        if (losses) std::printf("Simulating Lake Losses for Lake #%d, Bed Thickness: %.1lf m\n", j, s.Mlake[j]);

        const double level = s.initwse[j];
        const bool rating = s.yes_defined_curve_lake[j] == 1;
        const bool take_all = rating && s.yes_static_lake[j] == 1;
        for (int p = 1; p <= s.numpts[j]; ++p) {
            const search_point& point = lake.points[static_cast<std::size_t>(p - 1)];
            const int cell = (*in.mask)[point.row][point.col];
            const double ground = in.elevation[cell];
            if (!take_all && !(level > ground + level_margin)) continue;
            // A cell in two lakes, or listed twice, would count its water twice.
            if (mask_of_lakes[cell] != 0)
                return refuse_line(file, point.line_number,
                                   format_text("search point %d of lake %d (row %d column %d) is already a cell of "
                                               "lake %d",
                                               p, j, point.row, point.col, mask_of_lakes[cell]));
            mask_of_lakes[cell] = j;
            ++s.lake_cells[j];
            if (losses && in.gw_simulation == 1) loss_cells.push_back(cell);
            if (!rating) s.lake_volume[j] += (level - ground) * cell_area;
        }
        s.lake_elev[j] = level;
        if (rating) {
            s.lake_volume[j] =
                interp_lake_rating(j, level, s.numrate[j], s.lake_rate_elev, s.lake_rate_volume);
            s.lake_area[j] =
                interp_lake_rating(j, s.lake_volume[j], s.numrate[j], s.lake_rate_volume, s.lake_rate_area);
        } else {
            s.lake_area[j] = s.lake_cells[j] * cell_area;
        }
        // Both lake kinds start with the volume they hold: the first channel
        // step compares with it.
        s.prevlake_volume[j] = s.lake_volume[j];
        s.lake_volume_last_chan[j] = s.lake_volume[j];
    }

    // ---- the network as read ------------------------------------------------
    alloc_int_vector(s.og_ndep, network.links, "og_ndep");
    alloc_int_vector(s.og_dslink, network.links, "og_dslink");
    alloc_int_vector(s.og_lytpe, network.links, "og_lytpe");
    const int us_cols = std::max(network.uslinks_cols, 1);
    alloc_int_matrix_named(s.og_uslinks, network.links, us_cols, "og_uslinks");
    s.og_links = network.links;
    for (int i = 1; i <= network.links; ++i) {
        s.og_ndep[i] = network.ndep[i];
        s.og_dslink[i] = network.dslink[i];
        s.og_lytpe[i] = network.ltype[i];
        for (int k = 1; k <= std::min(network.ndep[i], network.uslinks_cols); ++k)
            s.og_uslinks[i][k] = network.uslinks[i][k];
    }

    // The codes as the groundwater input gave them, for the cells the lakes
    // give back during the run.
    if (in.gw_simulation == 1 && !gwbound.empty()) {
        alloc_int_vector(s.og_gwbound_type, in.num_cells, "og_gwbound_type");
        for (int k = 1; k <= in.num_cells; ++k) s.og_gwbound_type[k] = gwbound[k];
    }
    // A fixed-head cell keeps its head: the lake meets the aquifer there
    // through that boundary, not through its bed.
    for (int cell : loss_cells)
        if (!gwbound.empty() && !gw_fixed_head(gwbound[cell])) gwbound[cell] = 7;
    lake_mask = std::move(mask_of_lakes);
    out = std::move(s);
    return true;
}

}  // namespace zavro
