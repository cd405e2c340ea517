// The calibration and parameter-estimation front ends that the command line
// selects. Each runs the model many times through the single-run driver.
// The results are process exit statuses: 0 when the front end did its work.
#pragma once

#include <string>

#include "core/base/process_context.hpp"
#include "core/run/run_driver.hpp"

namespace zavro {

int run_sce_calibration(process_context_record& context, const std::string& input_file);
// `seed` < 0: the draws are seeded by the clock.
int run_monte_carlo(process_context_record& context, int run_count, const std::string& input_file, long seed = -1);
// The searches: `model_runs` is how their model runs talk on the console.
int slm_mub(int argc, char** argv, run_console model_runs);       // local Levenberg-Marquardt search
int slm_mub_ms1(int argc, char** argv, run_console model_runs);   // multistart search
int slm_mub_ms2(int argc, char** argv, run_console model_runs);   // trajectory-repulsion search
int slm_mub_mlsl(int argc, char** argv, run_console model_runs);  // multi-level single-linkage search

}  // namespace zavro
