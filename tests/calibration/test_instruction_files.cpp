// Instruction files: the reading of simulated values from model output files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "calibration/instruction_files.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;
using zavro_test::capture_output;
using zavro_test::temp_dir;
using zavro_test::write_file;

constexpr double not_read = -999.0;  // what a slot holds before the reading

control_data with_observations(const std::vector<std::string>& names) {
    control_data data;
    data.NOBS = static_cast<int>(names.size());
    data.observations.resize(names.size() + 1);
    for (std::size_t k = 0; k < names.size(); ++k) {
        data.observations[k + 1].OBSNME = names[k];
        data.observations[k + 1].simulated.fill(not_read);
    }
    return data;
}

void add_instructions(control_data& data, const std::vector<std::pair<std::string, std::string>>& pairs) {
    data.NINSFLE = static_cast<int>(pairs.size());
    data.instructions.resize(pairs.size() + 1);
    for (std::size_t i = 0; i < pairs.size(); ++i)
        data.instructions[i + 1] = {pairs[i].first, pairs[i].second};
}

// The names o1 .. o`count`.
std::vector<std::string> numbered_names(int count) {
    std::vector<std::string> names;
    for (int k = 1; k <= count; ++k) names.push_back(std::string("o").append(std::to_string(k)));
    return names;
}

struct reading {
    int status = -1;
    std::string console;
};

// Opens the instruction files, reads file `number` into `slot` and closes them.
reading read_once(control_data& data, int number = 1, int slot = 0) {
    toolbox_file_table files;
    reading r;
    capture_output out(capture_output::both_streams);
    if (open_instruction_files(data, files) == 0) r.status = read_instruction_file(data, number, slot, files);
    close_instruction_files(data, files);
    r.console = out.finish();
    return r;
}

// The value of observation `name` in `slot`.
double value_of(const control_data& data, const std::string& name, int slot = 0) {
    for (int k = 1; k <= data.NOBS; ++k)
        if (data.observations[k].OBSNME == name) return data.observations[k].simulated[slot];
    ADD_FAILURE() << "no observation " << name;
    return 0.0;
}

std::string replaced(std::string text, const std::string& key, const std::string& by) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + by.size()))
        text.replace(at, key.size(), by);
    return text;
}

