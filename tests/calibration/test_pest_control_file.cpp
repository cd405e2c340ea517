// The control-file reader: every field of the toolbox layout, the
// replacement-parameter list it writes, and the refusal, naming section, line
// and word, of malformed files and of files in the standard layout.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/pest_control_file.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/replace_params.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zavro;

const std::string fixtures = std::string(ZAVRO_FIXTURES) + "/pest/";

std::string fixture_text(const std::string& name) { return zavro_test::read_file(fixtures + name); }

// `text` with line n (1-based) replaced by `replacement` (several lines, or
// none when empty).
std::string with_line(const std::string& text, int n, const std::string& replacement) {
    std::vector<std::string> lines = zavro_test::lines_of(text);
    std::string out;
    for (int i = 1; i <= static_cast<int>(lines.size()); ++i) {
        if (i != n) {
            out += lines[i - 1] + "\n";
        } else if (!replacement.empty()) {
            out += replacement + "\n";
        }
    }
    return out;
}

std::string first_lines(const std::string& text, int count) {
    std::vector<std::string> lines = zavro_test::lines_of(text);
    std::string out;
    for (int i = 0; i < count; ++i) out += lines[i] + "\n";
    return out;
}

// Every field the reader fills, one per line, for comparing whole records.
std::string describe(const control_data& d) {
    std::ostringstream s;
    s.precision(17);
    s << d.first_line << '|' << d.second_line << '|' << d.RSTFLE << '|' << d.PESTMODE << '\n'
      << d.NPAR << ' ' << d.NOBS << ' ' << d.NPARGP << ' ' << d.NPRIOR << ' ' << d.NOBSGP << '\n'
      << d.NTPLFLE << ' ' << d.NINSFLE << ' ' << d.PRECIS << ' ' << d.DPOINT << ' ' << d.unused_integers[0] << ' '
      << d.unused_integers[1] << ' ' << d.unused_integers[2] << '\n'
      << d.RLAMBDA1 << ' ' << d.RLAMFAC << ' ' << d.PHIRATSUF << ' ' << d.PHIREDLAM << ' ' << d.NUMLAM << '\n'
      << d.RELPARMAX << ' ' << d.FACPARMAX << ' ' << d.FACORIG << '\n'
      << d.unused_integer << ' ' << d.PHIREDSWH << ' ' << d.unused_word << '\n'
      << d.NOPTMAX << ' ' << d.PHIREDSTP << ' ' << d.NPHISTP << ' ' << d.NPHINORED << ' ' << d.RELPARSTP << ' '
      << d.NRELPAR << '\n'
      << d.ICOV << ' ' << d.ICOR << ' ' << d.IEIG << '\n'
      << d.lm_method << ' ' << d.slm_full_update << ' ' << d.slm_full_update_ratio << ' ' << d.slm_cyclic_columns << ' '
      << d.endpoint_distance << ' ' << d.project_file << '\n'
      << "svd " << d.SVDMODE << ' ' << d.MAXSING << ' ' << d.EIGTHRESH << ' ' << d.EIGWRITE << '\n';
    for (const auto& g : d.groups) {
        s << "group " << g.PARGPNME << ' ' << g.INCTYP << ' ' << g.DERINC << ' ' << g.DERINCLB << ' ' << g.FORCEN << ' '
          << g.DERINCMUL << ' ' << g.DERMTHD << '\n';
    }
    for (const auto& p : d.parameters) {
        s << "parameter " << p.PARNME << ' ' << p.PARTRANS << ' ' << p.PARCHGLIM << ' ' << p.PARVAL1 << ' ' << p.PARLBND
          << ' ' << p.PARUBND << ' ' << p.PARGP << ' ' << p.SCALE << ' ' << p.OFFSET << ' ' << p.DERCOM << ' '
          << p.tied_name << ' ' << p.PARTIED << ' ' << p.at_lower << p.at_upper << '\n';
    }
    for (const auto& g : d.observation_groups) s << "observation group " << g.OBGNME << '\n';
    for (const auto& o : d.observations) {
        s << "observation " << o.OBSNME << ' ' << o.OBSVAL << ' ' << o.WEIGHT << ' ' << o.OBGNME << '\n';
    }
    s << "commands " << d.pre_batch_file << ' ' << d.post_batch_file << '\n';
    for (const auto& t : d.templates) s << "template " << t.template_file << ' ' << t.model_input_file << '\n';
    for (const auto& i : d.instructions) {
        s << "instruction " << i.instruction_file << ' ' << i.model_output_file << '\n';
    }
    for (const auto& p : d.prior) {
        s << "prior " << p.PILBL << ' ' << p.term_count;
        for (std::size_t k = 1; k < p.factors.size(); ++k) s << ' ' << p.factors[k] << '*' << p.term_names[k];
        s << " = " << p.PIVAL << ' ' << p.WEIGHT << ' ' << p.OBGNME << '\n';
    }
    s << "regularisation " << d.PHIMLIM << ' ' << d.PHIMACCEPT << ' ' << d.FRACPHIM << ' ' << d.WFINIT << ' ' << d.WFMIN
      << ' ' << d.WFMAX << ' ' << d.WFFAC << ' ' << d.WFTOL << ' ' << d.regularisation_weight_factor << '\n';
    return s.str();
}

