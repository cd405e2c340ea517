// The multi-level single-linkage global search ("-mlsl").
#include "calibration/mlsl.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>

#include "calibration/front_ends.hpp"
#include "calibration/lm_driver.hpp"
#include "calibration/parameter_types.hpp"
#include "calibration/search_frame.hpp"
#include "calibration/start_sampling.hpp"
#include "calibration/toolbox_numerics.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/console.hpp"

namespace zavro {

double log_gamma(double x) {
    static constexpr double coefficients[6] = {76.18009172947146,     -86.50532032941678,
                                               24.01409824083091,     -1.231739572450155,
                                               0.001208650973866179,  -5.395239384953e-06};
    double y = x;
    const double tmp = x + 5.5 - (x + 0.5) * std::log(x + 5.5);
    double ser = 1.000000000190015;
    for (double c : coefficients) ser += c / ++y;
    return -tmp + std::log(2.5066282746310007 * ser / x);
}

int mlsl_critical_distance(const control_data& data, int m, double& r) {
    int n = 0;
    double volume = 1.0;
    for (int j = 1; j <= data.NPAR; ++j) {
        const parameter_entry& p = data.parameters[j];
        if (!is_adjustable_parameter(p) || p.PARUBND == p.PARLBND) continue;
        ++n;
        volume *= p.PARUBND - p.PARLBND;
    }
    r = 0.0;
    if (n == 0 || m < 1) return 0;
    const int h = n / 2;  // the integer half: Gamma(2) for n = 3, not Gamma(2.5)
    const double ball = std::exp(log_gamma(h + 1.0)) * volume * data.mlsl_sigma * std::log(double(m)) / m;
    r = std::pow(ball, 1.0 / n) / std::sqrt(std::numbers::pi);
    return 0;
}

namespace {

constexpr const char* input_file_name = "mlsl.in";
constexpr const char* tool_record_name = "slm_mub_mlsl.rec";

// The words of mlsl.in with the line each stands on, so that every refusal
// names its line.
struct word_reader {
    std::istream& in;
    int line = 1;       // the line of the next character
    int word_line = 0;  // the line of the last word taken

