// The multi-level single-linkage global search ("-mlsl"): iterations of
// random samples, a reduced sample of the best of all samples drawn so far,
// and a local search from a reduced-sample point only when no better point
// lies within the critical distance of the iteration. The decisions of the
// search are plain functions here, so that each can be checked on its own.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "calibration/control_data.hpp"

namespace zavro {

// ln Gamma(x) for x > 0 by the Lanczos series (about 1e-10 relative).
double log_gamma(double x);

// The critical distance r of an iteration after m samples in all:
// r = pi^(-1/2) (Gamma(h + 1) V sigma ln(m) / m)^(1/n), n the adjustable
// parameters whose bounds differ, h = trunc(n / 2), V the product of their
// ranges PARUBND - PARLBND (stored form), sigma = mlsl_sigma. A parameter
// with equal bounds spans no volume and is left out of both n and V (with
// it V would be 0 and no point would ever refuse another). r is 0 when no
// parameter can move. Returns 0.
int mlsl_critical_distance(const control_data& data, int m, double& r);

// The values of "mlsl.in", in the file's order.
struct mlsl_settings {
    int sample_size = 0;             // N, samples drawn per iteration
    double sample_reduction = 0.0;   // gamma, fraction of all samples kept in the reduced sample
    double sigma = 0.0;              // factor of the critical distance
    double near_distance = 0.0;      // no search from within this distance of an earlier end point
    std::string seed_option;         // "Y" writes the sample seeds, "N" reads them
    unsigned seed = 0;               // start of the seed sequence
    int max_iterations = 0;
    int max_local_searches = 0;
    int searches_without_improvement = 0;    // stop count of local searches
    int iterations_without_improvement = 0;  // stop count of iterations
    double negligible_fraction = 0.0;        // an improvement below this fraction does not count
};

// Reads and checks `file_name`. A missing or unreadable file, a value that
// cannot be read, N < 1, gamma outside (0, 1] (the reduced sample cannot
// hold more than every sample), sigma <= 0, a negative count, or a maximum of
// iterations or local searches below 1 is refused with a message naming the
// file, the line and the value: returns 1. Returns 0 otherwise.
int read_mlsl_input(const std::string& file_name, mlsl_settings& settings);

// Another point seen from a candidate start point: its distance from the
// candidate and its total objective function.
struct mlsl_neighbour {
    double distance = 0.0;
    double total = 0.0;
    int position = 0;  // the point's position in the reduced sample (reduced-sample points only)
};

// Why a reduced-sample point gets no local search, in the order the tests
// are made; a test is made only when no earlier one refused the point.
struct mlsl_start_refusal {
    std::vector<int> better_samples;  // positions of better reduced-sample points within r
    int better_end_points = 0;        // stored end points within r with a lower total
    int near_end_points = 0;          // stored end points closer than the near distance
    int repeated_starts = 0;          // stored start points closer than 1e-8
    bool refused() const {
        return !better_samples.empty() || better_end_points > 0 || near_end_points > 0 || repeated_starts > 0;
    }
};

// The tests a reduced-sample point with total objective function `total`
// must pass before a local search starts from it: no other reduced-sample
// point with a lower total within the critical distance r (every such point
// is named); then no stored end point with a lower total within r; then no
// stored end point closer than the near distance; then no stored start point
// closer than 1e-8.
mlsl_start_refusal judge_start_point(double total, double r, double near_distance,
                                     const std::vector<mlsl_neighbour>& reduced_sample,
                                     const std::vector<mlsl_neighbour>& end_points,
                                     const std::vector<double>& start_distances);

// Writes the lines of a refusal of the point at `position` into `record`.
void write_start_refusal(std::FILE* record, int position, const mlsl_start_refusal& refusal, double near_distance);

// A best total objective function, unset until a result sets it, and the
// count of results in a row that did not improve it by more than the
// negligible fraction.
struct mlsl_best {
    std::optional<double> total;
    int number = 0;               // the local search that gave it (local searches only)
    int without_improvement = 0;
};

// One local search, number `search`, ended with total `E` (+infinity when it
// failed). The first finite total sets the best; every later search counts
// as an improvement when E < (1 - fraction) x best, otherwise as one
// without, and the best becomes E when E is lower.
void judge_local_search(mlsl_best& best, int search, double E, double fraction);

// The end of iteration t, whose best local-search total is
// `iteration_best` (none when it made no search). An iteration with a search
// sets the best over iterations when none is set yet (an improvement);
// later ones are judged as local searches are. From the second iteration
// on, an iteration without a search counts as one without improvement.
void judge_iteration(mlsl_best& best, int t, std::optional<double> iteration_best, double fraction);

// The Bayesian estimate of the number of local minima, w (q - 1) / (q - w - 2)
// with w distinct minima found and q = m x gamma, is below w + 0.5: the
// search has found them all. Needs q > w + 2 and at least one minimum.
bool bayesian_stop(int distinct_minima, double q);

// Why the global search ends (0: it goes on).
enum mlsl_stop_reason : int {
    mlsl_go_on = 0,
    mlsl_searches_without_improvement = 1,
    mlsl_search_limit = 2,
    mlsl_bayesian = 3,
    mlsl_iteration_limit = 4,
    mlsl_iterations_without_improvement = 5,
};

// The reason an iteration ends with: iterations without improvement over
// the iteration limit over the Bayesian rule over the reason the local
// searches of the iteration ended with (1, 2 or 0).
mlsl_stop_reason iteration_stop_reason(mlsl_stop_reason local_search_reason, bool no_improvement_limit_reached,
                                       bool iteration_limit_reached, bool bayesian);

}  // namespace zavro