TEST(instruction_files, every_instruction_and_the_positioning_rules) {
    struct read_case {
        const char* name;
        std::string instructions;  // after the header line "pif #"
        std::string output;
        std::map<std::string, double> values;  // observations read; the others stay unread
        std::string header = "pif #\n";
    };
    const read_case cases[] = {
        {"non-fixed after blanks", "l1 !q1!\n", "  12.5\n", {{"q1", 12.5}}},
        {"fixed, one per line", "l1 [q1]1:10\nl1 [q2]1:10\n", "3.25\n-4.5\n", {{"q1", 3.25}, {"q2", -4.5}}},
        {"search, then a number after a blank", "#TOTAL# !t!\n", "a\nb\nTOTAL 4.0\n", {{"t", 4.0}}},
        {"search text with blanks, twice on one line", "#at V# !q1! #at V# !q2!\n", "x\nat V 1 at V 2\n",
         {{"q1", 1.0}, {"q2", 2.0}}},
        {"names in upper and lower case", "l1 !Q1! !q3!\n", "7 8\n", {{"q1", 7.0}, {"Q3", 8.0}}},
        {"exponents E and e read whole, D ends the number", "l1 !q1! !q2! !t!\n", "1.5E+03 2.5e-2 1.5D+03\n",
         {{"q1", 1500.0}, {"q2", 0.025}, {"t", 1.5}}},
        {"a fixed field with a D exponent", "l1 [q1]1:8\n", "1.5D+03\n", {{"q1", 1500.0}}},
        {"line advance", "l3 !q1!\n", "1\n2\n3\n", {{"q1", 3.0}}},
        {"line advance after the rest of a line", "l1 !q1!\nl2 !q2!\n", "1\n2\n3\n", {{"q1", 1.0}, {"q2", 3.0}}},
        {"tab", "l1 t4 !q1!\n", "abc 42\n", {{"q1", 42.0}}},
        {"whitespace", "l1 w !q1! w w !q2!\n", "label 42 x  43\n", {{"q1", 42.0}, {"q2", 43.0}}},
        {"continuation has no effect", "l1 !q1! & !q2!\n", "1 2\n", {{"q1", 1.0}, {"q2", 2.0}}},
        // The columns count from the start of the line, and exactly the
        // columns first..last are read, also where numbers touch.
        {"columns 5 to 8 of touching digits", "l1 [q1]5:8\n", "123456789\n", {{"q1", 5678.0}}},
        {"touching fields read apart", "l1 [q1]1:4 [q2]5:8\n", "1.252.50\n", {{"q1", 1.25}, {"q2", 2.5}}},
        {"columns count from the line start after a non-fixed value", "l1 !q1! [q2]3:5\n", "7 9\n",
         {{"q1", 7.0}, {"q2", 9.0}}},
        // A fixed observation that ends its instruction line ends it: the
        // rest of the output line is read, whatever follows the value.
        {"a fixed value at a line end", "l1 [q1]1:5\nl2 [q2]1:5\n", "1\n2\n3\n", {{"q1", 1.0}, {"q2", 3.0}}},
        {"a fixed value before blanks and carriage returns", "l1 [q1]1:5\nl2 [q2]1:5\n", "1.5 \r\n2.5\r\n3.5\r\n",
         {{"q1", 1.5}, {"q2", 3.5}}},
        {"a fixed value before other text", "l1 [q1]1:5\nl1 [q2]1:5\n", "  1.5 3.0\n  2.5\n",
         {{"q1", 1.5}, {"q2", 2.5}}},
        {"non-fixed over carriage returns", "l1 !q1!\nl1 !q2!\n", "1.5\r\n2.5\r\n", {{"q1", 1.5}, {"q2", 2.5}}},
        {"a last instruction line without a line end", "l1 !q1!", "6\n", {{"q1", 6.0}}},
        {"jif with a marker beyond ASCII", "\xA7TOTAL\xA7 !t!\n", "TOTAL 5\n", {{"t", 5.0}}, "jif \xA7\n"},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const std::string ins = (dir / "model.ins").string();
        const std::string out = (dir / "model.out").string();
        write_file(ins, c.header + c.instructions);
        write_file(out, c.output);
        control_data data = with_observations({"q1", "q2", "t", "Q3"});
        add_instructions(data, {{ins, out}});
        const reading r = read_once(data);
        ASSERT_EQ(r.status, 0) << r.console;
        EXPECT_EQ(r.console, "");
        for (int k = 1; k <= data.NOBS; ++k) {
            const observation_entry& obs = data.observations[k];
            const auto want = c.values.find(obs.OBSNME);
            EXPECT_EQ(obs.simulated[0], want == c.values.end() ? not_read : want->second) << obs.OBSNME;
            EXPECT_EQ(obs.simulated_read[0], want == c.values.end() ? 0 : 1) << obs.OBSNME;
        }
    }
}

