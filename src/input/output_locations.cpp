// The output location lists (see output_locations.hpp).
#include "input/output_locations.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/line_reader.hpp"
#include "core/state/run_state.hpp"
#include "input/mapping_table.hpp"

namespace zavro {

location_numbers::location_numbers(std::FILE* file, const std::string& path, std::string_view kind)
    : file_(file), path_(path), kind_(kind), words_(file, line_) {
    if (file_ != nullptr) skip_byte_order_mark(file_);
}

bool location_numbers::next(int& value, std::string_view quantity, number_range range) {
    std::string word;
    if (file_ == nullptr || !words_.word(word)) {
        stop_with_message(format_text("End of file reached in file %s, exiting\n", path_.c_str()));
        return false;
    }
    const number_fault fault = read_whole_number(word, value, range);
    if (fault == number_fault::none) return true;
    stop_with_message(number_refusal(kind_, path_, words_.word_line(), quantity, word, fault, range));
    return false;
}

bool location_numbers::count(int& value, std::string_view quantity, int numbers_per_entry, int most, int least) {
    if (!next(value, quantity, {static_cast<double>(least), static_cast<double>(most)})) return false;
    struct stat status {};
    const long at = std::ftell(file_);
    if (at < 0 || fstat(fileno(file_), &status) != 0 || !S_ISREG(status.st_mode)) return true;
    const long long rest = static_cast<long long>(status.st_size) - at;
    const long long fits = std::max(0LL, rest) / (2LL * numbers_per_entry);
    if (value <= fits) return true;
    stop_with_message(format_text("Error: Line %d of %s gives %s the value \"%d\", but the rest of the file "
                                  "holds %lld %s at the most.\n  (File: %s)\n",
                                  words_.word_line(), std::string(kind_).c_str(), std::string(quantity).c_str(), value,
                                  fits, fits == 1 ? "entry" : "entries", path_.c_str()));
    return false;
}

bool location_numbers::at_end() {
    std::string word;
    if (file_ == nullptr || !words_.word(word)) return true;
    stop_with_message(format_text("Error: Line %d of %s goes on with \"%s\" after the last of the entries that its "
                                  "count gives; the count must equal the entries listed.\n  (File: %s)\n",
                                  words_.word_line(), std::string(kind_).c_str(), word.c_str(), path_.c_str()));
    return false;
}

namespace {

// One list file: its open input, its name, its count and the lists that each
// entry fills (one or two numbers per entry).
struct location_file {
    const char* card;  // the card that names the file, for messages
    file_handle& file;
    const std::string& path;
    int& count;
    ivec1* first;
    const char* first_name;  // what the number is, for messages ("link")
    ivec1* second;           // null for lists of one number per entry
    const char* second_name;
    int most = INT_MAX;  // the entries the model can have
    // For the lists of link and node read once the channel network is known:
    // its links and their computational nodes; null otherwise.
    const run_state* network = nullptr;
};

// A link and node within the channel network; false after a stop naming the
// file, the line and the entry.
bool in_network(const location_file& list, const location_numbers& in, int i) {
    const run_state& s = *list.network;
    const int link = (*list.first)[i], node = (*list.second)[i];
    if (link >= 1 && link <= s.links && node >= 1 && node <= s.nx[link]) return true;
    const std::string where =
        link >= 1 && link <= s.links ? format_text("link %d has computational nodes 1 to %d", link, s.nx[link])
                                     : format_text("the channel network has links 1 to %d", s.links);
    stop_with_message(format_text("Error: Line %d of the output location file of %s names link %d, node %d as "
                                  "location %d; %s.\n  (File: %s)\n",
                                  in.line(), list.card, link, node, i, where.c_str(), list.path.c_str()));
    return false;
}

// Reads the count and the entries; false after the run was stopped.
bool read_list(const location_file& list) {
    const std::string kind = std::string("the output location file of ") + list.card;
    location_numbers in(list.file.file, list.path, kind);
    const int per_entry = list.second != nullptr ? 2 : 1;
    int n = 0;
    // A list of no entries would leave its output without a column: at least one.
    if (!in.count(n, "the count of locations", per_entry, list.most, 1)) return false;
    list.count = n;
    alloc_int_vector(*list.first, n, list.first_name);
    if (list.second != nullptr) alloc_int_vector(*list.second, n, list.second_name);
    for (int i = 1; i <= n; ++i) {
        const std::string entry = " of location " + std::to_string(i);
        if (!in.next((*list.first)[i], "the " + std::string(list.first_name) + entry)) return false;
        if (list.second != nullptr && !in.next((*list.second)[i], "the " + std::string(list.second_name) + entry))
            return false;
        if (list.network != nullptr && !in_network(list, in, i)) return false;
    }
    // Entries past the count would be dropped unseen.
    return in.at_end();
}

// The channel network once it is read, for the lists of link and node.
const run_state* network_of(const run_state& s) { return s.links > 0 && !s.nx.empty() ? &s : nullptr; }

// The places of a grid, the most entries a cell list can have.
int grid_cells(const run_state& s) {
    return static_cast<int>(std::min<long long>(INT_MAX, static_cast<long long>(s.rows) * s.cols));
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
    read_and_close({"IN_HYD_LOCATION", s.in_hyd_location_file, s.in_hyd_location_path, s.num_hyd_locations, &s.hlink,
                    "link", &s.hnode, "node", INT_MAX, network_of(s)});
}

void read_gwflux_locations(run_state& s) {
    if (!s.in_gwflux_location_given) return;
    read_and_close({"IN_GWFLUX_LOCATION", s.in_gwflux_location_file, s.in_gwflux_location_path, s.num_gwflux_locations,
                    &s.gwflink, "link", &s.gwfnode, "node", INT_MAX, network_of(s)});
}

void read_celldepdis_locations(run_state& s) {
    if (!s.in_celldepdis_location_given) return;
    const location_file list{"IN_CELLDEPDIS_LOCATION",
                             s.in_celldepdis_location_file,
                             s.in_celldepdis_location_path,
                             s.num_celldepdis_locations,
                             &s.celrowloc,
                             "row",
                             &s.celcolloc,
                             "column",
                             grid_cells(s)};
    if (!read_list(list)) return;
    alloc_int_vector(s.gnumlocater, s.num_celldepdis_locations, "gnumlocater");
    for (int i = 1; i <= s.num_celldepdis_locations; ++i)
        cell_number_at(s.mask, s.rows, s.cols, s.celrowloc, s.celcolloc, s.gnumlocater, i);
    list.file.close();
}

void read_sed_locations(run_state& s) {
    if (!s.in_sed_loc_given || !s.chan_sediment_routing) return;
    if (!read_and_close({"IN_SED_LOC", s.in_sed_loc_file, s.in_sed_loc_path, s.num_sed_locations, &s.slink, "link",
                         &s.snode, "node", INT_MAX, network_of(s)}))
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
    read_list({"SUPERLINK_JUNC_LOCATION", s.superlink_junc_location_file, s.superlink_junc_location_path,
               s.num_superlink_junc_locations, &s.sjunc, "junction", nullptr, nullptr});
}

void read_superlink_node_locations(run_state& s) {
    if (!s.superlink_node_location_given) return;
    read_list({"SUPERLINK_NODE_LOCATION", s.superlink_node_location_file, s.superlink_node_location_path,
               s.num_superlink_node_locations, &s.sl_link, "superlink", &s.sl_node, "node"});
}

void read_well_locations(run_state& s) {
    if (!s.gw_well_level_given) return;
    if (!read_and_close({"OUT_WELL_LOCATION", s.out_well_location_file, s.out_well_location_path, s.num_well_locations,
                         &s.well_row, "row", &s.well_column, "column", grid_cells(s)}))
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
