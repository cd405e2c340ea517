// Readers of the conceptual models that are not built yet. They are called
// only when the project gives the model's card, so a run that reaches one
// stops with a clear message instead of going on without the model.
#include "core/error_state.hpp"
#include "hydromet/conceptual_models.hpp"

namespace zavro {

void read_sacramento_input(file_handle&, int&, sacramento_basin&, int, vec1&, const imatrix1&, const vec1&, int, int,
                           double) {
    stop_not_available("the Sacramento soil-moisture accounting");
}

void read_conceptual_gw(file_handle&, int&, conceptual_gw_stores&, int, vec1&, const imatrix1&, const vec1&, int,
                        int, double) {
    stop_not_available("the conceptual groundwater model");
}

}  // namespace zavro
