// The readers of the drain network input files.
#include "groundwater/superlink_input.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/number_rules.hpp"
#include "core/base/word_stream.hpp"
#include "groundwater/pipe_sections.hpp"
#include "groundwater/superlink_network.hpp"
#include "groundwater/superlink_subdivision.hpp"
#include "core/base/run_warning_sink.hpp"

namespace zavro {

namespace {

// Pipe values below this are taken for zero (roughness, length, spacing).
constexpr double pipe_zero = 1e-8;
// No pipe between two nodes of a drain network is longer, m; the subdivision
// of the superlinks cuts the pipes at their ends into pieces of 100 m at most.
constexpr double longest_pipe = 100000.0;
// A ground this little above the bottom leaves no room for a manhole, m.
constexpr double least_manhole_depth = 2.0;

// Stores a refusal of the reading with the fatal flag; always false.
bool refuse(int code, const file_handle& file, int line, std::string_view what = {}, int col = 0) {
    store_error(code, what, file.name, line, col);
    error_state.fatal = 1;
    return false;
}

// One line of an input file taken value by value; each value must be a
// number, and a missing value or a word refuses the line (code 296).
class card_line {
public:
    card_line(const file_handle& file, int number, std::string text, std::string_view card,
              std::string_view kind = "the drain network file")
        : file_(file), number_(number), text_(std::move(text)), card_(card), kind_(kind) {}

    bool integer(int& value) {
        std::string token;
        if (next_token(text_, token) != 1 || !word_stream::parse_int(token, value)) return fail();
        return true;
    }
    bool real(double& value) {
        std::string token;
        if (next_token(text_, token) != 1 || !word_stream::parse_double(token, value)) return fail();
        return true;
    }
    // A number within `range`; a number outside it stops the run naming the
    // file, the line, `quantity` and the word.
    bool real(double& value, std::string_view quantity, number_range range) {
        std::string token;
        if (next_token(text_, token) != 1) return fail();
        const number_fault fault = read_finite_number(token, value, range);
        if (fault == number_fault::none) return true;
        if (fault != number_fault::out_of_range) return fail();
        stop_with_message(number_refusal(kind_, file_.name, number_, quantity, token, fault, range));
        return false;
    }
    // Refuses the line: `what` outside its range (code 297).
    bool out_of_range(std::string_view what, int value, int low, int high) const {
        return refuse(297, file_, number_, format_text("%s %d, outside %d..%d", std::string(what).c_str(), value, low,
                                                       high));
    }
    // Checks that `value` lies in low..high.
    bool within(std::string_view what, int value, int low, int high) const {
        return value >= low && value <= high ? true : out_of_range(what, value, low, high);
    }
    bool repeated(std::string_view what) const { return refuse(298, file_, number_, what); }
    int number() const { return number_; }

private:
    bool fail() const { return refuse(296, file_, number_, card_); }