TEST(instruction_files, refusals_name_the_files_and_the_instruction) {
    struct refusal_case {
        const char* name;
        std::string instructions;  // whole file; {ins} and {out} stand for the names
        const char* output;        // null: no output file
        std::string message;
    };
    const std::string in_line = ", in file {ins}, line ";
    const refusal_case cases[] = {
        {"a template given as instruction file", "ptf #\nl1 !q1!\n", "1\n",
         "Error: not a PEST instruction file" + in_line + "1: pif or jif, a blank and the marker character\n"},
        {"a header without marker", "pif\nl1 !q1!\n", "1\n",
         "Error: not a PEST instruction file" + in_line + "1: pif or jif, a blank and the marker character\n"},
        {"no model output file", "pif #\nl1 !q1!\n", nullptr,
         "Error: cannot open the model output file {out} of the instruction file {ins}\n"},
        {"a search text that is not found", "pif #\nl1 !q1!\n#NOPE# !q2!\n", "1\nTOTAL 2\n",
         "Error: search #NOPE# finds nothing in the model output file {out}" + in_line +
             "3: a later line of the output holding \"NOPE\"\n"},
        {"a search without its closing marker", "pif #\n#TOTAL !q1!\n", "TOTAL 1\n",
         "Error: search #TOTAL !q1! has no closing marker" + in_line + "2: the text between two # on one line\n"},
        {"line advance 0", "pif #\nl0 !q1!\n", "1\n",
         "Error: line advance l0 reads no line" + in_line + "2: l and a count of at least 1\n"},
        {"line advance without count", "pif #\nl !q1!\n", "1\n",
         "Error: line advance l reads no line" + in_line + "2: l and a count of at least 1\n"},
        {"line advance past the end", "pif #\nl1 !q1!\nl5 !q2!\n", "1\n2\n",
         "Error: line advance l5 passes the end of the model output file {out}" + in_line +
             "3: 4 more line(s) in the output\n"},
        {"tab without count", "pif #\nl1 t !q1!\n", "1\n",
         "Error: tab t without a count" + in_line + "2: t and the number of characters to pass over\n"},
        {"an unknown observation", "pif #\nl1 !q1!\nl1 !zz!\n", "1\n2\n",
         "Error: no observation is named zz" + in_line + "3: the name of an observation of the control file\n"},
        {"an observation without its closing !", "pif #\nl1 !q1\n", "1\n",
         "Error: observation !q1 has no closing !" + in_line + "2: the name between two ! on one line\n"},
        {"a fixed observation without columns", "pif #\nl1 [q1]5\n", "1\n",
         "Error: fixed observation [q1]5 has no columns" + in_line + "2: [name]first:last on one line\n"},
        {"a fixed observation without number", "pif #\nl1 [q1]1:5\n", "abc\n",
         "Error: no number in columns 1 to 5 for the fixed observation q1 in the model output file {out} (found "
         "\"abc\")" + in_line + "2: a number that fills the columns 1:5\n"},
        {"a fixed field that holds more than a number", "pif #\nl1 [q1]1:5\n", "1.5 x\n",
         "Error: no number in columns 1 to 5 for the fixed observation q1 in the model output file {out} (found "
         "\"1.5 x\")" + in_line + "2: a number that fills the columns 1:5\n"},
        // A value that is no number is never read as 0.
        {"no number after the blank", "pif #\n#TOTAL# !q1!\n", "a\nTOTAL = 4.0\n",
         "Error: no number after the blanks for the observation q1 in the model output file {out} (found \"= "
         "4.0\")" + in_line + "2: a number after the blanks\n"},
        {"a value the model wrote as -inf", "pif #\nl1 !q1!\n", "  -inf\n",
         "Error: no number after the blanks for the observation q1 in the model output file {out} (found "
         "\"-inf\")" + in_line + "2: a number after the blanks\n"},
        {"a value the model wrote as nan", "pif #\nl1 !q1!\n", "nan 2\n",
         "Error: no number after the blanks for the observation q1 in the model output file {out} (found "
         "\"nan 2\")" + in_line + "2: a number after the blanks\n"},
        {"a fixed observation from column 0", "pif #\nl1 [q1]0:5\n", "1\n",
         "Error: fixed observation [q1]0:5 does not give its columns" + in_line +
             "2: [name]first:last with whole numbers, 1 <= first <= last\n"},
        {"a semi-fixed observation", "pif #\nl1 (q1)1:5\n", "1\n",
         "Semi-fixed observations are currently not supported with the calibration toolbox.\n"
         "Modify the instruction file(s) accordingly and rerun the toolbox.\n"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const std::string ins = (dir / "model.ins").string();
        const std::string out = (dir / "model.out").string();
        write_file(ins, c.instructions);
        if (c.output != nullptr) write_file(out, c.output);
        control_data data = with_observations({"q1", "q2"});
        add_instructions(data, {{ins, out}});
        const reading r = read_once(data);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.console, replaced(replaced(c.message, "{ins}", ins), "{out}", out));
        EXPECT_EQ(value_of(data, "q2"), not_read) << "nothing is written into another observation";
    }
}

TEST(instruction_files, slots_and_the_check_that_every_observation_was_read) {
    temp_dir dir;
    const std::string ins = (dir / "model.ins").string();
    const std::string out = (dir / "model.out").string();
    write_file(ins, "pif #\nl1 !o1! !o3!\n");
    write_file(out, "1.5 3.5\n");
    control_data data = with_observations(numbered_names(14));
    add_instructions(data, {{ins, out}});

    // Slot 1 is written and marked; slot 0 keeps what it had.
    clear_observations_read(data, 1);
    ASSERT_EQ(read_once(data, 1, 1).status, 0);
    EXPECT_EQ(value_of(data, "o1", 1), 1.5);
    EXPECT_EQ(value_of(data, "o1", 0), not_read);
    EXPECT_EQ(data.observations[3].simulated_read, (std::array<int, 3>{0, 1, 0}));
    {
        capture_output console(2);
        EXPECT_EQ(check_observations_read(data, 1), 1);
        EXPECT_EQ(console.finish(), "Error: no instruction file read a value for 12 of the 14 observations: "
                                    "o2, o4, o5, o6, o7, o8, o9, o10, o11, o12 and 2 more\n");
    }
    // A slot other than 0, 1 or 2 stores nothing.
    ASSERT_EQ(read_once(data, 1, 3).status, 0);
    EXPECT_EQ(value_of(data, "o3", 2), not_read);

    // The marks of a run are cleared before the next: a value left from an
    // earlier run does not count as read.
    write_file(ins, "pif #\nl1 !o1! !o2!\n");
    data.NOBS = 3;
    data.observations.resize(4);
    clear_observations_read(data, 1);
    ASSERT_EQ(read_once(data, 1, 1).status, 0);
    {
        capture_output console(2);
        EXPECT_EQ(check_observations_read(data, 1), 1);
        EXPECT_EQ(console.finish(), "Error: no instruction file read a value for 1 of the 3 observations: o3\n");
    }
    write_file(ins, "pif #\nl1 !o1! !o2! !o3!\n");
    write_file(out, "1 2 3\n");
    ASSERT_EQ(read_once(data, 1, 1).status, 0);
    EXPECT_EQ(check_observations_read(data, 1), 0);
}

