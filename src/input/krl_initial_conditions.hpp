// Initial nutrient concentrations and masses of the overland cells and the
// stream nodes, each quantity from the source its project-file card chose
// (`krl_ic_source`): a uniform value, the nutrient tables of the mapping-table
// files, or a map.
//
// Which table answers for which species, both for the concentrations and for
// the PRECIP_CONC rows: KRL_N (4 values) for NO2, NO3, NH4, ON; KRL_P (3) for
// OP and DP, its third value unused; KRL_OTH (3) for Alg, CBOD, DO; KRL_C (2)
// for the dissolved organic carbon and its organic-carbon fraction;
// DISPERSION (1) for the dispersion coefficient.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/base/number_rules.hpp"
#include "core/base/one_based.hpp"

namespace zavro {

struct krl_state;
struct run_state;

// The overland concentrations and masses (mass = concentration x overland
// depth x gridsize^2, g) of the nine water species, the precipitation
// concentrations of the nutrient constituents, and the dissolved organic
// carbon, its organic-carbon fraction and the dispersion coefficient of every
// cell (concentrations only). Codes: 119 (a table source whose table was not
// read, with the quantity's name), 80 (a map not opened, after its own
// message), stored in `error_state`; the table and map readers report their
// own. False after any failure.
bool assign_grid_constituent_ics(krl_state& krl, run_state& state);

// The stream concentrations and masses of the nine water species, and the
// stream dissolved organic carbon, its fraction and the dispersion
// coefficient (from the stream tables only). Codes: 120, 80, 116-118, and
// those of the stream table reader. False after any failure.
bool assign_stream_constituent_ics(krl_state& krl, run_state& state);

// One stream quantity over the nodes 1..nx[link] of every link with a channel
// form (trapezoid, break-point or other section; lake and structure links get
// nothing). Node `node` of `link` is element node + link x (maxnodes + 1) of
// `conc` and `mass`. The uniform and map sources set the concentration; every
// source but none then sets mass = node_spacing[link] x area[node][link] x
// concentration (unless `no_mass`). The table source
// finds its concentrations in `conc` already (`table_read` says the table was
// read). A map value outside `range` (the range of the card named `card`)
// stops the run naming the file, the link, the node and the card. Codes: 120 (table source without its table, with `name`), 80 (map
// not opened, after its own message), 116-118 (a stream map that cannot be
// read), stored in `error_state`; false after any of them. `card` is the
// card that named the map, for the message.
bool assign_stream_quantity(int source, std::string_view name, int links, int maxnodes, const ivec1& nx,
                            const ivec1& ltype, std::span<double> conc, std::span<double> mass, double uniform,
                            const matrix1& area, const vec1& node_spacing, bool table_read,
                            const std::string& file_name, bool no_mass, const char* card = "",
                            number_range range = not_negative);

}  // namespace zavro
