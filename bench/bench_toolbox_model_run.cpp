// The toolbox's own work around one model run, the model itself left out:
// the values file written, the model output read back through an
// instruction file, every observation checked and the objective function by
// group, for 10 parameters and 100 or 2,000 observations. A model run of
// the bundled example takes about 0.35 s; this is what the search adds to it.
//
//   build/release/bench/bench_toolbox_model_run
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "calibration/control_data.hpp"
#include "calibration/instruction_files.hpp"
#include "calibration/lm_model_run.hpp"
#include "calibration/pest_control_file.hpp"
#include "calibration/phi_by_group.hpp"
#include "calibration/toolbox_files.hpp"

namespace {

using namespace zavro;
namespace fs = std::filesystem;

constexpr int parameters = 10;

// A case folder with the control file, the instruction file and the model
// output it reads; the benchmark runs inside it.
void write_case(int observations) {
    std::ofstream pst("bench.pst");
    pst << "pcf\n* control data\nnorestart estimation\n" << parameters << ' ' << observations << " 1 0 1\n"
        << "0 1 single point 1 0 0\n5.0 2.0 0.3 0.03 10\n3.0 3.0 0.001\n0 0.1 aui\n"
        << "30 0.01 3 3 0.01 3\n1 1 1\n0 0 1.5 1 0.05 none.prj\n* parameter groups\np relative 0.01 0.0 switch 2.0 "
           "parabolic\n* parameter data\n";
    for (int j = 1; j <= parameters; ++j) pst << "p" << j << " none relative 1.5 0.1 10 p 1.0 0.0 1\n";
    pst << "* observation groups\ng\n* observation data\n";
    for (int i = 1; i <= observations; ++i) pst << "o" << i << " " << 0.5 * i << " 1.0 g\n";
    pst << "* model command line\nnone none\n* model input/output\nbench.ins bench.out\n* prior information\n";
    std::ofstream ins("bench.ins");
    ins << "pif #\n";
    for (int i = 1; i <= observations; ++i) ins << "l1 w !o" << i << "!\n";
    std::ofstream out("bench.out");
    for (int i = 1; i <= observations; ++i) out << "  " << 60.0 * i << "   " << 0.5 * i + 1e-3 * (i % 7) << "\n";
}

void BM_toolbox_work_per_model_run(benchmark::State& bench) {
    const int observations = static_cast<int>(bench.range(0));
    const fs::path here = fs::current_path();
    char folder[] = "/tmp/zavro_bench_XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        bench.SkipWithError("cannot make a folder");
        return;
    }
    fs::current_path(folder);
    write_case(observations);
    control_data data;
    toolbox_file_table instruction_files;
    if (read_pest_control_file(data, "bench.pst") != 0 || open_instruction_files(data, instruction_files) != 0) {
        bench.SkipWithError("the case cannot be read");
    } else {
        for (auto _ : bench) {
            clear_observations_read(data, 0);
            int status = write_values_file(data, lm_run_values::current);
            status += read_instruction_file(data, 1, 0, instruction_files);
            status += check_observations_read(data, 0);
            double phi = 0.0;
            phi_by_observation_group(data, 0, phi);
            benchmark::DoNotOptimize(phi);
            if (status != 0) {
                bench.SkipWithError("a model run's files were not read");
                break;
            }
        }
    }
    fs::current_path(here);
    fs::remove_all(folder);
}
// A fixed number of iterations, so that two builds can also be timed whole.
BENCHMARK(BM_toolbox_work_per_model_run)->Arg(100)->Arg(2000)->Iterations(300)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
