// One step of the two linear groundwater reservoirs: each drains its rate's
// share of the content at the start of the step, then the recharge is split
// between them by their relative deficits, the slow store taking no more
// than its capacity.
#include <algorithm>

#include "hydromet/conceptual_models.hpp"

namespace zavro {

double conceptual_gw_step(double x, conceptual_gw_stores& g, double& slow_out, double& fast_out) {
    // A rate above 1 would drain more than the store holds.
    const double slow_rate = std::clamp(g.slow_rate, 0.0, 1.0), fast_rate = std::clamp(g.fast_rate, 0.0, 1.0);
    slow_out = g.slow_content * slow_rate;
    fast_out = g.fast_content * fast_rate;
    double S = g.slow_content - slow_out;
    double F = g.fast_content - fast_out;
    if (x > 0.0) {
        // The fast share grows with the fast store's relative deficit. Both
        // stores full (or without capacity) send everything to the fast store,
        // which has no upper limit.
        const double deficit_s = g.slow_max > 0.0 ? 1.0 - S / g.slow_max : 0.0;
        const double deficit_f = g.fast_max > 0.0 ? 1.0 - F / g.fast_max : 0.0;
        double FF = 1.0;
        if (deficit_s + deficit_f > 0.0 && g.slow_max + g.fast_max > 0.0)
            FF = 2.0 * (g.fast_max / (g.slow_max + g.fast_max)) * deficit_f / (deficit_s + deficit_f);
        FF = std::clamp(FF, 0.0, 1.0);
        double s = (1.0 - FF) * x;
        S += s;
        if (S > g.slow_max) {
            s -= S - g.slow_max;
            S = g.slow_max;
        }
        // A slow store already above its capacity gives its excess to the fast one.
        F += x - s;
    }
    g.slow_content = S;
    g.fast_content = F;
    return slow_out + fast_out;
}

}  // namespace zavro
