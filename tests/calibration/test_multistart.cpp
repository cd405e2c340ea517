// The multistart search through the real executable ("-ms") on stand-in
// models: the real model runs the small tilted-plane project and the post-run
// script computes the problem from "values.in".
// Freudenstein-Roth as two residuals (weight 1, measured 0),
//   f1 = -13 + x1 + ((5 - x2) x2 - 2) x2,  f2 = -29 + x1 + ((x2 + 1) x2 - 14) x2,
// local minimum 48.98425 at (11.4128, -0.89681), global minimum 0 at (5, 4).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/control_data.hpp"
#include "calibration/front_ends.hpp"
#include "calibration/start_sampling.hpp"
#include "core/base/file_handle.hpp"
#include "calibration/stand_in_project.hpp"
#include "support/test_support.hpp"

namespace {

using zavro_test::read_file;
using zavro_test::run_command;
using zavro_test::temp_dir;
using zavro_test::write_file;
namespace fs = std::filesystem;

constexpr double local_phi = 48.98425, local_x1 = 11.4128, local_x2 = -0.89681;

struct problem {
    std::vector<std::string> parameters;    // parameter data lines, group "p"
    std::vector<std::string> groups;        // observation groups
    std::vector<std::string> observations;  // observation data lines
    std::string awk;                        // model outputs from the values, one per line
};

problem freudenstein_roth(double x1 = 0.5, double x2 = -2.0) {
    return {{"x1 none relative " + std::to_string(x1) + " -20 20 p 1.0 0.0 1",
             "x2 none relative " + std::to_string(x2) + " -5 5 p 1.0 0.0 1",
             "z fixed relative 7.25 0 10 p 1.0 0.0 1"},
            {"g1", "g2"},
            {"r1 0 1.0 g1", "r2 0 1.0 g2"},
            "{ x1 = $1; x2 = $2; printf \"%.17g\\n%.17g\\n\", -13 + x1 + ((5 - x2) * x2 - 2) * x2, "
            "-29 + x1 + ((x2 + 1) * x2 - 14) * x2 }"};
}

// y = p with p "log" between 1 and 100 (stored between 0 and 2), measured 50.
problem log_line() { return {{"p log factor 10 1 100 p 1.0 0.0 1"}, {"y"}, {"y1 50 1.0 y"}, "{ print $1 }"}; }

struct settings {
    problem model = freudenstein_roth();
    std::string ms_in = "0 2";  // seed and sample count; "-" writes no ms.in
    int noptmax = 30;
    std::string script_extra;  // shell lines run before the model output is written ("$n": the run's number)
};

// A case in a folder of its own. The script numbers every model run in
// runs.log.
struct ms_case {
    temp_dir dir;
    explicit ms_case(const settings& s) {
        zavro_test::copy_stand_in_projects(dir.path());
        write_file(dir / "model.sh", "#!/bin/sh\necho run >> runs.log; n=$(wc -l < runs.log)\n" + s.script_extra +
                                         "awk '" + s.model.awk + "' values.in > model.out\n");
        fs::permissions(dir / "model.sh", fs::perms::owner_all, fs::perm_options::add);
        std::string ins = "pif #\n";
        for (std::size_t i = 1; i <= s.model.observations.size(); ++i) ins += "l1 !" + observation_name(s, i) + "!\n";
        write_file(dir / "model.ins", ins);
        std::ostringstream pst;
        pst << "pcf\n* control data\nrestart estimation\n"
            << s.model.parameters.size() << ' ' << s.model.observations.size() << " 1 0 " << s.model.groups.size()
            << "\n0 1 single point 1 0 0\n5.0 2.0 0.3 0.03 10\n3.0 3.0 0.001\n0 0.1 aui\n"
            << s.noptmax << " 1e-6 3 3 1e-5 3\n1 1 1\n0 0 1.5 1 0.05 tilted_plane.prj\n"
            << "* parameter groups\np relative 0.001 0.0001 switch 2.0 parabolic\n* parameter data\n";
        for (const std::string& line : s.model.parameters) pst << line << '\n';
        pst << "* observation groups\n";
        for (const std::string& group : s.model.groups) pst << group << '\n';
        pst << "* observation data\n";
        for (const std::string& line : s.model.observations) pst << line << '\n';
        pst << "* model command line\nnone ./model.sh\n* model input/output\nmodel.ins model.out\n"
            << "* prior information\n";
        write_file(dir / "fr.pst", pst.str());
        if (s.ms_in != "-") write_file(dir / "ms.in", s.ms_in + "\n");
    }
    static std::string observation_name(const settings& s, std::size_t i) {
        return s.model.observations[i - 1].substr(0, s.model.observations[i - 1].find(' '));
    }

