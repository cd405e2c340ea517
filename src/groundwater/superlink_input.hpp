// The readers of the drain network input files: the network file (CONNECT,
// SJUNC, SLINK, NODE and PIPE cards) and the grid-pipe file, which places
// the leaky pipes in the grid cells whose groundwater they drain.
#pragma once

#include <string>
#include <string_view>

#include "core/base/number_rules.hpp"
#include "core/base/one_based.hpp"

namespace zavro {

class file_handle;
struct superlink_network;

// Reads the network file open on `input` into `net` (which must be empty)
// and creates every table of the record sized from what it holds; with
// `superlink_c_opt` the superlinks are subdivided into computational pipes.
// When some pipe leaks, reads the grid-pipe file open on `grid_pipe` (null or
// closed: no such file; `grid_pipe_name` is the name the card gave). Grid
// rows and columns are checked against `mask` ([0..rows+1][0..cols+1]).
// False after a refusal: its code is stored in `error_state` with the fatal
// flag, naming the file and line; the record is then incomplete. The ground,
// bottom and invert elevations of superjunctions and nodes lie within
// `elevations` (the ground of the grid with its margin), their areas and
// grates within the sizes of manholes; a value outside stops the run naming
// the file, the line, the card and the value.
bool read_superlink_input(superlink_network& net, file_handle& input, file_handle* grid_pipe,
                          std::string_view grid_pipe_name, const imatrix1& mask, int superlink_c_opt,
                          number_range elevations = any_finite);

// The keyword at the front of a grid-pipe line, without regard to case:
// 0 "pipecells", 1 "cellij", 2 "numpipes", 3 "spipe", 4 anything else or an
// empty line. The keyword and the blanks around it are taken off `line`.
int gridpipe_keyword(std::string& line);

}  // namespace zavro
