// Small builders of the estimation record for the statistics and run-record
// tests: entries by value, and the text a temporary file received.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "calibration/control_data.hpp"
#include "calibration/toolbox_numerics.hpp"

namespace estimation_records {

inline zavro::parameter_entry parameter(const std::string& name, const std::string& transform, double value,
                                        const std::string& group = "pg") {
    zavro::parameter_entry p;
    p.PARNME = name;
    p.PARTRANS = transform;
    p.PARVAL1 = value;
    p.PARGP = group;
    return p;
}

inline zavro::observation_entry observation(const std::string& name, double measured, double simulated,
                                            double weight, const std::string& group) {
    zavro::observation_entry o;
    o.OBSNME = name;
    o.OBSVAL = measured;
    o.simulated = {simulated, 0.0, 0.0};
    o.WEIGHT = weight;
    o.OBGNME = group;
    return o;
}

inline zavro::prior_entry prior_item(const std::string& label, double value, double weight,
                                     const std::string& group) {
    zavro::prior_entry item;
    item.PILBL = label;
    item.PIVAL = value;
    item.WEIGHT = weight;
    item.OBGNME = group;
    return item;
}

// Sets the counts of the record from its lists (entry 0 unused).
inline void count_entries(zavro::control_data& d) {
    d.NPAR = static_cast<int>(d.parameters.size()) - 1;
    d.NOBS = static_cast<int>(d.observations.size()) - 1;
    d.NPRIOR = static_cast<int>(d.prior.size()) - 1;
    d.NOBSGP = static_cast<int>(d.observation_groups.size()) - 1;
    d.adjustable_count = d.fixed_count = d.tied_count = 0;
    for (int p = 1; p <= d.NPAR; ++p) {
        if (d.parameters[p].PARTRANS == "tied") ++d.tied_count;
        else if (d.parameters[p].PARTRANS == "fixed") ++d.fixed_count;
        else ++d.adjustable_count;
    }
}

// A straight line y = a + b x fitted by weighted least squares, in closed form
// (S = sum w, Sx = sum w x, Sxx = sum w x^2, Delta = S Sxx - Sx^2, w = WEIGHT^2),
// with the record, Jacobian (columns 1 and x) and weight matrix of its estimation.
struct straight_line {
    zavro::control_data data;
    zavro::toolbox_matrix J, Q;
    double S = 0, Sx = 0, Sxx = 0, delta = 0, phi = 0, variance = 0;
    int count = 0;  // observations with positive weight
};

inline straight_line fit_straight_line(const std::vector<double>& x, const std::vector<double>& y,
                                       const std::vector<double>& weight) {
    straight_line f;
    const int m = static_cast<int>(x.size());
    double Sy = 0, Sxy = 0;
    for (int i = 0; i < m; ++i) {
        const double w = weight[i] * weight[i];
        f.S += w;
        f.Sx += w * x[i];
        f.Sxx += w * x[i] * x[i];
        Sy += w * y[i];
        Sxy += w * x[i] * y[i];
        if (weight[i] > 0) ++f.count;
    }
    f.delta = f.S * f.Sxx - f.Sx * f.Sx;
    const double a = (f.Sxx * Sy - f.Sx * Sxy) / f.delta;
    const double b = (f.S * Sxy - f.Sx * Sy) / f.delta;

    f.data.PESTMODE = "estimation";
    f.data.NOPTMAX = 10;
    f.data.parameters = {zavro::parameter_entry{}, parameter("a", "none", a), parameter("b", "none", b)};
    f.data.observation_groups.resize(2);
    f.data.observation_groups[1].OBGNME = "heads";
    f.data.observations.resize(1);
    f.J = zavro::matrix(1, m, 1, 2);
    f.Q = zavro::matrix(1, m, 1, m);
    for (int i = 0; i < m; ++i) {
        const double fitted = a + b * x[i];
        char name[16];
        std::snprintf(name, sizeof name, "h%d", i + 1);
        f.data.observations.push_back(observation(name, y[i], fitted, weight[i], "heads"));
        f.phi += weight[i] * weight[i] * (y[i] - fitted) * (y[i] - fitted);
        f.J[i + 1][1] = 1.0;
        f.J[i + 1][2] = x[i];
        f.Q[i + 1][i + 1] = weight[i] * weight[i];
    }
    f.data.observation_groups[1].group_phi = f.phi;
    count_entries(f.data);
    f.variance = f.phi / (f.count - 2);
    return f;
}

// An anonymous temporary file, closed with its owner.
struct temp_file {
    std::FILE* file = std::tmpfile();
    temp_file() = default;
    temp_file(const temp_file&) = delete;
    temp_file& operator=(const temp_file&) = delete;
    ~temp_file() {
        if (file) std::fclose(file);
    }
};

// Everything written to `file` so far.
inline std::string contents(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    return text;
}

}  // namespace estimation_records
