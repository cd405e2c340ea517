// The cells, and in Richards runs the soil nodes, whose soil moisture is
// written out ("in_theta_location" file).
//
// Without Richards infiltration: the count n, then n lines "row column".
// With Richards infiltration: the count n and the largest node count m, then
// n groups of a line "row column j" followed by j node numbers.
#include <algorithm>
#include <climits>
#include <string>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/setup_steps.hpp"
#include "input/output_locations.hpp"

namespace zavro {

namespace {

constexpr std::string_view file_kind = "the soil moisture output location file of IN_THETA_LOCATION";

}  // namespace

void read_soil_moisture_output_locations(run_state& s) {
    if (!s.in_theta_location_given) return;
    location_numbers in(s.in_theta_location_file.file, s.in_theta_location_path, file_kind);

    // An entry holds a row and a column, and in Richards runs a node count.
    int n = 0, max_nodes = 0;
    const long long cells = static_cast<long long>(s.rows) * s.cols;
    if (!in.count(n, "the count of locations", scheme_of(s).solves_columns ? 3 : 2,
                  static_cast<int>(std::min<long long>(cells, INT_MAX))))
        return;
    // Every column has the same nodes: no location lists more of them.
    const double most_nodes = s.soil_nodes_per_column > 0 ? s.soil_nodes_per_column : INT_MAX - 1;
    if (scheme_of(s).solves_columns && !in.next(max_nodes, "the largest node count", {0.0, most_nodes})) return;
    s.num_theta_locations = n;
    alloc_int_vector(s.cell_loc, n, "cell_loc");
    if (scheme_of(s).solves_columns) {
        alloc_int_vector(s.cell_num, n, "cell_num");
        alloc_int_matrix_named(s.cell_nodes, n + 1, max_nodes + 1, "cell_num");
    }

    for (int i = 1; i <= n; ++i) {
        const std::string entry = " of location " + std::to_string(i);
        int row = 0, col = 0, nodes = 0;
        if (!in.next(row, "the row" + entry, {1.0, static_cast<double>(s.rows)}) ||
            !in.next(col, "the column" + entry, {1.0, static_cast<double>(s.cols)}))
            return;
        s.cell_loc[i] = s.mask[row][col];
        if (!scheme_of(s).solves_columns) continue;
        if (!in.next(nodes, "the node count" + entry, {0.0, static_cast<double>(max_nodes)})) return;
        s.cell_num[i] = nodes;
        for (int j = 1; j <= nodes; ++j)
            if (!in.next(s.cell_nodes[i][j], "a soil node" + entry, {1.0, most_nodes})) return;
    }
    // Entries past the count would be dropped unseen.
    in.at_end();
}

}  // namespace zavro
