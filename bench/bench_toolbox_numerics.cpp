// The dense kernels an estimation iteration runs on its Jacobian: the normal
// matrix J^T J of 2,000 observations by n parameters (transpose and product),
// its inverse, and its eigenvalues by Jacobi rotations, for n = 10 and 50.
// Reported as iterations per second.
//
//   build/release/bench/bench_toolbox_numerics
#include <benchmark/benchmark.h>

#include <cmath>

#include "calibration/toolbox_numerics.hpp"

namespace {

using namespace zavro;

constexpr int observations = 2000;

toolbox_matrix smooth_jacobian(int n) {
    toolbox_matrix j = matrix(1, observations, 1, n);
    for (int i = 1; i <= observations; ++i)
        for (int k = 1; k <= n; ++k) j[i][k] = std::sin(0.01 * i * k) + 1.0 / (i + k);
    return j;
}

void BM_normal_matrix(benchmark::State& bench) {
    const int n = static_cast<int>(bench.range(0));
    const toolbox_matrix j = smooth_jacobian(n);
    toolbox_matrix jt = matrix(1, n, 1, observations);
    toolbox_matrix normal = matrix(1, n, 1, n);
    for (auto _ : bench) {
        matrix_transpose(j, observations, n, jt);
        dmmult(jt, n, observations, j, observations, n, normal);
        benchmark::DoNotOptimize(normal[1][1]);
    }
}

void BM_inverse_and_eigenvalues(benchmark::State& bench) {
    const int n = static_cast<int>(bench.range(0));
    const toolbox_matrix j = smooth_jacobian(n);
    toolbox_matrix jt = matrix(1, n, 1, observations);
    toolbox_matrix normal = matrix(1, n, 1, n);
    matrix_transpose(j, observations, n, jt);
    dmmult(jt, n, observations, j, observations, n, normal);
    toolbox_matrix work = normal, inverse = matrix(1, n, 1, n), v = matrix(1, n, 1, n);
    std::vector<double> d = dvector(n);
    for (auto _ : bench) {
        work = normal;
        int singular = 0;
        matrix_inverse(work, n, inverse, singular);
        work = normal;
        int rotations = 0;
        jacobi(work, n, d, v, rotations);
        benchmark::DoNotOptimize(d[1]);
    }
}

BENCHMARK(BM_normal_matrix)->Arg(10)->Arg(50);
BENCHMARK(BM_inverse_and_eigenvalues)->Arg(10)->Arg(50);

}  // namespace

BENCHMARK_MAIN();