    zavro_test::command_result run(const std::string& mode = "-ms", const std::string& extra = "") const {
        return run_command("cd '" + dir.path().string() + "' && '" + ZAVRO_EXE + "' " + mode + " fr.pst" + extra);
    }
    std::string file(const std::string& name) const { return read_file(dir / name); }
    bool has(const std::string& name) const { return fs::exists(dir / name); }
    int model_runs() const {
        return has("runs.log") ? static_cast<int>(zavro_test::lines_of(file("runs.log")).size()) : 0;
    }
};

// One search's part of the tool record.
struct search_report {
    std::string heading;
    bool failed = false;
    std::map<std::string, std::pair<double, double>> rows;  // name: starting and optimised value
};

std::vector<search_report> searches_of(const std::string& record) {
    std::vector<search_report> searches;
    std::istringstream in(record);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(" Results of CT inversion run number ", 0) == 0) {
            searches.push_back({line, false, {}});
        } else if (!searches.empty() && line.find("This search failed") != std::string::npos) {
            searches.back().failed = true;
        } else if (!searches.empty() && line.size() > 1 && line[0] == '\t') {
            std::istringstream fields(line);
            std::string name, start, optimised;
            fields >> name >> start >> optimised;
            searches.back().rows[name] = {std::strtod(start.c_str(), nullptr),
                                          std::strtod(optimised.c_str(), nullptr)};
        }
    }
    return searches;
}

// The values of the parameter file, one per parameter.
std::vector<double> parameter_file_values(const std::string& text) {
    std::vector<double> values;
    std::istringstream in(text);
    for (double v = 0; in >> v;) values.push_back(v);
    return values;
}

std::string format(const char* layout, double value) {
    char text[64];
    std::snprintf(text, sizeof text, layout, value);
    return text;
}

// The sample rows of the Freudenstein-Roth case: the samples drawn from the
// seed sequence, the model fed their "%.7E" values, phi of each group the
// square of its residual.
std::string freudenstein_roth_rows(std::uint32_t seed, int count) {
    zavro::control_data d;
    d.NPAR = 2;
    d.parameters.resize(3);
    d.parameters[1].PARLBND = -20;
    d.parameters[1].PARUBND = 20;
    d.parameters[2].PARLBND = -5;
    d.parameters[2].PARUBND = 5;
    zavro::seed_sequence sequence;
    sequence.state = seed;
    std::string rows;
    for (int i = 0; i < count; ++i) {
        int sample_seed = sequence.next_sample_seed();
        zavro::randomize_start_parameters(d, sample_seed);
        const double x1 = std::strtod(format("%.7E", d.parameters[1].PARVAL1).c_str(), nullptr);
        const double x2 = std::strtod(format("%.7E", d.parameters[2].PARVAL1).c_str(), nullptr);
        const double f1 = -13 + x1 + ((5 - x2) * x2 - 2) * x2;
        const double f2 = -29 + x1 + ((x2 + 1) * x2 - 14) * x2;
        for (double v : {d.parameters[1].PARVAL1, d.parameters[2].PARVAL1, f1 * f1 + f2 * f2, f1 * f1, f2 * f2})
            rows += format("%lf\t", v);
        rows += "\n";
    }
    return rows;
}

