// Fuzz target of the readers a run's set-up calls after the project file:
// the input is a project file with, after "#@file" lines, the files its cards
// name (maps, the mapping table with its sediment, contaminant and nutrient
// tables, the aquatic environment file, the stream mapping table and stream
// initial-condition maps, the channel files, nested-model boundary files,
// the segment-flux tables and the analyzer file). The real single-run driver
// reads and checks them all, then runs one pass of the main loop: a mutated
// run time cannot make an input run for long.
#include <cstddef>
#include <cstdint>

#include "core/run/run_driver.hpp"
#include "core/state/run_state.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

const zavro::run_steps& one_pass_steps() {
    static const zavro::run_steps steps = [] {
        zavro::run_steps s = zavro::model_run_steps();
        // The end test of the model, then the end of the run after this pass.
        static void (*const model_end_test)(zavro::run_state&) = s.check_event_end;
        s.check_event_end = [](zavro::run_state& state) {
            model_end_test(state);
            state.run_on = 0;
        };
        return s;
    }();
    return steps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zavro_fuzz::input_scope scope(data, size, "project.prj");
    // The toolbox's switch keeps the run's console quiet.
    zavro::run_single_simulation("project.prj", nullptr, zavro::run_console::quiet, one_pass_steps());
    return 0;
}
