// The segment flux file of the reservoir water-quality coupling.
#include "input/q5_coupling.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/console.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/number_rules.hpp"
#include "core/state/run_state.hpp"
#include "input/ascii_map.hpp"

namespace zavro {

namespace {

// Reads the segment map into `q`: 1 when it holds segments, 0 when the card
// names no map or the map holds no segment (the latter after warning 95),
// -1 when the run stops: a map that the card names but that cannot be
// opened (code 4000 after a message that names the card and the file) or
// that the map reader refuses.
int read_segment_map(q5_data& q, run_state& s) {
    file_handle file;
    std::string path = s.project_input.q5_segment_map_path;
    if (path.empty()) return 0;
    if (!file.open(path, "r")) {
        fail_with_message(format_text("Error: Unable to open the Q5 segment map [%s] named by the Q5_SEGMENT_MAP "
                                      "card: %s.\n",
                                      path.c_str(), std::strerror(errno)));
        return -1;
    }
    alloc_int_vector(q.seg_map, s.num_cells, "q5_data->seg_map");
    const bool read = read_ascii_map(file, path, ascii_map_index, s.north, s.south, s.east, s.west, s.map_rows,
                                     s.map_cols, &s.mask, nullptr, nullptr, &q.seg_map, s.rows, s.cols,
                                     s.optimizer_quiet);
    file.close();
    if (!read) return error_state.fatal == 1 || error_state.code == code_message_printed ? -1 : 0;
    q.max_segment = -1;
    for (int c = 1; c <= s.num_cells; ++c) q.max_segment = std::max(q.max_segment, q.seg_map[c]);
    if (q.max_segment <= 0) {
        q.max_segment = 0;
        raise_error(95);
        return 0;
    }
    q.sums.assign(static_cast<std::size_t>(q.max_segment) + 1, 0.0);
    q.steps = 0;
    alloc_int_vector(q.active_array, q.max_segment, "q5_data->active_array");
    for (int c = 1; c <= s.num_cells; ++c)
        if (q.seg_map[c] > 0) q.active_array[q.seg_map[c]] = 1;
    return 1;
}

// The words of the next line of the table that holds any, in `words`; false
// at the end of the file.
bool next_table_line(file_handle& file, int& line_number, std::vector<std::string>& words) {
    std::string line;
    while (read_line(file, line) == 1) {
        ++line_number;
        words.clear();
        std::string rest = line, word;
        while (next_token(rest, word) == 1) words.push_back(word);
        if (!words.empty()) return true;
    }
    return false;
}

// Reads the link/node table; -1 after storing the code that stops the run,
// 0 when the card names no table, 1 when it holds entries. The table is
// read entry by entry, so that its declared count never sizes anything
// before the entries are there: a count of 0 or less, an entry missing, a
// word that is not a whole number, or an entry beyond the count stops the
// run, naming the file and the line.
int read_link_node_table(q5_data& q, const run_state& s) {
    file_handle file;
    std::string path = s.project_input.q5_nodes_to_segs_path;
    if (path.empty()) return 0;
    const auto refuse = [&](const std::string& text) {
        fail_with_message(text);
        return -1;
    };
    if (!file.open(path, "r"))
        return refuse(format_text("Error: Unable to open the Q5 link/node to segment file [%s] named by the "
                                  "Q5_NODES_TO_SEGS card: %s.\n",
                                  path.c_str(), std::strerror(errno)));
    const char* const kind = "the Q5 link/node to segment file";
    int line_number = 0;
    std::vector<std::string> words;
    int count = 0;
    if (!next_table_line(file, line_number, words))
        return refuse(format_text("Error: The Q5 link/node to segment file [%s] is empty: its first line gives "
                                  "the number of entries.\n",
                                  path.c_str()));
    if (const number_fault fault = read_whole_number(words[0], count, positive_whole); fault != number_fault::none)
        return refuse(number_refusal(kind, path, line_number, "the number of entries", words[0], fault,
                                     positive_whole));
    q.link.clear();
    q.node.clear();
    q.segment.clear();
    bool bad = false;
    const bool channels = s.chan_explic && s.links > 0;
    const char* const names[3] = {"the link", "the node", "the segment"};
    for (int k = 0; k < count; ++k) {
        if (!next_table_line(file, line_number, words))
            return refuse(format_text("Error: The Q5 link/node to segment file [%s] ends at entry %d of the %d it "
                                      "declares.\n",
                                      path.c_str(), k + 1, count));
        int value[3] = {0, 0, 0};
        for (int w = 0; w < 3; ++w) {
            const std::string word = w < static_cast<int>(words.size()) ? words[static_cast<std::size_t>(w)] : "";
            if (const number_fault fault = read_whole_number(word, value[w]); fault != number_fault::none)
                return refuse(number_refusal(kind, path, line_number, names[w], word, fault));
        }
        const int link = value[0], node = value[1], seg = value[2];
        // A pair outside the channel network would read past the discharges.
        if (channels && (link < 1 || link > s.links || node < 1 || node > s.qp.rows()))
            return refuse(format_text("Error: Entry %d of the Q5 link/node to segment file [%s] names link %d "
                                      "node %d, which is not in the channel network.\n",
                                      k + 1, path.c_str(), link, node));
        q.link.push_back(link);
        q.node.push_back(node);
        q.segment.push_back(seg);
        if (seg <= 0 || seg > q.max_segment || q.active_array[seg] == 0) bad = true;
    }
    if (next_table_line(file, line_number, words))
        return refuse(format_text("Error: Line %d of the Q5 link/node to segment file [%s] holds an entry beyond "
                                  "the %d its first line declares.\n",
                                  line_number, path.c_str(), count));
    q.entry_count = count;
    if (bad) {
        store_error(97);
        return -1;
    }
    return 1;
}

}  // namespace

int q5_setup(q5_data& q, run_state& s) {
    q.origin_set = false;
    const int map = read_segment_map(q, s);
    if (map < 0) return -1;
    const bool map_read = map > 0;
    const int table = read_link_node_table(q, s);
    if (table < 0) return -1;
    if (!map_read && table == 0) {
        raise_error(96);
        return 0;
    }
    std::string path = s.project_input.q5_segment_fluxes_path;
    if (path.empty() || !q.flux_file.open(path, "w")) {
        store_error(98, {}, path);
        return -1;
    }
    std::fputs("   jday   ", q.flux_file.file);
    for (int seg = 1; seg <= q.max_segment; ++seg)
        if (q.active_array[seg]) std::fprintf(q.flux_file.file, "%-8d  ", seg);
    std::fputs("\n", q.flux_file.file);
    return 0;
}

void q5_accumulate_fluxes(q5_data& q, const vec1& flux_x, const vec1& flux_y, int num_cells, const ivec1& rightcon,
                          const ivec1& belowcon, bool channels, const matrix1& qp) {
    if (q.max_segment <= 0) return;
    q.steps += 1;
    // A face between a segment cell and a cell outside all segments carries
    // water into or out of that segment; the flux is positive from cell c to
    // its east (south) neighbour. Faces inside the segment area carry nothing
    // to the reservoir.
    auto face = [&](int c, int other, double flux) {
        if (other == 0) return;
        const int from = q.seg_map[c], to = q.seg_map[other];
        if ((from == 0) == (to == 0)) return;
        if (to != 0)
            q.sums[static_cast<std::size_t>(to)] += flux;
        else
            q.sums[static_cast<std::size_t>(from)] -= flux;
    };
    for (int c = 1; c <= num_cells; ++c) face(c, rightcon[c], flux_x[c]);
    for (int c = 1; c <= num_cells; ++c) face(c, belowcon[c], flux_y[c]);
    // Channel discharge is positive downstream, into the segment of the pair.
    if (channels)
        for (int k = 0; k < q.entry_count; ++k) {
            const auto i = static_cast<std::size_t>(k);
            q.sums[static_cast<std::size_t>(q.segment[i])] += qp[q.node[i]][q.link[i]];
        }
}

void q5_write_fluxes(q5_data& q, double days) {
    if (q.steps == 0 || !q.flux_file.is_open()) return;
    if (!q.origin_set) {
        q.origin = days;
        q.origin_set = true;
    }
    std::fprintf(q.flux_file.file, "%-8.3lf  ", days - q.origin + 1.0);
    for (int seg = 1; seg <= q.max_segment; ++seg) {
        if (!q.active_array[seg]) continue;
        double& sum = q.sums[static_cast<std::size_t>(seg)];
        std::fprintf(q.flux_file.file, "%-8.2lf  ", sum / q.steps);
        sum = 0.0;
    }
    std::fputs("\n", q.flux_file.file);
    q.steps = 0;
}

}  // namespace zavro
