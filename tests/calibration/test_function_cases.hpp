// Stand-in models for the toolbox's global searches: two-parameter test
// functions evaluated after every model run by a post-run script from
// "values.in" (the real model runs the small tilted-plane project first), as
// residuals a least-squares search can minimise:
//   Freudenstein-Roth: f1 = -13 + x1 + ((5 - x2) x2 - 2) x2,
//     f2 = -29 + x1 + ((x2 + 1) x2 - 14) x2; phi = f1^2 + f2^2, global 0 at
//     (5, 4), a local minimum 48.984 at (11.413, -0.8968).
//   Goldstein-Price: one residual sqrt(f) (f >= 3 everywhere), phi = f,
//     global 3 at (0, -1), local minima 30 at (-0.6, -0.4), 84 at (1.8, 0.2),
//     840 at (1.2, 0.8).
//   Six-hump camelback: one residual sqrt(f + 1.04) (f > -1.0317 everywhere),
//     phi = f + 1.04, global 0.0084 at (0.0898, -0.7126) and (-0.0898, 0.7126)
//     (a larger offset flattens the residual's valleys: the search stalls).
#pragma once

#include <filesystem>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/stand_in_project.hpp"
#include "support/test_support.hpp"

namespace zavro_test {

struct test_function {
    const char* name;
    int residuals;             // observations r1..rk, all observed as 0
    const char* awk_residuals; // awk statements printing the residuals from x and y
    double lower[2], upper[2]; // parameter bounds
};

inline const test_function freudenstein_roth{
    "freudenstein_roth", 2,
    "printf \"%.17g\\n\", -13 + x + ((5 - y) * y - 2) * y; printf \"%.17g\\n\", -29 + x + ((y + 1) * y - 14) * y",
    {0.0, -2.0}, {15.0, 6.0}};

inline const test_function goldstein_price{
    "goldstein_price", 1,
    "a = 1 + (x + y + 1)^2 * (19 - 14*x + 3*x^2 - 14*y + 6*x*y + 3*y^2); "
    "b = 30 + (2*x - 3*y)^2 * (18 - 32*x + 12*x^2 + 48*y - 36*x*y + 27*y^2); printf \"%.17g\\n\", sqrt(a * b)",
    {-2.0, -2.0}, {2.0, 2.0}};

inline const test_function six_hump_camelback{
    "camelback", 1,
    "f = (4 - 2.1*x^2 + x^4/3) * x^2 + x*y + (-4 + 4*y^2) * y^2; printf \"%.17g\\n\", sqrt(f + 1.04)",
    {-3.0, -2.0}, {3.0, 2.0}};

// One case folder: the tilted-plane project, the post-run script, the
// instruction file and "case.pst" with parameters x and y starting at
// `start`. The script numbers every model run in runs.log, so a test can act
// on run n ("$n") through `script_extra`.
struct test_function_case {
    temp_dir dir;
    test_function_case(const test_function& f, const double (&start)[2], int noptmax = 50,
                       double endpoint_distance = 0.05, const std::string& script_extra = "") {
        namespace fs = std::filesystem;
        copy_stand_in_projects(dir.path());
        write_file(dir / "model.sh", "#!/bin/sh\necho run >> runs.log; n=$(wc -l < runs.log)\n" + script_extra +
                                         "awk '{ x = $1; y = $2; " + f.awk_residuals + " }' values.in > f.out\n");
        fs::permissions(dir / "model.sh", fs::perms::owner_all, fs::perm_options::add);
        std::string ins = "pif #\n";
        for (int i = 1; i <= f.residuals; ++i) ins += "l1 !r" + std::to_string(i) + "!\n";
        write_file(dir / "f.ins", ins);
        std::ostringstream pst;
        pst << std::setprecision(17);
        pst << "pcf\n* control data\nrestart estimation\n2 " << f.residuals << " 1 0 1\n0 1 single point 1 0 0\n"
            << "5.0 2.0 0.3 0.03 10\n3.0 3.0 0.001\n0 0.1 aui\n"
            << noptmax << " 1e-6 4 4 1e-5 4\n1 1 1\n"
            << "0 0 1.5 1 " << endpoint_distance << " tilted_plane.prj\n"
            << "* parameter groups\np relative 0.001 1e-6 switch 2.0 parabolic\n"
            << "* parameter data\n"
            << "x none relative " << start[0] << ' ' << f.lower[0] << ' ' << f.upper[0] << " p 1.0 0.0 1\n"
            << "y none relative " << start[1] << ' ' << f.lower[1] << ' ' << f.upper[1] << " p 1.0 0.0 1\n"
            << "* observation groups\nr\n* observation data\n";
        for (int i = 1; i <= f.residuals; ++i) pst << 'r' << i << " 0.0 1.0 r\n";
        pst << "* model command line\nnone ./model.sh\n* model input/output\nf.ins f.out\n"
            << "* prior information\n";
        write_file(dir / "case.pst", pst.str());
    }

    // Runs `zavro <switch> case.pst` in the case folder.
    command_result run(const std::string& option) const {
        return run_command("cd '" + dir.path().string() + "' && '" + ZAVRO_EXE + "' " + option + " case.pst");
    }
    std::string file(const std::string& name) const { return read_file(dir / name); }
    bool has(const std::string& name) const { return std::filesystem::exists(dir / name); }
    int model_runs() const { return has("runs.log") ? static_cast<int>(lines_of(file("runs.log")).size()) : 0; }

    // The final parameter values of case.par (x, y).
    std::vector<double> parameters() const {
        std::vector<double> values;
        std::istringstream in(file("case.par"));
        for (double v = 0; in >> v;) values.push_back(v);
        return values;
    }
};

}  // namespace zavro_test
