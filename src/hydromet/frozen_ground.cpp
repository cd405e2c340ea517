// The continuous frozen ground index of every cell.
#include "hydromet/frozen_ground.hpp"

#include <cmath>


namespace zavro {

double frozen_ground_hour(double index, double t, double snow_cm) {
    const double k = t < 0 ? 0.08 : 0.5;  // snow insulates frozen ground less than thawing ground
    const double next = frozen_ground_decay * index - std::exp(-0.4 * k * snow_cm) * t;
    return next < 0 ? 0.0 : next;
}

}  // namespace zavro