class PestControlFile : public ::testing::Test {
protected:
    zavro_test::temp_dir dir;
    std::string list_path = (dir / "zavro.in").string();

    // Reads `text` as a control file of the temp folder; the console output
    // is kept in `output`.
    int read_text(control_data& data, const std::string& text, const std::string& name = "case.pst") {
        zavro_test::write_file(dir / name, text);
        return read_path(data, (dir / name).string());
    }
    int read_path(control_data& data, const std::string& path) {
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        int result = read_pest_control_file(data, path, list_path);
        output = out.finish();
        return result;
    }
    std::string error_prefix(const std::string& section, int line, const std::string& name = "case.pst") const {
        return "Error: " + section + ", in file " + (dir / name).string() + ", line " + std::to_string(line) + ": ";
    }

    std::string output;
};

TEST_F(PestControlFile, ReadsEveryFieldOfTheToolboxLayout) {
    control_data d;
    ASSERT_EQ(read_path(d, fixtures + "estimation.pst"), 0) << output;
    EXPECT_EQ(output, "");

    EXPECT_EQ(d.first_line, "pcf");
    EXPECT_EQ(d.second_line, "* control data");
    EXPECT_EQ(d.RSTFLE, "norestart");
    EXPECT_EQ(d.PESTMODE, "estimation");
    EXPECT_EQ(std::vector<int>({d.NPAR, d.NOBS, d.NPARGP, d.NPRIOR, d.NOBSGP}), std::vector<int>({5, 4, 2, 0, 2}));
    EXPECT_EQ(d.NTPLFLE, 1);
    EXPECT_EQ(d.NINSFLE, 2);
    EXPECT_EQ(d.PRECIS, "single");
    EXPECT_EQ(d.DPOINT, "point");
    EXPECT_EQ(d.unused_integers, (std::array<int, 3>{1, 0, 0}));
    EXPECT_EQ(std::vector<double>({d.RLAMBDA1, d.RLAMFAC, d.PHIRATSUF, d.PHIREDLAM}),
              std::vector<double>({5.0, 2.0, 0.3, 0.03}));
    EXPECT_EQ(d.NUMLAM, 10);
    EXPECT_EQ(std::vector<double>({d.RELPARMAX, d.FACPARMAX, d.FACORIG}), std::vector<double>({3.0, 3.0, 0.001}));
    EXPECT_EQ(d.unused_integer, 0);
    EXPECT_EQ(d.PHIREDSWH, 0.1);
    EXPECT_EQ(d.unused_word, "aui");
    EXPECT_EQ(d.NOPTMAX, 30);
    EXPECT_EQ(d.PHIREDSTP, 0.01);
    EXPECT_EQ(d.NPHISTP, 3);
    EXPECT_EQ(d.NPHINORED, 3);
    EXPECT_EQ(d.RELPARSTP, 0.01);
    EXPECT_EQ(d.NRELPAR, 3);
    EXPECT_EQ(std::vector<int>({d.ICOV, d.ICOR, d.IEIG}), std::vector<int>({1, 1, 1}));
    EXPECT_EQ(d.lm_method, 1);
    EXPECT_EQ(d.slm_full_update, 1);
    EXPECT_EQ(d.slm_full_update_ratio, 1.5);
    EXPECT_EQ(d.slm_cyclic_columns, 2);
    EXPECT_EQ(d.endpoint_distance, 0.05);
    EXPECT_EQ(d.project_file, "tilted_plane.prj");

    ASSERT_EQ(d.groups.size(), 3u);
    const parameter_group_entry& rough = d.groups[1];
    EXPECT_EQ(rough.PARGPNME, "rough");
    EXPECT_EQ(rough.INCTYP, "relative");
    EXPECT_EQ(rough.DERINC, 0.01);
    EXPECT_EQ(rough.DERINCLB, 0.0);
    EXPECT_EQ(rough.FORCEN, "switch");
    EXPECT_EQ(rough.DERINCMUL, 2.0);
    EXPECT_EQ(rough.DERMTHD, "parabolic");
    const parameter_group_entry& soil = d.groups[2];
    EXPECT_EQ(soil.PARGPNME, "soil");
    EXPECT_EQ(soil.DERINC, 0.015);
    EXPECT_EQ(soil.DERINCLB, 0.0001);
    EXPECT_EQ(soil.FORCEN, "always_3");
    EXPECT_EQ(soil.DERINCMUL, 1.5);
    EXPECT_EQ(soil.DERMTHD, "best_fit");

    // "log" parameters hold base-10 logarithms; the bound flags compare the
    // stored forms.
    struct parameter_case {
        std::string name, trans, chglim;
        double value, lower, upper;
        std::string group;
        double scale, offset;
        std::string tied_name, parent;
        int at_lower, at_upper;
    };
    const parameter_case expected[] = {
        {"k_sat", "log", "factor", std::log10(1e-8), std::log10(1e-8), std::log10(1e-3), "soil", 1.0, 0.0, "", "", 1,
         0},
        {"n_ov", "none", "relative", 0.05, 0.01, 0.05, "rough", 1.0, 0.0, "", "", 0, 1},
        {"n_ch", "tied", "relative", 0.04, 0.01, 0.2, "rough", 1.0, 0.0, "n_ch", "n_ov", 0, 0},
        {"iw_x", "fixed", "relative", 1.5, 1.0, 3.0, "none", 1.0, 0.0, "", "", 0, 0},
        {"psi", "log", "factor", std::log10(11.0), 0.0, 2.0, "soil", 2.0, 0.5, "", "", 0, 0},
    };
    ASSERT_EQ(d.parameters.size(), 6u);
    for (int i = 1; i <= 5; ++i) {
        const parameter_entry& p = d.parameters[i];
        const parameter_case& e = expected[i - 1];
        EXPECT_EQ(p.PARNME, e.name);
        EXPECT_EQ(p.PARTRANS, e.trans) << e.name;
        EXPECT_EQ(p.PARCHGLIM, e.chglim) << e.name;
        EXPECT_DOUBLE_EQ(p.PARVAL1, e.value) << e.name;
        EXPECT_DOUBLE_EQ(p.PARLBND, e.lower) << e.name;
        EXPECT_DOUBLE_EQ(p.PARUBND, e.upper) << e.name;
        EXPECT_EQ(p.PARGP, e.group) << e.name;
        EXPECT_EQ(p.SCALE, e.scale) << e.name;
        EXPECT_EQ(p.OFFSET, e.offset) << e.name;
        EXPECT_EQ(p.DERCOM, 1) << e.name;
        EXPECT_EQ(p.tied_name, e.tied_name) << e.name;
        EXPECT_EQ(p.PARTIED, e.parent) << e.name;
        EXPECT_EQ(p.at_lower, e.at_lower) << e.name;
        EXPECT_EQ(p.at_upper, e.at_upper) << e.name;
    }

    ASSERT_EQ(d.observation_groups.size(), 3u);
    EXPECT_EQ(d.observation_groups[1].OBGNME, "flow");
    EXPECT_EQ(d.observation_groups[2].OBGNME, "volume");
    struct observation_case {
        std::string name;
        double value, weight;
        std::string group;
    };
    const observation_case observations[] = {{"q_peak", 12.5, 1.0, "flow"},
                                             {"q_low", 3.2e-10, 2.0, "flow"},
                                             {"q_late", 0.75, 0.5, "flow"},
                                             {"vol_out", 1500.0, 0.001, "volume"}};
    ASSERT_EQ(d.observations.size(), 5u);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(d.observations[i].OBSNME, observations[i - 1].name);
        EXPECT_EQ(d.observations[i].OBSVAL, observations[i - 1].value);
        EXPECT_EQ(d.observations[i].WEIGHT, observations[i - 1].weight);
        EXPECT_EQ(d.observations[i].OBGNME, observations[i - 1].group);
    }

    EXPECT_EQ(d.pre_batch_file, "pre_run.sh");
    EXPECT_EQ(d.post_batch_file, "post_run.sh");
    ASSERT_EQ(d.templates.size(), 2u);
    EXPECT_EQ(d.templates[1].template_file, "tilted_plane.tpl");
    EXPECT_EQ(d.templates[1].model_input_file, "tilted_plane.prj");
    ASSERT_EQ(d.instructions.size(), 3u);
    EXPECT_EQ(d.instructions[1].instruction_file, "hydrograph.ins");
    EXPECT_EQ(d.instructions[1].model_output_file, "outlet.otl");
    EXPECT_EQ(d.instructions[2].instruction_file, "summary.ins");
    EXPECT_EQ(d.instructions[2].model_output_file, "summary.sum");
    EXPECT_EQ(d.prior.size(), 1u);
    EXPECT_EQ(d.WFINIT, 0.0);
    EXPECT_EQ(d.regularisation_weight_factor, 0.0);
}

