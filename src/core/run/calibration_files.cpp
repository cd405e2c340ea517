// The files of a calibration that each of its model runs must leave alone.
#include "core/run/calibration_files.hpp"

namespace zavro {

namespace {

// The names the calibrations write their results under, before the run
// number of the path rules; "0" and "p0" are the process index, which is
// always 0 in this program.
constexpr std::string_view result_names[] = {"results_all.out", "log_file_p0.log", "0_cost.out",
                                             "0_obs.log",       "best.out",        "sce_output.out",
                                             "sce_log_file.txt", "sce_best.out"};

std::vector<calibration_input> inputs;  // the files the current calibration reads itself

}  // namespace

std::span<const std::string_view> calibration_result_names() { return result_names; }

void note_calibration_input(std::string label, std::string path) {
    if (!path.empty()) inputs.push_back({std::move(label), std::move(path)});
}

const std::vector<calibration_input>& calibration_inputs() { return inputs; }

void clear_calibration_inputs() { inputs.clear(); }

}  // namespace zavro
