// Section geometry of the channel nodes: wetted area <-> water depth.
//
// Trapezoidal sections (bottom width b, side slope z horizontal per vertical;
// z = 0 is a rectangle) are computed by formula, break-point sections by
// look-up in their depth tables. Conveyance K = A R^(2/3) / n is the
// discharge at unit friction slope, m3/s.
#pragma once

#include "core/base/one_based.hpp"

namespace zavro {

struct channel_state;

enum section_mode : int {
    section_area_to_depth = 1,      // area -> chan_depth, yp, conv
    section_surface_to_area = 2,    // yp -> area, topw, conv, dconv
};

// Walks every computational node of every trapezoidal and break-point link
// (lake and structure links are skipped). Mode 1 reads `area` and sets
// `chan_depth`, `yp` = `bel` + depth and `conv`; mode 2 reads `yp` and sets
// `area`, `topw`, `conv` and `dconv` (dK/dy). `area` is the run's `area` or
// a work matrix of the routing. A node beyond its table's last level is
// extrapolated from the last two levels and sets `xsec_table_exceeded`.
// Returns 1 when some node lay above its table, else 0; -1 after a stop on a
// negative area or depth or a missing table (message printed, code 4000
// reported; nodes not yet visited are left as they were). Other modes do
// nothing and return 0.
int ex_section(channel_state& c, int mode, matrix1& area);

// The wetted area (m2) of the section of computational node `node` of
// trapezoidal or break-point link `link` at water depth `depth` (m), by the
// law of mode 2, without changing any state. Gives -1 for a negative depth,
// another link type or a node without a table.
double section_area_at_depth(const channel_state& c, int link, int node, double depth);

// The top width (m) of that section at water depth `depth` (m), by the same
// law; -1 for the cases that give -1 above.
double section_top_width_at_depth(const channel_state& c, int link, int node, double depth);

// The top width (m) of a trapezoid of bottom width b (m) and side slope z at
// depth y (m).
inline double trapezoid_top_width(double b, double z, double y) { return 2.0 * y * z + b; }

}  // namespace zavro