TEST_F(PestControlFile, ReadsPriorInformationRegularisationAndDecompositionSettings) {
    control_data d;
    ASSERT_EQ(read_path(d, fixtures + "regularisation.pst"), 0) << output;
    EXPECT_EQ(d.RSTFLE, "restart");
    EXPECT_EQ(d.PESTMODE, "regularisation");
    EXPECT_EQ(d.SVDMODE, 1);
    EXPECT_EQ(d.MAXSING, 11);
    EXPECT_EQ(d.EIGTHRESH, 5.0e-7);
    EXPECT_EQ(d.EIGWRITE, 0);
    EXPECT_EQ(d.groups[1].FORCEN, "always_2");
    EXPECT_EQ(d.groups[1].DERMTHD, "outside_pts");
    EXPECT_EQ(d.pre_batch_file, "none");
    EXPECT_EQ(d.post_batch_file, "cleanup.sh");

    // Eleven terms, every one kept; a "-" word negates the factor after it,
    // and log(p03) names p03.
    ASSERT_EQ(d.prior.size(), 3u);
    const prior_entry& smooth = d.prior[1];
    EXPECT_EQ(smooth.PILBL, "smooth");
    ASSERT_EQ(smooth.term_count, 11);
    ASSERT_EQ(smooth.factors.size(), 12u);
    ASSERT_EQ(smooth.term_names.size(), 12u);
    const double factors[] = {1.0, -2.0, 3.0, -4.0, 5.0, -6.0, 7.0, -8.0, 9.0, -10.0, 11.5};
    for (int k = 1; k <= 11; ++k) {
        EXPECT_EQ(smooth.factors[k], factors[k - 1]) << k;
        EXPECT_EQ(smooth.term_names[k], (k < 10 ? "p0" : "p") + std::to_string(k)) << k;
    }
    EXPECT_EQ(smooth.PIVAL, 0.25);
    EXPECT_EQ(smooth.WEIGHT, 0.5);
    EXPECT_EQ(smooth.OBGNME, "regul");
    const prior_entry& tie = d.prior[2];
    EXPECT_EQ(tie.PILBL, "tie10");
    EXPECT_EQ(tie.term_count, 2);
    EXPECT_EQ(tie.factors, (std::vector<double>{0.0, 1.0, -1.0}));
    EXPECT_EQ(tie.term_names, (std::vector<std::string>{"", "p10", "p11"}));
    EXPECT_EQ(tie.PIVAL, 0.0);
    EXPECT_EQ(tie.WEIGHT, 2.0);

    // Eight values over three lines.
    EXPECT_EQ(std::vector<double>({d.PHIMLIM, d.PHIMACCEPT, d.FRACPHIM, d.WFINIT, d.WFMIN, d.WFMAX, d.WFFAC, d.WFTOL}),
              std::vector<double>({125.0, 130.0, 0.1, 1.0, 1.0e-10, 1.0e10, 1.3, 1.0e-2}));
    EXPECT_EQ(d.regularisation_weight_factor, 1.0);

    // A second read into the same record keeps nothing of the first.
    ASSERT_EQ(read_path(d, fixtures + "estimation.pst"), 0) << output;
    control_data fresh;
    ASSERT_EQ(read_path(fresh, fixtures + "estimation.pst"), 0) << output;
    EXPECT_EQ(describe(d), describe(fresh));
}

