// The cells, and in Richards runs the soil nodes, whose soil moisture is
// written out ("in_theta_location" file).
//
// Without Richards infiltration: the count n, then n lines "row column".
// With Richards infiltration: the count n and the largest node count m, then
// n groups of a line "row column j" followed by j node numbers.
#include <string>

#include "core/console.hpp"
#include "core/error_state.hpp"
#include "core/run_state.hpp"
#include "input/mapping_table.hpp"
#include "input/setup_steps.hpp"

namespace zavro {

namespace {

class location_reader {
public:
    location_reader(run_state& s) : s_(s), path_(s.in_theta_location_path) {}

    // The next whole number; false after a reported stop.
    bool next(int& value) {
        const scan_status status =
            s_.in_theta_location_file.is_open() ? scan_map_int(s_.in_theta_location_file.file, value)
                                                : scan_status::end_of_file;
        if (status == scan_status::ok) return true;
        if (status == scan_status::end_of_file)
            stop_with_message(format_text("End of file reached in file %s, exiting\n", path_.c_str()));
        else
            refuse("holds a value that is not a whole number");
        return false;
    }

    // Stops the run with a message naming the file.
    bool refuse(const std::string& what) {
        stop_with_message(format_text("Error: the soil moisture output location file %s %s\n", path_.c_str(),
                                      what.c_str()));
        return false;
    }

    // The cell at (row, col) of location i; false after a reported stop.
    bool cell_at(int i, int row, int col, int& cell) {
        if (row < 1 || row > s_.rows || col < 1 || col > s_.cols)
            return refuse(format_text("gives location %d the row %d and column %d, outside the grid of %d rows and "
                                      "%d columns",
                                      i, row, col, s_.rows, s_.cols));
        cell = s_.mask[row][col];
        return true;
    }

private:
    run_state& s_;
    const std::string& path_;
};

}  // namespace

void read_soil_moisture_output_locations(run_state& s) {
    if (!s.in_theta_location_given) return;
    location_reader in(s);

    int n = 0, max_nodes = 0;
    if (!in.next(n)) return;
    if (s.inf_richards && !in.next(max_nodes)) return;
    if (n < 0 || max_nodes < 0)
        return static_cast<void>(in.refuse(format_text("gives %d locations with at most %d nodes", n, max_nodes)));
    s.num_theta_locations = n;
    alloc_int_vector(s.cell_loc, n, "cell_loc");
    if (s.inf_richards) {
        alloc_int_vector(s.cell_num, n, "cell_num");
        alloc_int_matrix_named(s.cell_nodes, n + 1, max_nodes + 1, "cell_num");
    }

    for (int i = 1; i <= n; ++i) {
        int row = 0, col = 0, cell = 0;
        if (!in.next(row) || !in.next(col) || !in.cell_at(i, row, col, cell)) return;
        s.cell_loc[i] = cell;
        if (!s.inf_richards) continue;
        int nodes = 0;
        if (!in.next(nodes)) return;
        if (nodes < 0 || nodes > max_nodes)
            return static_cast<void>(
                in.refuse(format_text("gives location %d %d nodes; the file allows 0 to %d", i, nodes, max_nodes)));
        s.cell_num[i] = nodes;
        for (int j = 1; j <= nodes; ++j) {
            int node = 0;
            if (!in.next(node)) return;
            if (node < 1 || (s.soil_nodes_per_column > 0 && node > s.soil_nodes_per_column))
                return static_cast<void>(in.refuse(
                    format_text("gives location %d the soil node %d, outside the nodes of its soil column", i, node)));
            s.cell_nodes[i][j] = node;
        }
    }
}

}  // namespace zavro
