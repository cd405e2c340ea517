// The channel input file: the links of the channel network with their types, nodes, sections and structures.
#include "input/channel_input_file.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "channel/breakpoint_tables.hpp"
#include "channel/card_word.hpp"
#include "channel/channel_lake_data.hpp"
#include "channel/culvert_flow.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/process_context.hpp"
#include "core/state/run_state.hpp"
#include "input/project_card_table.hpp"
#include "core/base/elevation_series.hpp"
#include "core/base/time_series.hpp"
#include "core/base/run_warning_sink.hpp"

namespace zavro {

namespace {

struct chan_card_entry {
    std::string_view keyword;
    chan_card code;
};

// The card table: every keyword of the channel input file and its code.
constexpr chan_card_entry chan_card_table[] = {
    {"alpha", chan_alpha},
    {"beta", chan_beta},
    {"theta", chan_theta},
    {"dx", chan_dx},
    {"links", chan_links},
    {"maxnodes", chan_maxnodes},
    {"connect", chan_connect},
    {"link", chan_link},
    {"nodes", chan_nodes},
    {"trapezoid", chan_trapezoid},
    {"subsurface_trapezoid", chan_subsurface_trapezoid},
    {"trapezoid_subsurface", chan_subsurface_trapezoid},
    {"trap_erode", chan_trap_erode},
    {"trapezoid_erode", chan_trap_erode},
    {"trapezoid_subsurface_erode", chan_trap_subsurface_erode},
    {"trapezoid_erode_subsurface", chan_trap_subsurface_erode},
    {"subsurface_trap_erode", chan_trap_subsurface_erode},
    {"breakpoint", chan_breakpoint},
    {"break_erode", chan_break_erode},
    {"breakpoint_erode", chan_break_erode},
    {"subsurface_breakpoint", chan_subsurface_breakpoint},
    {"breakpoint_subsurface", chan_subsurface_breakpoint},
    {"breakpoint_subsurface_erode", chan_breakpoint_subsurface_erode},
    {"breakpoint_erode_subsurface", chan_breakpoint_subsurface_erode},
    {"erodible", chan_erodible},
    {"erode", chan_erodible},
    {"subsurface", chan_subsurface},
    {"lake", chan_lake},
    {"mlake", chan_mlake},
    {"structure", chan_structure},
    {"structtype", chan_structtype},
    {"mannings_n", chan_mannings_n},
    {"max_erosion", chan_max_erosion},
    {"gw_bed_conductivity", chan_gw_bed_conductivity},
    {"k_river", chan_gw_bed_conductivity},
    {"gw_bed_thickness", chan_gw_bed_thickness},
    {"m_river", chan_gw_bed_thickness},
    {"dispersion_coeff", chan_dispersion_coeff},
    {"decay_coeff", chan_decay_coeff},
    {"num_outlets", chan_num_outlets},
    {"static", chan_static},
    {"numrate", chan_numrate},
    {"node", chan_node},
    {"elev", chan_elev},
    {"xsec", chan_xsec},
    {"bottom_width", chan_bottom_width},
    {"bankfull_depth", chan_bankfull_depth},
    {"side_slope", chan_side_slope},
    {"x1", chan_x1},
    {"x_y", chan_x_y},
    {"npairs", chan_npairs},
    {"streamcells", chan_streamcells},
    {"cellij", chan_cellij},
    {"numnodes", chan_numnodes},
    {"linknode", chan_linknode},
    {"numstructs", chan_numstructs},
    {"upinvert", chan_upinvert},
    {"downinvert", chan_downinvert},
    {"inlet_disch_coeff", chan_inlet_disch_coeff},
    {"rev_flow_disch_coeff", chan_rev_flow_disch_coeff},
    {"slope", chan_slope},
    {"length", chan_length},
    {"width", chan_width},
    {"height", chan_height},
    {"diameter", chan_diameter},
    {"rough_coeff", chan_rough_coeff},
    {"a_value", chan_a_value},
    {"b_value", chan_b_value},
    {"minwse", chan_minwse},
    {"initwse", chan_initwse},
    {"maxwse", chan_maxwse},
    {"numpts", chan_numpts},
    {"crest_length", chan_crest_length},
    {"crest_low_elev", chan_crest_low_elev},
    {"crest_low_loc", chan_crest_low_loc},
    {"discharge_coeff_forward", chan_discharge_coeff_forward},
    {"discharge_coeff_reverse", chan_discharge_coeff_reverse},
    {"steep_slope", chan_steep_slope},
    {"shallow_slope", chan_shallow_slope},
    {"pointsource", chan_pointsource},
    {"num_interp", chan_num_interp},
    {"pumpto", chan_pumpto},
    {"overbank", chan_overbank},
    {"backwater", chan_backwater},
};

// The structure element names of STRUCTTYPE, by `structure_kind` - 1.
constexpr std::string_view structure_names[] = {"weir",         "sag_weir",          "round_culvert",
                                                "oval_culvert", "rect_culvert",      "rating_curve",
                                                "scheduled_release", "rule_curve"};

constexpr int max_upstream_links = 20;
constexpr double min_mannings_n = 1e-8;

// The ranges of the file's values. A count of rows or points is 0 or more;
// the bounds of the sizes (m, and horizontal per vertical for the slopes)
// lie far beyond any river or structure and keep the geometry finite.
constexpr number_range whole_count{0, static_cast<double>(INT_MAX)};
constexpr number_range node_spacing_range{1e-4, 100000};  // DX, m: a spacing near 0 stalls the channel step
constexpr double max_channel_width = 100000, max_channel_depth = 1000, max_side_slope = 1000;
constexpr number_range structure_size{0, 10000};        // lengths, widths, diameters and heights, m
// A bank, a culvert bore or a weir crest of no size passes no water (and a
// bankfull depth of 0 puts every flow out of bank): these sizes are at least
// a millimetre.
constexpr double min_size = 0.001;
constexpr number_range discharge_coefficient{0, 100};   // dimensionless or with the root of 2g folded in
constexpr number_range barrel_slope{-1, 1};
constexpr number_range barrel_roughness{0, 1};          // Manning n of a culvert barrel

// The first keyword of a card code, for messages.
const char* keyword_of(chan_card code) {
    for (const chan_card_entry& entry : chan_card_table)
        if (entry.code == code) return entry.keyword.data();
    return "?";
}

// The keyword of a card code in capitals, as the file gives it.
std::string card_name(chan_card code) {
    std::string name = keyword_of(code);
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return name;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// The structure kind whose name begins `word` (compared over the name's
// length, without regard to case), or 0.
int structure_kind_of(const std::string& word) {
    const std::string w = lower(word);
    for (int k = 0; k < 8; ++k)
        if (w.compare(0, structure_names[k].size(), structure_names[k]) == 0) return k + 1;
    return 0;
}

// The counts of the counting pass.
struct network_counts {
    int connect_cards = 0, max_ndep = 0;
    int trapezoid = 0, trapezoid_subsurface = 0, trapezoid_erodible = 0;
    int breakpoint = 0, breakpoint_subsurface = 0, breakpoint_erodible = 0;
    int lakes = 0, structures = 0, elements = 0, gw_links = 0, point_sources = 0, pumps = 0;
    int numstructs_sum = 0, max_numrate = 0, max_numpts = 0;
};

class chan_reader {
public:
    explicit chan_reader(run_state& s) : s_(s), file_(s.channel_input_file) {}

    int read();

private:
    run_state& s_;
    file_handle& file_;
    std::string line_;
    int line_number_ = 0;
    int current_link_ = 0;
    int current_node_ = 0;
    network_counts n_;
    int element_number_ = 0;  // structure element of the latest STRUCTTYPE card of the detail pass
    int data_lines_left_ = 0;  // lines of numbers that follow a NUMRATE or NUMPTS card (counting pass)
    int next_table_ = 1;      // next free break-point table number

    // Per link 1..links, freed on return.
    std::vector<double> manning_, bed_conductivity_, bed_thickness_;
    std::vector<char> manning_given_;
    std::vector<int> xsecs_per_link_, first_xsec_node_, last_xsec_node_, xsec_source_node_;
    std::vector<int> connect_line_;  // the line of each link's CONNECT card

    bool next_line() {
        if (read_line(file_, line_) == 0) return false;
        ++line_number_;
        return true;
    }
    void rewind() {
        std::rewind(file_.file);
        line_number_ = 0;
        current_link_ = 0;
        current_node_ = 0;
    }
    const char* file_name() const { return file_.name.c_str(); }

    // The next value of the current line by the number rules, within the
    // range of its quantity; false after a stop that names the file, the
    // line, the quantity and the word.
    value_place here() const { return {"the channel input file", file_.name, line_number_}; }
    bool read_whole(std::string_view quantity, int& v, number_range range = any_finite) {
        return take_whole_value(line_, here(), quantity, v, range);
    }
    bool read_finite(std::string_view quantity, double& v, number_range range = any_finite) {
        return take_finite_value(line_, here(), quantity, v, range);
    }
    // The elevations of the file lie near the ground of the grid.
    number_range elevations_ = any_finite;
    number_range structure_value_range(chan_card code) const;

    // A line whose first word is no card is ignored by every pass: a
    // misspelt card would otherwise be lost unseen. Warns on the console and
    // in the summary, naming the file, the line and the word.
    void warn_unknown_card(const std::string& whole_line) {
        std::string copy = whole_line;
        std::string word;
        next_token(copy, word);
        if (word.empty()) return;
        emit_run_warning(
            format_text("Warning: line %d of the channel input file %s begins with \"%s\", which is no "
                        "card of the channel input file; the line is ignored.\n",
                        line_number_, file_name(), word.c_str()));
    }

    // Prints `text`, reports code 4000 and gives -1.
    int stop(const std::string& text) {
        stop_with_message(text);
        return -1;
    }
    // The same for a refusal at the current line: file and line in front.
    int refuse(const std::string& what) {
        return stop(format_text("Error in the channel input file %s, line %d: ", file_name(), line_number_) + what);
    }

    int set_current_link() {
        int link = 0;
        if (!read_whole("LINK", link)) return -1;
        if (link < 1 || link > s_.links)
            return refuse(format_text("LINK %d is not a link of the network (LINKS is %d).\n", link, s_.links));
        current_link_ = link;
        return 0;
    }
    int set_current_node() {
        int node = 0;
        if (!read_whole("NODE", node)) return -1;
        if (node < 1 || node > s_.maxnodes)
            return refuse(format_text("NODE %d is outside 1..%d (MAXNODES).\n", node, s_.maxnodes));
        current_node_ = node;
        return 0;
    }
    // A structure joins the last node of the link above to the first of the
    // link below: it has two nodes, and a third would hold water that no
    // structure passes on. (STRUCTURE itself sets 2 over an earlier NODES.)
    int refuse_structure_nodes(int link, int nodes) {
        return refuse(format_text("link %d is a STRUCTURE link with NODES %d; a structure link has 2 nodes.\n", link,
                                  nodes));
    }
    // Refuses a card that needs a current link (and node) before there is one.
    int need_link(chan_card code, bool node_too = false) {
        if (current_link_ < 1) return refuse(format_text("the %s card comes before any LINK card.\n", keyword_of(code)));
        if (node_too && current_node_ < 1)
            return refuse(
                format_text("the %s card of link %d comes before any NODE card.\n", keyword_of(code), current_link_));
        return 0;
    }

    // Refuses words after what the card of `whole` takes (a comment after
    // # passes); 0, or -1 after the stop.
    int check_words_left(chan_card code, const std::string& whole);

    int read_header();
    int read_required_cards();
    int counting_pass();
    int checks_after_counting();
    void print_summary();
    int count_tables(int& table_count);
    int allocate_network(int table_count);
    int connection_pass();
    int check_connections();
    int detail_pass();
    int structure_card(chan_card code);
    int read_pump_card();
    int derived_values();
    int breakpoint_pass();
    // Gives break-point link l its erodible ordinal, once.
    void number_erodible_breakpoint(int l) {
        if (s_.bplink[l] != 0) return;
        s_.bplink[l] = ++n_.breakpoint_erodible;
    }
    void computational_nodes();
};

namespace {

// What the syntax of a card takes after its keyword: `values` numbers, then
// `names` words (series names); `values` -1 for the cards checked elsewhere
// (CONNECT, whose count gives its length) or not read at all.
struct card_syntax {
    int values;
    int names;
    const char* text;
};

card_syntax syntax_of(chan_card code) {
    switch (code) {
        case chan_trapezoid: case chan_subsurface_trapezoid: case chan_trap_erode: case chan_trap_subsurface_erode:
        case chan_breakpoint: case chan_break_erode: case chan_subsurface_breakpoint:
        case chan_breakpoint_subsurface_erode: case chan_erodible: case chan_subsurface: case chan_lake:
        case chan_structure: case chan_xsec: case chan_static: case chan_overbank: case chan_backwater:
            return {0, 0, "no value"};
        case chan_x1: return {2, 0, "two values: station and elevation"};
        case chan_x_y: return {2, 0, "two values: x and y"};
        case chan_pointsource: return {0, 1, "one series name"};
        case chan_pumpto: return {2, 2, "four words: outlet link, outlet node, flow type and series name"};
        case chan_structtype: return {0, 1, "a structure type, and a series name after the curve and release types"};
        case chan_connect: case chan_dispersion_coeff: case chan_decay_coeff: case chan_num_outlets:
        case chan_streamcells: case chan_cellij: case chan_numnodes: case chan_linknode: case chan_none:
            return {-1, 0, ""};
        default: return {1, 0, "one value"};
    }
}

}  // namespace

int chan_reader::check_words_left(chan_card code, const std::string& whole) {
    const card_syntax syntax = syntax_of(code);
    if (syntax.values < 0) return 0;
    std::string rest = whole, word;
    take_card_word(rest);
    for (int k = 0; k < syntax.values; ++k) next_number_token(rest, word);
    for (int k = 0; k < syntax.names; ++k) next_token(rest, word);
    // The curve and release types name their series after the type.
    if (code == chan_structtype) {
        const int kind = structure_kind_of(word);
        if (kind == structure_rating_curve || kind == structure_rule_curve || kind == structure_scheduled_release)
            next_token(rest, word);
    }
    return refuse_words_left(rest, here(), card_name(code), syntax.text) ? 0 : -1;
}

int chan_reader::read_header() {
    line_.clear();
    next_line();
    std::string copy = line_;
    std::string token;
    next_token(copy, token);
    if (lower(token).compare(0, 10, "zavro_chan") != 0) {
        return stop(format_text("Error: the channel input file %s does not begin with the ZAVRO_CHAN card "
                                "(its first word is \"%s\"); no channel network can be read from it.\n",
                                file_name(), token.c_str()));
    }
    return 0;
}

int chan_reader::read_required_cards() {
    int seen = 0;
    bool links_given = false, maxnodes_given = false;
    while (seen < 5) {
        if (!next_line()) {
            return stop(
                "Premature end-of-file in the channel input file.\n"
                "The channel input file does not contain all the required parameter cards.\n"
                "These include: ALPHA, BETA, THETA, DX, LINKS, and MAXNODES.\n"
                "Repair your channel input file and try again.  These cards must appear at\n"
                "The beginning of the file before and COORD or LINK cards.\n"
                "Program terminated in read_chan_input.\n");
        }
        const std::string whole = line_;
        const chan_card code = chan_card_code(line_);
        switch (code) {
            case chan_alpha: if (!read_finite("ALPHA", s_.alpha)) return -1; ++seen; break;
            case chan_beta: if (!read_finite("BETA", s_.beta)) return -1; ++seen; break;
            case chan_theta: if (!read_finite("THETA", s_.theta)) return -1; ++seen; break;
            case chan_links:
                if (!read_whole("LINKS", s_.links, positive_whole)) return -1;
                links_given = true;
                ++seen;
                break;
            case chan_maxnodes:
                if (!read_whole("MAXNODES", s_.maxnodes, positive_whole)) return -1;
                maxnodes_given = true;
                ++seen;
                break;
            case chan_none: warn_unknown_card(whole); break;
            default: break;
        }
        if (check_words_left(code, whole) != 0) return -1;
    }
    if (!links_given || !maxnodes_given)
        return stop(format_text("Error: the channel input file %s gives no %s card among its first cards.\n"
                                "LINKS and MAXNODES must come with ALPHA, BETA and THETA before any link.\n",
                                file_name(), links_given ? "MAXNODES" : "LINKS"));
    // MAXNODES of at least 2: a structure link has two nodes.
    if (s_.links < 1 || s_.maxnodes < 2 || s_.links > 1000000 || s_.maxnodes > 100000 ||
        static_cast<long long>(s_.links + 2) * (s_.maxnodes + 3) > 100000000LL)
        return stop(format_text("Error: the channel input file %s gives LINKS %d and MAXNODES %d; LINKS must be "
                                "at least 1 and MAXNODES at least 2, and the network must fit in memory.\n",
                                file_name(), s_.links, s_.maxnodes));
    s_.links_plus_one = s_.links + 1;
    s_.maxnodes_plus_one = s_.maxnodes + 1;
    s_.link_node_slots = s_.links_plus_one * s_.maxnodes_plus_one;
    const int n = s_.links_plus_one;
    alloc_int_vector(s_.ltype, n, "ltype");
    alloc_int_vector(s_.ldex, n, "ldex");
    alloc_int_vector(s_.ndep, n, "ndep");
    alloc_double_vector(s_.inv_mannings_n, n, "inv_mannings_n");
    alloc_int_vector(s_.dslink, n, "dslink");
    alloc_int_vector(s_.nx, n, "nx");
    alloc_int_vector(s_.nx1, n, "nx1");
    alloc_int_vector(s_.og_nx1, n, "og_nx1");
    alloc_double_vector(s_.node_spacing, n, "node_spacing");
    alloc_int_vector(s_.bplink, n, "bplink");
    alloc_int_matrix_named(s_.table_num, s_.maxnodes_plus_one, s_.links_plus_one, "table_num");
    const std::size_t slots = static_cast<std::size_t>(n) + 1;
    manning_.assign(slots, 0.0);
    manning_given_.assign(slots, 0);
    bed_conductivity_.assign(slots, 0.0);
    bed_thickness_.assign(slots, 0.0);
    xsecs_per_link_.assign(slots, 0);
    first_xsec_node_.assign(slots, 1);
    last_xsec_node_.assign(slots, 1);
    xsec_source_node_.assign(slots, 0);
    return 0;
}

int chan_reader::counting_pass() {
    while (next_line()) {
        const std::string whole = line_;
        const chan_card code = chan_card_code(line_);
        const int l = current_link_;
        // The rows of a lake's rating table and its search points are numbers,
        // not cards.
        if (data_lines_left_ > 0) {
            --data_lines_left_;
        } else if (code == chan_none) {
            warn_unknown_card(whole);
        }
        switch (code) {
            case chan_link:
                if (set_current_link() != 0) return -1;
                break;
            case chan_node:
                if (set_current_node() != 0) return -1;
                break;
            case chan_connect: {
                int link = 0, down = 0, up = 0;
                if (!read_whole("the link of CONNECT", link) || !read_whole("the downstream link of CONNECT", down) ||
                    !read_whole("the number of upstream links of CONNECT", up))
                    return -1;
                ++n_.connect_cards;
                n_.max_ndep = std::max(n_.max_ndep, up);
                break;
            }
            case chan_dx:
                if (need_link(code) != 0) return -1;
                if (!read_finite("DX", s_.node_spacing[l], node_spacing_range)) return -1;
                break;
            case chan_nodes: {
                if (need_link(code) != 0) return -1;
                int nodes = 0;
                if (!read_whole("NODES", nodes)) return -1;
                if (nodes < 1 || nodes > s_.maxnodes)
                    return refuse(format_text("NODES %d of link %d is outside 1..%d (MAXNODES).\n", nodes, l,
                                              s_.maxnodes));
                if (s_.ltype[l] == link_structure && nodes != 2) return refuse_structure_nodes(l, nodes);
                s_.nx1[l] = nodes;
                break;
            }
            case chan_trapezoid:
            case chan_subsurface_trapezoid:
            case chan_trap_erode:
            case chan_trap_subsurface_erode: {
                if (need_link(code) != 0) return -1;
                const int bits = 4 + (code - chan_trapezoid);  // 4, 5, 6, 7
                s_.ltype[l] = bits;
                s_.ldex[l] = l;
                ++n_.trapezoid;
                if (bits & link_subsurface) ++n_.trapezoid_subsurface;
                if (bits & link_erodible) ++n_.trapezoid_erodible;
                break;
            }
            case chan_breakpoint:
            case chan_break_erode:
            case chan_subsurface_breakpoint:
            case chan_breakpoint_subsurface_erode: {
                if (need_link(code) != 0) return -1;
                const int bits = code == chan_breakpoint ? 8 : code == chan_break_erode ? 10
                                 : code == chan_subsurface_breakpoint ? 9 : 11;
                s_.ltype[l] = bits;
                s_.ldex[l] = l;
                ++n_.breakpoint;
                if (bits & link_subsurface) ++n_.breakpoint_subsurface;
                if (bits & link_erodible) number_erodible_breakpoint(l);
                break;
            }
            case chan_erodible:
                if (need_link(code) != 0) return -1;
                if ((s_.ltype[l] & link_erodible) == 0) {
                    s_.ltype[l] |= link_erodible;
                    if (s_.ltype[l] & link_trapezoid) ++n_.trapezoid_erodible;
                    if (s_.ltype[l] & link_breakpoint) number_erodible_breakpoint(l);
                }
                break;
            case chan_subsurface:
                if (need_link(code) != 0) return -1;
                if ((s_.ltype[l] & link_subsurface) == 0) {
                    s_.ltype[l] |= link_subsurface;
                    if (s_.ltype[l] & link_trapezoid) ++n_.trapezoid_subsurface;
                    if (s_.ltype[l] & link_breakpoint) ++n_.breakpoint_subsurface;
                }
                break;
            case chan_overbank:
                if (need_link(code) != 0) return -1;
                s_.ltype[l] |= link_overbank;
                s_.overbank_links_on = 1;
                break;
            case chan_backwater:
                if (need_link(code) != 0) return -1;
                s_.ltype[l] |= link_backwater;
                break;
            case chan_lake:
                if (need_link(code) != 0) return -1;
                s_.ltype[l] = link_lake;
                ++s_.num_lakes;
                ++n_.lakes;
                s_.ldex[l] = s_.num_lakes;
                s_.chan_lakes_on = 1;
                break;
            case chan_mlake:
                s_.mlake_on = 1;
                break;
            case chan_structure:
                if (need_link(code) != 0) return -1;
                s_.ltype[l] = link_structure;
                s_.ldex[l] = l;
                s_.nx1[l] = 2;
                ++n_.structures;
                break;
            case chan_structtype: {
                std::string word;
                next_token(line_, word);
                if (structure_kind_of(word) != 0) {
                    ++n_.elements;
                    ++s_.total_no_of_hydr_structure_elements;
                }
                break;
            }
            case chan_mannings_n: {
                if (need_link(code) != 0) return -1;
                double v = 0;
                // Above 0 (1/n divides the flow) and as rough as the overland
                // card allows (MANNING_N), no rougher.
                if (!read_finite("MANNINGS_N", v, {min_mannings_n, card_value_limits(card_manning_n, 1).high}))
                    return -1;
                manning_[l] = v;
                manning_given_[l] = 1;
                break;
            }
            case chan_gw_bed_conductivity:
                if (need_link(code) != 0) return -1;
                if (!read_finite("GW_BED_CONDUCTIVITY", bed_conductivity_[l], not_negative)) return -1;
                ++n_.gw_links;
                break;
            case chan_gw_bed_thickness:
                if (need_link(code) != 0) return -1;
                if (!read_finite("GW_BED_THICKNESS", bed_thickness_[l])) return -1;
                break;
            case chan_numrate: {
                int rows = 0;
                if (!read_whole("NUMRATE", rows, whole_count)) return -1;
                n_.max_numrate = std::max(n_.max_numrate, rows);
                data_lines_left_ = std::max(rows, 0);
                break;
            }
            case chan_numpts: {
                int points = 0;
                if (!read_whole("NUMPTS", points, whole_count)) return -1;
                n_.max_numpts = std::max(n_.max_numpts, points);
                data_lines_left_ = points / lake_points_per_line + (points % lake_points_per_line != 0);
                break;
            }
            case chan_npairs: {
                if (need_link(code) != 0) return -1;
                int pairs = 0;
                if (!read_whole("NPAIRS", pairs)) return -1;
                if (pairs < 2 || pairs > 100000)
                    return refuse(format_text("NPAIRS %d of link %d: a cross-section needs 2 to 100000 points.\n",
                                              pairs, l));
                s_.max_number_of_xsec_pairs = std::max(s_.max_number_of_xsec_pairs, pairs);
                if (s_.ltype[l] & link_breakpoint) ++xsecs_per_link_[l];
                break;
            }
            case chan_num_interp: {
                int levels = 0;
                if (!read_whole("NUM_INTERP", levels, whole_count)) return -1;
                s_.max_num_interp = std::max(s_.max_num_interp, levels);
                break;
            }
            case chan_numstructs: {
                // Bounded so that the sum over the links stays an int.
                int elements = 0;
                if (!read_whole("NUMSTRUCTS", elements, {0, 100000})) return -1;
                n_.numstructs_sum += elements;
                break;
            }
            case chan_pointsource:
                ++n_.point_sources;
                break;
            case chan_pumpto:
                ++n_.pumps;
                break;
            default:
                break;
        }
        if (check_words_left(code, whole) != 0) return -1;
    }
    return 0;
}

void chan_reader::print_summary() {
    const bool mismatch = n_.trapezoid_subsurface + n_.breakpoint_subsurface != n_.gw_links;
    if (!s_.super_quiet && process_context.rank == 0 && !s_.optimizer_quiet) {
        print_out("\n\nChannel input data:\n");
        print_out("  max. number of u.s. dependencies:      %d\n", n_.max_ndep);
        print_out("  number of trapezoidal links:           %d\n", n_.trapezoid);
        print_out("    num w/ subsurface attribute:           %d\n", n_.trapezoid_subsurface);
        print_out("    num w/ erodible attribute:             %d\n", n_.trapezoid_erodible);
        print_out("  number of breakpoint links:            %d\n", n_.breakpoint);
        print_out("    num w/ subsurface attribute:           %d\n", n_.breakpoint_subsurface);
        print_out("    num w/ erodible attribute:             %d\n", n_.breakpoint_erodible);
        int most = 0;
        for (int l = 1; l <= s_.links; ++l) most = std::max(most, xsecs_per_link_[l]);
        print_out("    max number of xsec in any bp link:     %d\n", most);
        print_out("    max number of xsec pairs:              %d\n", s_.max_number_of_xsec_pairs);
        print_out("  number of lake links:                  %d\n", n_.lakes);
        print_out("  number of hydraulic structure links:   %d\n", n_.structures);
        print_out("    total no. of hydr. structure elements: %d\n", n_.elements);
        print_out("  number of groundwater links:           %d\n", n_.gw_links);
    }
    // A warning the user must see even when the console is quiet.
    if (mismatch)
        emit_run_warning(
            " ===> Error: the number of specified subsurface links does not match the number of "
            "subsurface \nparameters. Check your subsurface links to ensure that they specify the bed "
            "concuctivity and thickness\n");
}

int chan_reader::checks_after_counting() {
    if (n_.numstructs_sum != n_.elements)
        return stop(format_text("\nThe sum of NUMSTRUCTS arguments is %d, while the total number\n"
                                "of hydraulic structure element cards (e.g. WEIR, ROUND_CULVERT,\n"
                                "etc.) is %d.  This inconstency is intolerable.  Check your channel\n"
                                "input file.  Program terminated.\n",
                                n_.numstructs_sum, n_.elements));
    if (n_.structures > 0 || n_.elements > 0) {
        s_.struct_links.assign(static_cast<std::size_t>(s_.links) + 2, structure_link{});
        if (n_.elements > 0) s_.struct_elements.assign(static_cast<std::size_t>(n_.elements) + 1, structure_element{});
    }
    s_.num_erodible_bp_links = n_.breakpoint_erodible;
    if (s_.num_erodible_bp_links > 0 && s_.max_number_of_xsec_pairs > 0) {
        const int e = s_.num_erodible_bp_links;
        alloc_double_cube_named(e, s_.maxnodes_plus_one, s_.max_number_of_xsec_pairs, s_.xbp_lnn, "xbp_lnn");
        alloc_double_cube_named(e, s_.maxnodes_plus_one, s_.max_number_of_xsec_pairs, s_.ybp_lnn, "ybp_lnn");
        alloc_double_matrix_named(e, s_.maxnodes_plus_one, s_.max_yp, "max_yp");
        alloc_double_matrix_named(e, s_.maxnodes_plus_one, s_.ch_sand_vol0, "ch_sand_vol0");
    }
    print_summary();
    if (n_.max_ndep > max_upstream_links)
        return stop(format_text(
            "Whoa there pardner!  You mean to tell me that you have more than 20\n"
            "channels flowing into one point?  How can that be?  I reckon that you\n"
            "or that new-fangled interface your a usin' have made a serious mistake.\n"
            "OR maybe you are trying to use this here model to simulate the runoff\n"
            "into the Great Lakes!.  In either case, I ain't gonna let you do it.\n"
            "Program terminated because the maximum number of upstream dependencies\n"
            "in the read_chan_input subroutine was equal to %d, which is, frankly, a\n"
            "reediculous number.  Fifteen yard penalty from the spot of the foul.\n",
            n_.max_ndep));
    if (n_.connect_cards != s_.links)
        return stop(format_text("Your channel input file contains %d links, and %d CONNECT cards\n"
                                "These two numbers must be equal.  Therefore, you have a major \n"
                                "problem with your channel input file.  ZAVRO cannot proceed.\n"
                                "Fifteen yard penalty from the line of scrimmage.\n"
                                "program terminated.\n",
                                s_.links, n_.connect_cards));
    return 0;
}

// The number of break-point tables, and each link's first and last
// cross-section nodes when some link has several cross-sections.
int chan_reader::count_tables(int& table_count) {
    bool interpolation = false;
    for (int l = 1; l <= s_.links; ++l)
        if ((s_.ltype[l] & link_breakpoint) && xsecs_per_link_[l] > 1) interpolation = true;
    table_count = 0;
    if (!interpolation) {
        for (int l = 1; l <= s_.links; ++l)
            if (s_.ltype[l] & link_breakpoint) ++table_count;
        return 0;
    }
    std::vector<std::vector<char>> marked(static_cast<std::size_t>(s_.links) + 1);
    rewind();
    while (next_line()) {
        const chan_card code = chan_card_code(line_);
        if (code == chan_link) {
            if (set_current_link() != 0) return -1;
        } else if (code == chan_node) {
            if (set_current_node() != 0) return -1;
        } else if (code == chan_npairs && current_link_ > 0 && current_node_ > 0) {
            auto& m = marked[current_link_];
            if (m.empty()) m.assign(static_cast<std::size_t>(s_.maxnodes) + 1, 0);
            m[current_node_] = 1;
        }
    }
    for (int l = 1; l <= s_.links; ++l) {
        if ((s_.ltype[l] & link_breakpoint) == 0) continue;
        const auto& m = marked[l];
        int first = 0, last = 0, count = 0;
        for (int j = 1; j < static_cast<int>(m.size()); ++j) {
            if (!m[j]) continue;
            if (first == 0) first = j;
            if (count < xsecs_per_link_[l]) {
                ++count;
                last = j;
            }
        }
        first_xsec_node_[l] = std::max(first, 1);
        last_xsec_node_[l] = std::max(last, first_xsec_node_[l]);
        if (xsecs_per_link_[l] <= 1)
            table_count += 1;
        else if (s_.ltype[l] & link_erodible)
            table_count += s_.nx1[l];
        else
            table_count += last_xsec_node_[l] - first_xsec_node_[l] + 1;
    }
    return 0;
}

int chan_reader::allocate_network(int table_count) {
    const int rows = s_.maxnodes_plus_one, cols = s_.links_plus_one;
    alloc_int_matrix_named(s_.uslinks, cols, n_.max_ndep + 1, "uslinks");
    struct named_matrix {
        matrix1* m;
        const char* name;
    } per_node[] = {{&s_.bel, "bel"},         {&s_.bottom, "bottom"}, {&s_.bankfull_dep, "bankfull_dep"},
                    {&s_.sslope, "sslope"},   {&s_.lnx, "lnx"},       {&s_.lny, "lny"},
                    {&s_.max_eros, "max_eros"}, {&s_.yp, "yp"},       {&s_.qp, "qp"},
                    {&s_.Fr, "Fr"},           {&s_.qp_vol, "qp_vol"}, {&s_.qp_vol_sed, "qp_vol_sed"}};
    for (const named_matrix& m : per_node) alloc_double_matrix_named(rows, cols, *m.m, m.name);
    if (n_.gw_links > 0 || s_.stream_loss == 1) {
        alloc_double_matrix_named(rows, cols, s_.Krb, "Krb");
        alloc_double_matrix_named(rows, cols, s_.Mrb, "Mrb");
    }
    if (n_.point_sources > 0) s_.stream_pointsource = alloc_pointer_matrix<const time_series*>(rows + 1, cols);
    if (n_.pumps > 0) s_.stream_pumps = alloc_pointer_matrix<pump*>(rows, cols);
    if (s_.bel.empty() || s_.qp_vol_sed.empty() || s_.uslinks.empty())
        return stop(format_text("Error: the channel network of %s (LINKS %d, MAXNODES %d) could not be allocated.\n",
                                file_name(), s_.links, s_.maxnodes));
    s_.num_xsec_tables = table_count * s_.maxnodes_plus_one;
    return 0;
}

int chan_reader::connection_pass() {
    rewind();
    std::vector<char> connected(static_cast<std::size_t>(s_.links) + 1, 0);
    connect_line_.assign(static_cast<std::size_t>(s_.links) + 1, 0);
    int taken = 0;
    while (taken < s_.links) {
        if (!next_line())
            return stop(format_text("Premature end-of-file in the channel input file.\n"
                                    "While searching for %d CONNECT cards\n"
                                    "Program terminated in read_chan_input.\n",
                                    s_.links));
        if (chan_card_code(line_) != chan_connect) continue;
        int link = 0, down = 0, up = 0;
        if (!read_whole("the link of CONNECT", link) || !read_whole("the downstream link of CONNECT", down) ||
            !read_whole("the number of upstream links of CONNECT", up))
            return -1;
        if (link < 1 || link > s_.links)
            return refuse(format_text("CONNECT names link %d, which is not a link of the network (LINKS is %d).\n",
                                      link, s_.links));
        if (connected[link])
            return refuse(format_text("a second CONNECT card for link %d.\n", link));
        if (down < 0 || down > s_.links || down == link)
            return refuse(format_text("CONNECT gives link %d the downstream link %d; it must be another link of "
                                      "the network or 0 at the outlet.\n",
                                      link, down));
        if (up < 0 || up > max_upstream_links)
            return refuse(format_text("CONNECT gives link %d %d upstream links; 0 to 20 are allowed.\n", link, up));
        connected[link] = 1;
        s_.dslink[link] = down;
        s_.ndep[link] = up;
        for (int k = 1; k <= up; ++k) {
            int u = 0;
            if (!read_whole("an upstream link of CONNECT", u)) return -1;
            if (u < 1 || u > s_.links || u == link)
                return refuse(format_text("CONNECT gives link %d the upstream link %d (number %d of %d), which is "
                                          "not another link of the network.\n",
                                          link, u, k, up));
            for (int e = 1; e < k; ++e)
                if (s_.uslinks[link][e] == u)
                    return refuse(format_text("CONNECT lists link %d twice among the upstream links of link %d.\n",
                                              u, link));
            s_.uslinks[link][k] = u;
        }
        std::string extra;
        if (next_token(line_, extra) != 0)
            return refuse(format_text("CONNECT gives link %d %d upstream link%s, but the line goes on with \"%s\"; "
                                      "the count must equal the links listed.\n",
                                      link, up, up == 1 ? "" : "s", extra.c_str()));
        connect_line_[link] = line_number_;
        ++taken;
    }
    return check_connections();
}

// Each CONNECT card tells the same network from both ends: a link drains
// into the link that lists it upstream, and only there. A card that
// disagrees would route water into a link that never receives it or take
// water from one that never sends it, so the balance could not close.
int chan_reader::check_connections() {
    const auto refuse_at = [&](int line, const std::string& what) {
        return stop(format_text("Error in the channel input file %s, line %d: ", file_name(), line) + what);
    };
    for (int l = 1; l <= s_.links; ++l) {
        for (int k = 1; k <= s_.ndep[l]; ++k) {
            const int u = s_.uslinks[l][k];
            if (s_.dslink[u] != l)
                return refuse_at(connect_line_[l],
                                 format_text("CONNECT lists link %d upstream of link %d, but the CONNECT card of "
                                             "link %d (line %d) gives it the downstream link %d.\n",
                                             u, l, u, connect_line_[u], s_.dslink[u]));
        }
        const int d = s_.dslink[l];
        if (d == 0) continue;
        bool listed = false;
        for (int k = 1; k <= s_.ndep[d]; ++k) listed = listed || s_.uslinks[d][k] == l;
        if (!listed)
            return refuse_at(connect_line_[l],
                             format_text("CONNECT gives link %d the downstream link %d, but the CONNECT card of "
                                         "link %d (line %d) does not list link %d among its upstream links.\n",
                                         l, d, d, connect_line_[d], l));
    }
    return 0;
}

// The range of the value of a structure element card.
number_range chan_reader::structure_value_range(chan_card code) const {
    switch (code) {
        case chan_upinvert: case chan_crest_low_elev: return elevations_;
        case chan_inlet_disch_coeff: case chan_discharge_coeff_forward:
        case chan_rev_flow_disch_coeff: case chan_discharge_coeff_reverse: return discharge_coefficient;
        case chan_slope: return barrel_slope;
        case chan_crest_length: case chan_diameter: return {min_size, structure_size.high};
        case chan_length: case chan_width: case chan_height: return structure_size;
        case chan_steep_slope: case chan_shallow_slope: return {0, max_side_slope};
        case chan_crest_low_loc: return not_negative;
        case chan_rough_coeff: return barrel_roughness;
        default: return any_finite;  // DOWNINVERT (0 for none), A_VALUE, B_VALUE
    }
}

// The element cards of a structure element and the STRUCTTYPE card itself.
int chan_reader::structure_card(chan_card code) {
    static_assert(chan_upinvert == 47 && chan_shallow_slope == 72);
    const int l = current_link_;
    if (code == chan_structtype) {
        if (need_link(code) != 0) return -1;
        std::string word;
        next_token(line_, word);
        const int kind = structure_kind_of(word);
        if (kind == 0)
            return refuse(format_text("STRUCTTYPE \"%s\" of link %d is not a structure type (weir, sag_weir, "
                                      "round_culvert, oval_culvert, rect_culvert, rating_curve, "
                                      "scheduled_release, rule_curve).\n",
                                      word.c_str(), l));
        const int number = ++element_number_;
        structure_link& sl = s_.struct_links[l];
        sl.first = std::min(sl.first, number);
        sl.last = std::max(sl.last, number);
        structure_element& e = s_.struct_elements[number];
        e.type = kind;
        if (kind == structure_rating_curve || kind == structure_rule_curve || kind == structure_scheduled_release) {
            const int missing = kind == structure_rating_curve ? 85 : kind == structure_scheduled_release ? 87 : 89;
            std::string name;
            if (next_token(line_, name) == 0) {
                store_error(missing);
                error_state.fatal = 1;
                return -1;
            }
            if (kind == structure_scheduled_release)
                e.flow_series = time_series_find(name);
            else
                e.elev_series = elevation_series_find(name);
            if (e.flow_series == nullptr && e.elev_series == nullptr) {
                store_error(missing + 1, name);
                error_state.fatal = 1;
                return -1;
            }
        }
        return 0;
    }
    if (element_number_ < 1)
        return refuse(format_text("the %s card of a structure element comes before any STRUCTTYPE card.\n",
                                  keyword_of(code)));
    structure_element& e = s_.struct_elements[element_number_];
    std::string rest = line_, word;
    next_token(rest, word);  // the value's word, for a refusal of DOWNINVERT below
    double v = 0;
    if (!read_finite(card_name(code), v, structure_value_range(code))) return -1;
    // A DOWNINVERT of 0 stands for none given: the barrel slope then sets the outlet.
    if (code == chan_downinvert && v != 0.0 && !(v >= elevations_.low && v <= elevations_.high))
        return stop(number_refusal("the channel input file", file_.name, line_number_, "DOWNINVERT", word,
                                   number_fault::out_of_range, elevations_));
    switch (code) {
        case chan_upinvert: case chan_crest_low_elev: e.upinvert = v; break;
        case chan_downinvert: e.downinvert = v; break;
        case chan_inlet_disch_coeff: case chan_discharge_coeff_forward: e.forward_coeff = v; break;
        case chan_rev_flow_disch_coeff: case chan_discharge_coeff_reverse: e.reverse_coeff = v; break;
        case chan_slope: e.slope = v; break;
        case chan_length: case chan_crest_length: e.length = v; break;
        case chan_width: case chan_diameter: case chan_a_value: case chan_steep_slope: e.width = v; break;
        case chan_height: case chan_b_value: case chan_shallow_slope: e.height = v; break;
        case chan_crest_low_loc: e.crest_low_loc = v; break;
        case chan_rough_coeff: e.rough_coeff = v; break;
        default: break;
    }
    return 0;
}

int chan_reader::detail_pass() {
    while (next_line()) {
        const chan_card code = chan_card_code(line_);
        const int l = current_link_;
        const int j = current_node_;
        switch (code) {
            case chan_link:
                if (set_current_link() != 0) return -1;
                break;
            case chan_node:
                if (set_current_node() != 0) return -1;
                break;
            case chan_elev:
                if (need_link(code, true) != 0) return -1;
                if (!read_finite("ELEV", s_.bel[j][l], elevations_)) return -1;
                break;
            case chan_x_y:
                if (need_link(code, true) != 0) return -1;
                if (!read_finite("the x coordinate of X_Y", s_.lnx[j][l]) ||
                    !read_finite("the y coordinate of X_Y", s_.lny[j][l]))
                    return -1;
                break;
            case chan_xsec:
                if (need_link(code, true) != 0) return -1;
                xsec_source_node_[l] = std::max(xsec_source_node_[l], j);
                break;
            case chan_bottom_width:
                if (need_link(code, true) != 0) return -1;
                if (!read_finite("BOTTOM_WIDTH", s_.bottom[j][l], {0, max_channel_width})) return -1;
                break;
            case chan_bankfull_depth:
                if (need_link(code, true) != 0) return -1;
                if (!read_finite("BANKFULL_DEPTH", s_.bankfull_dep[j][l], {min_size, max_channel_depth})) return -1;
                break;
            case chan_side_slope:
                if (need_link(code, true) != 0) return -1;
                if (!read_finite("SIDE_SLOPE", s_.sslope[j][l], {0, max_side_slope})) return -1;
                break;
            case chan_max_erosion:
                if (need_link(code, true) != 0) return -1;
                if (!read_finite("MAX_EROSION", s_.max_eros[j][l], {0, max_channel_depth})) return -1;
                break;
            case chan_numstructs: {
                if (need_link(code) != 0) return -1;
                int elements = 0;
                if (!read_whole("NUMSTRUCTS", elements, {0, 100000})) return -1;
                if (!s_.struct_links.empty()) s_.struct_links[l].count = elements;
                break;
            }
            case chan_pointsource: {
                if (need_link(code, s_.ltype[l] != link_lake) != 0) return -1;
                if (s_.ltype[l] == link_lake) current_node_ = 1;  // a lake's inflow enters at its one node
                std::string name;
                next_token(line_, name);
                if (!s_.stream_pointsource.empty())
                    s_.stream_pointsource[current_node_][l] = name.empty() ? nullptr : time_series_find(name);
                break;
            }
            case chan_pumpto:
                if (need_link(code, true) != 0) return -1;
                if (read_pump_card() != 0) return -1;
                break;
            default:
                if (code == chan_structtype || (code >= chan_upinvert && code <= chan_shallow_slope &&
                                                code != chan_minwse && code != chan_initwse &&
                                                code != chan_maxwse && code != chan_numpts)) {
                    if (structure_card(code) != 0) return -1;
                }
                break;
        }
    }
    return 0;
}


// A PUMPTO card: outlet link and node, flow type ELEV or TS, series name.
int chan_reader::read_pump_card() {
    auto record = std::make_unique<pump>();
    if (!read_whole("the outlet link of PUMPTO", record->first_value) ||
        !read_whole("the outlet node of PUMPTO", record->second_value))
        return -1;
    if (s_.ltype[current_link_] == link_trapezoid) record->second_value = 1;
    std::string kind, name;
    next_token(line_, kind);
    next_token(line_, name);
    if (kind.compare(0, 4, "ELEV") == 0) {
        record->flow_type = 0;
        if (!name.empty()) record->elev_series = elevation_series_find(name);
    } else if (kind.compare(0, 2, "TS") == 0) {
        record->flow_type = 1;
        if (!name.empty()) record->series = time_series_find(name);
    } else {
        return stop(format_text("\n\nError in the channel input file: Flow type for pump is incorrectly\n"
                                "defined for link %d. Must be ELEV or TS.\n",
                                current_link_));
    }
    if (!s_.stream_pumps.empty()) s_.stream_pumps[current_node_][current_link_] = record.get();
    s_.chan_pumps.push_back(std::move(record));
    return 0;
}

int chan_reader::derived_values() {
    for (int l = 1; l <= s_.links; ++l) {
        const int type = s_.ltype[l];
        const bool section = (type & (link_trapezoid | link_breakpoint)) != 0;
        if (!s_.Krb.empty()) {
            const bool own = section && (type & link_subsurface);
            for (int j = 1; j <= s_.nx1[l]; ++j) {
                s_.Krb[j][l] = own ? bed_conductivity_[l] : s_.k_river;
                s_.Mrb[j][l] = own ? bed_thickness_[l] : s_.m_river;
            }
            // The seepage divides by the bed thickness: refuse a bed that
            // would make it infinite or run water uphill.
            const double k = s_.Krb[1][l], m = s_.Mrb[1][l];
            if (section && !(m > 0.0 && k >= 0.0)) {
                store_error(310, format_text("conductivity %g m/h and thickness %g m", k, m), file_.name, l);
                report_error(error_state);
                return -1;
            }
        }
        if (section && !manning_given_[l])
            return stop(format_text("Error: link %d of the channel input file %s has no MANNINGS_N card; the flow "
                                    "in a channel link needs its Manning roughness.\n",
                                    l, file_name()));
        // Lake and structure links use no roughness: without the card 1/n stays 0.
        s_.inv_mannings_n[l] = manning_given_[l] ? 1.0 / manning_[l] : 0.0;
        if (section && s_.nx1[l] < 2)
            return stop(format_text("Error: link %d of the channel input file %s has %d input nodes (NODES); a "
                                    "channel link needs at least 2.\n",
                                    l, file_name(), s_.nx1[l]));
        if ((type & link_trapezoid) == 0) continue;
        const int source = xsec_source_node_[l];
        if (source < 1) return stop(format_text("Error: Cross section parameters not found for link %d.\n", l));
        const double b = s_.bottom[source][l], z = s_.sslope[source][l];
        if (!(b >= 0.0 && z >= 0.0 && b + z > 0.0))
            return stop(format_text("Error: the trapezoidal section of link %d (node %d) in the channel input file "
                                    "%s has BOTTOM_WIDTH %g and SIDE_SLOPE %g; neither may be negative and not "
                                    "both 0.\n",
                                    l, source, file_name(), b, z));
        for (int j = 1; j <= s_.nx1[l]; ++j) {
            s_.sslope[j][l] = z;
            s_.bottom[j][l] = b;
            s_.bankfull_dep[j][l] = s_.bankfull_dep[source][l];
            if (type & link_erodible) s_.max_eros[j][l] = s_.max_eros[source][l];
        }
    }
    return 0;
}

int chan_reader::breakpoint_pass() {
    if (s_.max_num_interp < 1)
        return stop("Error: the number of interpolation points has not been specifiedfor any table. Each "
                    "break-point cross-section table should have a NUM_INTERP ### card below the NPAIRS card\n");
    // A table of more than 30000 levels is refused before it is filled, so
    // the rows stop there whatever NUM_INTERP asks for.
    const int levels = std::min(s_.max_num_interp, 30001), tables = s_.num_xsec_tables;
    alloc_double_matrix_named(levels, tables, s_.xarea, "xarea");
    alloc_double_matrix_named(levels, tables, s_.xtw, "xtw");
    alloc_double_matrix_named(levels, tables, s_.xk, "xk");
    alloc_double_matrix_named(levels, tables, s_.xp, "xp");
    alloc_int_vector(s_.numpairs, tables, "numpairs");
    alloc_int_vector(s_.numhts, tables, "numhts");
    alloc_double_vector(s_.ht_spc, tables, "ht_spc");
    if (s_.chan_mesh) {
        alloc_double_matrix_named(levels, tables, s_.xi1, "xi1");
        alloc_double_matrix_named(levels, tables, s_.xdkda, "xdkda");
    }
    if (s_.xarea.empty() || s_.xp.empty() || s_.ht_spc.empty() || (s_.chan_mesh && s_.xdkda.empty()))
        return stop(format_text("Error: the break-point tables of %s could not be allocated.\n", file_name()));
    if (process_context.rank == 0 && !s_.super_quiet) print_out("Reading and interpolating break-point cross-sections ");

    // Cross-sections collected per link; a link's tables are built once its
    // last point has been read.
    std::vector<std::vector<breakpoint_xsec>> sections(static_cast<std::size_t>(s_.links) + 1);
    std::vector<char> built(static_cast<std::size_t>(s_.links) + 1, 0);
    rewind();
    while (next_line()) {
        const chan_card code = chan_card_code(line_);
        const int l = current_link_;
        if (code == chan_link) {
            if (set_current_link() != 0) return -1;
        } else if (code == chan_node) {
            if (set_current_node() != 0) return -1;
        } else if (code == chan_npairs || code == chan_num_interp || code == chan_x1) {
            if (need_link(code, true) != 0) return -1;
            if ((s_.ltype[l] & link_breakpoint) == 0) continue;  // not a section of a break-point link
            auto& list = sections[l];
            if (built[l]) {
                if (code != chan_x1) continue;
                return stop(format_text("\n\nError: There are more X1 cards than the NPAIRS card specifies \n"
                                        "for table %d in link %d.\n",
                                        xsecs_per_link_[l], l));
            }
            if (code == chan_npairs) {
                if (current_node_ > s_.nx1[l])
                    return refuse(format_text("a cross-section at node %d of link %d, which has %d nodes.\n",
                                              current_node_, l, s_.nx1[l]));
                breakpoint_xsec xs;
                xs.node = current_node_;
                if (!read_whole("NPAIRS", xs.npairs)) return -1;
                list.push_back(std::move(xs));
            } else if (code == chan_num_interp) {
                int levels = 0;
                if (!read_whole("NUM_INTERP", levels, whole_count)) return -1;
                if (!list.empty()) list.back().num_interp = levels;
            } else {
                if (list.empty() || static_cast<int>(list.back().x.size()) >= list.back().npairs)
                    return stop(format_text("\n\nError: There are more X1 cards than the NPAIRS card specifies \n"
                                            "for table %d in link %d.\n",
                                            static_cast<int>(list.size()), l));
                double x = 0, z = 0;
                if (!read_finite("the station of X1", x) || !read_finite("the elevation of X1", z, elevations_))
                    return -1;
                list.back().x.push_back(x);
                list.back().z.push_back(z);
                if (static_cast<int>(list.size()) == xsecs_per_link_[l] &&
                    static_cast<int>(list.back().x.size()) == list.back().npairs) {
                    breakpoint_link_input in;
                    in.link = l;
                    in.nx1 = s_.nx1[l];
                    in.ltype = s_.ltype[l];
                    in.inv_n = s_.inv_mannings_n[l];
                    in.xsecs = std::move(list);
                    in.first_xsec_node = first_xsec_node_[l];
                    in.last_xsec_node = last_xsec_node_[l];
                    const int needed = in.nx1;  // a link uses at most one table per input node
                    if (next_table_ + needed - 1 > s_.num_xsec_tables)
                        return stop(format_text("Error: link %d of %s needs more break-point tables than were "
                                                "counted.\n",
                                                l, file_name()));
                    // A failed table has printed and reported its stop; the
                    // run is fatal and reading goes on with the next link.
                    build_breakpoint_xsec_tables(s_, in, next_table_, s_.chan_mesh);
                    built[l] = 1;
                    if (process_context.rank == 0 && !s_.super_quiet) print_out(".");
                }
            }
        }
    }
    if (process_context.rank == 0 && !s_.super_quiet) print_out("\n");
    for (int l = 1; l <= s_.links; ++l)
        if ((s_.ltype[l] & link_breakpoint) && !built[l])
            return stop(format_text("Error: the cross-sections of break-point link %d in the channel input file "
                                    "%s are incomplete: each needs an NPAIRS card after the NODE card of its "
                                    "node, a NUM_INTERP card and as many X1 cards as NPAIRS gives.\n",
                                    l, file_name()));
    return 0;
}

void chan_reader::computational_nodes() {
    for (int l = 1; l <= s_.links; ++l) {
        s_.nx[l] = link_has_section_nodes(s_.ltype[l]) ? s_.nx1[l] - 1 : s_.nx1[l];
        s_.og_nx1[l] = s_.nx[l];
        for (int j = 1; j <= s_.nx[l]; ++j) {
            s_.bel[j][l] = 0.5 * (s_.bel[j][l] + s_.bel[j + 1][l]);
            s_.yp[j][l] = s_.bel[j][l];
            s_.qp[j][l] = 0.0;
        }
    }
}

int chan_reader::read() {
    s_.chan_sediment_on = 0;
    s_.mlake_on = 0;
    if (!file_.is_open())
        return stop("Error: the channel input file is not open; the CHANNEL_INPUT card names no readable file.\n");
    std::rewind(file_.file);
    elevations_ = channel_elevation_range(s_.elevation.empty() ? nullptr : s_.elevation.data(), s_.num_cells);
    if (read_header() != 0 || read_required_cards() != 0 || counting_pass() != 0 || checks_after_counting() != 0)
        return -1;
    int table_count = 0;
    if (count_tables(table_count) != 0 || allocate_network(table_count) != 0 || connection_pass() != 0 ||
        detail_pass() != 0 || derived_values() != 0)
        return -1;
    if (n_.breakpoint > 0 && breakpoint_pass() != 0) return -1;
    if (error_state.fatal) return -1;  // a break-point table was refused
    computational_nodes();
    // An oval barrel has no inlet-control law: said once, at set-up, for
    // each that can come under it.
    for (int l = 1; l <= s_.links && l < static_cast<int>(s_.struct_links.size()); ++l)
        for (int k = s_.struct_links[l].first; k <= s_.struct_links[l].last; ++k)
            warn_oval_inlet_control(s_.struct_elements[k], k, l);
    if (!s_.chan_pumps.empty())
        emit_run_warning(
            format_text("Warning: the channel input file declares %d pump(s) (PUMPTO cards); this "
                        "version applies no channel pumps, so they remove no water.\n",
                        static_cast<int>(s_.chan_pumps.size())));
    return read_chan_grid_stream_and_lakes(s_);
}

}  // namespace

chan_card chan_card_code(std::string& line) {
    const std::string word = take_card_word(line);
    for (const chan_card_entry& entry : chan_card_table)
        if (entry.keyword == word) return entry.code;
    return chan_none;
}

int read_chan_input(run_state& s) {
    chan_reader reader(s);
    reader.read();
    return s.mlake_on;
}

}  // namespace zavro