TEST_F(PestControlFile, DecompositionSectionAndHeaderSpellingChangeNothingElse) {
    const std::string base = fixture_text("estimation.pst");
    control_data plain;
    ASSERT_EQ(read_text(plain, base), 0) << output;
    const std::string line_11 = zavro_test::lines_of(base)[10];
    const std::string svd_forms[] = {
        "* singular value decomposition\n1 5 5.0e-7 0",
        "*Singular Value  Decomposition\n1\n5 5.0e-7\n0",
    };
    for (const std::string& form : svd_forms) {
        control_data with_svd;
        ASSERT_EQ(read_text(with_svd, with_line(base, 11, line_11 + "\n" + form)), 0) << output;
        EXPECT_EQ(with_svd.SVDMODE, 1);
        EXPECT_EQ(with_svd.MAXSING, 5);
        EXPECT_EQ(with_svd.EIGTHRESH, 5.0e-7);
        EXPECT_EQ(with_svd.EIGWRITE, 0);
        with_svd.SVDMODE = with_svd.MAXSING = 0;
        with_svd.EIGTHRESH = 0.0;
        EXPECT_EQ(describe(with_svd), describe(plain)) << form;
    }

    // Headers in other case, with blanks around and between the words, and
    // blank lines anywhere after the first line.
    std::string spelled = with_line(base, 12, "  *Parameter   GROUPS \t");
    spelled = with_line(spelled, 25, "\n*OBSERVATION DATA\r\n");
    control_data respelled;
    ASSERT_EQ(read_text(respelled, spelled), 0) << output;
    EXPECT_EQ(describe(respelled), describe(plain));
}

// The control-data values are one stream: however they are laid out over
// lines, the record is the same.
TEST_F(PestControlFile, ControlDataLineBreaksDoNotMatter) {
    const std::string base = fixture_text("estimation.pst");
    const std::vector<std::string> lines = zavro_test::lines_of(base);
    std::string values;  // lines 3 to 11, the 40 values
    for (int n = 3; n <= 11; ++n) values += lines[n - 1] + "\n";
    auto with_control_data = [&](const std::string& block) {
        std::string text = lines[0] + "\n" + lines[1] + "\n" + block;
        for (std::size_t n = 12; n <= lines.size(); ++n) text += lines[n - 1] + "\n";
        return text;
    };
    std::string one_line, one_per_line;
    std::istringstream words(values);
    for (std::string word; words >> word;) {
        one_line += word + " ";
        one_per_line += word + "\n";
    }
    const std::pair<std::string, std::string> layouts[] = {
        {"all on one line", one_line + "\n"},
        {"one value a line", one_per_line},
        {"two groups on a line, groups split, blank lines, tabs and CRLF",
         "norestart estimation 5 4 2 0 2\n1 2 single\r\n\npoint 1 0 0 5.0 2.0\n0.3\t0.03 10 3.0 3.0 0.001 0 0.1 aui\n"
         "30 0.01 3 3 0.01 3 1 1 1 1 1\n\n1.5 2 0.05 tilted_plane.prj\n"},
        {"a remark after the last value", one_line + " # the model's project\n"},
    };
    control_data plain;
    ASSERT_EQ(read_text(plain, base), 0) << output;
    const std::string plain_list = zavro_test::read_file(list_path);
    for (const auto& [name, block] : layouts) {
        std::filesystem::remove(list_path);
        control_data d;
        ASSERT_EQ(read_text(d, with_control_data(block)), 0) << name << "\n" << output;
        EXPECT_EQ(describe(d), describe(plain)) << name;
        EXPECT_EQ(zavro_test::read_file(list_path), plain_list) << name;
    }

    // The decomposition section may follow a stream laid out any way.
    control_data with_svd;
    ASSERT_EQ(read_text(with_svd, with_control_data(one_per_line + "* singular value decomposition\n1 5 5.0e-7 0\n")),
              0)
        << output;
    EXPECT_EQ(with_svd.MAXSING, 5);
    EXPECT_EQ(with_svd.project_file, "tilted_plane.prj");
}

