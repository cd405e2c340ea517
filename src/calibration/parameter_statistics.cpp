// Statistics of a parameter estimation, taken from the Jacobian and the weights.
#include "calibration/parameter_statistics.hpp"

#include <cmath>
#include <string>

namespace zavro {

namespace {

bool estimation_mode(const control_data& data) { return data.PESTMODE == "estimation"; }

bool regularisation_mode(const control_data& data) {
    return data.PESTMODE == "regularisation" || data.PESTMODE == "regularization";
}

// A matrix too small for the rows and columns the record promises would be
// read past its block: end the process as the numerical layer does.
void require_covers(const toolbox_matrix& m, int rows, int cols, const char* routine) {
    if (!m.covers(rows, cols))
        nr_error(("operand smaller than its stated size in " + std::string(routine) + "()").c_str());
}

void require_terms(const control_data& data, const toolbox_matrix& J, const toolbox_matrix& P, const char* routine) {
    const int n = data.adjustable_count;
    if (estimation_mode(data)) require_covers(J, data.NOBS + data.NPRIOR, n, routine);
    else require_covers(J, data.NOBS, n, routine);
    if (regularisation_mode(data)) require_covers(P, data.NPRIOR, n, routine);
}

bool in_group(const std::string& term_group, const std::string* group) {
    return group == nullptr || term_group == *group;
}

// Composite sensitivity of column j over the terms with positive weight of
// `group` (nullptr: every term). With no such term nothing is known of the
// parameter's effect and the sensitivity is 0, never 0 / 0.
double composite_sensitivity(const control_data& data, const toolbox_matrix& J, const toolbox_matrix& P, int j,
                             const std::string* group) {
    double sum = 0.0;
    int count = 0;
    for (int i = 1; i <= data.NOBS; ++i) {
        const observation_entry& o = data.observations[i];
        if (!(o.WEIGHT > 0.0) || !in_group(o.OBGNME, group)) continue;
        const double term = o.WEIGHT * J[i][j];
        sum += term * term;
        ++count;
    }
    const bool estimation = estimation_mode(data);
    const bool regularisation = regularisation_mode(data);
    if (estimation || regularisation) {
        for (int k = 1; k <= data.NPRIOR; ++k) {
            const prior_entry& item = data.prior[k];
            if (!(item.WEIGHT > 0.0) || !in_group(item.OBGNME, group)) continue;
            const double term = estimation ? item.WEIGHT * J[data.NOBS + k][j]
                                           : P[k][j] * data.regularisation_weight_factor * item.WEIGHT;
            sum += term * term;
            ++count;
        }
    }
    return count > 0 ? std::sqrt(sum) / count : 0.0;
}

// Observations and prior items of `group` (nullptr: all) with positive weight.
int positive_weights_in(const control_data& data, const std::string* group) {
    int count = 0;
    for (int i = 1; i <= data.NOBS; ++i)
        if (data.observations[i].WEIGHT > 0.0 && in_group(data.observations[i].OBGNME, group)) ++count;
    for (int k = 1; k <= data.NPRIOR; ++k)
        if (data.prior[k].WEIGHT > 0.0 && in_group(data.prior[k].OBGNME, group)) ++count;
    return count;
}

const char* const sensitivity_table_header = " Parameter name    Group          Current value    Sensitivity       \n";

void write_sensitivity_row(std::FILE* out, const parameter_entry& p) {
    std::fprintf(out, "%s\t%s\t%lf\t%lf\n", p.PARNME.c_str(), p.PARGP.c_str(), parameter_real_value(p),
                 p.composite_sensitivity);
}

// Stores and writes the composite sensitivity of every adjustable parameter
// over the terms of `group` (nullptr: all terms).
void write_sensitivity_table(std::FILE* out, control_data& data, const toolbox_matrix& J, const toolbox_matrix& P,
                             const std::string* group) {
    std::fputs(sensitivity_table_header, out);
    int column = 0;
    for (int p = 1; p <= data.NPAR; ++p) {
        parameter_entry& parameter = data.parameters[p];
        if (!is_adjustable_parameter(parameter)) continue;
        parameter.composite_sensitivity = composite_sensitivity(data, J, P, ++column, group);
        write_sensitivity_row(out, parameter);
    }
}

}  // namespace

int count_positive_weights(const control_data& data) { return positive_weights_in(data, nullptr); }

int compute_composite_sensitivities(control_data& data, const toolbox_matrix& J, const toolbox_matrix& P,
                                    std::FILE* record) {
    require_terms(data, J, P, "compute_composite_sensitivities");
    int column = 0;
    for (int p = 1; p <= data.NPAR; ++p) {
        parameter_entry& parameter = data.parameters[p];
        if (!is_adjustable_parameter(parameter)) continue;
        parameter.composite_sensitivity = composite_sensitivity(data, J, P, ++column, nullptr);
        if (std::fabs(parameter.composite_sensitivity) < 1e-8) {
            parameter.insensitive = 1;
            ++data.insensitive_count;
            const char* const format = "   Parameter \"%s\" has no effect on observations.\n";
            std::printf(format, parameter.PARNME.c_str());
            std::fprintf(record, format, parameter.PARNME.c_str());
        }
    }
    return 0;
}

int write_sensitivity_file(control_data& data, const toolbox_matrix& J, const toolbox_matrix& P,
                           const case_file_names& names, int iteration, std::FILE* sensitivity, int final_flag) {
    if (final_flag == 0) {
        if (iteration == 1) {
            std::fprintf(sensitivity, "                        PARAMETER SENSITIVITIES: CASE %s\n",
                         names.case_name.c_str());
            std::fputs("\n\n", sensitivity);
        }
        std::fprintf(sensitivity, " OPTIMISATION ITERATION NO.\t%d ----->\n", iteration);
        std::fputs(sensitivity_table_header, sensitivity);
        for (int p = 1; p <= data.NPAR; ++p)
            if (is_adjustable_parameter(data.parameters[p])) write_sensitivity_row(sensitivity, data.parameters[p]);
        std::fputs("\n\n", sensitivity);
        return 0;
    }

    require_terms(data, J, P, "write_sensitivity_file");
    std::fputs("\n", sensitivity);
    std::fputs("                        COMPLETION OF OPTIMISATION PROCESS\n\n", sensitivity);
    for (int g = 1; g <= data.NOBSGP; ++g) {
        const std::string& group = data.observation_groups[g].OBGNME;
        std::fprintf(sensitivity, " Composite sensitivities for observation group \"%s\" ----->\n\n", group.c_str());
        const int count = positive_weights_in(data, &group);
        if (count == 0) {
            std::fputs("\n No observations/prior_info with non-zero weight belong to this group.\n\n", sensitivity);
        } else {
            std::fprintf(sensitivity, " Number of observations with non-zero weight =\t%d\n", count);
            write_sensitivity_table(sensitivity, data, J, P, &group);
        }
        std::fputs("\n\n", sensitivity);
    }
    std::fputs(" Composite sensitivities for all observations/prior info ----->\n\n", sensitivity);
    std::fprintf(sensitivity, " Number of observations with non-zero weight =\t%d\n", count_positive_weights(data));
    write_sensitivity_table(sensitivity, data, J, P, nullptr);
    return 0;
}

int compute_parameter_covariance(const toolbox_matrix& J, const toolbox_matrix& Q, double phi,
                                 toolbox_matrix& covariance, const control_data& data, int& singular) {
    const int n = data.adjustable_count;
    const int rows = estimation_mode(data) && data.NPRIOR > 0 ? data.NOBS + data.NPRIOR : data.NOBS;
    require_covers(covariance, n, n, "compute_parameter_covariance");

    toolbox_matrix Jt = matrix(1, n, 1, rows);
    matrix_transpose(J, rows, n, Jt);
    toolbox_matrix JtQ = matrix(1, n, 1, rows);
    dmmult(Jt, n, rows, Q, rows, rows, JtQ);
    toolbox_matrix normal = matrix(1, n, 1, n);
    dmmult(JtQ, n, rows, J, rows, n, normal);
    matrix_inverse(normal, n, normal, singular);
    if (singular != 0) return 0;

    // Jt Q J is positive semi-definite; an inverse with a diagonal element
    // that is not positive (or a value that is not finite) comes of round-off
    // in a matrix that is singular in all but name, and would give negative
    // variances and no standard errors.
    for (int i = 1; i <= n; ++i) {
        bool sound = normal[i][i] > 0.0;
        for (int j = 1; j <= n; ++j) sound = sound && std::isfinite(normal[i][j]);
        if (!sound) {
            singular = covariance_singular;
            return 0;
        }
    }
    // The variance of the weighted residuals, phi / (count - n), needs more
    // terms with positive weight than parameters.
    const int count = count_positive_weights(data);
    if (count <= n) {
        singular = covariance_no_freedom;
        return 0;
    }
    const double variance = phi / (count - n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) covariance[i][j] = variance * normal[i][j];
    return 0;
}

int covariance_to_correlation(const toolbox_matrix& covariance, toolbox_matrix& correlation,
                              const control_data& data) {
    const int n = data.adjustable_count;
    require_covers(covariance, n, n, "covariance_to_correlation");
    require_covers(correlation, n, n, "covariance_to_correlation");
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) {
            const double product = covariance[j][j] * covariance[i][i];
            const bool determined = covariance[i][i] > 0.0 && covariance[j][j] > 0.0 && product > 0.0 &&
                                    std::isfinite(product);
            correlation[i][j] = determined ? covariance[i][j] / std::sqrt(product) : 0.0;
        }
    return 0;
}

}  // namespace zavro