// A local search from (0.5, -2) ends in the local minimum; the multistart
// from the same control file finds the global one from one of its samples.
// The record's header and sample rows are checked byte for byte, and the
// fixed parameter z is in parameters.prn but not among the record's columns.
TEST(multistart_executable, freudenstein_roth_global_minimum_found_where_the_local_search_is_trapped) {
    ms_case local(settings{});
    const auto local_result = local.run("-slm");
    ASSERT_EQ(local_result.status, 0) << local_result.output;
    std::istringstream par(local.file("fr.par"));
    double x1 = 0, x2 = 0;
    par >> x1 >> x2;
    EXPECT_NEAR(x1, local_x1, 0.02);
    EXPECT_NEAR(x2, local_x2, 2e-3);
    EXPECT_NEAR(zavro_test::value_after(local.file("fr.rec"), "Sum of squared weighted residuals (ie phi)\t\t:"),
                local_phi, 1e-3);

    ms_case multi(settings{});
    const auto result = multi.run();
    ASSERT_EQ(result.status, 0) << result.output;
    const std::string record = multi.file("slm_mub_ms1.rec");
    const std::string header =
        "                        CT_MS1 CONTROL INFORMATION\n\n"
        "Input unsigned long random seed                             : 0\n"
        "Number of pre-inversion runs to carry out                   : 2\n"
        "Name of existing control file : fr\n\n"
        "                   RESULTS OF PRE-INVERSION SAMPLE RUNS\n\n"
        "x1\tx2\tTotal\tg1\tg2\t\n" +
        freudenstein_roth_rows(0, 2) + "\n\n                   RESULTS OF CT OPTIMIZATION RUNS\n\n\n";
    EXPECT_EQ(record.substr(0, header.size()), header);
    // The seed 0 gives the state 1013904223 and the sample seed
    // trunc(-0.5 x 1013904223); the next state is 1196435762.
    EXPECT_EQ(multi.file("RandomNumberSeeds.prn"), "-506952111\n-598217881\n");
    for (const std::string& line : zavro_test::lines_of(multi.file("parameters.prn"))) {
        EXPECT_EQ(line.substr(line.size() - 19), "7.250000000000E+00\t") << line;
    }

    const std::vector<search_report> searches = searches_of(record);
    ASSERT_EQ(searches.size(), 2u);
    int global = 0, trapped = 0;
    for (const search_report& s : searches) {
        const double phi = s.rows.at("total").second;
        EXPECT_NEAR(s.rows.at("g1").second + s.rows.at("g2").second, phi, 2e-6) << s.heading;  // printed digits
        if (phi < 1e-5) {
            ++global;
            EXPECT_NEAR(s.rows.at("x1").second, 5.0, 1e-5);
            EXPECT_NEAR(s.rows.at("x2").second, 4.0, 1e-5);
        } else {
            ++trapped;
            EXPECT_NEAR(phi, local_phi, 1e-3);
        }
        EXPECT_EQ(s.rows.count("z"), 0u);
    }
    EXPECT_EQ(global, 1);
    EXPECT_EQ(trapped, 1);
    // The parameter file ends with the best search's set, whichever search
    // came last.
    const std::vector<double> best = parameter_file_values(multi.file("fr.par"));
    ASSERT_EQ(best.size(), 3u);
    EXPECT_NEAR(best[0], 5.0, 1e-5);
    EXPECT_NEAR(best[1], 4.0, 1e-5);
    EXPECT_EQ(best[2], 7.25);
    // The console says the plan, where the search stands, and the best set
    // by its parameters' names.
    for (const char* said : {"multistart: 2 sample runs, then a local search from each of the 2 samples",
                             "multistart: sample run 2 of 2 done", "multistart: local search 2 of 2 ended"})
        EXPECT_NE(result.output.find(said), std::string::npos) << said << "\n" << result.output;
    const std::size_t named = result.output.find("Best parameter set, from local search ");
    ASSERT_NE(named, std::string::npos) << result.output;
    EXPECT_NEAR(zavro_test::value_after(result.output.substr(named), "\n  x1"), 5.0, 1e-5);
    EXPECT_NEAR(zavro_test::value_after(result.output.substr(named), "\n  x2"), 4.0, 1e-5);

    // Every search starts from the control file's lambda, 5, whatever lambda
    // the search before it ended with.
    std::vector<std::string> first_lambdas;
    const std::string case_record = multi.file("fr.rec");
    for (std::size_t at = case_record.find("INITIAL CONDITIONS"); at != std::string::npos;) {
        const std::size_t next = case_record.find("INITIAL CONDITIONS", at + 1);
        const std::size_t lambda = case_record.find("Lambda = ", at);
        if (lambda < next)
            first_lambdas.push_back(case_record.substr(lambda, case_record.find('\n', lambda) - lambda));
        at = next;
    }
    EXPECT_EQ(first_lambdas, std::vector<std::string>(2, "Lambda = 5.000000E+00 ----->"));
}