TEST_F(PestControlFile, KeepsLongWordsWhole) {
    const std::string project = "/data/" + std::string(300, 'p') + ".prj";
    const std::string observation = "q_" + std::string(150, 'o');
    const std::string group = "g_" + std::string(120, 'g');
    std::string text = fixture_text("estimation.pst");
    text = with_line(text, 11, "1 1 1.5 2 0.05 " + project);
    text = with_line(text, 24, group);
    text = with_line(text, 29, observation + " 1500.0 0.001 " + group);
    control_data d;
    ASSERT_EQ(read_text(d, text), 0) << output;
    EXPECT_EQ(d.project_file, project);
    EXPECT_EQ(d.observation_groups[2].OBGNME, group);
    EXPECT_EQ(d.observations[4].OBSNME, observation);
    EXPECT_EQ(d.observations[4].OBGNME, group);
}

TEST_F(PestControlFile, WritesTheReplacementListInAnExponentFormat) {
    control_data d;
    ASSERT_EQ(read_path(d, fixtures + "estimation.pst"), 0) << output;
    EXPECT_EQ(zavro_test::read_file(list_path),
              "5\n[k_sat] \"%.9e\"\n[n_ov] \"%.9e\"\n[n_ch] \"%.9e\"\n[iw_x] \"%.9e\"\n[psi] \"%.9e\"\n");

    // The model loads the list and takes a value far below 1 back whole.
    free_replace_params();
    zavro_test::write_file(dir / "values.in", "3.2e-10 0.05 0.04 1.5 11\n");
    ASSERT_EQ(read_replace_params(list_path), 0);
    ASSERT_EQ(read_replace_vals((dir / "values.in").string()), 0);
    std::string line = "K=[k_sat] N=[n_ov]";
    replace_pairs_in_line(line);
    EXPECT_EQ(line, "K=3.200000000e-10 N=5.000000000e-02");
    double k = 0.0;
    ASSERT_TRUE(leading_double(line.substr(2), k));
    EXPECT_EQ(k, 3.2e-10);
    free_replace_params();
    replace_active = 0;
    replace_count = 0;

    // No parameters: the list is left empty.
    std::string none = fixture_text("estimation.pst");
    none = with_line(none, 4, "0 4 2 0 2");
    for (int line_number = 16; line_number <= 21; ++line_number) none = with_line(none, 16, "");
    ASSERT_EQ(read_text(d, none), 0) << output;
    EXPECT_EQ(d.NPAR, 0);
    EXPECT_EQ(d.parameters.size(), 1u);
    EXPECT_EQ(zavro_test::read_file(list_path), "");
}

TEST_F(PestControlFile, OpensTheNamedFileOrTheArgumentWithPst) {
    const std::pair<std::string, std::string> names[] = {
        {"case1", "case1.pst"}, {"case1.ctl", "case1.ctl"},       {"run.1", "run.1"},
        {"./c1", "./c1.pst"},   {"runs.v2/c1", "runs.v2/c1.pst"}, {"runs/c1.pst", "runs/c1.pst"},
    };
    for (const auto& [argument, opened] : names) EXPECT_EQ(control_file_name(argument), opened) << argument;

    fs::current_path(dir.path());
    zavro_test::write_file(dir / "c1.pst", fixture_text("estimation.pst"));
    control_data d;
    ASSERT_EQ(read_path(d, "./c1"), 0) << output;
    EXPECT_EQ(d.NPAR, 5);

    // A missing file: the message on standard error, the record back to
    // its defaults, and nothing written: the list of the earlier case stays.
    const std::string earlier_list = zavro_test::read_file(list_path);
    zavro_test::capture_output errors(2);
    zavro_test::capture_output out(1);
    ASSERT_EQ(read_pest_control_file(d, "missing", list_path), 1);
    output = out.finish();
    EXPECT_EQ(errors.finish(), "Cannot open missing.pst \n");
    EXPECT_EQ(output, "");
    EXPECT_EQ(d.NPAR, 0);
    EXPECT_TRUE(d.parameters.empty());
    EXPECT_EQ(zavro_test::read_file(list_path), earlier_list);
    EXPECT_FALSE(fs::exists(list_path + ".tmp"));
}

// A file in the standard layout is refused at the first value that this
// toolbox cannot take where it stands, and the message says what.
TEST_F(PestControlFile, RefusesTheStandardLayoutAtTheFirstLineThatDiffers) {
    struct layout_case {
        std::string file;
        std::string message;
    };
    const layout_case cases[] = {
        {"standard_layout.pst", "Error: control data, in file " + fixtures +
                                    "standard_layout.pst, line 6: integer 1 after DPOINT must be an integer, found "
                                    "\"5.0\"\n"},
        {"standard_layout_numcom.pst", "Error: control data, in file " + fixtures +
                                           "standard_layout_numcom.pst, line 8: the integer before PHIREDSWH must be "
                                           "an integer, found \"0.1\"\n"},
        {"standard_sections.pst", "Error: model command line, in file " + fixtures +
                                      "standard_sections.pst, line 23: expected 2 values "
                                      "(pre_batch_file post_batch_file), found 1 value: \"run_model.sh\"\n"},
    };
    for (const layout_case& c : cases) {
        control_data d;
        EXPECT_EQ(read_path(d, fixtures + c.file), 1) << c.file;
        EXPECT_EQ(output, c.message);
        EXPECT_EQ(d.NPAR, 0) << c.file;
        EXPECT_EQ(zavro_test::read_file(list_path), "") << c.file;
    }
}

