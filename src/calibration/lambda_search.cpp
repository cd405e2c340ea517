// The decisions of the Marquardt lambda search of each pass of the estimation driver, and the convergence test
// before each pass.
#include "calibration/lambda_search.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/base/console.hpp"

namespace zavro {

namespace {

// The console first, then the record file.
void tell(std::FILE* record, const std::string& text) {
    std::fputs(text.c_str(), stdout);
    if (record != nullptr) std::fputs(text.c_str(), record);
}

// The trial with the lowest objective function among 1..n; a later trial
// wins a tie.
int lowest_trial(int n, const std::vector<double>& trial_phi) {
    int best = 1;
    for (int i = 1; i <= n; ++i)
        if (trial_phi[i] <= trial_phi[best]) best = i;
    return best;
}

}  // namespace

int check_lambda_search_end(std::FILE* record, double phi0, int n, const std::vector<double>& trial_phi,
                            const control_data& data, int& chosen_trial) {
    if (n < 1) return 0;
    if (n >= data.NUMLAM) {
        tell(record, format_text("No more lambdas: allowed lambdas per iteration =  %d\n\n", data.NUMLAM));
        chosen_trial = lowest_trial(n, trial_phi);
        return 0;
    }
    for (int i = 1; i <= n; ++i) {
        if (data.PHIRATSUF * phi0 >= trial_phi[i]) {
            tell(record, format_text("No more lambdas: phi is less than %lf of starting phi\n\n", data.PHIRATSUF));
            chosen_trial = i;
            return 0;
        }
    }
    if (n < 2) return 0;
    if (trial_phi[n] > trial_phi[n - 1]) {
        // A second trial worse than the first turns the search; a later one
        // ends it.
        if (n == 2) return 0;
        tell(record, "No more lambdas: phi rising\n\n");
        chosen_trial = lowest_trial(n, trial_phi);
        return 0;
    }
    if (data.PHIREDLAM >= 1.0 - trial_phi[n] / trial_phi[n - 1]) {
        tell(record, format_text("No more lambdas: relative phi reduction between lambdas less than %lf\n\n",
                                 data.PHIREDLAM));
        chosen_trial = lowest_trial(n, trial_phi);
    }
    return 0;
}

int adjust_lambda(double lambda_start, double& previous_lambda, int& raised_above_start, double phi,
                  const std::vector<double>& trial_phi, int i, control_data& data) {
    const double f = data.RLAMFAC;
    double& lambda = data.RLAMBDA1;
    if (i <= 1) {
        previous_lambda = lambda;
        lambda /= f;
        return 0;
    }
    const double old = previous_lambda;
    previous_lambda = lambda;
    const bool improved = trial_phi[i - 1] > phi;
    if (!improved && lambda_start >= old && lambda_start > lambda) {
        // Lowering lambda failed: go on above the starting lambda.
        lambda = lambda_start * f;
        raised_above_start = 1;
        return 0;
    }
    // Keep the direction the search took.
    lambda = old > lambda ? lambda / f : lambda * f;
    return 0;
}

int check_convergence(std::FILE* record, int iteration, int best_iteration, int relpar_count,
                      const std::vector<double>& phi_history, double phi_best, double phi, const control_data& data,
                      int& finished, int model_calls) {
    finished = 0;
    const std::string calls = format_text("Total Model Calls:\t%d\n", model_calls);
    if (std::fabs(phi) <= 1e-30) {
        tell(record, "Optimization complete: the objective function equals zero\n" + calls);
        finished = 1;
        return 0;
    }
    int close_to_best = 0;
    const int passes = std::min<int>(iteration, static_cast<int>(phi_history.size()) - 1);
    for (int i = 1; i <= passes; ++i) {
        // An objective function of 0 in the history is the best one itself.
        const double distance = phi_history[i] != 0.0 ? (phi_history[i] - phi_best) / phi_history[i] : 0.0;
        if (distance <= data.PHIREDSTP) ++close_to_best;
    }
    std::string why;
    if (close_to_best >= data.NPHISTP) {
        why = format_text("Optimization complete: the  %d lowest phi's are within a relative distance\n",
                          data.NPHISTP) +
              format_text("                       of each other of %lf\n", data.PHIREDSTP);
    } else if (iteration - best_iteration > data.NPHINORED) {
        why = format_text("Optimization complete:   %d optimization iterations have elapsed since lowest\n",
                          data.NPHINORED) +
              "                       phi was achieved.\n";
    } else if (relpar_count >= data.NRELPAR) {
        why = format_text("Optimization complete: relative parameter change less than %lf\n", data.RELPARSTP) +
              format_text("                       over %d successive iterations.\n", data.NRELPAR);
    } else {
        return 0;
    }
    tell(record, why + calls);
    finished = 1;
    return 0;
}

double relative_parameter_change(double start, double end, bool log_transformed, bool log_as_held) {
    if (log_transformed && !log_as_held) {
        start = std::pow(10.0, start);
        end = std::pow(10.0, end);
    }
    const double change = std::fabs(start - end);
    return start != 0.0 ? change / std::fabs(start) : change;
}

}  // namespace zavro
