// The reports of the estimation driver that are routines of their own.
#include "calibration/run_record.hpp"

#include <cmath>
#include <string>
#include <utility>

#include "calibration/parameter_statistics.hpp"

namespace zavro {

namespace {

bool regularisation_mode(const control_data& data) {
    return data.PESTMODE == "regularization" || data.PESTMODE == "regularisation";
}

void write_group_shares(std::FILE* out, const control_data& data, const char* format) {
    for (int g = 1; g <= data.NOBSGP; ++g)
        std::fprintf(out, format, data.observation_groups[g].OBGNME.c_str(), data.observation_groups[g].group_phi);
}

// The three regularisation lines of the initial record, with the weight
// factor the search starts from.
void write_regularisation_start(std::FILE* out, const control_data& data, double phi_measurement,
                                double phi_regularisation) {
    std::fprintf(out, "  Current regularization weight factor                      =  %E\n", data.WFINIT);
    std::fprintf(out, "  Current value of measurement objective function           =  %E\n", phi_measurement);
    std::fprintf(out, "  Current value of regularisation objective function        =  %E\n\n", phi_regularisation);
}

void write_iteration_lines(std::FILE* out, const control_data& data, int pass, int model_calls,
                           double phi_measurement, double phi_regularisation, double phi_start) {
    const bool estimation = data.PESTMODE == "estimation";
    const bool regularisation = regularisation_mode(data);
    if (!estimation && !regularisation) return;
    std::fputs("\n", out);
    std::fprintf(out, "OPTIMIZATION ITERATION NO.\t\t\t\t: %d\n", pass);
    std::fprintf(out, "Model Calls so far\t\t\t\t\t: %d\n", model_calls);
    if (regularisation) {
        std::fprintf(out, "Current regularization weight factor                      =  %E\n",
                     data.regularisation_weight_factor);
        std::fprintf(out, "Current value of measurement objective function           =  %E\n", phi_measurement);
        std::fprintf(out, "Current value of regularisation objective function        =  %E\n\n", phi_regularisation);
    }
    std::fprintf(out, "Starting objective function value for this iteration\t: %E\n",
                 regularisation ? phi_start : phi_measurement);
    write_group_shares(out, data, "Contribution to phi from observation group '%s'\t= %E\n");
    std::fputs("\n", out);
}

enum class element_format { covariance, plain };

void write_element(std::FILE* out, double value, element_format format) {
    if (format == element_format::covariance && !(std::fabs(value) > 1e-4)) std::fprintf(out, "%.4E", value);
    else std::fprintf(out, "%lf", value);
}

// A table over the adjustable parameters: a header of their names, then one
// line per parameter. Every line ends with its own line end, also when the
// last parameter of the record is tied or fixed.
void write_matrix_table(std::FILE* out, const control_data& data, const toolbox_matrix& m, element_format format) {
    std::fputs("\t\t", out);
    for (int c = 1; c <= data.NPAR; ++c) {
        const bool adjustable = is_adjustable_parameter(data.parameters[c]);
        if (adjustable) std::fputs(data.parameters[c].PARNME.c_str(), out);
        if (c == data.NPAR) std::fputs("\n", out);
        else if (adjustable) std::fputs("\t", out);
    }
    int row = 0;
    for (int r = 1; r <= data.NPAR; ++r) {
        if (!is_adjustable_parameter(data.parameters[r])) continue;
        ++row;
        std::fprintf(out, "%s\t", data.parameters[r].PARNME.c_str());
        int column = 0;
        for (int c = 1; c <= data.NPAR; ++c) {
            const bool adjustable = is_adjustable_parameter(data.parameters[c]);
            if (adjustable) write_element(out, m[row][++column], format);
            if (c == data.NPAR) std::fputs("\n", out);
            else if (adjustable) std::fputs("\t", out);
        }
    }
}

// Why the covariance and the confidence limits are not at hand, written
// under `heading` at the start and again at the end of the results section.
struct undetermined_statistics {
    bool not_inverted;   // the normal matrix cannot be inverted
    bool no_freedom;     // weighted terms do not exceed the adjustable parameters
    bool no_iterations;  // NOPTMAX 0: no Jacobian was computed
    int weighted;        // observations and prior items with positive weight
    int adjustable;      // adjustable parameters

