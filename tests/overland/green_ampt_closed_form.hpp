// The implicit Green-Ampt equation solved by bisection, independent of the
// Newton solvers under test.
#pragma once

#include <cmath>

namespace zavro_test {

// F with K t = (F - F0) - S ln((F + S) / (F0 + S)): F0 the infiltrated depth
// at the start, S the capillary drive (psi x deficit), K t the conductivity
// times the elapsed time; all in one length unit.
inline double implicit_green_ampt(double f0, double s, double k_t) {
    const auto excess = [&](double f) { return (f - f0) - s * std::log1p((f - f0) / (f0 + s)) - k_t; };
    double low = f0 + k_t, high = low + 1e-3;
    while (excess(high) < 0) high = low + 2 * (high - low);
    for (int pass = 0; pass < 200; ++pass) {
        const double middle = 0.5 * (low + high);
        (excess(middle) < 0 ? low : high) = middle;
    }
    return 0.5 * (low + high);
}

}  // namespace zavro_test
