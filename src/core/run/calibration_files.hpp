// The files of a calibration that each of its model runs must leave alone:
// the result files, whose names the program fixes, and the files the
// calibration reads itself. The check of a model run's files takes them;
// the calibration front ends fill the list (calibration/result_files.hpp).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zavro {

// The names of the result files (before the run number the path rules put in
// front), for the check that no model run of a calibration reads one of them.
std::span<const std::string_view> calibration_result_names();

// A file the calibration itself reads (its observation file): the check of
// each model run's files counts it among the run's inputs, so that no result
// file, whose name the program fixes, is written over it.
struct calibration_input {
    std::string label;  // what the file is, as the refusal names it
    std::string path;   // as the calibration's input file gives it
};
void note_calibration_input(std::string label, std::string path);
const std::vector<calibration_input>& calibration_inputs();
// Forgets the inputs of an earlier calibration.
void clear_calibration_inputs();

}  // namespace zavro
