// The calibration callback (placeholder until the run is wired to it).
#include "calibration/calibration_callback.hpp"

#include "calibration/objective.hpp"

namespace zavro {

double evaluate_parameter_set(std::string_view, std::string_view, const double*, objective&, int,
                              std::string_view) {
    return not_simulated_cost;
}

}  // namespace zavro
