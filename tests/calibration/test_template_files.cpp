// Template files: header, marker positions and the parameters the fields name.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "calibration/template_files.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;
using zavro_test::capture_output;
using zavro_test::temp_dir;
using zavro_test::write_file;

control_data with_parameters(const std::vector<std::string>& names) {
    control_data data;
    data.NPAR = static_cast<int>(names.size());
    data.parameters.resize(names.size() + 1);
    for (std::size_t p = 0; p < names.size(); ++p) data.parameters[p + 1].PARNME = names[p];
    return data;
}

void add_templates(control_data& data, const std::vector<std::string>& files) {
    data.NTPLFLE = static_cast<int>(files.size());
    data.templates.resize(files.size() + 1);
    for (std::size_t i = 0; i < files.size(); ++i) {
        data.templates[i + 1].template_file = files[i];
        data.templates[i + 1].model_input_file = files[i] + ".in";
    }
}

// The position just after every `marker` of `text` past its first line.
std::vector<long> positions_after(const std::string& text, char marker) {
    std::vector<long> positions{0};
    for (std::size_t k = text.find('\n') + 1; k < text.size(); ++k)
        if (text[k] == marker) positions.push_back(static_cast<long>(k) + 1);
    return positions;
}

TEST(template_files, mapping_table_template_names_its_parameters) {
    const std::string file = std::string(ZAVRO_FIXTURES) + "/pest_io/basin_cmt.tpl";
    // ks_clay is written in upper case in the control file and matches the
    // field's upper-case form.
    control_data data = with_parameters({"ks_loam", "n_loam", "n_clay", "n_sand", "KS_CLAY", "ks_sand"});
    add_templates(data, {file});
    toolbox_file_table files;
    ASSERT_EQ(open_template_files(data, files), 0);
    // A second reading (the next front-end run of the process) gives the same
    // record, not one appended to the first.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(read_template_files(data, files), 0);
        const template_entry& t = data.templates[1];
        EXPECT_EQ(t.marker_pairs, 6);
        EXPECT_EQ(t.marker_parameters, (std::vector<int>{0, 2, 3, 4, 1, 5, 6}));
        EXPECT_EQ(t.marker_positions, positions_after(zavro_test::read_file(file), '$'));
        EXPECT_EQ(std::fgetc(files.files[1]), EOF) << "the template is left at its end";
    }
    EXPECT_EQ(close_template_files(data, files), 0);
    EXPECT_EQ(files.files[1], nullptr);
}

TEST(template_files, markers_pairs_and_names) {
    struct template_case {
        const char* name;
        std::string text;
        std::vector<std::string> parameters;
        std::vector<int> marker_parameters;  // entry 0 unused
        std::vector<long> marker_positions;  // entry 0 unused; empty: not checked
    };
    const template_case cases[] = {
        {"ptf # with a blank-padded field", "ptf #\nk1 = # k1    #\n", {"k1"}, {0, 1}, {0, 12, 20}},
        {"an upper-case parameter", "ptf #\nk1 = # k1    #\n", {"K1"}, {0, 1}, {}},
        {"lower case is looked for first", "ptf #\n#K1#\n", {"K1", "k1"}, {0, 2}, {}},
        {"jtf, a tab stays in the name", "jtf @\n@k\t1@ @k1@\n", {"k\t1", "k1"}, {0, 1, 2}, {}},
        {"byte positions over carriage returns", "ptf #\r\n#a#\r\n#b#\r\n", {"a", "b"}, {0, 1, 2},
         {0, 8, 10, 13, 15}},
        {"no field", "ptf #\nplain text\n", {"a"}, {0}, {0}},
    };
    for (const template_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const std::string path = (dir / "model.tpl").string();
        write_file(path, c.text);
        control_data data = with_parameters(c.parameters);
        add_templates(data, {path});
        toolbox_file_table files;
        ASSERT_EQ(open_template_files(data, files), 0);
        ASSERT_EQ(read_template_files(data, files), 0);
        const template_entry& t = data.templates[1];
        EXPECT_EQ(t.marker_pairs, static_cast<int>(c.marker_parameters.size()) - 1);
        EXPECT_EQ(t.marker_parameters, c.marker_parameters);
        if (!c.marker_positions.empty()) {
            EXPECT_EQ(t.marker_positions, c.marker_positions);
        }
    }
}