// A "log" parameter is drawn, written and reported by its real value (1 to
// 100), not by its stored logarithm (0 to 2); the search reaches 50.
TEST(multistart_executable, log_parameter_is_written_by_its_real_value) {
    settings s;
    s.model = log_line();
    s.ms_in = "7 3";
    ms_case c(s);
    const auto result = c.run();
    ASSERT_EQ(result.status, 0) << result.output;

    std::vector<double> samples;
    for (const std::string& line : zavro_test::lines_of(c.file("parameters.prn"))) samples.push_back(std::stod(line));
    ASSERT_EQ(samples.size(), 3u);
    for (double p : samples) {
        EXPECT_GE(p, 1.0);
        EXPECT_LT(p, 100.0);
    }
    EXPECT_GT(samples[0] + samples[1] + samples[2], 6.0);  // not three exponents
    const std::string record = c.file("slm_mub_ms1.rec");
    const std::vector<search_report> searches = searches_of(record);
    ASSERT_EQ(searches.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE(record.find("\n" + format("%lf\t", samples[i])), std::string::npos) << samples[i];
        EXPECT_EQ(format("%lf", searches[i].rows.at("p").first), format("%lf", samples[i]));
        EXPECT_NEAR(searches[i].rows.at("p").second, 50.0, 1e-5);
        EXPECT_NEAR(searches[i].rows.at("total").first, (50 - samples[i]) * (50 - samples[i]),
                    1e-5 * (50 - samples[i]) * (50 - samples[i]) + 1e-6);
    }
}

// A model run that fails at a sample: its row says so and its objective
// functions are infinite, the search from it is still made. A search that
// fails does not stop the tool and is never taken for the best.
TEST(multistart_executable, failed_sample_run_and_failed_search) {
    settings s;
    s.ms_in = "0 3";
    s.noptmax = 8;
    // Run 1 (the first sample) fails once; every run at the third sample's
    // values fails, so its search fails at its first run.
    s.script_extra =
        "[ \"$n\" = 1 ] && exit 0\n"
        "awk 'NR == FNR { if (FNR == 3) p = $1; next } { d = $1 - p; if (d * d < 1e-12 * p * p) exit 1 }' "
        "parameters.prn values.in || exit 0\n";
    ms_case c(s);
    const auto result = c.run();
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("The model run at sample 1 failed"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Search 3 of the multistart failed; the next search follows."), std::string::npos);

    const std::string record = c.file("slm_mub_ms1.rec");
    const std::vector<std::string> lines = zavro_test::lines_of(record);
    ASSERT_GT(lines.size(), 10u);
    const std::string failed_row_end = "\tinf\tinf\tinf\tthe model run failed";
    // Line 8 holds the column heads, lines 9 to 11 the samples.
    EXPECT_EQ(lines[9].substr(lines[9].size() - failed_row_end.size()), failed_row_end);
    EXPECT_EQ(lines[10].find("inf"), std::string::npos);
    EXPECT_EQ(lines[11].substr(lines[11].size() - failed_row_end.size()), failed_row_end);

    const std::vector<search_report> searches = searches_of(record);
    ASSERT_EQ(searches.size(), 3u);
    EXPECT_TRUE(std::isinf(searches[0].rows.at("total").first));
    EXPECT_FALSE(searches[0].failed);
    EXPECT_TRUE(std::isfinite(searches[0].rows.at("total").second));
    EXPECT_FALSE(searches[1].failed);
    EXPECT_TRUE(searches[2].failed);
    for (const char* name : {"total", "g1", "g2"}) EXPECT_TRUE(std::isinf(searches[2].rows.at(name).second)) << name;
    // The parameter file holds the better of the two searches that ended
    // well, never the failed last one's set.
    const search_report& better =
        searches[0].rows.at("total").second <= searches[1].rows.at("total").second ? searches[0] : searches[1];
    const std::vector<double> best = parameter_file_values(c.file("fr.par"));
    ASSERT_GE(best.size(), 2u);
    EXPECT_NEAR(best[0], better.rows.at("x1").second, 1e-6 * (1 + std::abs(best[0])));
    EXPECT_NEAR(best[1], better.rows.at("x2").second, 1e-6 * (1 + std::abs(best[1])));
}

// When no search ends well nothing was calibrated: the tool says so and
// exits 1.
TEST(multistart_executable, every_search_failing_is_a_failure) {
    settings s;
    s.script_extra = "exit 0\n";  // no model output, ever
    ms_case c(s);
    const auto result = c.run();
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find("\nError: every local search of the multistart failed; see slm_mub_ms1.rec.\n"),
              std::string::npos)
        << result.output;
}