// Each fault of a toolbox-layout file, made by changing one line of the
// estimation fixture, is refused with the section, line and word.
TEST_F(PestControlFile, RefusesMalformedFilesNamingSectionLineAndWord) {
    const std::string base = fixture_text("estimation.pst");
    const std::string parameter_fields =
        "(PARNME PARTRANS PARCHGLIM PARVAL1 PARLBND PARUBND PARGP SCALE OFFSET DERCOM)";
    struct error_case {
        std::string text;
        std::string section;
        int line;
        std::string message;
    };
    const error_case cases[] = {
        {"", "control data", 1, "the file is empty"},
        {first_lines(base, 9), "control data", 10,
         "the file ends after 31 of the 40 values (the next being ICOV)"},
        {with_line(base, 11, "1 1 1.5 2 0.05"), "control data", 12,
         "the section header \"* parameter groups\" comes after 39 of the 40 values (the next being project_file)"},
        {with_line(base, 11, "1 1 1.5 2 0.05 tilted_plane.prj #comment\n7"), "control data", 12,
         "expected 40 values (the last being project_file) after the section header, found more: \"7\""},
        {with_line(base, 5, "1 2 single point 1 0"), "control data", 6,
         "integer 3 after DPOINT must be an integer, found \"5.0\""},
        {with_line(base, 3, "norestart\n\nestimation 5 4.5"), "control data", 5, "NOBS must be an integer, found \"4.5\""},
        {first_lines(base, 17), "parameter data", 18,
         "the file ends before 10 values for parameter 3 of 5 " + parameter_fields},
        {first_lines(base, 35), "prior information", 36,
         "the file ends before the section header \"* prior information\""},
        {with_line(base, 2, "control data"), "control data", 2,
         "expected the section header \"* control data\", found \"control data\""},
        {with_line(base, 3, "norestart Estimation"), "control data", 3,
         "PESTMODE must be one of estimation prediction regularisation regularization, found \"Estimation\""},
        {with_line(base, 4, "5 4 2 0 -2"), "control data", 4, "NOBSGP must not be negative, found -2"},
        // Words and numbers the driver cannot carry.
        {with_line(base, 3, "sometimes estimation"), "control data", 3,
         "RSTFLE must be one of restart norestart, found \"sometimes\""},
        {with_line(base, 6, "-5 2.0 0.3 0.03 10"), "control data", 6,
         "RLAMBDA1 (the first Marquardt lambda) must be 0 or more, found -5"},
        {with_line(base, 6, "5.0 1.0 0.3 0.03 10"), "control data", 6,
         "RLAMFAC (the factor that changes lambda) must be above 1, found 1"},
        {with_line(base, 9, "-5 0.01 3 3 0.01 3"), "control data", 9,
         "NOPTMAX (the most iterations) must be -1 (the Jacobian only), 0 (the initial run only) or more, found -5"},
        {with_line(base, 17, "n_ov none multiply 0.05 0.01 0.05 rough 1.0 0.0 1"), "parameter data", 17,
         "PARCHGLIM must be one of relative factor, found \"multiply\""},
        {with_line(base, 17, "n_ov none relative 0.05 0.01 0.05 rough 0 0.0 1"), "parameter data", 17,
         "the parameter n_ov has the SCALE 0; a scale is not 0"},
        {with_line(base, 17, "n_ov none relative 0.5 0.01 0.05 rough 1.0 0.0 1"), "parameter data", 17,
         "the parameter n_ov has PARVAL1 0.5, outside its bounds PARLBND 0.01 to PARUBND 0.05"},
        {with_line(base, 6, "5.0 2.0 0.3 0.03 0"), "control data", 6,
         "NUMLAM must be at least 1 (the lambdas tried per iteration), found 0"},
        {with_line(base, 4, "5 4.5 2 0 2"), "control data", 4, "NOBS must be an integer, found \"4.5\""},
        {with_line(base, 5, "1 -1 single point 1 0 0"), "control data", 5, "NINSFLE must not be negative, found -1"},
        {with_line(base, 12, "* parameter group"), "parameter groups", 12,
         "expected the section header \"* parameter groups\", found \"* parameter group\""},
        {with_line(base, 13, "rough relative 0.01 0.0 always2 2.0 parabolic"), "parameter groups", 13,
         "FORCEN must be one of always_2 always_3 switch, found \"always2\""},
        {with_line(base, 14, "soil relative 0.015 0.0001 always_3 1.5 best-fit"), "parameter groups", 14,
         "DERMTHD must be one of parabolic outside_pts best_fit, found \"best-fit\""},
        {with_line(base, 14, "rough relative 0.015 0.0001 always_3 1.5 best_fit"), "parameter groups", 14,
         "the parameter group \"rough\" is given twice"},
        {with_line(base, 17, "n_ov none relative 0.05 0.01 0.05 roughness 1.0 0.0 1"), "parameter data", 17,
         "the parameter n_ov names the group \"roughness\", which is not among the parameter groups (rough soil)"},
        {with_line(base, 17, "n_ov Log relative 0.05 0.01 0.05 rough 1.0 0.0 1"), "parameter data", 17,
         "PARTRANS must be one of none log fixed tied, found \"Log\""},
        {with_line(base, 19, "iw_x fixed relative 1.5 1.0 3.0 rough 1.0 0.0 1 extra"), "parameter data", 19,
         "expected 10 values for parameter 4 of 5 " + parameter_fields +
             ", found 11 values: \"iw_x fixed relative 1.5 1.0 3.0 rough 1.0 0.0 1 extra\""},
        {with_line(base, 19, "iw_x none relative 1.5 1.0 3.0 none 1.0 0.0 1"), "parameter data", 19,
         "the parameter iw_x names the group \"none\", which is not among the parameter groups (rough soil)"},
        {with_line(base, 20, "psi log factor 1.1d1 1.0 100.0 soil 2.0 0.5 1"), "parameter data", 20,
         "PARVAL1 must be a real number, found \"1.1d1\""},
        {with_line(base, 20, "psi log factor 1,5 1.0 100.0 soil 2.0 0.5 1"), "parameter data", 20,
         "PARVAL1 must be a real number, found \"1,5\" (a number takes a point as its decimal mark (12.5) and no "
         "thousands separator)"},
        {with_line(base, 20, "n_ov log factor 11.0 1.0 100.0 soil 2.0 0.5 1"), "parameter data", 20,
         "the parameter \"n_ov\" is given twice"},
        // Templates and instruction files match names whatever their case.
        {with_line(base, 20, "N_OV log factor 11.0 1.0 100.0 soil 2.0 0.5 1"), "parameter data", 20,
         "the parameter \"N_OV\" and \"n_ov\" differ only in case, which templates and instruction files do "
         "not tell apart"},
        {with_line(base, 16, "k_saturated_hydraulic_cond log factor 1.0e-8 1.0e-8 1.0e-3 soil 1.0 0.0 1"),
         "parameter data", 16,
         "the parameter name \"k_saturated_hydraulic_cond\" cannot be a replacement name: at most 25 characters "
         "and no brackets"},
        {with_line(base, 4, "6 4 2 0 2"), "parameter data", 21,
         "expected 10 values for parameter 6 of 6 " + parameter_fields + ", found 2 values: \"n_ch n_ov\""},
        // Entries are stored as the file gives them, never reserved by count.
        {with_line(base, 4, "2000000000 4 2 0 2"), "parameter data", 21,
         "expected 10 values for parameter 6 of 2000000000 " + parameter_fields + ", found 2 values: \"n_ch n_ov\""},
        {with_line(base, 21, "n_ch n_overland"), "parameter data", 21,
         "the tied parameter n_ch names the parent \"n_overland\", which is not among the parameters that are not "
         "tied (k_sat n_ov iw_x psi)"},
        {with_line(base, 21, "n_ch n_ch"), "parameter data", 21,
         "the tied parameter n_ch names the parent \"n_ch\", which is not among the parameters that are not tied "
         "(k_sat n_ov iw_x psi)"},
        {with_line(base, 21, "n_ov n_ch"), "parameter data", 21,
         "expected the tie line of parameter n_ch (tie lines follow the order of the tied parameters), found the "
         "tie line of \"n_ov\""},
        {with_line(base, 21, ""), "parameter data", 21,
         "expected 2 values for the tie line of parameter n_ch (PARNME PARTIED), found the section header "
         "\"* observation groups\""},
        {with_line(base, 21, "* prior"), "parameter data", 21,
         "expected 2 values for the tie line of parameter n_ch (PARNME PARTIED), found the section header \"* prior\""},
        {with_line(base, 21, "n_ch n_ov\nk_sat n_ov"), "observation groups", 22,
         "expected the section header \"* observation groups\", found \"k_sat n_ov\""},
        {with_line(base, 27, "q_low 3.2e-10 2.0 flows"), "observation data", 27,
         "the observation q_low names the group \"flows\", which is not among the observation groups (flow volume)"},
        {with_line(base, 28, "q_peak 0.75 0.5 flow"), "observation data", 28,
         "the observation \"q_peak\" is given twice"},
        {with_line(base, 28, "q_late 0.75 1e308 flow"), "observation data", 28,
         "the observation q_late has the WEIGHT 1e+308; a weight lies from 0 to 1e100"},
        {with_line(base, 28, "q_late 0.75 -1 flow"), "observation data", 28,
         "the observation q_late has the WEIGHT -1; a weight lies from 0 to 1e100"},
        {with_line(base, 28, "Q_PEAK 0.75 0.5 flow"), "observation data", 28,
         "the observation \"Q_PEAK\" and \"q_peak\" differ only in case, which templates and instruction files "
         "do not tell apart"},
        {with_line(base, 36, "* prior information\nextra line"), "regularisation", 37,
         "expected the section header \"* regularisation\" or the end of the file, found \"extra line\""},
        {with_line(base, 3, "norestart regularization"), "regularisation", 37,
         "the file ends before the section header \"* regularisation\" (PESTMODE is regularization)"},
        {with_line(base, 36, "* prior information\n* regularisation\n1 2 3\n4 5 6 7"), "regularisation", 40,
         "the file ends after 7 of the 8 values (PHIMLIM PHIMACCEPT FRACPHIM WFINIT WFMIN WFMAX WFFAC WFTOL)"},
        {with_line(base, 36, "* prior information\n* regularization\n1 2 3 4 5 6 7 8 9\n10"), "regularisation", 39,
         "expected 8 values (PHIMLIM PHIMACCEPT FRACPHIM WFINIT WFMIN WFMAX WFFAC WFTOL) after the section header, "
         "found more: \"10\""},
        {with_line(base, 36, "* prior information\n* regularisation\n1 2 3 4 5 6 7 8\n* lsqr"), "regularisation", 39,
         "expected the end of the file, found \"* lsqr\""},
        {with_line(base, 11, zavro_test::lines_of(base)[10] + "\n* singular value decomposition\n1 5"),
         "singular value decomposition", 14,
         "the section header \"* parameter groups\" comes after 2 of the 4 values (SVDMODE MAXSING EIGTHRESH "
         "EIGWRITE)"},
    };
    for (const error_case& c : cases) {
        control_data d;
        EXPECT_EQ(read_text(d, c.text), 1) << c.message;
        EXPECT_EQ(output, error_prefix(c.section, c.line) + c.message + "\n");
        EXPECT_EQ(d.NPAR, 0) << c.message;
        EXPECT_EQ(zavro_test::read_file(list_path), "") << c.message;
    }
}

