// The result files of the calibrations: the run log, the results of every
// run, the cost and observation logs, the best set, and the search's output
// and evaluation log. Each calibration starts its own files: the first file
// it writes into a folder removes the result files that an earlier
// calibration left there (a Monte Carlo run's and a search's alike), so that
// its rows never follow another calibration's and no older best set stands
// beside its results.
#pragma once

#include <string_view>

#include "core/run/calibration_files.hpp"  // the names and inputs a model run leaves alone

namespace zavro {

class file_handle;

// Called by each calibration front end once its input has been read, before
// its first model run: from here on the calibration's files are its own.
void start_calibration_results();

// Opens the result file `name` in `mode` in the working folder (the control
// file's), whatever project and output folders the model runs use, with the
// run number in front once model runs have begun. The first time this
// calibration writes into the file's folder, the result files of an earlier
// calibration are removed from it first (the console names them); files this
// calibration wrote already are kept. True when the file was opened.
bool open_calibration_result(file_handle& file, std::string_view name, std::string_view mode);

// True, after a refusal naming the file, when `path` (an input of the
// calibration: its `label`, named in `owner`) is a result file that the
// calibration writes, or removes as an earlier calibration's, under its plain
// name or with the run number in front.
bool result_file_clash(std::string_view label, const std::string& path, std::string_view owner);

// Opens `name` in `mode` in the working folder, as open_calibration_result
// does, but without clearing the folder: for a file opened before the
// calibration knows it will start (the search's output file).
bool open_in_working_folder(file_handle& file, std::string_view name, std::string_view mode);

// Takes a result file that its writer opened itself (before the calibration
// could know it would start, as the search's output file) as one of this
// calibration's own, so that clearing its folder later keeps it.
void keep_calibration_result(const file_handle& file);

}  // namespace zavro