// A stop request ends the whole tool, not only the search it came in: the
// searches after it are not made, and the record says where it stopped.
TEST(multistart_executable, stop_request_ends_the_tool) {
    struct stop_case {
        int run;
        const char* where;
    };
    // Runs 1 and 2 are the pre-inversion runs; run 5 lies within search 1.
    for (const stop_case& stop : {stop_case{1, "after pre-inversion run 1 of 2."},
                                  stop_case{5, "during search 1 of 2."}}) {
        SCOPED_TRACE(stop.where);
        settings s;
        s.script_extra = "[ \"$n\" = " + std::to_string(stop.run) + " ] && echo 1 > pest.stp\n";
        ms_case c(s);
        const auto result = c.run();
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_EQ(c.model_runs(), stop.run);
        const std::string note =
            std::string("\nThe multistart was stopped through the stop file pest.stp ") + stop.where;
        EXPECT_NE(result.output.find(note), std::string::npos) << result.output;
        const std::string record = c.file("slm_mub_ms1.rec");
        EXPECT_EQ(record.substr(record.size() - note.size() - 1), note + "\n");
        EXPECT_TRUE(searches_of(record).empty());
    }
}

// Input that the tool refuses before any model run, leaving the files of an
// earlier run as they were.
TEST(multistart_executable, refusals_before_any_model_run) {
    struct refusal {
        const char* ms_in;  // "-": no file
        const char* extra;
        const char* message;
    };
    for (const refusal& r :
         {refusal{"-", "", "cannot open the multistart input file ms.in"},
          refusal{"5 0", "", "gives the number of pre-inversion runs the value \"0\", which is outside its range, 1 "
                             "to 2147483647.\n  (File: ms.in)"},
          refusal{"5", "", "gives no value for the number of pre-inversion runs.\n  (File: ms.in)"},
          refusal{"5 2.5", "", "the value \"2.5\", which is not a whole number.\n  (File: ms.in)"},
          refusal{"-1 3", "", "gives the random seed the value \"-1\", which is outside its range, 0 to "
                              "4294967295.\n  (File: ms.in)"},
          refusal{"4294967296 3", "", "the value \"4294967296\", which is outside its range"},
          refusal{"0 2", " /r",
                  "Error: -ms takes one control file; \"/r\" after fr.pst is not read by it (only -slm continues a "
                  "stopped search). Nothing was run.\nUsage: zavro -ms control_file"}}) {
        SCOPED_TRACE(std::string(r.ms_in) + r.extra);
        settings s;
        s.ms_in = r.ms_in;
        ms_case c(s);
        write_file(c.dir / "fr.rec", "an earlier record\n");
        write_file(c.dir / "slm_mub_ms1.rec", "an earlier tool record\n");
        const auto before = zavro_test::snapshot_files(c.dir.path());
        const auto result = c.run("-ms", r.extra);
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find(r.message), std::string::npos) << result.output;
        EXPECT_EQ(c.model_runs(), 0);
        EXPECT_TRUE(zavro_test::changed_files(before, c.dir.path()).empty());
    }
}

// Two multistart runs in one process write what one run writes: nothing of
// the samples, generators or records is kept between them.
TEST(multistart_in_process, second_run_repeats_the_first) {
    settings s;
    s.model = log_line();
    s.ms_in = "11 2";
    ms_case c(s);
    zavro::reset_path_settings();
    fs::current_path(c.dir.path());
    char program[] = "zavro", option[] = "-ms", control[] = "fr.pst";
    char* argv[] = {program, option, control, nullptr};
    std::vector<std::string> outputs;
    for (int run = 0; run < 2; ++run) {
        zavro_test::capture_output console(zavro_test::capture_output::both_streams);
        const int status = zavro::slm_mub_ms1(3, argv, zavro::run_console::quiet);
        console.finish();
        EXPECT_EQ(status, 0);
        outputs.push_back(c.file("slm_mub_ms1.rec") + c.file("parameters.prn") + c.file("RandomNumberSeeds.prn"));
    }
    zavro::reset_path_settings();
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_NE(outputs[0].find("run number 2"), std::string::npos);
}

}  // namespace