TEST_F(PestControlFile, RefusesALogParameterWithoutAPositiveValue) {
    const std::string base = fixture_text("estimation.pst");
    const std::pair<std::string, std::string> lines[] = {
        {"psi log factor 11.0 0.0 100.0 soil 2.0 0.5 1", "PARVAL1 11, PARLBND 0 and PARUBND 100"},
        {"psi log factor -1.0 1.0 100.0 soil 2.0 0.5 1", "PARVAL1 -1, PARLBND 1 and PARUBND 100"},
    };
    for (const auto& [line, values] : lines) {
        control_data d;
        EXPECT_EQ(read_text(d, with_line(base, 20, line)), 1) << line;
        EXPECT_EQ(output, error_prefix("parameter data", 20) + "the log-transformed parameter psi has " + values +
                              "; all three must lie above 0\n");
    }
}

TEST_F(PestControlFile, PriorInformationItems) {
    std::string base = fixture_text("estimation.pst");
    base = with_line(base, 4, "5 4 2 1 2");
    auto with_item = [&](const std::string& item) { return base + item + "\n"; };

    control_data d;
    ASSERT_EQ(read_text(d, with_item("p1 2.0 * n_ov - 1.5 * log(k_sat) = 0.5 1.0 flow")), 0) << output;
    ASSERT_EQ(d.prior.size(), 2u);
    EXPECT_EQ(d.prior[1].PILBL, "p1");
    EXPECT_EQ(d.prior[1].term_count, 2);
    EXPECT_EQ(d.prior[1].factors, (std::vector<double>{0.0, 2.0, -1.5}));
    EXPECT_EQ(d.prior[1].term_names, (std::vector<std::string>{"", "n_ov", "k_sat"}));
    EXPECT_EQ(d.prior[1].PIVAL, 0.5);
    EXPECT_EQ(d.prior[1].WEIGHT, 1.0);
    EXPECT_EQ(d.prior[1].OBGNME, "flow");

    struct item_case {
        std::string item;
        std::string message;
    };
    const std::string located =
        "Error reading prior information, in file " + (dir / "case.pst").string() + ", line 37: ";
    const item_case cases[] = {
        {"p1 2.0*n_ov = 0.5 1.0 flow",
         located + "term 1 must begin with a real factor followed by the word \"*\", found \"2.0*n_ov\""},
        {"p1 2.0 n_ov = 0.5 1.0 flow",
         located + "the factor of term 1 must be followed by the word \"*\", found \"n_ov\""},
        {"p1 2.0 * n_ov 0.5 1.0 flow",
         located + "term 1 must be followed by the word \"+\", \"-\" or \"=\", found \"0.5\""},
        {"p1 2.0 * n_ov + = 0.5 1.0 flow",
         located + "term 2 must begin with a real factor followed by the word \"*\", found \"=\""},
        {"p1 2.0 *", located + "the line ends where the parameter of term 1 is expected"},
        {"p1 2.0 * n_ov = 0.5 1.0", located + "expected the 3 values PIVAL WEIGHT OBGNME after \"=\", found 2"},
        {"p1 2.0 * n_ov = 0.5 heavy flow", located + "WEIGHT must be a real number, found \"heavy\""},
        {"& 2.0 * n_ov = 0.5 1.0 flow", located + "each item sits on one line; continuation lines are not read"},
        {"p1 2.0 * k1 = 0.5 1.0 flow",
         error_prefix("prior information", 37) +
             "term 1 of item p1 names the parameter \"k1\", which is not among the parameters (k_sat n_ov n_ch iw_x "
             "psi)"},
        {"p1 2.0 * n_ov = 0.5 1.0 pri",
         error_prefix("prior information", 37) +
             "the prior information item p1 names the group \"pri\", which is not among the observation groups (flow "
             "volume)"},
    };
    for (const item_case& c : cases) {
        EXPECT_EQ(read_text(d, with_item(c.item)), 1) << c.item;
        EXPECT_EQ(output, c.message + "\n");
    }
}

}  // namespace
