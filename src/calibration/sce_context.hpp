// The record of one shuffled complex evolution (SCE-UA) calibration: the input
// paths, the algorithm settings, the parameter box, the files of the search
// and the state of its random numbers.
//
// Everything a search changes lives here, so two calibrations in one process
// (or two searches of a test) run exactly as they would in fresh processes.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "calibration/calibration_callback.hpp"
#include "calibration/objective.hpp"
#include "calibration/sce_random.hpp"
#include "core/base/file_handle.hpp"

namespace zavro {


struct sce_context {
    file_handle log_file;          // evaluation log "sce_log_file.txt"
    int log_disabled = 0;          // 1 after a failed attempt to open the log
    std::string project_path;      // project file of every run
    std::string replacement_path;  // replacement-parameter file reloaded before every run
    std::string observation_path;  // observation file
    int output_open = 0;           // 1 when the output file is open
    file_handle output_file;       // "sce_output.out"
    int model_run = 0;             // 1: every evaluation is a model run (always, once opened)
    int setup_ok = 0;              // 1 when input and settings were accepted
    evaluate_function evaluate = nullptr;  // the callback, `evaluate_parameter_set` in a calibration
    int scored_runs = 0;           // evaluations whose cost was scored (see `scored_cost`)
    int workers_asked = 1;         // runs side by side where the search allows: 0 for one per processor

    int nopt = 0;         // number of parameters
    int maxn = 0;         // limit on the evaluation counter
    int kstop = 0;        // shuffling loops over which the best value must change
    int iseed = 0;        // random seed (0 read as 3737)
    int ngs = 0;          // number of complexes
    int npg = 0;          // points per complex
    int nps = 0;          // points per sub-complex
    int nspl = 0;         // evolution steps per complex before shuffling
    int mings = 0;        // minimum number of complexes
    int iniflg = 0;       // 1: the initial point is the first member of the initial population
    int iprint = 0;       // 1: the whole population goes to the output file every loop
    int ideflt = 0;       // 0: defaults for npg .. iprint; 1: the values read
    double pcento = 0.0;  // fraction by which the best value must change over kstop loops

    std::vector<double> initial;  // initial value per parameter, 1-based
    std::vector<double> lower;    // lower bound per parameter, 1-based
    std::vector<double> upper;    // upper bound per parameter, 1-based
    std::vector<double> bestx;    // best point, 1-based
    std::unique_ptr<zavro::objective> objective;  // observations and measures of fit
    std::vector<double> xmax, xmin, xmean;        // population statistics per parameter, 1-based

    // Uniform generator (per search, never per process), and the second
    // normal deviate of the polar method kept for the next call.
    shuffled_uniform_generator uniform;
    int normal_stored = 0;
    double normal_value = 0.0;
};

}  // namespace zavro
