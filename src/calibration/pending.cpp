// Calibration front ends and services that are not built yet: each says so
// and reports failure, so that a script does not take it for a finished
// calibration.
#include "calibration/front_ends.hpp"
#include "core/error_state.hpp"

namespace zavro {

namespace {
int front_end_not_available(std::string_view what) {
    fail_not_available(what);
    error_state.code = 0;
    return 1;
}
}  // namespace

int slm_mub_ms2(int, char**) { return front_end_not_available("the trajectory-repulsion parameter search"); }
int slm_mub_mlsl(int, char**) { return front_end_not_available("the multi-level single-linkage search"); }

}  // namespace zavro