TEST(instruction_files, file_counts_and_files_that_cannot_be_opened) {
    temp_dir dir;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 1; i <= 26; ++i) {
        pairs.emplace_back((dir / (std::to_string(i) + ".ins")).string(), (dir / (std::to_string(i) + ".out")).string());
        write_file(pairs.back().first, "pif #\nl1 !o" + std::to_string(i) + "!\n");
        write_file(pairs.back().second, std::to_string(i) + "\n");
    }
    const std::vector<std::string> names = numbered_names(26);
    {
        control_data data = with_observations(names);
        add_instructions(data, std::vector(pairs.begin(), pairs.begin() + 25));
        toolbox_file_table files;
        ASSERT_EQ(open_instruction_files(data, files), 0);
        for (int i = 1; i <= 25; ++i) ASSERT_EQ(read_instruction_file(data, i, 0, files), 0);
        EXPECT_EQ(value_of(data, "o25"), 25.0);
        capture_output console(2);
        EXPECT_EQ(read_instruction_file(data, 26, 0, files), 1);
        EXPECT_EQ(console.finish(), "Error: there is no instruction file 26; the control file pairs 25\n");
        EXPECT_EQ(close_instruction_files(data, files), 0);
        for (std::FILE* f : files.files) EXPECT_EQ(f, nullptr);
    }
    {
        control_data data = with_observations(names);
        add_instructions(data, pairs);
        toolbox_file_table files;
        capture_output console(capture_output::both_streams);
        EXPECT_EQ(open_instruction_files(data, files), 1);
        EXPECT_EQ(console.finish(),
                  "\nCurrently, the Toolbox does not support more than 25 instruction files.\n"
                  "Please recompile the code to accomodate the unusually large number of instruction files.\n\n");
        for (std::FILE* f : files.files) EXPECT_EQ(f, nullptr) << "nothing is opened";
    }
    {
        control_data data = with_observations(names);
        const std::string missing = (dir / "missing.ins").string();
        add_instructions(data, {pairs[0], {missing, pairs[1].second}});
        toolbox_file_table files;
        capture_output console(2);
        EXPECT_EQ(open_instruction_files(data, files), 1);
        EXPECT_EQ(console.finish(), "Error: cannot open the instruction file " + missing + "\n");
        for (std::FILE* f : files.files) EXPECT_EQ(f, nullptr) << "the files opened before are closed again";
    }
    {
        control_data data = with_observations(names);
        toolbox_file_table files;
        EXPECT_EQ(open_instruction_files(data, files), 0);
        EXPECT_EQ(close_instruction_files(data, files), 0);
    }
}

// The model writes its outputs as a column table (fixed-width columns, flow
// with an exponent) and as "name = value" summary lines; instruction files of
// every kind read them back. Each value read must equal what the printed text
// holds, in two runs of one process.
std::string printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