    // The next blank-separated word into `word`; false at the end.
    bool next(std::string& word) {
        word.clear();
        int c = in.get();
        while (c != EOF && std::isspace(c)) {
            if (c == '\n') ++line;
            c = in.get();
        }
        if (c == EOF) return false;
        word_line = line;
        while (c != EOF && !std::isspace(c)) {
            word.push_back(static_cast<char>(c));
            c = in.get();
        }
        if (c != EOF) in.unget();
        return true;
    }
};

bool next_word(word_reader& in, const char* what, std::string& word) {
    if (in.next(word)) return true;
    print_error("Error: the file %s ends before %s.\n", input_file_name, what);
    return false;
}

bool read_int(word_reader& in, const char* what, int& value, int& line) {
    std::string word;
    if (!next_word(in, what, word)) return false;
    line = in.word_line;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (*end != '\0' || end == word.c_str() || errno != 0 || v < INT_MIN || v > INT_MAX) {
        print_error("Error: %s in the file %s, \"%s\", is not a whole number.\n  (Line %d.  File: %s)\n", what,
                    input_file_name, word.c_str(), line, input_file_name);
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

bool read_real(word_reader& in, const char* what, double& value, int& line) {
    std::string word;
    if (!next_word(in, what, word)) return false;
    line = in.word_line;
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    if (*end != '\0' || end == word.c_str() || !std::isfinite(value)) {
        print_error("Error: %s in the file %s, \"%s\", is not a number.\n  (Line %d.  File: %s)\n", what,
                    input_file_name, word.c_str(), line, input_file_name);
        return false;
    }
    return true;
}

bool read_seed(word_reader& in, unsigned& value) {
    std::string word;
    const char* what = "the random seed";
    if (!next_word(in, what, word)) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(word.c_str(), &end, 10);
    if (word[0] == '-' || *end != '\0' || end == word.c_str() || errno != 0 || v > UINT32_MAX) {
        print_error("Error: %s in the file %s, \"%s\", is not a whole number from 0 to 4294967295.\n  (Line %d.  "
                    "File: %s)\n",
                    what, input_file_name, word.c_str(), in.word_line, input_file_name);
        return false;
    }
    value = static_cast<unsigned>(v);
    return true;
}

// A value outside its range, named with the file and its line.
bool in_range(bool ok, const char* what, double value, const char* range, int line) {
    if (!ok)
        print_error("Error: %s in the file %s is %g; it must be %s.\n  (Line %d.  File: %s)\n", what, input_file_name,
                    value, range, line, input_file_name);
    return ok;
}

}  // namespace

int read_mlsl_input(const std::string& file_name, mlsl_settings& s) {
    std::ifstream file(file_name);
    if (!file) {
        print_error("Error: the file %s cannot be opened: the MLSL search needs its settings.\n", file_name.c_str());
        return 1;
    }
    word_reader in{file};
    // The line of each value, for its refusal.
    int n_line = 0, gamma_line = 0, sigma_line = 0, near_line = 0, iterations_line = 0, searches_line = 0,
        idle_searches_line = 0, idle_iterations_line = 0, fraction_line = 0;
    const bool read = read_int(in, "the sample size N", s.sample_size, n_line) &&
                      read_real(in, "the sample reduction gamma", s.sample_reduction, gamma_line) &&
                      read_real(in, "sigma", s.sigma, sigma_line) &&
                      read_real(in, "the near distance", s.near_distance, near_line) &&
                      next_word(in, "the seed option", s.seed_option) && read_seed(in, s.seed) &&
                      read_int(in, "the maximum number of MLSL iterations", s.max_iterations, iterations_line) &&
                      read_int(in, "the maximum number of local searches", s.max_local_searches, searches_line) &&
                      read_int(in, "the number of local searches without improvement",
                               s.searches_without_improvement, idle_searches_line) &&
                      read_int(in, "the number of MLSL iterations without improvement",
                               s.iterations_without_improvement, idle_iterations_line) &&
                      read_real(in, "the negligible improvement fraction", s.negligible_fraction, fraction_line);
    if (!read) return 1;
    const bool valid =
        in_range(s.sample_size >= 1, "the sample size N", s.sample_size, "at least 1", n_line) &&
        // The share of the samples kept in the reduced sample: it cannot
        // hold more than every sample.
        in_range(s.sample_reduction > 0.0 && s.sample_reduction <= 1.0, "the sample reduction gamma",
                 s.sample_reduction, "above 0 and at most 1", gamma_line) &&
        in_range(s.sigma > 0.0, "sigma", s.sigma, "above 0", sigma_line) &&
        // A share of the objective (a near distance of 0 or less turns that test off).
        in_range(s.negligible_fraction >= 0.0 && s.negligible_fraction <= 1.0, "the negligible improvement fraction",
                 s.negligible_fraction, "from 0 to 1", fraction_line) &&
        // The sample and search matrices are sized by these two maxima.
        in_range(s.max_iterations >= 1, "the maximum number of MLSL iterations", s.max_iterations, "at least 1",
                 iterations_line) &&
        in_range(s.max_local_searches >= 1, "the maximum number of local searches", s.max_local_searches,
                 "at least 1", searches_line) &&
        in_range(s.searches_without_improvement >= 0, "the number of local searches without improvement",
                 s.searches_without_improvement, "0 or more", idle_searches_line) &&
        in_range(s.iterations_without_improvement >= 0, "the number of MLSL iterations without improvement",
                 s.iterations_without_improvement, "0 or more", idle_iterations_line) &&
        in_range(static_cast<long long>(s.sample_size) * s.max_iterations <= INT_MAX,
                 "the sample size N times the maximum number of MLSL iterations",
                 static_cast<double>(s.sample_size) * s.max_iterations, "at most 2147483647", iterations_line);
    return valid ? 0 : 1;
}

mlsl_start_refusal judge_start_point(double total, double r, double near_distance,
                                     const std::vector<mlsl_neighbour>& reduced_sample,
                                     const std::vector<mlsl_neighbour>& end_points,
                                     const std::vector<double>& start_distances) {
    mlsl_start_refusal refusal;
    for (const mlsl_neighbour& y : reduced_sample)
        if (r >= y.distance && total > y.total) refusal.better_samples.push_back(y.position);
    if (refusal.refused()) return refusal;
    for (const mlsl_neighbour& e : end_points)
        if (r >= e.distance && total > e.total) ++refusal.better_end_points;
    if (refusal.refused()) return refusal;
    for (const mlsl_neighbour& e : end_points)
        if (e.distance < near_distance) ++refusal.near_end_points;
    if (refusal.refused()) return refusal;
    for (double d : start_distances)
        if (d < 1e-8) ++refusal.repeated_starts;
    return refusal;
}

void write_start_refusal(std::FILE* record, int position, const mlsl_start_refusal& refusal, double near_distance) {
    for (int q : refusal.better_samples)
        std::fprintf(record,
                     "No LS for vector %d of the reduced sample. It is within an alpha distance of the vector %d "
                     "with a lower obj. function value\n",
                     position, q);
    for (int i = 0; i < refusal.better_end_points; ++i)
        std::fprintf(record,
                     "No LS for vector %d of the reduced sample. It is within an alpha distance of a previous LS "
                     "end point\n",
                     position);
    for (int i = 0; i < refusal.near_end_points; ++i)
        std::fprintf(record,
                     "No LS for vector %d of the reduced sample. It is within a distance %lf of a previous LS end "
                     "point\n",
                     position, near_distance);
    for (int i = 0; i < refusal.repeated_starts; ++i)
        std::fprintf(record, "No LS for vector %d of the reduced sample. It is too close to a previous LS start point\n",
                     position);
}

void judge_local_search(mlsl_best& best, int search, double E, double fraction) {
    if (!best.total) {
        if (std::isfinite(E)) {
            best.total = E;
            best.number = search;
        }
        return;
    }
    if (E < (1.0 - fraction) * *best.total)
        best.without_improvement = 0;
    else
        ++best.without_improvement;
    if (E < *best.total) {
        best.total = E;
        best.number = search;
    }
}

void judge_iteration(mlsl_best& best, int t, std::optional<double> iteration_best, double fraction) {
    if (!iteration_best) {
        if (t >= 2) ++best.without_improvement;
        return;
    }
    if (!best.total) {
        best.total = iteration_best;
        best.without_improvement = 0;
        return;
    }
    judge_local_search(best, t, *iteration_best, fraction);
}

bool bayesian_stop(int distinct_minima, double q) {
    const double w = distinct_minima;
    return distinct_minima >= 1 && q > w + 2.0 && w + 0.5 >= (q - 1.0) * w / (q - w - 2.0);
}

mlsl_stop_reason iteration_stop_reason(mlsl_stop_reason local_search_reason, bool no_improvement_limit_reached,
                                       bool iteration_limit_reached, bool bayesian) {
    if (no_improvement_limit_reached) return mlsl_iterations_without_improvement;
    if (iteration_limit_reached) return mlsl_iteration_limit;
    if (bayesian) return mlsl_bayesian;
    return local_search_reason;
}

namespace {

// A stored value as the user knows it: 10 raised to it for a "log" parameter.
double known_value(const parameter_entry& p, double stored) {
    return p.PARTRANS == "log" ? std::pow(10.0, stored) : stored;
}

// The tool's record: a failed write is reported at its close.
struct file_closer {
    void operator()(std::FILE* file) const { close_written_stream(file, tool_record_name); }
};

// Everything one global search keeps across its iterations. Columns of the
// point matrices are parameter sets (rows 1..NPAR, every parameter in its
// stored form); samples, starts, end points and path points are only ever
// appended.
struct mlsl_search {
    int argc;                       // the command line of the tool
    char** argv;
    search_frame& frame;            // the control record, the tables and the case files
    const mlsl_settings& settings;  // the values of "mlsl.in"
    std::FILE* record;              // slm_mub_mlsl.rec
    sample_seed_source& seeds;      // the sample seeds, continued from iteration to iteration

    toolbox_matrix samples;           // every sample drawn, a column each
    toolbox_matrix sample_objective;  // rows 0..NOBSGP: total (+infinity for a failed run), then each group
    int sample_count = 0;
    toolbox_matrix start_points;      // the start of local search k in column k
    toolbox_matrix end_points;        // the end of each distinct local minimum
    std::vector<double> end_total;    // its total objective function
    toolbox_matrix points;            // the paths of the local searches
    toolbox_matrix point_objective;   // row 1: objective function of each path column
    int point_count = 0;              // path columns in use
    int local_searches = 0;           // searches made, also the start points stored
    int distinct_minima = 0;          // also the end points stored
    int model_calls = 0;              // the sample runs and the runs of every search
    mlsl_best best_search;            // over the local searches
    mlsl_best best_iteration;         // over the iterations
    double initial_lambda = 0.0;      // RLAMBDA1 of the control file, given to every search

    mlsl_search(int argc_, char** argv_, search_frame& frame_, const mlsl_settings& settings_, std::FILE* record_,
                sample_seed_source& seeds_)
        : argc(argc_), argv(argv_), frame(frame_), settings(settings_), record(record_), seeds(seeds_) {}

    // The Euclidean distance of two stored points over the adjustable
    // parameters: a fixed parameter never moves and a tied one repeats its
    // parent's move.
    double distance(const toolbox_matrix& a, int ca, const toolbox_matrix& b, int cb) const {
        const control_data& data = frame.data;
        double sum = 0.0;
        for (int j = 1; j <= data.NPAR; ++j) {
            if (!is_adjustable_parameter(data.parameters[j])) continue;
            const double d = a[j][ca] - b[j][cb];
            sum += d * d;
        }
        return std::sqrt(sum);
    }

    bool stopped = false;  // a stop file ended the global search
    best_search_set best;  // the end set of the local search with the lowest total
    std::optional<global_search_progress> progress;  // the console's account of where the search stands

    int allocate();
    void write_header() const;
    int draw_samples(int t);
    void write_sample_row(int column, bool failed) const;
    void write_parameter_heads() const;
    void write_values(const toolbox_matrix& m, int column) const;
    mlsl_stop_reason local_search_phase(int t, const std::vector<int>& order, int reduced, double r,
                                        std::optional<double>& iteration_best);
    void write_search_results(int sample_column, double E, int runs) const;
    void write_model_runs(int runs) const;
    void write_upgrade_vectors(int t, int first_column) const;
    void write_global_results(int iterations, mlsl_stop_reason reason) const;
    int run();
};

int mlsl_search::allocate() {
    const control_data& data = frame.data;
    const int npar = data.NPAR;
    const int sample_columns = settings.sample_size * settings.max_iterations;  // checked on reading
    const int searches = settings.max_local_searches;
    // A search records its start and at most NOPTMAX - 1 sets more; with
    // NOPTMAX 0 or -1 it records its start alone.
    const long long path_columns = (std::max(data.NOPTMAX, 0) + 1LL) * searches;
    if (path_columns > INT_MAX) {
        print_error("Error: the maximum number of local searches in the file %s (%d) times NOPTMAX + 1 (%d) "
                    "exceeds 2147483647 search path columns.\n",
                    input_file_name, searches, std::max(data.NOPTMAX, 0) + 1);
        return 1;
    }
    samples = matrix(1, npar, 1, sample_columns);
    sample_objective = matrix(0, data.NOBSGP, 1, sample_columns);
    start_points = matrix(1, npar, 1, searches);
    end_points = matrix(1, npar, 1, searches);
    end_total = dvector(searches);
    points = matrix(1, npar, 1, static_cast<int>(path_columns));
    point_objective = matrix(1, 1, 1, static_cast<int>(path_columns));
    return 0;
}

void mlsl_search::write_header() const {
    std::fputs("                        CT_MLSL CONTROL INFORMATION\n\n", record);
    std::fprintf(record, "Input unsigned long random seed                             : %u\n", settings.seed);
    std::fprintf(record, "Uniform random sample size at step k                        : %d\n", settings.sample_size);
    std::fprintf(record, "Value for reduction of the sample                           : %lf\n",
                 settings.sample_reduction);
    std::fprintf(record, "Value for sigma                                             : %lf\n", settings.sigma);
    std::fprintf(record, "Maximum MLSL iterations to carry out                        : %d\n", settings.max_iterations);
    std::fprintf(record, "Maximum number of local search inversions to carry out      : %d\n",
                 settings.max_local_searches);
    std::fprintf(record, "Maximum number of CT runs with no objective function improvement    : %d\n",
                 settings.searches_without_improvement);
    std::fprintf(record, "Maximum number of MLSL iterations with no objective function improvement    : %d\n",
                 settings.iterations_without_improvement);
    std::fprintf(record, "Improvement fraction judged to be negligible                : %lf\n",
                 settings.negligible_fraction);
    std::fprintf(record, "Name of existing control file : %s\n\n", frame.names.case_name.c_str());
}

// "%s\t" with the name of every adjustable parameter.
void mlsl_search::write_parameter_heads() const {
    const control_data& data = frame.data;
    for (int j = 1; j <= data.NPAR; ++j)
        if (is_adjustable_parameter(data.parameters[j])) std::fprintf(record, "%s\t", data.parameters[j].PARNME.c_str());
}

// "%lf\t" with the value of every adjustable parameter of column `column`
// as the user knows it (10 raised to the stored value for "log").
void mlsl_search::write_values(const toolbox_matrix& m, int column) const {
    const control_data& data = frame.data;
    for (int j = 1; j <= data.NPAR; ++j) {
        const parameter_entry& p = data.parameters[j];
        if (!is_adjustable_parameter(p)) continue;
        std::fprintf(record, "%lf\t", known_value(p, m[j][column]));
    }
}

void mlsl_search::write_sample_row(int column, bool failed) const {
    write_values(samples, column);
    if (failed) {
        std::fputs("the model run failed\n", record);
        return;
    }
    for (int g = 0; g <= frame.data.NOBSGP; ++g) std::fprintf(record, "%lf\t", sample_objective[g][column]);
    std::fputs("\n", record);
}

int mlsl_search::draw_samples(int t) {
    control_data& data = frame.data;
    std::fprintf(record, "\nSampling Phase: Iteration %d\n\n", t);
    write_parameter_heads();
    std::fputs("Total\t", record);
    for (int g = 1; g <= data.NOBSGP; ++g) std::fprintf(record, "%s\t", data.observation_groups[g].OBGNME.c_str());
    std::fputs("\n", record);

    std::vector<double> objective;
    // This iteration's runs stand side by side when the workers allow; a
    // seed read ahead that the file lacks is reported in its sample's turn.
    sample_runs_ahead runs_ahead(data, settings.sample_size,
                                 [&](int k, int& seed) { return seeds.peek(k, seed) == 0; }, frame.files.record);
    for (int i = 1; i <= settings.sample_size; ++i) {
        int seed = 0;
        if (seeds.next(seed) != 0) return 1;
        randomize_start_parameters(data, seed);
        refresh_tied_parameters(data);
        const int column = ++sample_count;
        for (int j = 1; j <= data.NPAR; ++j) samples[j][column] = data.parameters[j].PARVAL1;
        // A failed run leaves +infinity in every entry: the sample ranks
        // last and never becomes a start.
        const int status = run_start_point(argc, argv, frame, objective, runs_ahead.prefetched());
        for (int g = 0; g <= data.NOBSGP; ++g) sample_objective[g][column] = objective[g];
        write_sample_row(column, status != 0);
        std::fflush(record);
        progress->sample_done(column, settings.sample_size * t);
        if (stop_file_present()) {
            report_global_stop(record, "MLSL search", "after sample run", column,
                               settings.sample_size * settings.max_iterations);
            stopped = true;
            return 0;
        }
    }
    std::fputs("\n", record);
    model_calls += settings.sample_size;
    return 0;
}

void mlsl_search::write_search_results(int sample_column, double E, int runs) const {
    const control_data& data = frame.data;
    std::vector<double> start_values(static_cast<std::size_t>(data.NPAR) + 1, 0.0);
    for (int j = 1; j <= data.NPAR; ++j) start_values[j] = samples[j][sample_column];
    std::vector<double> start_objective(static_cast<std::size_t>(data.NOBSGP) + 1, 0.0);
    for (int g = 0; g <= data.NOBSGP; ++g) start_objective[g] = sample_objective[g][sample_column];
    std::vector<double> end_objective = group_objectives(data);
    end_objective[0] = E;
    write_search_blocks(record, data, start_values, start_objective, end_objective, search_block_numbers::fixed);
    write_model_runs(runs);
}

void mlsl_search::write_model_runs(int runs) const {
    std::fprintf(record, " Number of model runs for latest Local Search   = %d\n", runs);
    std::fprintf(record, " Total number of model calls so far       = %d\n", model_calls);
}

void mlsl_search::write_upgrade_vectors(int t, int first_column) const {
    std::fputs("\n\n", record);
    std::fputs("\n\n", record);
    std::fprintf(record, "Upgrade vectors for Local Search %d which occured during step %d of MLSL\n\n",
                 distinct_minima, t);
    for (int c = first_column; c <= point_count; ++c) {
        write_values(points, c);
        std::fprintf(record, "%lf\t", point_objective[1][c]);
        for (int g = 1; g <= frame.data.NOBSGP; ++g) std::fprintf(record, "%lf\t", -999.999);
        std::fputs("\n", record);
    }
    std::fputs("\n\n", record);
}

// Tests each point of the reduced sample (the first `reduced` entries of
// `order`) and makes a local search from each that passes. Returns 1 or 2
// when a limit of the local searches ends the global search, else 0.
mlsl_stop_reason mlsl_search::local_search_phase(int t, const std::vector<int>& order, int reduced, double r,
                                                 std::optional<double>& iteration_best) {
    control_data& data = frame.data;
    const double inf = std::numeric_limits<double>::infinity();
    for (int p = 1; p <= reduced; ++p) {
        const int x = order[p];
        const double total = sample_objective[0][x];
        std::vector<mlsl_neighbour> reduced_sample, ends;
        std::vector<double> starts;
        for (int q = 1; q <= reduced; ++q)
            if (q != p) reduced_sample.push_back({distance(samples, x, samples, order[q]), sample_objective[0][order[q]], q});
        for (int e = 1; e <= distinct_minima; ++e) ends.push_back({distance(samples, x, end_points, e), end_total[e], e});
        for (int s = 1; s <= local_searches; ++s) starts.push_back(distance(samples, x, start_points, s));
        const mlsl_start_refusal refusal =
            judge_start_point(total, r, settings.near_distance, reduced_sample, ends, starts);
        if (refusal.refused()) {
            write_start_refusal(record, p, refusal, settings.near_distance);
            continue;
        }

        std::fprintf(record, "\nA LS will be performed from vector %d of the reduced sample in iteration %d\n", p, t);
        std::fflush(record);
        ++local_searches;
        const int first_column = ++point_count;
        for (int j = 1; j <= data.NPAR; ++j) {
            const double value = samples[j][x];
            data.parameters[j].PARVAL1 = value;
            points[j][first_column] = value;
            start_points[j][local_searches] = value;
        }
        data.RLAMBDA1 = initial_lambda;
        int runs = 0;
        progress->search_starting(local_searches, settings.max_local_searches, false);
        const int status = run_lm_inversion_mlsl(argc, argv, data, frame.names, frame.files, frame.template_files,
                                                 frame.instruction_files, points, point_objective, point_count, runs);
        model_calls += runs;
        if (stop_file_present()) {
            report_global_stop(record, "MLSL search", "during local search", local_searches,
                               settings.max_local_searches);
            stopped = true;
            return mlsl_go_on;
        }

        // A failed search ends nowhere in particular: it gives no minimum.
        double E = inf;
        if (status == 0) {
            E = 0.0;
            for (int g = 1; g <= data.NOBSGP; ++g) E += data.observation_groups[g].group_phi;
        }
        const int end = distinct_minima + 1;
        for (int j = 1; j <= data.NPAR; ++j) end_points[j][end] = data.parameters[j].PARVAL1;
        bool new_minimum = status == 0;
        for (int e = 1; e < end && new_minimum; ++e)
            if (distance(end_points, end, end_points, e) < 1e-6) new_minimum = false;

        if (new_minimum) {
            distinct_minima = end;
            end_total[end] = E;
            std::fprintf(record, "\n Results of MLSL supervised local search %d which occured in step %d --->\n\n",
                         distinct_minima, t);
            write_search_results(x, E, runs);
            write_upgrade_vectors(t, first_column);
        } else if (status == 0) {
            std::fputs("\n THIS LOCAL SEARCH DID NOT RESULT IN A NEW LOCAL MINIMUM\n", record);
            std::fprintf(record, "\n Results of MLSL supervised local search which occured in step %d --->\n\n", t);
            write_search_results(x, E, runs);
        } else {
            std::fprintf(record,
                         "\n The local search from vector %d of the reduced sample in step %d failed; it gives no "
                         "local minimum\n\n",
                         p, t);
            write_model_runs(runs);
        }
        std::fflush(record);

        if (status == 0) iteration_best = std::min(iteration_best.value_or(inf), E);
        best.offer(data, local_searches, E);
        progress->search_done(local_searches, settings.max_local_searches, false, E,
                              best.found ? best.total : std::numeric_limits<double>::infinity());
        judge_local_search(best_search, local_searches, E, settings.negligible_fraction);
        if (best_search.without_improvement >= settings.searches_without_improvement)
            return mlsl_searches_without_improvement;
        if (local_searches >= settings.max_local_searches) return mlsl_search_limit;
    }
    return mlsl_go_on;
}

void mlsl_search::write_global_results(int iterations, mlsl_stop_reason reason) const {
    std::fputs("\n\n\n\n                   RESULTS OF GLOBAL SEARCH PROCESS\n\n", record);
    std::fprintf(record, "Actual number of local searches performed is: %d\n", local_searches);
    std::fprintf(record, "The number of local searches that yielded distinct local minima: %d\n", distinct_minima);
    std::fprintf(record, "The number of MLSL iterations is: %d\n", iterations);
    if (best_search.total) {
        std::fprintf(record, "The global search process yielded a total objective function value of %lf\n",
                     *best_search.total);
        std::fprintf(record, "This value was obtained from reported inversion run number %d\n\n", best_search.number);
    } else {
        std::fputs("No local search was completed: the global search process yielded no objective function value\n\n",
                   record);
    }
    std::fprintf(record, "Total model calls    = %d\n", model_calls);
    switch (reason) {
    case mlsl_searches_without_improvement:
        std::fprintf(record,
                     "Stopped because there have been %d actual local searches with no objective function "
                     "improvement.\n\n",
                     best_search.without_improvement);
        break;
    case mlsl_search_limit:
        std::fprintf(record, "Stopped because there have been %d local searches, the maximum set with input.\n\n",
                     local_searches);
        break;
    case mlsl_bayesian:
        std::fputs("Stopped because Bayesian stopping criteria were satisfied.\n\n", record);
        break;
    case mlsl_iteration_limit:
        std::fprintf(record, "Stopped because the maximum MLSL iterations, %d, to carry out were carried out\n\n",
                     settings.max_iterations);
        break;
    case mlsl_iterations_without_improvement:
        std::fprintf(record,
                     "Stopped because there have been %d MLSL iterations with no objective function improvement.\n\n",
                     best_iteration.without_improvement);
        break;
    case mlsl_go_on:
        break;
    }
}

int mlsl_search::run() {
    control_data& data = frame.data;
    if (allocate() != 0) return 1;
    write_header();
    progress.emplace("MLSL", format_text("%d sample runs in each of at most %d iterations, each followed by local "
                                         "searches from its best samples (at most %d searches in all)",
                                         settings.sample_size, settings.max_iterations,
                                         settings.max_local_searches));
    initial_lambda = data.RLAMBDA1;

    mlsl_stop_reason reason = mlsl_go_on;
    int t = 0;
    while (reason == mlsl_go_on) {
        ++t;
        if (draw_samples(t) != 0) return 1;
        if (stopped) return write_best_search_set(frame, best);

        // Rank every sample drawn so far; samples whose run failed rank last
        // and are kept out of the reduced sample.
        const int m = sample_count;
        std::vector<double> totals(m + 1, 0.0);
        for (int i = 1; i <= m; ++i) totals[i] = sample_objective[0][i];
        std::vector<int> order(m + 1, 0);
        indexx(m, totals, order);
        const int ran = static_cast<int>(std::count_if(totals.begin() + 1, totals.end(),
                                                       [](double v) { return std::isfinite(v); }));
        const double q = m * settings.sample_reduction;
        const int reduced = std::min(static_cast<int>(std::trunc(q)), ran);
        if (reduced >= 1) {
            std::fprintf(record, "Reduced Sample Set: Iteration %d\n\n", t);
            write_parameter_heads();
            std::fputs("Total\t\n", record);
            for (int p = 1; p <= reduced; ++p) {
                write_values(samples, order[p]);
                std::fprintf(record, "%lf\t\n", totals[order[p]]);
            }
        }

        double r = 0.0;
        mlsl_critical_distance(data, m, r);
        std::fprintf(record, "\n\nFor iteration %d, alpha equals %lf\n\n", t, r);
        std::optional<double> iteration_best;
        const mlsl_stop_reason search_reason = local_search_phase(t, order, reduced, r, iteration_best);
        if (stopped) return write_best_search_set(frame, best);

        judge_iteration(best_iteration, t, iteration_best, settings.negligible_fraction);
        reason = iteration_stop_reason(
            search_reason, best_iteration.without_improvement >= settings.iterations_without_improvement,
            t >= settings.max_iterations, bayesian_stop(distinct_minima, q));
    }
    write_global_results(t, reason);
    // Nothing was calibrated when no local search was completed.
    if (!best_search.total) {
        print_error("\nError: no local search of the MLSL search was completed; see %s.\n", tool_record_name);
        return 1;
    }
    return write_best_search_set(frame, best);
}

}  // namespace

int slm_mub_mlsl(int argc, char** argv, run_console model_runs) {
    static constexpr search_tool_texts tool{
        "slm_mub_mlsl",
        "Usage: zavro -mlsl control_file",
        // Every sample run and every search starts afresh: a restart file
        // of one search cannot resume the global search.
        false,
        "",
        "Currently, the slm_mub_mlsl does not support prediction capabilities.\n"
        "Please change the PESTMODE parameter in the input control\n"
        "file to 'estimation' and recommence execution of slm_mub_mlsl.\n",
        input_file_name,
        {tool_record_name, seeds_file_name},
    };
    std::fputs("\nUsing the Multi Level Single Linkage (MLSL) stochastic global optimization method,\n"
               "as implemented directly in ZAVRO, to calibrate the current ZAVRO model.\n"
               "MLSL uses the (Secant) Levenberg-Marquardt local search method,\n"
               "as implemented directly in ZAVRO, for local search.\n\n",
               stdout);
    // The settings and the seeds file are taken before the case files are
    // opened, so that a missing or wrong one leaves the files of an earlier
    // run intact.
    mlsl_settings settings;
    if (!search_arguments_valid(argc, argv, tool) || read_mlsl_input(input_file_name, settings) != 0) return 1;

    sample_seed_source seeds(settings.seed, settings.seed_option);
    if (seeds.open() != 0) return 1;

    search_frame frame;
    if (int status = open_search_frame(argc, argv, tool, frame); status != 0) return status;
    frame.data.model_runs = model_runs;
    print_seed_option_notice();
    control_data& data = frame.data;
    data.mlsl_sample_size = settings.sample_size;
    data.mlsl_sample_reduction = settings.sample_reduction;
    data.mlsl_sigma = settings.sigma;
    data.mlsl_fourth_real = settings.near_distance;

    std::FILE* record_stream = nullptr;
    if (open_tool_file(record_stream, tool_record_name, "w") != 0) return 1;
    const std::unique_ptr<std::FILE, file_closer> record(record_stream);

    mlsl_search search(argc, argv, frame, settings, record.get(), seeds);
    return search.run();
}

}  // namespace zavro
