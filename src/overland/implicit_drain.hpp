// The depth a store of water ends a drain with when the drain is taken
// implicitly over the step: the h1 with h1 + q(h1) step / A = h0, for a
// discharge q(h) = c h^p (p > 1) out of a cell of area A that starts at h0.
// The outflow q(h1) then follows the inflow at equilibrium whatever the
// step, the drain is stable over any length of time, and it never takes
// more than the cell holds: 0 < h1 <= h0.
#pragma once

#include <algorithm>

namespace zavro {

// `start`: the depth before the drain, m; `per_depth`: depth drained per
// m3/s over the step (step / A), m s/m3; `exponent`: p; `discharge(h)`: q(h),
// m3/s. Returns h1, m (`start` itself when it is not above 0).
template <class Discharge>
double implicit_drain_depth(double start, double per_depth, double exponent, Discharge discharge) {
    if (!(start > 0.0)) return start;
    // Newton from the depth before the drain: the residual is convex and
    // increasing in h, so the iterates fall monotonically onto the root.
    double depth = start;
    for (int iteration = 0; iteration < 100; ++iteration) {
        const double q = discharge(depth);
        const double residual = depth + q * per_depth - start;
        const double slope = 1.0 + exponent * q / depth * per_depth;
        const double next = std::max(depth - residual / slope, 0.0);
        const bool settled = depth - next <= 1e-15 * start;
        depth = next;
        if (settled || depth == 0.0) break;
    }
    return depth;
}

}  // namespace zavro