    const file_handle& file_;
    int number_;
    std::string text_;
    std::string_view card_;
    std::string_view kind_;  // the file in messages
};

// A pipe's size (diameter or rise, and the span or width of the sections
// that have one): flows and volumes divide by it.
constexpr number_range pipe_size{pipe_zero, DBL_MAX};
// The share of a tile pipe's drainage that a grid cell takes.
constexpr number_range drain_share{0.0, 1.0};
// The plan area of a superjunction or node, m2 (0 for a node without
// storage): a manhole or a vault, never a square kilometre.
constexpr number_range junction_area{0.0, 1e6};
// The side length and the diameter of an inlet grate, m (0 for none).
constexpr number_range grate_size{0.0, 100.0};

// The first token of a line (the card), taken off the line.
std::string take_card(std::string& line) {
    std::string card;
    next_token(line, card);
    return card;
}

// Grid row and column of a NODE or SJUNC card inside the mask.
bool check_grid_position(const card_line& c, const imatrix1& mask, int row, int col) {
    return c.within("grid row", row, 0, mask.rows()) && c.within("grid column", col, 0, mask.cols());
}

// The two warnings on a manhole's depth.
void warn_shallow(double ground, double bottom, const std::string& where) {
    if (ground < bottom)
        give_run_warning(format_text("WARNING: ground elevation less than node bottom. %s\n", where.c_str()));
    if (ground - bottom < least_manhole_depth)
        give_run_warning(
            format_text("Warning: ground elevation less than 2.0m above node bottom. %s\n", where.c_str()));
}

template <class T>
one_based_matrix<T> zeroed_matrix(int rows, int cols) {
    return one_based_matrix<T>::zeroed(std::max(rows, 1), std::max(cols, 1));
}

struct junction_input {
    int line = 0;  // line of its SJUNC card, 0 while none was read
    double ground = 0, bottom = 0, area = 0, grate_side = 0, grate_dia = 0;
    int code = 0, row = 0, col = 0;
};

struct network_input {
    number_range elevations = any_finite;    // of grounds, bottoms and inverts, m
    std::vector<int> connect_line, us, ds;   // by superlink 1..superlinks
    std::vector<junction_input> junctions;   // 1..n_sjunc
    std::vector<superlink_input_link> links; // 1..superlinks
};

// Pass 1: the counts the tables are sized from.
bool count_cards(file_handle& input, superlink_network& net) {
    std::string line;
    int number = 0;
    std::string first_word;  // of the first line that is no comment, for the message on a file of no network
    int first_line = 0;
    while (read_line_unexpanded(input, line) == 1) {
        ++number;
        const std::string card = take_card(line);
        if (first_line == 0 && !card.empty() && card[0] != '#') {
            first_word = card;
            first_line = number;
        }
        if (card == "CONNECT") {
            ++net.superlinks;
        } else if (card == "SJUNC") {
            ++net.n_sjunc;
        } else if (card == "SLINK") {
            card_line c(input, number, line, "SLINK");
            int k = 0, n = 0;
            if (!c.integer(k) || !c.integer(n)) return false;
            net.max_input_pipes = std::max(net.max_input_pipes, n);
        }
    }
    const struct {
        int count;
        const char* what;
    } counts[] = {{net.superlinks, "superlinks (CONNECT)"},
                  {net.n_sjunc, "superjunctions (SJUNC)"},
                  {net.max_input_pipes, "pipes in one superlink (SLINK)"}};
    for (const auto& c : counts)
        if (c.count > superlink_read_limit) return refuse(285, input, c.count, c.what);
    // A file without a superlink or superjunction (a grid map named in its
    // place, say) would leave the drains off without a word.
    if (net.superlinks == 0 || net.n_sjunc == 0) {
        const std::string start = first_line == 0 ? std::string("holds no card")
                                                  : format_text("begins with \"%s\" on line %d", first_word.c_str(),
                                                                first_line);
        stop_with_message(format_text("Error: the drain network file holds %d superlinks (CONNECT) and %d "
                                      "superjunctions (SJUNC); it %s and is no drain network.\n  (File: %s)\n",
                                      net.superlinks, net.n_sjunc, start.c_str(), input.name.c_str()));
        return false;
    }
    return true;
}

bool read_junction(card_line& c, const imatrix1& mask, network_input& in, int n_sjunc) {
    int j = 0;
    junction_input v;
    if (!c.integer(j) || !c.real(v.ground, "the ground elevation of SJUNC", in.elevations) ||
        !c.real(v.bottom, "the bottom elevation of SJUNC", in.elevations) ||
        !c.real(v.area, "the plan area of SJUNC", junction_area) || !c.integer(v.code) || !c.integer(v.row) ||
        !c.integer(v.col) || !c.real(v.grate_side, "the grate side length of SJUNC", grate_size) ||
        !c.real(v.grate_dia, "the grate diameter of SJUNC", grate_size))
        return false;
    if (!c.within("superjunction", j, 1, n_sjunc)) return false;
    if (in.junctions[j].line != 0) return c.repeated(format_text("SJUNC %d", j));
    if (v.code != superlink_channel_outlet && !check_grid_position(c, mask, v.row, v.col)) return false;
    v.line = c.number();
    warn_shallow(v.ground, v.bottom, format_text("superjunction %d", j));
    in.junctions[j] = v;
    return true;
}

bool read_node(card_line& c, const imatrix1& mask, superlink_input_link& link, int k, number_range elevations) {
    int n = 0;
    superlink_node_values v;
    if (!c.integer(n) || !c.real(v.ground, "the ground elevation of NODE", elevations) ||
        !c.real(v.invert, "the invert elevation of NODE", elevations) ||
        !c.real(v.area, "the surface area of NODE", junction_area) || !c.integer(v.code) || !c.integer(v.row) ||
        !c.integer(v.col) || !c.real(v.grate_side, "the grate side length of NODE", grate_size) ||
        !c.real(v.grate_dia, "the grate diameter of NODE", grate_size))
        return false;
    if (!c.within("node", n, 1, link.pipes_declared + 1)) return false;
    if (link.node_line[n] != 0) return c.repeated(format_text("NODE %d of superlink %d", n, k));
    if (!check_grid_position(c, mask, v.row, v.col)) return false;
    warn_shallow(v.ground, v.invert, format_text("superlink %d, node %d", k, n));
    link.nodes[n] = v;
    link.node_line[n] = c.number();
    return true;
}

// A PIPE line, checked in the order of its messages. `number` receives the
// pipe number.
bool read_pipe(card_line& c, const file_handle& file, superlink_input_link& link, int k, int& number,
               int& leaky_pipes) {
    superlink_pipe_values v;
    if (!c.integer(number) || !c.integer(v.type) || !c.real(v.diameter, "the pipe diameter", pipe_size) ||
        !c.real(v.width, "the pipe width", v.type == pipe_circular ? any_finite : pipe_size) || !c.real(v.slope) ||
        !c.real(v.roughness) || !c.real(v.length) || !c.real(v.conductivity) || !c.real(v.spacing))
        return false;
    if (!c.within("pipe", number, 1, link.pipes_declared)) return false;
    if (link.pipe_line[number] != 0) return c.repeated(format_text("PIPE %d of superlink %d", number, k));
    const std::string where = format_text("node %d link %d", number, k);
    if (v.type < 1 || v.type > 3) return refuse(286, file, c.number(), where, v.type);
    if (v.roughness < pipe_zero) return refuse(287, file, c.number(), where);
    if (v.conductivity > pipe_zero && v.spacing < pipe_zero) return refuse(288, file, c.number(), where);
    if (v.slope < 0) give_run_warning(format_text("Warning: pipe slope is negative: node %d link %d\n", number, k));
    if (v.length < pipe_zero) return refuse(289, file, c.number(), where);
    if (v.length > longest_pipe) {
        stop_with_message(number_refusal("the drain network file", file.name, c.number(), "the pipe length",
                                         format_text("%g", v.length), number_fault::out_of_range,
                                         {pipe_zero, longest_pipe}));
        return false;
    }
    if (v.conductivity > 0) leaky_pipes = 1;
    link.pipes[number] = v;
    link.pipe_line[number] = c.number();
    return true;
}

// A SLINK card and the NODE and PIPE lines after it, up to its last PIPE.
bool read_superlink(card_line& c, file_handle& input, int& number, const imatrix1& mask, network_input& in,
                    superlink_network& net) {
    int k = 0, n = 0;
    if (!c.integer(k) || !c.integer(n)) return false;
    if (!c.within("superlink", k, 1, net.superlinks)) return false;
    if (in.links[k].slink_line != 0) return c.repeated(format_text("SLINK %d", k));
    if (!c.within("pipe count", n, 1, superlink_read_limit)) return false;
    superlink_input_link& link = in.links[k];
    link.slink_line = c.number();
    link.pipes_declared = n;
    link.nodes.assign(n + 2, {});
    link.pipes.assign(n + 1, {});
    link.node_line.assign(n + 2, 0);
    link.pipe_line.assign(n + 1, 0);

    std::string line;
    while (read_line_unexpanded(input, line) == 1) {
        ++number;
        const std::string card = take_card(line);
        if (card == "NODE") {
            card_line node(input, number, line, "NODE");
            if (!read_node(node, mask, link, k, in.elevations)) return false;
        } else if (card == "PIPE") {
            card_line pipe(input, number, line, "PIPE");
            int p = 0;
            if (!read_pipe(pipe, input, link, k, p, net.leaky_pipes)) return false;
            if (p == n) return true;
        } else {
            return true;  // the superlink ends here; its gaps are found by the completeness check
        }
    }
    return true;
}

// Pass 2: every card into `in`.
bool read_cards(file_handle& input, const imatrix1& mask, network_input& in, superlink_network& net) {
    std::string line;
    int number = 0;
    while (read_line_unexpanded(input, line) == 1) {
        ++number;
        const std::string card = take_card(line);
        if (card == "CONNECT") {
            card_line c(input, number, line, "CONNECT");
            int k = 0, u = 0, d = 0;
            if (!c.integer(k) || !c.integer(u) || !c.integer(d)) return false;
            if (!c.within("superlink", k, 1, net.superlinks)) return false;
            if (in.connect_line[k] != 0) return c.repeated(format_text("CONNECT %d", k));
            if (!c.within("superjunction", u, 1, net.n_sjunc) || !c.within("superjunction", d, 1, net.n_sjunc))
                return false;
            in.connect_line[k] = number;
            in.us[k] = u;
            in.ds[k] = d;
        } else if (card == "SJUNC") {
            card_line c(input, number, line, "SJUNC");
            if (!read_junction(c, mask, in, net.n_sjunc)) return false;
        } else if (card == "SLINK") {
            card_line c(input, number, line, "SLINK");
            if (!read_superlink(c, input, number, mask, in, net)) return false;
        }
    }
    return true;
}

// Every superlink has its SLINK card and every node and pipe its line.
bool check_complete(const file_handle& input, const network_input& in, int superlinks) {
    for (int k = 1; k <= superlinks; ++k) {
        const superlink_input_link& link = in.links[k];
        if (link.slink_line == 0) return refuse(299, input, in.connect_line[k], format_text("SLINK %d", k));
        for (int n = 1; n <= link.pipes_declared + 1; ++n)
            if (link.node_line[n] == 0)
                return refuse(299, input, link.slink_line, format_text("NODE %d of superlink %d", n, k));
        for (int p = 1; p <= link.pipes_declared; ++p)
            if (link.pipe_line[p] == 0)
                return refuse(299, input, link.slink_line, format_text("PIPE %d of superlink %d", p, k));
    }
    return true;
}

// Creates the tables of `net`, sized from the counts and the computational
// pipes, and fills them.
void build_tables(superlink_network& net, const network_input& in,
                  const std::vector<std::vector<computational_pipe>>& pipes) {
    const int nk = net.superlinks, nj = net.n_sjunc;
    const int node_rows = net.max_superlink_nodes + 1;  // nodes 1..N + 1; pipe row N + 1 stays 0
    const int wide = std::max(nk, nj);

    for (ivec1* v : {&net.us_sjunc, &net.ds_sjunc, &net.nnodes, &net.superlink_cnodes}) *v = ivec1::zeroed(nk);
    for (vec1* v : {&net.us_Zinv, &net.ds_Zinv}) *v = vec1::zeroed(nk);
    for (ivec1* v : {&net.bound, &net.superjunct_i, &net.superjunct_j, &net.superlink_junc_gnum})
        *v = ivec1::zeroed(nj);
    for (vec1* v : {&net.ground_elev, &net.junc_bottom, &net.As_sjunc, &net.grate_sidelength_sjunc,
                    &net.grate_dia_sjunc, &net.sjunc_head, &net.Q_junc})
        *v = vec1::zeroed(nj);

    net.inlet_type = zeroed_matrix<int>(node_rows, wide);
    net.flow_to_superlink = zeroed_matrix<double>(node_rows, wide);
    for (imatrix1* m : {&net.superlink_node_i, &net.superlink_node_j, &net.superlink_node_gnum, &net.sec_type})
        *m = zeroed_matrix<int>(node_rows, nk);
    for (matrix1* m : {&net.node_ground_elev, &net.slink_node_Zinv, &net.As, &net.grate_sidelength_node,
                       &net.grate_dia_node, &net.slink_node_depth, &net.Q_node, &net.diameter, &net.width, &net.S0,
                       &net.M_n, &net.superlink_pipe_conductivity, &net.drain_spacing, &net.dxc,
                       &net.superlink_tile_flow, &net.indep})
        *m = zeroed_matrix<double>(node_rows, nk);
    net.dx = zeroed_matrix<double>(net.max_input_pipes + 1, nk);
    net.otc_node = zeroed_matrix<int>(net.max_input_pipes + 1, nk);
    net.otc_pipe = zeroed_matrix<int>(net.max_input_pipes + 1, nk);

    for (int j = 1; j <= nj; ++j) {
        const junction_input& v = in.junctions[j];
        net.ground_elev[j] = v.ground;
        net.junc_bottom[j] = v.bottom;
        net.As_sjunc[j] = v.area;
        net.inlet_type[0][j] = v.code;
        net.bound[j] = v.code >= superlink_boundary_code ? 1 : 0;
        net.superjunct_i[j] = v.row;
        net.superjunct_j[j] = v.col;
        net.grate_sidelength_sjunc[j] = v.grate_side;
        net.grate_dia_sjunc[j] = v.grate_dia;
    }
    for (int k = 1; k <= nk; ++k) {
        net.us_sjunc[k] = in.us[k];
        net.ds_sjunc[k] = in.ds[k];
        fill_superlink_tables(net, k, in.links[k], pipes[k]);
    }
}

// The grid-pipe file: header, PIPECELLS, the NUMPIPES counts, then the
// CELLIJ records with their SPIPE lines.
bool read_grid_pipe_file(superlink_network& net, file_handle& file, const imatrix1& mask) {
    std::string line;
    if (read_line(file, line) != 1 || line.compare(0, 12, "GRIDPIPEFILE") != 0) {
        return refuse(290, file, 1);
    }
    if (read_line(file, line) != 1) line.clear();
    if (gridpipe_keyword(line) != 0) {
        return refuse(291, file, 2);
    }
    card_line header(file, 2, line, "PIPECELLS");
    if (!header.integer(net.gpi_pipecells)) return false;
    if (net.gpi_pipecells < 1) {
        return refuse(292, file, 2, {}, net.gpi_pipecells);
    }
    // One record per cell at the most: the tables below are sized by it.
    const double cells = static_cast<double>(mask.rows()) * mask.cols();
    if (net.gpi_pipecells > cells) {
        stop_with_message(number_refusal("the grid-pipe file", file.name, 2, "PIPECELLS (one record per grid cell)",
                                         std::to_string(net.gpi_pipecells), number_fault::out_of_range, {1.0, cells}));
        return false;
    }

    // The NUMPIPES counts, one per record in record order, anywhere in the file.
    std::vector<int> counts;
    int records = 0;
    for (int number = 3; read_line(file, line) == 1; ++number) {
        const int keyword = gridpipe_keyword(line);
        if (keyword == 1 && ++records > net.gpi_pipecells)
            return refuse(293, file, number, "CELLIJ", net.gpi_pipecells);
        if (keyword != 2) continue;
        if (static_cast<int>(counts.size()) == net.gpi_pipecells)
            return refuse(293, file, number, "NUMPIPES", net.gpi_pipecells);
        card_line c(file, number, line, "NUMPIPES");
        int count = 0;
        if (!c.integer(count) || !c.within("NUMPIPES", count, 0, superlink_read_limit)) return false;
        counts.push_back(count);
    }
    net.gpi_ncellsingrid = ivec1::zeroed(net.gpi_pipecells);
    for (std::size_t r = 0; r < counts.size(); ++r) {
        net.gpi_ncellsingrid[static_cast<int>(r) + 1] = counts[r];
        net.gpi_max_pipes = std::max(net.gpi_max_pipes, counts[r]);
    }
    net.gpi_link = zeroed_matrix<int>(net.gpi_pipecells, net.gpi_max_pipes);
    net.gpi_node = zeroed_matrix<int>(net.gpi_pipecells, net.gpi_max_pipes);
    net.gpi_gnum = zeroed_matrix<int>(net.gpi_pipecells, net.gpi_max_pipes);
    net.gpi_pct = zeroed_matrix<double>(net.gpi_pipecells, net.gpi_max_pipes);

    // The records.
    std::fseek(file.file, 0, SEEK_SET);
    read_line(file, line);
    read_line(file, line);
    int record = 0, entry = 0, cell = 0;
    std::vector<int> record_line(static_cast<std::size_t>(net.gpi_pipecells) + 1, 0);
    std::vector<int> entries(static_cast<std::size_t>(net.gpi_pipecells) + 1, 0);
    for (int number = 3; read_line(file, line) == 1; ++number) {
        const int keyword = gridpipe_keyword(line);
        if (keyword == 1) {
            card_line c(file, number, line, "CELLIJ");
            int row = 0, col = 0;
            if (!c.integer(row) || !c.integer(col) || !check_grid_position(c, mask, row, col)) return false;
            ++record;
            record_line[record] = number;
            entry = 0;
            cell = mask[row][col];
        } else if (keyword == 3) {
            if (record == 0) return refuse(294, file, number);
            if (++entry > net.gpi_ncellsingrid[record])
                return refuse(295, file, number, {}, net.gpi_ncellsingrid[record]);
            card_line c(file, number, line, "SPIPE", "the grid-pipe file");
            int link = 0, pipe = 0;
            double share = 0;
            if (!c.integer(link) || !c.integer(pipe) || !c.real(share, "the share of the pipe", drain_share))
                return false;
            if (!c.within("superlink", link, 1, net.superlinks) || !c.within("pipe", pipe, 1, net.nnodes[link]))
                return false;
            net.gpi_link[record][entry] = link;
            net.gpi_node[record][entry] = pipe;
            net.gpi_pct[record][entry] = share;
            net.gpi_gnum[record][entry] = cell;
            entries[record] = entry;
        }
    }
    // A record short of its pipes would leave a pipe of the cell undrained.
    for (int r = 1; r <= net.gpi_pipecells; ++r)
        if (entries[r] < net.gpi_ncellsingrid[r])
            return refuse(299, file, record_line[r] != 0 ? record_line[r] : 2,
                          format_text("SPIPE %d of grid-pipe record %d", entries[r] + 1, r));
    print_out("Finished reading gridpipe file.\n");
    return true;
}

}  // namespace

int gridpipe_keyword(std::string& line) {
    std::string token;
    next_token(line, token);
    for (char& ch : token) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (token == "pipecells") return 0;
    if (token == "cellij") return 1;
    if (token == "numpipes") return 2;
    if (token == "spipe") return 3;
    return 4;
}

bool read_superlink_input(superlink_network& net, file_handle& input, file_handle* grid_pipe,
                          std::string_view grid_pipe_name, const imatrix1& mask, int superlink_c_opt,
                          number_range elevations) {
    if (!count_cards(input, net)) return false;
    std::fseek(input.file, 0, SEEK_SET);

    network_input in;
    in.elevations = elevations;
    in.connect_line.assign(net.superlinks + 1, 0);
    in.us.assign(net.superlinks + 1, 0);
    in.ds.assign(net.superlinks + 1, 0);
    in.junctions.assign(net.n_sjunc + 1, {});
    in.links.assign(net.superlinks + 1, {});
    if (!read_cards(input, mask, in, net) || !check_complete(input, in, net.superlinks)) return false;

    // The pipes the step works on, and the node tables sized from them.
    std::vector<std::vector<computational_pipe>> pipes(net.superlinks + 1);
    net.max_input_pipes = 0;
    for (int k = 1; k <= net.superlinks; ++k) {
        const superlink_input_link& link = in.links[k];
        std::vector<double> lengths;
        for (int p = 1; p <= link.pipes_declared; ++p) lengths.push_back(link.pipes[p].length);
        pipes[k] = superlink_c_opt ? subdivide_superlink(lengths) : whole_input_pipes(lengths);
        net.max_input_pipes = std::max(net.max_input_pipes, link.pipes_declared);
        net.max_superlink_nodes = std::max(net.max_superlink_nodes, static_cast<int>(pipes[k].size()));
    }
    net.superlink_dimension =
        std::max({net.superlinks, net.n_sjunc, net.max_superlink_nodes}) + 2 + (superlink_c_opt ? 2 : 0);
    build_tables(net, in, pipes);

    if (!net.leaky_pipes) return true;
    if (grid_pipe == nullptr || !grid_pipe->is_open()) {
        print_error("\n Since you have leaky pipes you must include the GRID_PIPE card and grid pipe input file in "
                  "your project file");
        store_error(4, "tile drain grid pipe", grid_pipe_name);
        error_state.fatal = 1;
        return false;
    }
    return read_grid_pipe_file(net, *grid_pipe, mask);
}

}  // namespace zavro
