// Fuzz target of the calibration inputs: the input is read as the search's
// control file (its settings, bounds and initial values, checked as before a
// search), as the Monte Carlo control file, as an observation file and as the
// settings of the multi-level single-linkage search (mlsl.in). The
// files the control files name are not opened: no model run is made.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calibration/mlsl.hpp"
#include "calibration/monte_carlo.hpp"
#include "calibration/objective.hpp"
#include "calibration/sce_context.hpp"
#include "calibration/sce_input.hpp"
#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zavro;
    zavro_fuzz::input_scope scope(data, size, "control.txt");
    {
        sce_context context;
        sce_open(context, "control.txt", "search.out");
        sce_destroy(context);
    }
    error_state = error_record{};
    {
        montecarlo driver(1, "control.txt", process_context, 1u);
    }
    error_state = error_record{};
    objective observations;
    read_observation_file(observations, "control.txt");
    error_state = error_record{};
    mlsl_settings settings;
    read_mlsl_input("control.txt", settings);
    error_state = error_record{};
    return 0;
}
