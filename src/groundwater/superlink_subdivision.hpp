// Computational subdivision of superlinks: short computational pipes at both
// ends of a superlink, growing through 10, 20, 50 and 100 m towards the
// middle, so that the implicit network solution resolves the steep water
// surface near the superjunctions; the input pipes of the middle stay whole.
// Also the transfer of one superlink's input values into the network tables,
// with or without subdivision.
#pragma once

#include <vector>

namespace zavro {

struct superlink_network;

// Values of one input node (NODE line) and one input pipe (PIPE line).
struct superlink_node_values {
    double ground = 0, invert = 0;  // ground and invert elevation, m
    double area = 0;                // surface area, m2
    int code = 0;                   // inlet code
    int row = 0, col = 0;           // grid row and column
    double grate_side = 0, grate_dia = 0;  // m
};

struct superlink_pipe_values {
    int type = 0;                   // 1 circular, 2 arch, 3 rectangular
    double diameter = 0, width = 0; // m
    double slope = 0;               // -
    double roughness = 0;           // Manning n
    double length = 0;              // m
    double conductivity = 0;        // cm/h
    double spacing = 0;             // drain spacing, m
};

// One superlink as its SLINK, NODE and PIPE lines give it: nodes 1..N + 1 and
// pipes 1..N (element 0 unused).
struct superlink_input_link {
    int slink_line = 0;             // line of the SLINK card, 0 when none was read
    int pipes_declared = 0;         // N of the SLINK card
    std::vector<superlink_node_values> nodes;
    std::vector<superlink_pipe_values> pipes;
    std::vector<int> node_line, pipe_line;  // line of each NODE and PIPE card, 0 when missing
};

// One computational pipe: its length (m) and the input pipe (1..N) it lies in.
struct computational_pipe {
    double length = 0;
    int input_pipe = 0;
};

// The computational pipes of a superlink whose input pipe lengths (m, all
// positive) are `lengths`[0..N-1], from upstream to downstream. They add up
// to the superlink's length, each lies within one input pipe and every input
// pipe holds at least one.
std::vector<computational_pipe> subdivide_superlink(const std::vector<double>& lengths);

// The input pipes as they are: one computational pipe per input pipe.
std::vector<computational_pipe> whole_input_pipes(const std::vector<double>& lengths);

// Writes superlink k of `link` into the tables of `net` (created by the
// caller with room for `pipes`.size() + 1 nodes): the computational pipe
// lengths and the values of the input pipe holding each; node values of the
// input nodes where a computational node lies at one, elsewhere the ground
// and invert interpolated along the input pipe and no inlet, area or grate;
// `otc_node`, `otc_pipe`, `superlink_cnodes`, `us_Zinv` and `ds_Zinv`.
void fill_superlink_tables(superlink_network& net, int k, const superlink_input_link& link,
                           const std::vector<computational_pipe>& pipes);

}  // namespace zavro
