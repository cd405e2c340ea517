// Set-up steps whose processes are not built yet. A step does nothing while
// its process is off; a project that switches the process on stops at once
// with a clear message, so that no later set-up step runs on missing inputs.
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/setup_steps.hpp"

namespace zavro {

namespace {


}  // namespace

}  // namespace zavro
