// The channel input file: the links of the channel network with their types,
// connections, nodes, sections, structures, point sources and pumps.
//
// The file is line oriented: each line starts with a card keyword (matched
// without regard to case) followed by its values. It is read in several
// passes over the open file, rewinding between them; each pass takes the
// cards it needs:
//   the header "ZAVRO_CHAN" (the first word begins with it);
//   ALPHA, BETA, THETA, LINKS and MAXNODES before any other card;
//   one CONNECT card per link (link, downstream link or 0 at the outlet,
//     number of upstream links, the upstream links) before the first link
//     block;
//   per link: LINK, its type card, attribute cards, DX, NODES, MANNINGS_N,
//     groundwater cards, then per node NODE, X_Y, ELEV and either XSEC with
//     BOTTOM_WIDTH, BANKFULL_DEPTH, SIDE_SLOPE (trapezoid) or NPAIRS,
//     NUM_INTERP and X1 station/elevation cards (break-point section);
//     structure links NUMSTRUCTS and per element STRUCTTYPE with its cards.
#pragma once

#include <string>

namespace zavro {

struct run_state;

// The card codes of the channel input file; the keywords are in one table
// in the source. Codes 49, 51 and 57 have no keyword.
enum chan_card : int {
    chan_alpha = 1, chan_beta = 2, chan_theta = 3, chan_dx = 4, chan_links = 5, chan_maxnodes = 6,
    chan_connect = 7, chan_link = 8, chan_nodes = 9,
    chan_trapezoid = 10, chan_subsurface_trapezoid = 11, chan_trap_erode = 12, chan_trap_subsurface_erode = 13,
    chan_breakpoint = 14, chan_break_erode = 15, chan_subsurface_breakpoint = 16,
    chan_breakpoint_subsurface_erode = 17, chan_erodible = 18, chan_subsurface = 19,
    chan_lake = 20, chan_mlake = 21, chan_structure = 22, chan_structtype = 23, chan_mannings_n = 24,
    chan_max_erosion = 25, chan_gw_bed_conductivity = 26, chan_gw_bed_thickness = 27,
    chan_dispersion_coeff = 28, chan_decay_coeff = 29, chan_num_outlets = 30, chan_static = 31,
    chan_numrate = 32, chan_node = 33, chan_elev = 34, chan_xsec = 35, chan_bottom_width = 36,
    chan_bankfull_depth = 37, chan_side_slope = 38, chan_x1 = 39, chan_x_y = 40, chan_npairs = 41,
    chan_streamcells = 42, chan_cellij = 43, chan_numnodes = 44, chan_linknode = 45, chan_numstructs = 46,
    chan_upinvert = 47, chan_downinvert = 48, chan_inlet_disch_coeff = 50, chan_rev_flow_disch_coeff = 52,
    chan_slope = 53, chan_length = 54, chan_width = 55, chan_height = 56, chan_diameter = 58,
    chan_rough_coeff = 59, chan_a_value = 60, chan_b_value = 61, chan_minwse = 62, chan_initwse = 63,
    chan_maxwse = 64, chan_numpts = 65, chan_crest_length = 66, chan_crest_low_elev = 67,
    chan_crest_low_loc = 68, chan_discharge_coeff_forward = 69, chan_discharge_coeff_reverse = 70,
    chan_steep_slope = 71, chan_shallow_slope = 72, chan_pointsource = 73, chan_num_interp = 74,
    chan_pumpto = 75, chan_overbank = 76, chan_backwater = 77,
    chan_none = 78,  // blank line or any other word
};

// The card of `line`: its first word (up to a blank, tab, line feed,
// carriage return or the end; a comma does not end it), lower-cased and
// compared whole with the keywords. The word is taken off the line, which
// keeps the text from the separator after it. A line of blanks gives
// `chan_none` and is emptied.
chan_card chan_card_code(std::string& line);

// Reads the channel input file open on the run's `channel_input_file` and
// builds the channel network in the run state. Returns `mlake_on` (0 or 1).
// On bad input it prints a message naming the file, the line or the link,
// reports code 4000 (the run's fatal flag is then set) and returns at once
// with the network partly built.
int read_chan_input(run_state& state);

// The steps that follow the network when the channel input file has been
// read: the grid-stream file (when `stream_cell_given`) and the lake data of
// the lake links (when `chan_lakes_on`). Returns 0, or -1 after a reported
// failure. Called once, at the end of `read_chan_input`.
int read_chan_grid_stream_and_lakes(run_state& state);

}  // namespace zavro
