// The output location lists (see output_locations.hpp).
#include "output/output_locations.hpp"

#include <cstdio>
#include <string>

#include "core/console.hpp"
#include "core/error_state.hpp"
#include "core/run_state.hpp"
#include "input/mapping_table.hpp"

namespace zavro {

namespace {

// One list file: its open input, its name, its count and the lists that each
// entry fills (one or two numbers per entry).
struct location_file {
    file_handle& file;
    const std::string& path;
    int& count;
    ivec1* first;
    const char* first_name;
    ivec1* second;  // null for lists of one number per entry
    const char* second_name;
};

// The next whole number of the file; false after the run was stopped.
bool next_number(const location_file& list, int& value) {
    const scan_status status = list.file.is_open() ? scan_map_int(list.file.file, value) : scan_status::end_of_file;
    if (status == scan_status::ok) return true;
    if (status == scan_status::end_of_file)
        stop_with_message(format_text("End of file reached in file %s, exiting\n", list.path.c_str()));
    else
        stop_with_message(
            format_text("Error: the output location file %s holds a value that is not a whole "
                        "number where a count or a location was expected\n",
                        list.path.c_str()));
    return false;
}

// Reads the count and the entries; false after the run was stopped.
bool read_list(const location_file& list) {
    int n = 0;
    if (!next_number(list, n)) return false;
    if (n < 0) {
        stop_with_message(
            format_text("Error: the output location file %s gives %d locations; the count cannot be negative\n",
                        list.path.c_str(), n));
        return false;
    }
    list.count = n;
    alloc_int_vector(*list.first, n, list.first_name);
    if (list.second != nullptr) alloc_int_vector(*list.second, n, list.second_name);
    for (int i = 1; i <= n; ++i) {
        int a = 0;
        if (!next_number(list, a)) return false;
        (*list.first)[i] = a;
        if (list.second == nullptr) continue;
        int b = 0;
        if (!next_number(list, b)) return false;
        (*list.second)[i] = b;
    }
    return true;
}

// Reads a list and closes its file, as the channel and cell lists do.
bool read_and_close(const location_file& list) {
    if (!read_list(list)) return false;
    list.file.close();
    return true;
}

}  // namespace

void cell_number_at(const imatrix1& mask, int rows, int cols, const ivec1& row_of, const ivec1& col_of, ivec1& cells,
                    int i) {
    const int row = row_of[i], col = col_of[i];
    // The mask carries a ring of zeros: rows 0..rows+1 and columns 0..cols+1.
    if (mask.empty() || row < 1 || row > rows || col < 1 || col > cols || row > mask.rows() || col > mask.cols())
        return;
    const int cell = mask[row][col];
    if (cell == 0) return;
    cells[i] = cell;
    print_out("%d  %d   %d \n", row, col, cell);
}

void read_hyd_locations(run_state& s) {
    if (!s.in_hyd_location_given) return;
    read_and_close(
        {s.in_hyd_location_file, s.in_hyd_location_path, s.num_hyd_locations, &s.hlink, "hlink", &s.hnode, "hnode"});
}

void read_gwflux_locations(run_state& s) {
    if (!s.in_gwflux_location_given) return;
    read_and_close({s.in_gwflux_location_file, s.in_gwflux_location_path, s.num_gwflux_locations, &s.gwflink, "gwflink",
                    &s.gwfnode, "gwfnode"});
}

void read_celldepdis_locations(run_state& s) {
    if (!s.in_celldepdis_location_given) return;
    const location_file list{s.in_celldepdis_location_file,
                             s.in_celldepdis_location_path,
                             s.num_celldepdis_locations,
                             &s.celrowloc,
                             "celrowloc",
                             &s.celcolloc,
                             "celcolloc"};
    if (!read_list(list)) return;
    alloc_int_vector(s.gnumlocater, s.num_celldepdis_locations, "gnumlocater");
    for (int i = 1; i <= s.num_celldepdis_locations; ++i)
        cell_number_at(s.mask, s.rows, s.cols, s.celrowloc, s.celcolloc, s.gnumlocater, i);
    list.file.close();
}

void read_sed_locations(run_state& s) {
    if (!s.in_sed_loc_given || !s.chan_sediment_routing) return;
    if (!read_and_close(
            {s.in_sed_loc_file, s.in_sed_loc_path, s.num_sed_locations, &s.slink, "slink", &s.snode, "snode"}))
        return;
    // The list heads the sediment series written at every output time.
    if (!s.out_sed_loc_file.is_open()) return;
    std::fprintf(s.out_sed_loc_file.file, "%d\n", s.num_sed_locations);
    for (int i = 1; i <= s.num_sed_locations; ++i)
        std::fprintf(s.out_sed_loc_file.file, "%4d %4d\n", s.slink[i], s.snode[i]);
}

// The two pipe-network files stay open: the run's file clean-up closes them.
void read_superlink_junc_locations(run_state& s) {
    if (!s.superlink_junc_location_given) return;
    read_list({s.superlink_junc_location_file, s.superlink_junc_location_path, s.num_superlink_junc_locations, &s.sjunc,
               "sjunc", nullptr, nullptr});
}

void read_superlink_node_locations(run_state& s) {
    if (!s.superlink_node_location_given) return;
    read_list({s.superlink_node_location_file, s.superlink_node_location_path, s.num_superlink_node_locations,
               &s.sl_link, "sl_link", &s.sl_node, "sl_node"});
}

void read_well_locations(run_state& s) {
    if (!s.gw_well_level_given) return;
    if (!read_and_close({s.out_well_location_file, s.out_well_location_path, s.num_well_locations, &s.well_row,
                         "well_row", &s.well_column, "well_column"}))
        return;
    // The series reads the head of each well's cell at every output time: a
    // place off the watershed has no head and is refused here.
    for (int i = 1; i <= s.num_well_locations; ++i) {
        const int row = s.well_row[i], col = s.well_column[i];
        const bool inside = !s.mask.empty() && row >= 1 && row <= s.rows && col >= 1 && col <= s.cols &&
                            row <= s.mask.rows() && col <= s.mask.cols() && s.mask[row][col] != 0;
        if (inside) continue;
        return raise_error(320, format_text("row %d, column %d", row, col), s.out_well_location_path, i);
    }
}

void read_output_locations(run_state& s) {
    void (*const readers[])(run_state&) = {
        read_hyd_locations, read_gwflux_locations,         read_celldepdis_locations,
        read_sed_locations, read_superlink_junc_locations, read_superlink_node_locations};
    for (auto reader : readers) {
        reader(s);
        if (error_state.fatal) return;
    }
}

}  // namespace zavro
