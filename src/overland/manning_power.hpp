// Manning's depth power d^(5/3), the costliest operation of the overland
// face laws, as d x cbrt(d)^2 with a cube root of our own: an exponent-third
// first guess refined by three Halley steps, no library call, within two
// units in the last place of the exact root for every positive depth down to
// the denormals. 0 (and anything not above 0) gives 0.
#pragma once

#include <bit>
#include <cstdint>

namespace zavro {

inline double cube_root(double x) {
    if (!(x > 0.0)) return 0.0;
    double scale = 1.0;
    if (x < 0x1p-900) {  // deep denormals: the first guess needs a normal exponent
        x *= 0x1p300;
        scale = 0x1p-100;
    }
    // A third of the bit pattern (with the bias restored) is within a few per
    // cent of the root; each Halley step cubes the relative error.
    double y = std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) / 3 + 0x2a9f7893782da1ceULL);
    for (int k = 0; k < 3; ++k) {
        const double y3 = y * y * y;
        y *= (y3 + 2.0 * x) / (2.0 * y3 + x);
    }
    return y * scale;
}

inline double manning_power(double d) {
    const double c = cube_root(d);
    return d * c * c;
}

}  // namespace zavro
