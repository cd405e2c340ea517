// Manning's depth power d^(5/3), the costliest operation of the overland
// face laws. As d x cbrt(d)^2 it takes half the time of the general power
// function and stays within a few units in the last place of it for every
// depth from denormals up (0 gives 0).
#pragma once

#include <cmath>

namespace zavro {

inline double manning_power(double d) {
    const double c = std::cbrt(d);
    return d * c * c;
}

}  // namespace zavro