    // Each reason line ends with `line_end`; the one of the missing Jacobian
    // with `iterations_end` after "calculated".
    void write(std::FILE* out, const char* heading, const char* iterations_end, const char* line_end) const {
        std::fputs(heading, out);
        if (not_inverted) std::fprintf(out, "Normal matrix nearly singular; cannot be inverted.%s", line_end);
        if (no_freedom)
            std::fprintf(out,
                         "No degrees of freedom: %d observations/prior_info with non-zero weight for %d "
                         "adjustable parameters.%s",
                         weighted, adjustable, line_end);
        if (no_iterations)
            std::fprintf(out, "No optimisation iterations carried out so Jacobian never calculated%s", iterations_end);
    }
};

// "%s              %10.17g\n": a parameter table line without limits; the
// value keeps every digit the search found.
void write_parameter_line(std::FILE* out, const std::string& name, double value) {
    std::fprintf(out, "%s              %10.17g\n", name.c_str(), value);
}

void write_residual_line(std::FILE* out, const std::string& name, double given, double computed, double weight,
                         const std::string& group) {
    std::fprintf(out, "%s\t\t%.20lf\t%.20lf\t%.20lf\t%lf\t%s\n", name.c_str(), given, computed, given - computed,
                 weight, group.c_str());
}

}  // namespace

int print_run_record(double phi_measurement, double phi_regularisation, double phi_total, const control_data& data,
                     const case_file_names& names) {
    std::printf("\n");
    std::printf("Run record: case %s\n", names.case_name.c_str());
    std::printf("\n");
    std::printf("Model command line:\n");
    std::printf("pre ZAVRO batch file : %s\n", data.pre_batch_file.c_str());
    std::printf("post ZAVRO batch file : %s\n", data.post_batch_file.c_str());
    std::printf("\n");
    std::printf("Running model ...\n");
    std::printf("\n");
    if (regularisation_mode(data)) write_regularisation_start(stdout, data, phi_measurement, phi_regularisation);
    std::printf("Sum of squared weighted residuals = %E\n", phi_total);
    write_group_shares(stdout, data, "Contribution to phi from observation group '%s' = %E\n");
    std::printf("\n");
    return 0;
}

int write_initial_record(std::FILE* record, std::FILE* parameter_file, double phi_measurement,
                         double phi_regularisation, double phi_total, const control_data& data) {
    std::fputs("                            OPTIMIZATION RECORD\n\n", record);
    std::fputs("INITIAL CONDITIONS:\n", record);
    if (regularisation_mode(data)) write_regularisation_start(record, data, phi_measurement, phi_regularisation);
    std::fprintf(record, "   Sum of squared weighted residuals = %E\n", phi_total);
    write_group_shares(record, data, "   Contribution to phi from observation group '%s' = %E\n");
    std::fputs("\n", record);
    std::fputs("      Current parameter values\n", record);
    for (int p = 1; p <= data.NPAR; ++p)
        std::fprintf(record, "      %s               %.17g\n", data.parameters[p].PARNME.c_str(),
                     parameter_real_value(data.parameters[p]));
    for (int p = 1; p <= data.NPAR; ++p)
        std::fprintf(parameter_file, "%.17g\n", parameter_real_value(data.parameters[p]));
    return 0;
}

int print_iteration_header(const control_data& data, int pass, int model_calls, double phi_measurement,
                           double phi_regularisation, double phi_start) {
    write_iteration_lines(stdout, data, pass, model_calls, phi_measurement, phi_regularisation, phi_start);
    return 0;
}

int write_iteration_header(const control_data& data, std::FILE* record, int pass, int model_calls,
                           double phi_measurement, double phi_regularisation, double phi_start) {
    write_iteration_lines(record, data, pass, model_calls, phi_measurement, phi_regularisation, phi_start);
    return 0;
}

void t_critical_95(int degrees, double& t) {
    static constexpr double tabled[] = {4.303, 3.182, 2.776, 2.571, 2.447, 2.365, 2.306, 2.262, 2.228,  // 2..10
                                        2.201, 2.179, 2.160, 2.145, 2.131, 2.120, 2.110, 2.101, 2.093, 2.086,
                                        2.080, 2.074, 2.069, 2.064, 2.060, 2.056, 2.052, 2.048, 2.045, 2.042};
    // Knots of the linear interpolation beyond 30 degrees of freedom.
    static constexpr int knot_degrees[] = {30, 40, 60, 120, 9999999};
    static constexpr double knot_t[] = {2.042, 2.021, 2.000, 1.98, 1.96};
    if (degrees < 2) return;
    if (degrees <= 30) {
        t = tabled[degrees - 2];
        return;
    }
    // From 9999999 on t is 1.96, its limit for a normal distribution (to the
    // precision of the table), never the caller's start value.
    if (degrees >= knot_degrees[4]) {
        t = knot_t[4];
        return;
    }
    int k = 0;
    while (degrees > knot_degrees[k + 1]) ++k;
    const double fraction =
        static_cast<double>(degrees - knot_degrees[k]) / static_cast<double>(knot_degrees[k + 1] - knot_degrees[k]);
    t = knot_t[k] + fraction * (knot_t[k + 1] - knot_t[k]);
}

void sort_eigen_descending(std::vector<double>& d, toolbox_matrix& v, int n) {
    for (int i = 1; i < n; ++i) {
        int k = i;
        double largest = d[i];
        for (int j = i + 1; j <= n; ++j)
            if (d[j] >= largest) largest = d[k = j];
        if (k == i) continue;
        d[k] = d[i];
        d[i] = largest;
        for (int r = 1; r <= n; ++r) std::swap(v[r][i], v[r][k]);
    }
}

int write_optimisation_results(std::FILE* record, double phi, const toolbox_matrix& covariance,
                               const toolbox_matrix& correlation, const toolbox_matrix& eigenvectors,
                               const std::vector<double>& eigenvalues, const control_data& data, int singular,
                               const toolbox_matrix& prior_rows) {
    const int n = data.adjustable_count;
    // Degrees of freedom of the residual variance: terms that carry weight,
    // less the parameters estimated from them (zero-weight terms add none).
    const int weighted = count_positive_weights(data);
    const int degrees = weighted - n;
    const bool no_freedom = singular == covariance_no_freedom || degrees <= 0;
    const undetermined_statistics why{singular == covariance_singular, no_freedom, data.NOPTMAX == 0, weighted, n};
    const bool undetermined = why.not_inverted || why.no_freedom || why.no_iterations;

    std::fputs("\n\n", record);
    std::fputs("                            OPTIMISATION RESULTS\n", record);
    std::fputs("\n\n", record);

    if (undetermined) {
        why.write(record, "Covariance matrix and parameter confidence intervals cannot be determined:\n", "..\n\n",
                  "\n\n");
        std::fputs("Adjustable Parameters ----->\n", record);
        std::fputs("\n", record);
        std::fputs("Parameter        Estimated\n", record);
        std::fputs("                 value\n", record);
        for (int p = 1; p <= data.NPAR; ++p)
            if (is_adjustable_parameter(data.parameters[p]))
                write_parameter_line(record, data.parameters[p].PARNME, parameter_real_value(data.parameters[p]));
        std::fputs("\n\n\n", record);
    } else {
        double t = 0.0;
        if (degrees == 1) t = 12.706;
        else t_critical_95(degrees, t);
        std::fputs("Adjustable Parameters ----->\n", record);
        std::fputs("\n", record);
        std::fputs("Parameter        Estimated         95 percent confidence limits\n", record);
        std::fputs("                 value             lower limit       upper limit\n", record);
        int k = 0;
        for (int p = 1; p <= data.NPAR; ++p) {
            const parameter_entry& parameter = data.parameters[p];
            if (!is_adjustable_parameter(parameter)) continue;
            ++k;
            // Symmetric about the stored value: for a "log" parameter in its
            // logarithm, so the real limits are 10 raised to them.
            const double x = parameter.PARVAL1;
            const double e = std::sqrt(covariance[k][k]);
            double values[3] = {x, x - t * e, x + t * e};
            if (parameter.PARTRANS == "log")
                for (double& v : values) v = std::pow(10.0, v);
            std::fprintf(record, "%s              %10.17g         %10.17g        %10.17g\n", parameter.PARNME.c_str(),
                         values[0], values[1], values[2]);
        }
        std::fputs("\n", record);
        std::fputs("Note: confidence limits provide only an indication of parameter uncertainty.\n", record);
        std::fputs("      They rely on a linearity assumption which  may not extend as far in\n", record);
        std::fputs("      parameter space as the confidence limits themselves.\n\n\n", record);
    }

    if (data.tied_count > 0) {
        std::fputs("Tied parameters ----->\n\n", record);
        for (int p = 1; p <= data.NPAR; ++p)
            if (data.parameters[p].PARTRANS == "tied")
                write_parameter_line(record, data.parameters[p].PARNME, data.parameters[p].PARVAL1);
        std::fputs("\n\n", record);
    }
    if (data.fixed_count > 0) {
        std::fputs("Fixed parameters ----->\n\n", record);
        std::fputs("Parameter        Fixed value\n", record);
        for (int p = 1; p <= data.NPAR; ++p)
            if (data.parameters[p].PARTRANS == "fixed")
                write_parameter_line(record, data.parameters[p].PARNME, data.parameters[p].PARVAL1);
        std::fputs("\n\n", record);
    }

    std::fputs("Observations ----->\n", record);
    std::fputs("\n", record);
    std::fputs("Observation            Measured       Calculated     Residual       Weight     Group\n", record);
    std::fputs("                       value          value\n", record);
    for (int i = 1; i <= data.NOBS; ++i) {
        const observation_entry& o = data.observations[i];
        write_residual_line(record, o.OBSNME, o.OBSVAL, o.simulated[0], o.WEIGHT, o.OBGNME);
    }
    std::fputs("\n", record);
    std::fputs("\n", record);

    if (data.NPRIOR > 0) {
        std::vector<double> values = dvector(n);
        int k = 0;
        for (int p = 1; p <= data.NPAR; ++p)
            if (is_adjustable_parameter(data.parameters[p])) values[++k] = data.parameters[p].PARVAL1;
        std::vector<double> computed = dvector(data.NPRIOR);
        matrix_vector_multiply(prior_rows, data.NPRIOR, n, values, n, computed);
        std::fputs("Prior information ----->\n", record);
        std::fputs("\n", record);
        std::fputs("Prior                  Provided       Calculated     Residual       Weight     Group\n", record);
        std::fputs("information            value          value\n", record);
        for (int i = 1; i <= data.NPRIOR; ++i) {
            const prior_entry& item = data.prior[i];
            write_residual_line(record, item.PILBL, item.PIVAL, computed[i], item.WEIGHT, item.OBGNME);
        }
        std::fputs("\n", record);
        std::fputs("\n", record);
    }

    std::fputs("\n", record);
    std::fputs("Objective function ----->\n", record);
    std::fputs("\n", record);
    std::fprintf(record, "Sum of squared weighted residuals (ie phi)\t\t: %E\n", phi);
    write_group_shares(record, data, "Contribution to phi from observation group '%s'\t= %E\n");
    std::fputs("\n", record);
    std::fputs("\n", record);

    if (undetermined) {
        why.write(record, "Covariance and other statistical matricies cannot be determined:\n", ".\n", "\n");
        return 0;
    }

    std::fputs("Parameter covariance matrix ----->\n", record);
    write_matrix_table(record, data, covariance, element_format::covariance);
    std::fputs("\n", record);
    std::fputs("\n", record);
    std::fputs("Parameter correlation coefficient matrix ----->\n", record);
    write_matrix_table(record, data, correlation, element_format::plain);
    std::fputs("\n", record);
    std::fputs("\n", record);
    std::fputs("Normalized eigenvectors of covariance matrix ----->\n", record);
    write_matrix_table(record, data, eigenvectors, element_format::plain);
    std::fputs("\n", record);
    std::fputs("\n", record);
    std::fputs("Eigenvalues ----->\n", record);
    std::fputs("\n", record);
    std::fputs("\t", record);
    for (int k = 1; k <= n; ++k) {
        if (std::fabs(eigenvalues[k]) <= 1e-4) std::fprintf(record, "%.4E\t", eigenvalues[k]);
        else std::fprintf(record, "%lf\t", eigenvalues[k]);
    }
    return 0;
}

}  // namespace zavro