TEST(instruction_files, values_written_by_a_model_read_back_in_two_runs) {
    temp_dir dir;
    const std::string fixtures = std::string(ZAVRO_FIXTURES) + "/pest_io/";
    const std::string hydrograph = (dir / "outlet.out").string();
    const std::string summary = (dir / "summary.out").string();
    control_data data = with_observations({"flow_000", "stage_000", "flow_030", "stage_060", "flow_120", "stage_120",
                                           "peak_q", "peak_t", "volume", "balance"});
    add_instructions(data, {{fixtures + "outlet_hydrograph.ins", hydrograph}, {fixtures + "run_summary.ins", summary}});
    toolbox_file_table files;
    ASSERT_EQ(open_instruction_files(data, files), 0);

    for (const double scale : {1.0, 3.7e-3}) {
        SCOPED_TRACE(scale);
        const double times[] = {0.0, 30.0, 60.0, 90.0, 120.0};
        std::map<std::string, double> want;
        std::string table = " Outlet hydrograph of the test basin\n     Time (min)     Flow (m3/s)       Stage (m)\n";
        for (const double t : times) {
            const double flow = scale * (0.01234567 + t * t * 0.9876543);
            const double stage = 0.05 + std::sqrt(flow) * 0.3141593;
            const std::string row =
                printed("%15.6f", t) + " " + printed("%15.6E", flow) + " " + printed("%15.6f", stage) + "\n";
            table += row;
            const std::string at = printed("%03.0f", t);
            want["flow_" + at] = std::strtod(printed("%15.6E", flow).c_str(), nullptr);
            want["stage_" + at] = std::strtod(printed("%15.6f", stage).c_str(), nullptr);
        }
        write_file(hydrograph, table);
        const double peak_q = scale * 12345.678, peak_t = 95.25, volume = scale * 9.87654321e7,
                     balance = -scale * 1.2345e-3;
        write_file(summary, " ZAVRO run summary of the test basin\n Peak discharge at the outlet = " +
                                printed("%14.6E", peak_q) + " m3/s at " + printed("%10.4f", peak_t) +
                                " min\n Total outflow volume = " + printed("%.6E", volume) +
                                " m3\n Mass balance error (%) = " + printed("%.4e", balance) + "\n");
        want["peak_q"] = std::strtod(printed("%14.6E", peak_q).c_str(), nullptr);
        want["peak_t"] = peak_t;
        want["volume"] = std::strtod(printed("%.6E", volume).c_str(), nullptr);
        want["balance"] = std::strtod(printed("%.4e", balance).c_str(), nullptr);

        clear_observations_read(data, 0);
        for (int i = 1; i <= data.NINSFLE; ++i) ASSERT_EQ(read_instruction_file(data, i, 0, files), 0);
        EXPECT_EQ(check_observations_read(data, 0), 0);
        for (int k = 1; k <= data.NOBS; ++k)
            EXPECT_EQ(data.observations[k].simulated[0], want.at(data.observations[k].OBSNME))
                << data.observations[k].OBSNME;
    }
    close_instruction_files(data, files);
}

// The same over what the model itself writes: the tilted plane of the
// fixtures, its summary lines and its outlet hydrograph columns. The flow
// of a hydrograph row ("%8.2f %9.3f") fills characters 10 to 18.
TEST(instruction_files, a_model_run_summary_and_hydrograph_read_back) {
    temp_dir dir;
    std::filesystem::copy(std::string(ZAVRO_FIXTURES) + "/projects", dir.path(),
                          std::filesystem::copy_options::recursive);
    const zavro_test::command_result run =
        zavro_test::run_command("cd " + dir.str() + " && " + ZAVRO_EXE + " tilted_plane.prj");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string fixtures = std::string(ZAVRO_FIXTURES) + "/pest_io/";
    control_data data = with_observations(
        {"peak_q", "discharge", "total_discharge", "balance", "q_020", "q_050", "q_055", "q_105"});
    add_instructions(data, {{fixtures + "tilted_plane_summary.ins", (dir / "run.sum").string()},
                            {fixtures + "tilted_plane_hydrograph.ins", (dir / "run.otl").string()}});
    toolbox_file_table files;
    ASSERT_EQ(open_instruction_files(data, files), 0);
    clear_observations_read(data, 0);
    for (int i = 1; i <= data.NINSFLE; ++i) ASSERT_EQ(read_instruction_file(data, i, 0, files), 0);
    EXPECT_EQ(check_observations_read(data, 0), 0);
    close_instruction_files(data, files);

    const std::string summary = zavro_test::read_file(dir / "run.sum");
    EXPECT_EQ(value_of(data, "peak_q"), zavro_test::value_after(summary, "Event peak discharge (cubic meters per second):"));
    EXPECT_EQ(value_of(data, "discharge"), zavro_test::value_after(summary, "volume of discharge:"));
    EXPECT_EQ(value_of(data, "total_discharge"), zavro_test::value_after(summary, "Total amount of discharge="));
    EXPECT_EQ(value_of(data, "balance"), zavro_test::value_after(summary, "Overall mass balance error ="));
    EXPECT_GT(value_of(data, "discharge"), 0.0);
    // Rows of the hydrograph: time (min) and discharge (m3/s), every 5 min.
    std::map<int, double> flow;
    for (const std::string& line : zavro_test::lines_of(zavro_test::read_file(dir / "run.otl"))) {
        double t = 0, q = 0;
        if (std::sscanf(line.c_str(), "%lf %lf", &t, &q) == 2) flow[static_cast<int>(t)] = q;
    }
    for (const int t : {20, 50, 55, 105}) {
        char name[16];
        std::snprintf(name, sizeof name, "q_%03d", t);
        EXPECT_EQ(value_of(data, name), flow.at(t)) << name;
    }
    EXPECT_GT(value_of(data, "q_050"), 0.0);
}

}  // namespace