// A marker left open, or one naming no parameter of the control file (a
// parameter written in mixed case matches no marker: markers are taken in
// lower or upper case), refuses the template before any model run, naming
// the file and the line.
TEST(template_files, broken_markers_are_refused_with_their_line) {
    struct broken_case {
        const char* name;
        std::string text;
        std::vector<std::string> parameters;
        std::string message;
    };
    const broken_case cases[] = {
        {"a mixed-case parameter", "ptf #\n#kx#\n", {"Kx"},
         "line 2 of the template file model.tpl marks the parameter \"kx\", which the control file does not list"},
        {"an unknown name", "ptf #\nk = #k1#\n\n#k2#\n", {"k1"}, "line 4 of the template file model.tpl marks the "
                                                                   "parameter \"k2\""},
        {"an odd marker count", "ptf #\n#a#\n #b\n", {"a", "b"},
         "line 3 of the template file model.tpl opens a parameter marker that it does not close.\n"},
        {"a last marker at the file end", "ptf #\n#a# #", {"a"},
         "line 2 of the template file model.tpl opens a parameter marker that it does not close.\n"},
        {"a marker closed on the next line", "ptf #\n#a\nb# #c#\n#d#\n", {"a", "c", "d"},
         "line 2 of the template file model.tpl opens a parameter marker that it does not close on that line"},
    };
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const std::string cwd = std::filesystem::current_path().string();
        std::filesystem::current_path(dir.path());
        write_file("model.tpl", c.text);
        control_data data = with_parameters(c.parameters);
        add_templates(data, {"model.tpl"});
        toolbox_file_table files;
        ASSERT_EQ(open_template_files(data, files), 0);
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        EXPECT_EQ(read_template_files(data, files), 1);
        const std::string printed = out.finish();
        EXPECT_NE(printed.find("Error: " + c.message), std::string::npos) << printed;
        close_template_files(data, files);
        std::filesystem::current_path(cwd);
    }
}

TEST(template_files, invalid_header_stops_at_that_template) {
    const char* headers[] = {"pif #\n#k1#\n", "ptf\n#k1#\n", "ptf  \n", "tpf #\n", ""};
    for (const char* text : headers) {
        SCOPED_TRACE(text);
        temp_dir dir;
        const std::string bad = (dir / "bad.tpl").string();
        const std::string good = (dir / "good.tpl").string();
        write_file(bad, text);
        write_file(good, "ptf #\n#k1#\n");
        control_data data = with_parameters({"k1"});
        add_templates(data, {bad, good});
        data.templates[2].marker_pairs = -1;
        toolbox_file_table files;
        ASSERT_EQ(open_template_files(data, files), 0);
        capture_output out(capture_output::both_streams);
        EXPECT_EQ(read_template_files(data, files), 1);
        EXPECT_EQ(out.finish(), "\n" + bad + " is not a valid PEST template file.\n\n");
        EXPECT_EQ(data.templates[2].marker_pairs, -1) << "templates after the invalid one are not read";
    }
}

TEST(template_files, file_counts_and_files_that_cannot_be_opened) {
    temp_dir dir;
    std::vector<std::string> names;
    for (int i = 1; i <= 26; ++i) {
        names.push_back((dir / (std::to_string(i) + ".tpl")).string());
        write_file(names.back(), "ptf #\n#k1#\n");
    }
    {
        control_data data = with_parameters({"k1"});
        toolbox_file_table files;
        EXPECT_EQ(open_template_files(data, files), 0);
        EXPECT_EQ(read_template_files(data, files), 0);
        EXPECT_EQ(close_template_files(data, files), 0);
    }
    {
        control_data data = with_parameters({"k1"});
        add_templates(data, std::vector<std::string>(names.begin(), names.begin() + 25));
        toolbox_file_table files;
        ASSERT_EQ(open_template_files(data, files), 0);
        ASSERT_EQ(read_template_files(data, files), 0);
        EXPECT_EQ(data.templates[25].marker_parameters, (std::vector<int>{0, 1}));
        close_template_files(data, files);
        for (std::FILE* f : files.files) EXPECT_EQ(f, nullptr);
    }
    {
        control_data data = with_parameters({"k1"});
        add_templates(data, names);
        toolbox_file_table files;
        capture_output out(capture_output::both_streams);
        EXPECT_EQ(open_template_files(data, files), 1);
        EXPECT_EQ(out.finish(),
                  "\nCurrently, slm_mub does not support more than 25 template files.\n"
                  "Please modify and recompile the code to accomodate the unusually large number of template "
                  "files.\n\n");
        for (std::FILE* f : files.files) EXPECT_EQ(f, nullptr) << "nothing is opened";
    }
    {
        control_data data = with_parameters({"k1"});
        add_templates(data, {names[0], (dir / "missing.tpl").string(), names[2]});
        toolbox_file_table files;
        capture_output out(2);
        EXPECT_EQ(open_template_files(data, files), 1);
        EXPECT_EQ(out.finish(), "Error: cannot open the template file " + (dir / "missing.tpl").string() + "\n");
        for (std::FILE* f : files.files) EXPECT_EQ(f, nullptr) << "the files opened before are closed again";
    }
}

TEST(template_files, more_than_ten_thousand_markers) {
    temp_dir dir;
    const std::string path = (dir / "long.tpl").string();
    std::string text = "ptf ~\n";
    for (int k = 0; k < 6000; ++k) text += (k % 2 ? "~ k2 ~\n" : "~k1~ ");
    write_file(path, text);
    control_data data = with_parameters({"k1", "k2"});
    add_templates(data, {path});
    toolbox_file_table files;
    ASSERT_EQ(open_template_files(data, files), 0);
    ASSERT_EQ(read_template_files(data, files), 0);
    const template_entry& t = data.templates[1];
    ASSERT_EQ(t.marker_pairs, 6000);
    ASSERT_EQ(t.marker_positions.size(), 12001u);
    for (int k = 1; k <= 6000; ++k) ASSERT_EQ(t.marker_parameters[k], k % 2 ? 1 : 2) << k;
}

}  // namespace
