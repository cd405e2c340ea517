// The shuffled complex evolution (SCE-UA) global search: minimises the
// absolute cost of a parameter set over the box of the sce_context.
//
// A population of ngs x npg points, kept sorted best first, is dealt into
// complexes (complex igs holds members igs, igs + ngs, igs + 2 ngs, ...); each
// complex evolves by simplex-like steps on sub-complexes drawn with a
// preference for its better points; then the population is shuffled by
// sorting it again. Every evaluation is one call of the context's callback.
#pragma once

#include <vector>

#include "calibration/sce_context.hpp"

namespace zavro {

// A 1-based set of points (each a 1-based vector of nopt parameters) with
// their criterion values.
class run_pool;

struct sce_points {
    std::vector<std::vector<double>> x;  // x[i][j]: parameter j of point i
    std::vector<double> f;               // f[i]: criterion value of point i (absolute cost)

    void resize(int points, int nopt) {
        x.assign(static_cast<std::size_t>(points) + 1, std::vector<double>(static_cast<std::size_t>(nopt) + 1, 0.0));
        f.assign(static_cast<std::size_t>(points) + 1, 0.0);
    }
    int size() const { return static_cast<int>(f.size()) - 1; }
};

// The working data of one search.
struct sce_search_state {
    sce_points population;           // npt points, sorted best first after each shuffle
    int npt = 0;                     // number of points in the population
    std::vector<double> bound_range;  // upper - lower per parameter, 1-based
    std::vector<double> xnstd;       // normalised standard deviation per parameter, 1-based
    double gnrng = 0.0;              // normalised geometric range of the population
    int converged = 0;               // 1 when gnrng <= 0.001
    int counter = 1;                 // evaluation counter: every evaluation advances it
    double running_minimum = 99999999.0;  // smallest criterion value so far
    run_pool* pool = nullptr;        // worker processes for the runs, or null: runs in this process
};

// Runs the search. The evaluation counter at the end (evaluations + 1), or -1
// when the set-up failed or maxn is below the population size.
int SCEUA(sce_context& context);

// One evaluation: the callback's cost with the results written; returns its
// absolute value.
double sce_evaluate(sce_context& context, const std::vector<double>& point, run_pool* pool = nullptr);

// Evolves complex igs (1-based) of the population nspl times.
void sce_evolve_complex(sce_context& context, sce_search_state& search, int igs);

// One evolution step of a sub-complex of nps points (best first): reflects
// the worst point through the centroid of the others, contracts when that is
// worse, and draws a random point around the best as a last resort. Replaces
// the worst point. With the search's pool the three candidates are run side
// by side and the runs the step does not use are dropped unseen.
void sce_evolve_subcomplex(sce_context& context, sce_search_state& search, sce_points& sub);

// A point whose parameter j is centre[j] + spread[j] x r x bound_range[j],
// r uniform or normal, drawn again until it lies within the bounds.
void sce_random_point(sce_context& context, const std::vector<double>& bound_range, std::vector<double>& x,
                      const std::vector<double>& centre, const std::vector<double>& spread, bool normal);

// Parameter statistics of the population: xmax, xmin, xmean in the context,
// xnstd, gnrng and the convergence flag in the search state.
void sce_population_statistics(sce_context& context, sce_search_state& search);

// Repacks the population from ngs to ngs - 1 complexes of npg points,
// dropping the points of the last complex.
void sce_reduce_complexes(sce_points& population, int ngs, int npg);

// Sorts points 1 .. n by value, smallest first.
void sce_sort_population(sce_points& points, int n);

// Sorts values[1 .. n] (1-based) ascending.
void sce_sort_integers(std::vector<int>& values, int n);

// index[1 .. n] such that values[index[1]] <= values[index[2]] <= ...
// (heap sort; 1-based).
void sce_index_sort(const std::vector<double>& values, int n, std::vector<int>& index);

// The log lines of the initial population (creating the log) and of one
// evolution evaluation; each advances the evaluation counter.
void sce_log_population(sce_context& context, sce_search_state& search);
void sce_log_point(sce_context& context, sce_search_state& search, const std::vector<double>& point, double value);

}  // namespace zavro
