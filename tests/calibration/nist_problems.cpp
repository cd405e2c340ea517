#include "nist_problems.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "calibration/stand_in_project.hpp"

namespace nist {

namespace {

namespace fs = std::filesystem;
using zavro_test::read_file;
using zavro_test::write_file;

// The data and certified values of the NIST StRD nonlinear-regression
// datasets, as published (y then x). Each set's certified residual sum of
// squares is checked against its data in test_nist_problems.cpp.
std::vector<problem> make_problems() {
    std::vector<problem> list;
    list.push_back({"Misra1a",
                    "$1 * (1 - exp(-$2 * x))",
                    {"10.07", "14.73", "17.94", "23.93", "29.61", "35.18", "40.02", "44.82", "50.76", "55.05", "61.01",
                     "66.40", "75.47", "81.78"},
                    {"77.6", "114.9", "141.1", "190.8", "239.9", "289.0", "332.8", "378.4", "434.8", "477.3", "536.8",
                     "593.1", "689.1", "760.0"},
                    {{"b1", {500.0, 250.0}, 2.3894212918E+02, 2.7070075241E+00, "1 10000"},
                     {"b2", {1e-4, 5e-4}, 5.5015643181E-04, 7.2668688436E-06, "1e-7 0.1"}},
                    1.2455138894E-01,
                    2.179});
    list.push_back(
        {"Thurber",
         "($1 + $2 * x + $3 * x^2 + $4 * x^3) / (1 + $5 * x + $6 * x^2 + $7 * x^3)",
         {"80.574",   "84.248",   "87.264",   "87.195",   "89.076",   "89.608",   "89.868",   "90.101",
          "92.405",   "95.854",   "100.696",  "101.060",  "401.672",  "390.724",  "567.534",  "635.316",
          "733.054",  "759.087",  "894.206",  "990.785",  "1090.109", "1080.914", "1122.643", "1178.351",
          "1260.531", "1273.514", "1288.339", "1327.543", "1353.863", "1414.509", "1425.208", "1421.384",
          "1442.962", "1464.350", "1468.705", "1447.894", "1457.628"},
         {"-3.067", "-2.981", "-2.921", "-2.912", "-2.840", "-2.797", "-2.702", "-2.699", "-2.633", "-2.481",
          "-2.363", "-2.322", "-1.501", "-1.460", "-1.274", "-1.212", "-1.100", "-1.046", "-0.915", "-0.714",
          "-0.566", "-0.545", "-0.400", "-0.309", "-0.109", "-0.103", "0.010",  "0.119",  "0.377",  "0.790",
          "0.963",  "1.006",  "1.115",  "1.572",  "1.841",  "2.047",  "2.200"},
         {{"b1", {1000.0, 1300.0}, 1.2881396800E+03, 4.6647963344E+00, "-1e10 1e10"},
          {"b2", {1000.0, 1500.0}, 1.4910792535E+03, 3.9571156086E+01, "-1e10 1e10"},
          {"b3", {400.0, 500.0}, 5.8323836877E+02, 2.8698696102E+01, "-1e10 1e10"},
          {"b4", {40.0, 75.0}, 7.5416644291E+01, 5.5675370270E+00, "-1e10 1e10"},
          {"b5", {0.7, 1.0}, 9.6629502864E-01, 3.1333340687E-02, "-1e10 1e10"},
          {"b6", {0.3, 0.4}, 3.9797285797E-01, 1.4984928198E-02, "-1e10 1e10"},
          {"b7", {0.03, 0.05}, 4.9727297349E-02, 6.5842344623E-03, "-1e10 1e10"}},
         5.6427082397E+03,
         2.042});
    list.push_back({"MGH09",
                    "$1 * (x^2 + x * $2) / (x^2 + x * $3 + $4)",
                    {"1.957000E-01", "1.947000E-01", "1.735000E-01", "1.600000E-01", "8.440000E-02", "6.270000E-02",
                     "4.560000E-02", "3.420000E-02", "3.230000E-02", "2.350000E-02", "2.460000E-02"},
                    {"4.000000E+00", "2.000000E+00", "1.000000E+00", "5.000000E-01", "2.500000E-01", "1.670000E-01",
                     "1.250000E-01", "1.000000E-01", "8.330000E-02", "7.140000E-02", "6.250000E-02"},
                    {{"b1", {25.0, 0.25}, 1.9280693458E-01, 1.1435312227E-02, "-1e10 1e10"},
                     {"b2", {39.0, 0.39}, 1.9128232873E-01, 1.9633220911E-01, "-1e10 1e10"},
                     {"b3", {41.5, 0.415}, 1.2305650693E-01, 8.0842031232E-02, "-1e10 1e10"},
                     {"b4", {39.0, 0.39}, 1.3606233068E-01, 9.0025542308E-02, "-1e10 1e10"}},
                    3.0750560385E-04,
                    2.365});
    list.push_back(
        {"Eckerle4",
         "($1 / $2) * exp(-0.5 * ((x - $3) / $2)^2)",
         {"0.0001575", "0.0001699", "0.0002350", "0.0003102", "0.0004917", "0.0008710", "0.0017418",
          "0.0046400", "0.0065895", "0.0097302", "0.0149002", "0.0237310", "0.0401683", "0.0712559",
          "0.1264458", "0.2073413", "0.2902366", "0.3445623", "0.3698049", "0.3668534", "0.3106727",
          "0.2078154", "0.1164354", "0.0616764", "0.0337200", "0.0194023", "0.0117831", "0.0074357",
          "0.0022732", "0.0008800", "0.0004579", "0.0002345", "0.0001586", "0.0001143", "0.0000710"},
         {"400.0", "405.0", "410.0", "415.0", "420.0", "425.0", "430.0", "435.0", "436.5", "438.0", "439.5", "441.0",
          "442.5", "444.0", "445.5", "447.0", "448.5", "450.0", "451.5", "453.0", "454.5", "456.0", "457.5", "459.0",
          "460.5", "462.0", "463.5", "465.0", "470.0", "475.0", "480.0", "485.0", "490.0", "495.0", "500.0"},
         {{"b1", {1.0, 1.5}, 1.5543827178E+00, 1.5408051163E-02, "-1e10 1e10"},
          {"b2", {10.0, 5.0}, 4.0888321754E+00, 4.6803020753E-02, "-1e10 1e10"},
          {"b3", {500.0, 450.0}, 4.5154121844E+02, 4.6800518816E-02, "-1e10 1e10"}},
         1.4635887487E-03,
         // 32 degrees of freedom: linear between 2.042 at 30 and 2.021 at 40.
         2.0378,
         // b3 places a peak of width 4 at 451: 0.001 of it would be a tenth
         // of the width.
         1e-4});
    // A rate constant and an asymptote: the bounds keep both positive.
    list.push_back({"BoxBOD",
                    "$1 * (1 - exp(-$2 * x))",
                    {"109", "149", "149", "191", "213", "224"},
                    {"1", "2", "3", "5", "7", "10"},
                    {{"b1", {1.0, 100.0}, 2.1380940889E+02, 1.2354515176E+01, "1 1000"},
                     {"b2", {1.0, 0.75}, 5.4723748542E-01, 1.0455993237E-01, "0.01 10"}},
                    1.1680088766E+03,
                    2.776});
    return list;
}

// Evaluates the awk expression of the handful of forms in the table, for
// the check of the typed data; the search itself runs the awk text.
double model_value(const problem& p, const std::vector<double>& b, double x) {
    if (p.name == "Misra1a" || p.name == "BoxBOD") return b[0] * (1 - std::exp(-b[1] * x));
    if (p.name == "Thurber")
        return (b[0] + b[1] * x + b[2] * x * x + b[3] * x * x * x) / (1 + b[4] * x + b[5] * x * x + b[6] * x * x * x);
    if (p.name == "MGH09") return b[0] * (x * x + x * b[1]) / (x * x + x * b[2] + b[3]);
    if (p.name == "Eckerle4") return (b[0] / b[1]) * std::exp(-0.5 * std::pow((x - b[2]) / b[1], 2));
    throw std::invalid_argument("no model for " + p.name);
}

std::string lower_case(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

const problem& problem_named(const std::string& name) {
    static const std::vector<problem> problems = make_problems();
    for (const problem& p : problems)
        if (p.name == name) return p;
    throw std::invalid_argument("no NIST problem " + name);
}

double residual_sum_of_squares(const problem& p, const std::vector<double>& values) {
    double sum = 0.0;
    for (std::size_t i = 0; i < p.y.size(); ++i) {
        const double r = std::stod(p.y[i]) - model_value(p, values, std::stod(p.x[i]));
        sum += r * r;
    }
    return sum;
}

estimation_case::estimation_case(const problem& p, const settings& s) : case_name_(lower_case(p.name)) {
    zavro_test::copy_stand_in_projects(dir.path());

    std::string xs;
    for (const std::string& x : p.x) xs += (xs.empty() ? "" : " ") + x;
    write_file(dir / "model.sh", "#!/bin/sh\n"
                                 "echo run >> runs.log; n=$(wc -l < runs.log)\n" +
                                     s.script_extra + "awk 'BEGIN { k = split(\"" + xs +
                                     "\", xs, \" \") }\n"
                                     "     { for (i = 1; i <= k; i++) { x = xs[i]; printf \"%.17g\\n\", " +
                                     (s.expression.empty() ? p.expression : s.expression) + " } }' values.in > " +
                                     case_name_ + ".out\n");
    fs::permissions(dir / "model.sh", fs::perms::owner_all, fs::perm_options::add);

    const std::size_t n = p.y.size();
    std::string ins = "pif #\n";
    for (std::size_t i = 1; i <= n; ++i) ins += "l1 !y" + std::to_string(i) + "!\n";
    write_file(dir / (case_name_ + ".ins"), s.instructions.empty() ? ins : s.instructions);

    const std::size_t npar = p.parameters.size() + s.extra_parameters.size();
    std::ostringstream pst;
    pst << std::setprecision(17);
    pst << "pcf\n* control data\nrestart " << s.mode << "\n"
        << npar << ' ' << n << " 1 " << s.prior.size() << ' ' << (s.prior.empty() ? 1 : 2) << "\n"
        << "0 1 single point 1 0 0\n"
        << "5.0 2.0 0.3 0.03 10\n3.0 3.0 0.001\n0 0.1 aui\n"
        << s.noptmax << " 1e-9 4 5 1e-7 4\n1 1 1\n"
        << s.lm_method << " 0 1.5 1 0.05 tilted_plane.prj\n"
        << "* parameter groups\nb relative " << p.derivative_increment << " 0.0 switch 2.0 parabolic\n"
        << "* parameter data\n";
    for (std::size_t j = 0; j < p.parameters.size(); ++j) {
        const parameter& b = p.parameters[j];
        const double start = s.start_values.empty() ? b.start[s.start] : s.start_values[j];
        const std::string transform = j < s.transforms.size() ? s.transforms[j] : "none";
        pst << b.name << ' ' << transform << " relative " << start << ' ' << b.bounds << " b 1.0 0.0 1\n";
    }
    for (const std::string& line : s.extra_parameters) pst << line << '\n';
    for (const std::string& line : s.tie_lines) pst << line << '\n';
    pst << "* observation groups\ny\n" << (s.prior.empty() ? "" : "pr\n") << "* observation data\n";
    for (std::size_t i = 1; i <= n; ++i) pst << 'y' << i << ' ' << p.y[i - 1] << " 1.0 y\n";
    pst << "* model command line\nnone ./model.sh\n* model input/output\n"
        << case_name_ << ".ins " << case_name_ << ".out\n"
        << "* prior information\n";
    for (const std::string& line : s.prior) pst << line << '\n';
    if (s.mode != "estimation") pst << "* regularisation\n1.0 1.05 0.1 1.0 1e-10 1e10 1.3 1e-2\n";
    write_file(dir / (case_name_ + ".pst"), pst.str());
}

zavro_test::command_result estimation_case::run(const std::string& extra) const {
    return zavro_test::run_command("cd '" + dir.path().string() + "' && '" + ZAVRO_EXE + "' -slm " + case_name_ +
                                   ".pst" + extra);
}

std::string estimation_case::file(const std::string& extension) const {
    return read_file(dir / (case_name_ + "." + extension));
}

std::string estimation_case::read(const std::string& name) const { return read_file(dir / name); }

bool estimation_case::has(const std::string& name) const { return fs::exists(dir / name); }

int estimation_case::model_runs() const {
    return has("runs.log") ? static_cast<int>(zavro_test::lines_of(read("runs.log")).size()) : 0;
}

std::vector<double> estimation_case::parameters() const {
    std::vector<double> values;
    std::istringstream in(file("par"));
    for (double v = 0; in >> v;) values.push_back(v);
    return values;
}

std::vector<double> result_line(const std::string& record, const std::string& heading, const std::string& name) {
    const std::size_t at = record.find(heading);
    if (at == std::string::npos) return {};
    std::istringstream in(record.substr(at));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first != name) continue;
        std::vector<double> numbers;
        for (double v = 0; fields >> v;) numbers.push_back(v);
        if (!numbers.empty()) return numbers;  // not the table's header row
    }
    return {};
}

double record_phi(const std::string& record) {
    return zavro_test::value_after(record, "Sum of squared weighted residuals (ie phi)\t\t:");
}

void expect_certified_estimate(const estimation_case& c, const problem& p, double tolerance, double rss_tolerance) {
    const std::vector<double> values = c.parameters();
    ASSERT_GE(values.size(), p.parameters.size());
    for (std::size_t j = 0; j < p.parameters.size(); ++j)
        EXPECT_NEAR(values[j] / p.parameters[j].certified, 1.0, tolerance) << p.parameters[j].name;
    EXPECT_NEAR(record_phi(c.file("rec")) / p.certified_rss, 1.0, rss_tolerance);
}

void expect_certified_deviations(const estimation_case& c, const problem& p, double tolerance) {
    const std::string record = c.file("rec");
    for (std::size_t j = 0; j < p.parameters.size(); ++j) {
        const parameter& b = p.parameters[j];
        SCOPED_TRACE(b.name);
        // The limits print with all their digits: their half width over t
        // is the standard deviation.
        const std::vector<double> limits = result_line(record, "95 percent confidence limits", b.name);
        ASSERT_EQ(limits.size(), 3u);
        EXPECT_NEAR((limits[2] - limits[1]) / (2 * p.t95) / b.certified_sd, 1.0, tolerance);
        // The covariance prints with 6 decimals (or 5 digits below 1e-4).
        const std::vector<double> row = result_line(record, "Parameter covariance matrix", b.name);
        ASSERT_EQ(row.size(), p.parameters.size());
        const double variance = b.certified_sd * b.certified_sd;
        EXPECT_NEAR(row[j], variance, std::max(tolerance * 2 * variance, variance > 1e-4 ? 6e-7 : 1e-4 * variance));
    }
}

}  // namespace nist
