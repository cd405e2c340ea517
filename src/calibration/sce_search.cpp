// The SCE-UA search: initial population, complex evolution, shuffling and the
// three stopping rules (evaluation limit, best value that no longer changes,
// population shrunk into a small part of the box).
#include "calibration/sce_search.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "calibration/result_files.hpp"
#include "calibration/run_pool.hpp"
#include "calibration/sce_random.hpp"
#include "core/base/interrupts.hpp"
#include "core/base/console.hpp"

namespace zavro {

namespace {

// Best values of past shuffling loops kept for the change test.
constexpr int history_slots = 20;
// The population has converged when its normalised range is this small.
constexpr double convergence_range = 0.001;
// Floor of a variance, and the term that keeps a zero range out of the log.
constexpr double tiny = 1e-20;
// At most this many parameters per line of the output file.
constexpr int line_values = 8;

// True when any of parameters 1 .. last lies outside its bounds.
bool outside_bounds(const sce_context& context, const std::vector<double>& x, int last) {
    for (int j = 1; j <= last; ++j)
        if (x[j] < context.lower[j] || x[j] > context.upper[j]) return true;
    return false;
}

// The first nprint parameters of a point with `format`, then the rest on a
// line of their own with "%10.3lf ".
void write_point(std::FILE* file, const std::vector<double>& x, int nopt, const char* format) {
    const int nprint = std::min(nopt, line_values);
    for (int j = 1; j <= nprint; ++j) std::fprintf(file, format, x[j]);
    std::fprintf(file, "\n");
    if (nopt > line_values) {
        for (int j = line_values + 1; j <= nopt; ++j) std::fprintf(file, "%10.3lf ", x[j]);
        std::fprintf(file, "\n");
    }
}

void write_log_line(sce_context& context, int counter, double value, double minimum, const std::vector<double>& x) {
    std::FILE* log = context.log_file.file;
    std::fprintf(log, "%-5d  %9.4lf %9.4lf  : ", counter, value, minimum);
    for (int j = 1; j <= context.nopt; ++j) std::fprintf(log, " %le", x[j]);
    std::fprintf(log, "\n");
}

// The loop line of the output file: the loop, the counter, the complexes, the
// best and worst values and the range, then the best point (and with iprint
// the whole population).
void write_loop(sce_context& context, const sce_search_state& search, int nloop) {
    std::FILE* out = context.output_file.file;
    const sce_points& p = search.population;
    std::fprintf(out, "%5d %5d   %5d %10.3lf %10.3lf %10.3lf\n", nloop, search.counter, context.ngs, p.f[1],
                 p.f[search.npt], search.gnrng);
    write_point(out, context.bestx, context.nopt, "%10.3lf ");
    if (context.iprint == 1) {
        std::fprintf(out, " POPULATION AT LOOP %d\n", nloop);
        for (int i = 1; i <= search.npt; ++i) {
            std::fprintf(out, "%10.5lf ", p.f[i]);
            write_point(out, p.x[i], context.nopt, "%10.5lf ");
        }
    }
    std::fflush(out);
}

// What the search's random numbers are: the uniform generator and the
// normal deviate kept for the next call.
struct random_draws {
    shuffled_uniform_generator uniform;
    int normal_stored = 0;
    double normal_value = 0.0;
};

random_draws draws_of(const sce_context& context) {
    return {context.uniform, context.normal_stored, context.normal_value};
}

void set_draws(sce_context& context, const random_draws& draws) {
    context.uniform = draws.uniform;
    context.normal_stored = draws.normal_stored;
    context.normal_value = draws.normal_value;
}

// One evolution step with its three candidates run at once: the reflection
// `reflected` (already replaced when it left the box), the contraction, and
// the random point around the best that the step falls back on. Each is
// known before the reflection's cost is: the contraction needs no cost, and
// the random point's draws follow the reflection's directly, since a run
// draws nothing. The random point is drawn on a copy of the generator's
// state, which becomes the search's own only when the step uses the point,
// so the search draws exactly what it draws one run after another. The runs
// are taken in the step's order and those it does not use are dropped
// unseen: the console, the log, the results, the counter and the files are
// those of the runs one after another.
template <typename evaluate_and_log_function>
void evolve_side_by_side(sce_context& context, sce_search_state& search, sce_points& sub, const std::vector<double>& ce,
                         std::vector<double> reflected, evaluate_and_log_function& evaluate_and_log) {
    const int nopt = context.nopt;
    const int n = sub.size();
    const std::vector<double>& sw = sub.x[n];
    const double fw = sub.f[n];
    run_pool& pool = *search.pool;

    std::vector<double> contracted(static_cast<std::size_t>(nopt) + 1, 0.0);
    for (int j = 1; j <= nopt; ++j) contracted[j] = ce[j] - 0.5 * (ce[j] - sw[j]);
    const random_draws before = draws_of(context);
    std::vector<double> fallback(static_cast<std::size_t>(nopt) + 1, 0.0);
    sce_random_point(context, search.bound_range, fallback, sub.x[1], search.xnstd, true);
    const random_draws after_fallback = draws_of(context);
    set_draws(context, before);

    pool.submit(reflected.data(), nopt);
    pool.submit(contracted.data(), nopt);
    pool.submit(fallback.data(), nopt);
    std::vector<double>* chosen = &reflected;
    double fnew = evaluate_and_log(reflected);
    if (fnew > fw) {
        chosen = &contracted;
        fnew = evaluate_and_log(contracted);
        if (fnew > fw) {
            set_draws(context, after_fallback);
            chosen = &fallback;
            fnew = evaluate_and_log(fallback);
        } else {
            pool.drop_next();
        }
    } else {
        pool.drop_next();
        pool.drop_next();
    }
    sub.x[n] = std::move(*chosen);
    sub.f[n] = fnew;
}

}  // namespace

double sce_evaluate(sce_context& context, const std::vector<double>& point, run_pool* pool) {
    double cost = not_simulated_cost;
    if (pool == nullptr)
        cost = context.evaluate(context.replacement_path, context.project_path, point.data(), *context.objective,
                                context.nopt, run_console::full);
    else if (trial_may_run(*context.objective))
        cost = evaluate_next_in_pool(*pool, *context.objective, point.data(), context.nopt);
    else
        pool->drop_next();  // as the callback, which makes no run then
    if (context.objective->outputs_refused) return cost;
    // A run cut short by an interrupt is neither logged nor scored.
    if (interrupt_requested()) return std::fabs(cost);
    context.objective->write_results();
    if (scored_cost(cost)) ++context.scored_runs;
    return std::fabs(cost);
}

void sce_random_point(sce_context& context, const std::vector<double>& bound_range, std::vector<double>& x,
                      const std::vector<double>& centre, const std::vector<double>& spread, bool normal) {
    do {
        for (int j = 1; j <= context.nopt; ++j) {
            do {
                const double r = normal ? sce_normal_random(context) : sce_uniform_random(context);
                x[j] = centre[j] + spread[j] * r * bound_range[j];
            } while (outside_bounds(context, x, j));
        }
    } while (outside_bounds(context, x, context.nopt));
}

void sce_population_statistics(sce_context& context, sce_search_state& search) {
    const int nopt = context.nopt;
    const int npt = search.npt;
    const auto slots = static_cast<std::size_t>(nopt) + 1;
    if (context.xmax.size() != slots) {
        context.xmax.assign(slots, 0.0);
        context.xmin.assign(slots, 0.0);
        context.xmean.assign(slots, 0.0);
    }
    search.xnstd.assign(slots, 0.0);
    double gsum = 0.0;
    for (int k = 1; k <= nopt; ++k) {
        double largest = -1e20;
        double smallest = 1e20;
        double sum = 0.0;
        double sum_squares = 0.0;
        for (int i = 1; i <= npt; ++i) {
            const double value = search.population.x[i][k];
            largest = std::max(largest, value);
            smallest = std::min(smallest, value);
            sum += value;
            sum_squares += value * value;
        }
        context.xmax[k] = largest;
        context.xmin[k] = smallest;
        context.xmean[k] = sum / npt;
        const double variance = std::max(sum_squares / npt - context.xmean[k] * context.xmean[k], tiny);
        search.xnstd[k] = std::sqrt(variance) / search.bound_range[k];
        gsum += std::log(tiny + (largest - smallest) / search.bound_range[k]);
    }
    search.gnrng = std::exp(gsum / nopt);
    search.converged = search.gnrng <= convergence_range ? 1 : 0;
}

void sce_index_sort(const std::vector<double>& values, int n, std::vector<int>& index) {
    index.assign(static_cast<std::size_t>(n) + 1, 0);
    for (int j = 1; j <= n; ++j) index[j] = j;
    if (n < 2) return;
    int l = n / 2 + 1;
    int ir = n;
    for (;;) {
        int moving = 0;
        if (l > 1) {
            moving = index[--l];
        } else {
            moving = index[ir];
            index[ir] = index[1];
            if (--ir == 1) {
                index[1] = moving;
                return;
            }
        }
        const double q = values[moving];
        int i = l;
        int j = l + l;
        while (j <= ir) {
            if (j < ir && values[index[j]] < values[index[j + 1]]) ++j;
            if (q < values[index[j]]) {
                index[i] = index[j];
                i = j;
                j += j;
            } else {
                j = ir + 1;
            }
        }
        index[i] = moving;
    }
}

void sce_sort_integers(std::vector<int>& values, int n) {
    // Integers sort alike whatever the method: no tie can tell two apart.
    if (n >= 2) std::sort(values.begin() + 1, values.begin() + n + 1);
}

void sce_sort_population(sce_points& points, int n) {
    std::vector<int> index;
    sce_index_sort(points.f, n, index);
    // Reorder through copies sized to the points (any number of parameters).
    std::vector<std::vector<double>> x(static_cast<std::size_t>(n) + 1);
    std::vector<double> f(static_cast<std::size_t>(n) + 1, 0.0);
    for (int i = 1; i <= n; ++i) {
        x[i] = std::move(points.x[index[i]]);
        f[i] = points.f[index[i]];
    }
    for (int i = 1; i <= n; ++i) {
        points.x[i] = std::move(x[i]);
        points.f[i] = f[i];
    }
}

void sce_reduce_complexes(sce_points& population, int ngs, int npg) {
    const int reduced = ngs - 1;
    sce_points packed;
    packed.x.resize(static_cast<std::size_t>(npg) * reduced + 1);
    packed.f.assign(static_cast<std::size_t>(npg) * reduced + 1, 0.0);
    for (int igs = 1; igs <= reduced; ++igs) {
        for (int k = 1; k <= npg; ++k) {
            const int to = (k - 1) * reduced + igs;
            const int from = (k - 1) * ngs + igs;
            packed.x[to] = population.x[from];
            packed.f[to] = population.f[from];
        }
    }
    packed.x[0] = population.x[0];
    population = std::move(packed);
}

void sce_log_population(sce_context& context, sce_search_state& search) {
    const sce_points& p = search.population;
    for (int i = 1; i <= search.npt; ++i) search.running_minimum = std::min(search.running_minimum, p.f[i]);
    if (!context.log_disabled && !context.log_file.is_open()) {
        std::string name = "sce_log_file.txt";
        if (open_calibration_result(context.log_file, name, "w")) {
            std::fprintf(context.log_file.file, "Sim No.   Cost     Minimum Cost:  Parameter Values\n");
        } else {
            print_error("Error: unable to open the log file.\n");
            context.log_disabled = 1;
        }
    }
    // The counter counts evaluations, logged or not: without a log the
    // evaluation limit must still end the search.
    for (int i = 1; i <= search.npt; ++i) {
        if (context.log_file.is_open()) write_log_line(context, search.counter, p.f[i], search.running_minimum, p.x[i]);
        ++search.counter;
    }
    if (context.log_file.is_open()) std::fflush(context.log_file.file);
}

void sce_log_point(sce_context& context, sce_search_state& search, const std::vector<double>& point, double value) {
    if (context.log_file.is_open()) {
        write_log_line(context, search.counter, value, search.running_minimum, point);
        std::fflush(context.log_file.file);
    }
    ++search.counter;
}

void sce_evolve_subcomplex(sce_context& context, sce_search_state& search, sce_points& sub) {
    const int nopt = context.nopt;
    const int n = sub.size();
    const std::vector<double>& sb = sub.x[1];
    const std::vector<double>& sw = sub.x[n];
    const double fw = sub.f[n];

    std::vector<double> ce(static_cast<std::size_t>(nopt) + 1, 0.0);
    for (int j = 1; j <= nopt; ++j) {
        for (int i = 1; i < n; ++i) ce[j] += sub.x[i][j];
        ce[j] /= n - 1;
    }

    auto evaluate_and_log = [&](const std::vector<double>& point) {
        const double value = sce_evaluate(context, point, search.pool);
        search.running_minimum = std::min(search.running_minimum, value);
        sce_log_point(context, search, point, value);
        return value;
    };

    // Reflection of the worst point through the centroid; a reflection that
    // leaves the box is replaced before it is ever run.
    std::vector<double> snew(static_cast<std::size_t>(nopt) + 1, 0.0);
    for (int j = 1; j <= nopt; ++j) snew[j] = 2.0 * ce[j] - sw[j];
    if (outside_bounds(context, snew, nopt)) sce_random_point(context, search.bound_range, snew, sb, search.xnstd, true);

    if (search.pool != nullptr) {
        evolve_side_by_side(context, search, sub, ce, std::move(snew), evaluate_and_log);
        return;
    }
    double fnew = evaluate_and_log(snew);

    if (fnew > fw) {
        // Contraction halfway between the centroid and the worst point.
        for (int j = 1; j <= nopt; ++j) snew[j] = ce[j] - 0.5 * (ce[j] - sw[j]);
        fnew = evaluate_and_log(snew);
        if (fnew > fw) {
            sce_random_point(context, search.bound_range, snew, sb, search.xnstd, true);
            fnew = evaluate_and_log(snew);
        }
    }
    sub.x[n] = std::move(snew);
    sub.f[n] = fnew;
}

void sce_evolve_complex(sce_context& context, sce_search_state& search, int igs) {
    const int npg = context.npg;
    const int nps = context.nps;
    const int ngs = context.ngs;
    sce_points complex_points;
    complex_points.x.resize(static_cast<std::size_t>(npg) + 1);
    complex_points.f.assign(static_cast<std::size_t>(npg) + 1, 0.0);
    for (int k = 1; k <= npg; ++k) {
        const int member = (k - 1) * ngs + igs;
        complex_points.x[k] = search.population.x[member];
        complex_points.f[k] = search.population.f[member];
    }

    std::vector<int> lcs(static_cast<std::size_t>(nps) + 1, 0);
    sce_points sub;
    sub.x.resize(static_cast<std::size_t>(nps) + 1);
    sub.f.assign(static_cast<std::size_t>(nps) + 1, 0.0);
    const double half_more = npg + 0.5;
    for (int loop = 1; loop <= context.nspl; ++loop) {
        // Positions of the sub-complex, with better points (low positions)
        // chosen more often: a trapezoidal distribution over 1 .. npg.
        if (nps == npg) {
            for (int k = 1; k <= nps; ++k) lcs[k] = k;
        } else {
            for (int k = 1; k <= nps; ++k) {
                bool taken = true;
                while (taken) {
                    const double u = sce_uniform_random(context);
                    int position = 1 + static_cast<int>(half_more - std::sqrt(half_more * half_more -
                                                                                npg * (npg + 1.0) * u));
                    position = std::clamp(position, 1, npg);
                    taken = std::find(lcs.begin() + 1, lcs.begin() + k, position) != lcs.begin() + k;
                    lcs[k] = position;
                }
            }
            sce_sort_integers(lcs, nps);
        }
        for (int k = 1; k <= nps; ++k) {
            sub.x[k] = complex_points.x[lcs[k]];
            sub.f[k] = complex_points.f[lcs[k]];
        }
        sce_evolve_subcomplex(context, search, sub);
        for (int k = 1; k <= nps; ++k) {
            complex_points.x[lcs[k]] = sub.x[k];
            complex_points.f[lcs[k]] = sub.f[k];
        }
        sce_sort_population(complex_points, npg);
    }

    for (int k = 1; k <= npg; ++k) {
        const int member = (k - 1) * ngs + igs;
        search.population.x[member] = std::move(complex_points.x[k]);
        search.population.f[member] = complex_points.f[k];
    }
}

int SCEUA(sce_context& context) {
    if (!context.setup_ok) {
        print_error("Error: unable to successufully setup SCE-UA. Unable to run.\n");
        return -1;
    }
    std::printf(" ENTER THE SCEUA SUBROUTINE --- \n");
    if (context.output_open) std::fprintf(context.output_file.file, "ENTER THE SHUFFLED COMPLEX EVOLUTION GLOBAL SEARCH\n");
    const int nopt = context.nopt;
    sce_search_state search;
    // The generator starts from minus the absolute seed (kept inside its range).
    context.uniform.state = context.iseed == INT_MIN ? INT_MIN + 1 : -std::abs(context.iseed);
    context.uniform.carried_value = 0;
    context.normal_stored = 0;
    std::printf(" ***  Evolution Loop Number %d\n", 0);

    search.npt = context.ngs * context.npg;
    if (context.maxn < search.npt) {
        print_error("Error: maximum number of function calls is less than the number of points in the initial "
                    "population\n");
        print_error("Increase the number of function calls to at least %d\n", search.npt);
        return -1;
    }
    const auto slots = static_cast<std::size_t>(nopt) + 1;
    search.bound_range.assign(slots, 0.0);
    for (int j = 1; j <= nopt; ++j) search.bound_range[j] = context.upper[j] - context.lower[j];

    // Initial population: uniform over the box (the initial values first
    // when asked for).
    const std::vector<double> unit(slots, 1.0);
    search.population.resize(search.npt, nopt);
    // Its points are drawn before any is run, so that its runs may stand
    // side by side: no draw depends on a run's cost, and the draws come in
    // the same order.
    for (int i = 1; i <= search.npt; ++i) {
        std::vector<double>& point = search.population.x[i];
        if (i == 1 && context.iniflg == 1)
            point = context.initial;
        else
            sce_random_point(context, search.bound_range, point, context.lower, unit, false);
    }
    // The population's runs stand side by side, and so do the three
    // candidates of every evolution step.
    constexpr long step_candidates = 3;
    const int workers = context.evaluate == evaluate_parameter_set
                            ? worker_count(context.workers_asked, std::max<long>(search.npt, step_candidates))
                            : 1;
    std::unique_ptr<run_pool> pool;
    if (workers > 1) {
        pool = std::make_unique<run_pool>(workers, context.replacement_path, context.project_path, run_console::full);
        for (int i = 1; i <= search.npt; ++i) pool->submit(search.population.x[i].data(), nopt);
    }
    for (int i = 1; i <= search.npt; ++i) {
        const std::vector<double>& point = search.population.x[i];
        search.population.f[i] = sce_evaluate(context, point, pool.get());
        if (context.objective->outputs_refused) {
            report_refused_outputs();
            return -1;
        }
        if (calibration_files_lost(*context.objective)) return -1;
        if (interrupt_requested()) {
            std::printf("\nInterrupted by %s while the first population was run: the SCE search did not start.\n",
                        interrupt_signal_name());
            return -1;
        }
    }
    search.pool = pool.get();
    search.counter = 1;
    sce_log_population(context, search);

    sce_sort_population(search.population, search.npt);
    context.bestx = search.population.x[1];
    sce_population_statistics(context, search);

    std::vector<double> history(history_slots + 1, 0.0);
    if (search.counter < context.maxn && !search.converged) {
        for (int nloop = 1;; ++nloop) {
            std::printf(" ***  Evolution Loop Number %d\n", nloop);
            for (int igs = 1; igs <= context.ngs; ++igs) sce_evolve_complex(context, search, igs);

            sce_sort_population(search.population, search.npt);
            context.bestx = search.population.x[1];
            const double bestf = search.population.f[1];
            sce_population_statistics(context, search);
            if (calibration_files_lost(*context.objective)) return -1;
            if (context.output_open) write_loop(context, search, nloop);
            if (interrupt_requested()) {
                std::printf(" *** SEARCH INTERRUPTED BY %s IN SHUFFLING LOOP %d: the best point so far follows ***\n",
                            interrupt_signal_name(), nloop);
                break;
            }

            // The limit is tested only here: the last loop may pass it.
            if (search.counter >= context.maxn) {
                std::printf(" *** OPTIMIZATION SEARCH TERMINATED BECAUSE THE LIMIT ON THE\n");
                std::printf(" MAXIMUM NUMBER OF TRIALS %d EXCEEDED.  SEARCH WAS STOPPED AT\n", context.maxn);
                // The limit is tested after a whole loop: the search stopped
                // after the last evolution step of the last complex.
                std::printf(" SUB-COMPLEX %d OF COMPLEX %d IN SHUFFLING LOOP %d ***\n", context.nspl, context.ngs,
                            nloop);
                break;
            }
            history[history_slots] = bestf;
            if (nloop >= context.kstop + 1) {
                const double old = history[history_slots - context.kstop];
                const double change = std::fabs(old - bestf) / (std::fabs(old + bestf) * 0.5);
                if (context.pcento > change) {
                    if (context.output_open) {
                        std::fprintf(context.output_file.file,
                                     " *** OPTIMIZATION TERMINATED BECAUSE THE CRITERION VALUE HAS NOT\n");
                        std::fprintf(context.output_file.file, " CHANGED %5.2lf PERCENT IN %5d SHUFFLING LOOPS ***\n",
                                     context.pcento * 100.0, context.kstop);
                    }
                    break;
                }
            }
            for (int k = 1; k < history_slots; ++k) history[k] = history[k + 1];
            if (search.converged) {
                if (context.output_open) {
                    std::fprintf(context.output_file.file,
                                 " *** OPTIMIZATION TERMINATED BECAUSE THE POPULATION HAS CONVERGED INTO\n");
                    std::fprintf(context.output_file.file, "    %5.2lf PERCENT OF THE FEASIBLE SPACE ***\n",
                                 search.gnrng * 100.0);
                }
                break;
            }
            if (context.ngs > context.mings) {
                sce_reduce_complexes(search.population, context.ngs, context.npg);
                --context.ngs;
                search.npt = context.npg * context.ngs;
            }
        }
    }

    if (context.output_open) {
        std::FILE* out = context.output_file.file;
        std::fprintf(out, " *** PRINT THE FINAL PARAMETER ESTIMATE AND ITS CRITERION VALUE ***\n");
        std::fprintf(out, "%lf ", search.population.f[1]);
        for (int j = 1; j <= nopt; ++j) std::fprintf(out, "%le ", context.bestx[j]);
        std::fprintf(out, "\n");
        std::fflush(out);
    }
    return search.counter;
}

}  // namespace zavro
