// The grid-stream file: for every grid cell that a stream crosses, the channel nodes in it and their shares.
#include "channel/grid_stream_file.hpp"

#include <climits>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "channel/card_word.hpp"
#include "channel/channel_state.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"

namespace zavro {

namespace {

// The header word, compared on its 14 characters with regard to case.
constexpr std::string_view header_word = "GRIDSTREAMFILE";

bool refuse(const std::string& text) {
    stop_with_message(text);
    return false;
}

// A refusal of one line of the file, with the closing line of every
// grid-stream format error.
bool refuse_line(const file_handle& file, int line_number, const std::string& what) {
    return refuse(format_text("Error: line %d of the grid-stream file %s: ", line_number, file.name.c_str()) + what +
                  ".\nFile format error, program terminating.\n");
}

struct entry {
    int link = 0;
    int node = 0;
    double share = 0;
};

// Where a node was first placed (line and cell) and the sum of its shares.
struct node_parts {
    int line_number = 0;
    int row = 0, col = 0;
    double share = 0;
    int over_line = 0;  // the line that took the shares past 1, and its cell
    int over_row = 0, over_col = 0;
};

// The shares are written rounded (0.333 three times); a node's sum may exceed
// 1 by this much.
constexpr double share_rounding = 0.01;

struct cell_record {
    int line_number = 0;  // line of its CELLIJ card
    int row = 0, col = 0;
    int cell = 0;
    int numnodes = -1;    // -1 until its NUMNODES card
    std::vector<entry> entries;
};

// A record is complete when it had its NUMNODES card and as many LINKNODE
// lines: an entry left out would leave a node of the cell without exchange.
bool check_complete(const file_handle& file, const cell_record& r, int record) {
    if (r.numnodes < 0)
        return refuse_line(file, r.line_number,
                           format_text("the stream cell record %d (CELLIJ %d %d) has no NUMNODES card", record, r.row,
                                       r.col));
    if (static_cast<int>(r.entries.size()) != r.numnodes)
        return refuse_line(file, r.line_number,
                           format_text("the stream cell record %d (CELLIJ %d %d) gives NUMNODES %d but is followed "
                                       "by %d LINKNODE lines",
                                       record, r.row, r.col, r.numnodes, static_cast<int>(r.entries.size())));
    return true;
}

}  // namespace

bool read_grid_stream_file(file_handle& file, const channel_network_view& network, const imatrix1& mask, int rows,
                           int cols, bool progress, grid_stream_state& out) {
    std::string line;
    std::string first_word;
    if (read_line(file, line) == 1) next_token(line, first_word);
    // With the channel network on, a file that is not a grid-stream file
    // would leave every channel without lateral inflow: refuse it.
    if (first_word.compare(0, header_word.size(), header_word) != 0)
        return refuse(format_text("Error: the grid-stream file %s does not begin with the word GRIDSTREAMFILE "
                                  "(in capitals) on its first line.\n"
                                  "Without it no stream cell is known and no water can reach the channels.\n"
                                  "File format error, program terminating.\n",
                                  file.name.c_str()));

    if (read_line(file, line) == 0) line.clear();
    if (take_card_word(line) != "streamcells")
        return refuse(format_text("Error: the second card of the grid-stream file %s must be STREAMCELLS.\n"
                                  "File format error, program terminating.\n",
                                  file.name.c_str()));
    // Every stream cell is a cell of the grid.
    int streamcells = 0;
    if (!take_whole_value(line, {"the grid-stream file", file.name, 2}, "STREAMCELLS", streamcells,
                          {1, static_cast<double>(rows) * cols}))
        return false;

    std::vector<cell_record> records;
    // The line of each stream cell's CELLIJ card, by cell number; the first
    // place of each node and its shares so far, by link and node.
    std::unordered_map<int, int> cell_line;
    std::unordered_map<long long, node_parts> node_place;
    for (int line_number = 3; read_line(file, line) == 1; ++line_number) {
        const value_place here{"the grid-stream file", file.name, line_number};
        const std::string card = take_card_word(line);
        if (card == "cellij") {
            if (!records.empty() && !check_complete(file, records.back(), static_cast<int>(records.size())))
                return false;
            if (static_cast<int>(records.size()) == streamcells)
                return refuse_line(file, line_number,
                                   format_text("a CELLIJ card beyond the %d stream cells that STREAMCELLS gives",
                                               streamcells));
            cell_record r;
            r.line_number = line_number;
            if (!take_whole_value(line, here, "the row of CELLIJ", r.row) ||
                !take_whole_value(line, here, "the column of CELLIJ", r.col))
                return false;
            if (r.row < 1 || r.row > rows || r.col < 1 || r.col > cols)
                return refuse_line(file, line_number,
                                   format_text("CELLIJ %d %d lies outside the grid of %d rows and %d columns", r.row,
                                               r.col, rows, cols));
            r.cell = mask[r.row][r.col];
            if (r.cell < 1)
                return refuse_line(file, line_number,
                                   format_text("CELLIJ %d %d is not a cell of the watershed mask", r.row, r.col));
            // A cell given twice would hand its water to the channel twice.
            const auto [earlier, first] = cell_line.try_emplace(r.cell, line_number);
            if (!first)
                return refuse_line(file, line_number,
                                   format_text("CELLIJ %d %d gives again the stream cell of line %d", r.row, r.col,
                                               earlier->second));
            records.push_back(std::move(r));
        } else if (card == "numnodes") {
            if (records.empty()) return refuse_line(file, line_number, "a NUMNODES card before the first CELLIJ card");
            cell_record& r = records.back();
            if (r.numnodes >= 0)
                return refuse_line(file, line_number,
                                   format_text("a second NUMNODES card for the stream cell CELLIJ %d %d", r.row,
                                               r.col));
            int numnodes = 0;
            if (!take_whole_value(line, here, "NUMNODES", numnodes)) return false;
            if (numnodes < 1)
                return refuse_line(file, line_number,
                                   format_text("NUMNODES %d; a stream cell holds at least one node", numnodes));
            r.numnodes = numnodes;
        } else if (card == "linknode") {
            if (records.empty()) return refuse_line(file, line_number, "a LINKNODE card before the first CELLIJ card");
            cell_record& r = records.back();
            if (r.numnodes < 0)
                return refuse_line(file, line_number,
                                   format_text("a LINKNODE card before the NUMNODES card of the stream cell "
                                               "CELLIJ %d %d",
                                               r.row, r.col));
            if (static_cast<int>(r.entries.size()) == r.numnodes)
                return refuse_line(file, line_number,
                                   format_text("more LINKNODE lines than the NUMNODES %d of the stream cell "
                                               "CELLIJ %d %d",
                                               r.numnodes, r.row, r.col));
            entry e;
            // The share of the cell's water that goes to the node.
            if (!take_whole_value(line, here, "the link of LINKNODE", e.link) ||
                !take_whole_value(line, here, "the node of LINKNODE", e.node) ||
                !take_finite_value(line, here, "the share of LINKNODE", e.share, {0, 1}))
                return false;
            if (e.link < 1 || e.link > network.links)
                return refuse_line(file, line_number,
                                   format_text("LINKNODE names link %d; the channel network has links 1 to %d",
                                               e.link, network.links));
            const int nodes = network.nx[e.link];
            if (e.node < 1 || e.node > nodes)
                return refuse_line(file, line_number,
                                   format_text("LINKNODE names node %d of link %d; that link has computational "
                                               "nodes 1 to %d",
                                               e.node, e.link, nodes));
            // A node takes the water of the one cell it lies in; placed in a
            // second cell it takes that cell's water from the node that lies
            // there.
            // The share is the part of the node's length that lies in the
            // cell; a node may take the water of several cells. Its first
            // place, and the first line that takes its shares past its whole
            // length, are kept for the check below.
            const long long node_key = static_cast<long long>(e.link) * (INT_MAX + 1LL) + e.node;
            const auto [placed, first] =
                node_place.try_emplace(node_key, node_parts{line_number, r.row, r.col, 0.0, 0, 0, 0});
            node_parts& parts = placed->second;
            parts.share += e.share;
            if (parts.share > 1.0 + share_rounding && parts.over_line == 0) {
                parts.over_line = line_number;
                parts.over_row = r.row;
                parts.over_col = r.col;
            }
            r.entries.push_back(e);
        }
    }
    if (!records.empty() && !check_complete(file, records.back(), static_cast<int>(records.size()))) return false;
    if (static_cast<int>(records.size()) != streamcells)
        return refuse(format_text("Error: the grid-stream file %s holds %d stream cell records (CELLIJ cards), "
                                  "but STREAMCELLS gives %d.\nFile format error, program terminating.\n",
                                  file.name.c_str(), static_cast<int>(records.size()), streamcells));

    // A node placed whole in a second cell while a node of a channel link
    // lies in none: a LINKNODE line typed with the wrong node, whose water
    // goes to the one node and whose own node gets none.
    for (const auto& [key, parts] : node_place) {
        if (parts.over_line == 0) continue;
        for (int l = 1; l <= network.links; ++l) {
            if (!link_has_section_nodes(network.ltype[l])) continue;
            for (int j = 1; j <= network.nx[l]; ++j) {
                if (node_place.count(static_cast<long long>(l) * (INT_MAX + 1LL) + j) != 0) continue;
                const int link = static_cast<int>(key / (INT_MAX + 1LL)), node = static_cast<int>(key % (INT_MAX + 1LL));
                return refuse_line(file, parts.over_line,
                                   format_text("LINKNODE places node %d of link %d in the cell CELLIJ %d %d, but line "
                                               "%d already placed it whole in the cell CELLIJ %d %d (its shares add up "
                                               "to %g), while node %d of link %d lies in no cell",
                                               node, link, parts.over_row, parts.over_col, parts.line_number,
                                               parts.row, parts.col, parts.share, j, l));
            }
        }
    }

    grid_stream_state read;
    read.streamcells = streamcells;
    alloc_int_vector(read.gst_ncellsingrid, streamcells, "gst_ncellsingrid");
    for (int j = 1; j <= streamcells; ++j) {
        read.gst_ncellsingrid[j] = records[static_cast<std::size_t>(j - 1)].numnodes;
        if (read.gst_ncellsingrid[j] > read.gst_max_nodes) read.gst_max_nodes = read.gst_ncellsingrid[j];
    }
    const int k_max = read.gst_max_nodes;
    alloc_int_matrix_named(read.gst_link, streamcells, k_max, "gst_link");
    alloc_int_matrix_named(read.gst_node, streamcells, k_max, "gst_node");
    alloc_int_matrix_named(read.gst_gnum, streamcells, k_max, "gst_gnum");
    alloc_double_matrix_named(streamcells, k_max, read.gst_pct, "gst_pct");
    alloc_double_matrix_named(streamcells, k_max, read.gst_sac_weight, "gst_sac_weight");
    alloc_double_matrix_named(streamcells, k_max, read.gst_Vlat, "gst_Vlat");
    for (int j = 1; j <= streamcells; ++j) {
        const cell_record& r = records[static_cast<std::size_t>(j - 1)];
        for (int k = 1; k <= r.numnodes; ++k) {
            const entry& e = r.entries[static_cast<std::size_t>(k - 1)];
            read.gst_link[j][k] = e.link;
            read.gst_node[j][k] = e.node;
            read.gst_pct[j][k] = e.share;
            read.gst_gnum[j][k] = r.cell;
        }
    }
    out = std::move(read);
    if (progress) print_out("Finished reading non-orthogonal channel information from gst file.\n");
    return true;
}

}  // namespace zavro
