// Fuzz target of the project-file reader: the input is the project file
// (with, after "#@file" lines, the series and replacement files its cards
// read at once), read into the card records of a fresh run state.
#include <cstddef>
#include <cstdint>

#include "core/state/run_state.hpp"
#include "fuzz/fuzz_support.hpp"
#include "input/project_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zavro_fuzz::input_scope scope(data, size, "project.prj");
    std::unique_ptr<zavro::run_state> state = zavro::init_run_state();
    zavro::run_state& s = *state;
    s.project_path = "project.prj";
    zavro::read_project_file(s.project_path, s.project_input, s.run_parameters, s.rain_input, 0);
    zavro::destroy_run_state(s);
    return 0;
}
