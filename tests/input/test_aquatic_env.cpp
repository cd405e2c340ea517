// The aquatic environment file of the nutrient model: keyword lines anywhere,
// identifier blocks with their 52-value records, DEFAULT blocks, the overland
// index map, and every refusal naming the file (and the line where it helps).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/state/run_state.hpp"
#include "input/aquatic_env.hpp"
#include "quality/nutrient_test_grid.hpp"
#include "support/test_support.hpp"

using namespace zavro;
using zavro_test::read_file;
using zavro_test::temp_dir;
using zavro_test::write_file;

namespace {

const std::string fixtures = std::string(ZAVRO_FIXTURES) + "/aquatic_env/";

// The fixtures copied into a project folder of their own.
class aquatic_env_file : public ::testing::Test {
protected:
    void SetUp() override {
        error_state = error_record{};
        reset_path_settings();
        std::string folder = dir.folder();
        set_project_directory(folder);
        for (const char* name : {"classes.aqe", "env_ov.asc"})
            std::filesystem::copy_file(fixtures + name, dir / name);
    }
    void TearDown() override {
        error_state = error_record{};
        reset_path_settings();
    }

    // Reads `file_name` of the project folder into a fresh record.
    std::unique_ptr<krl_aquatic_env> read(const std::string& file_name) {
        auto env = std::make_unique<krl_aquatic_env>();
        env->file_name = file_name;
        read_aquatic_env_file(*env, *state);
        return env;
    }
    // The fixture with `from` replaced by `to`, written as `name`.
    void write_variant(const std::string& name, const std::string& from, const std::string& to) {
        std::string text = read_file(dir / "classes.aqe");
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        write_file(dir / name, text);
    }

    temp_dir dir;
    std::unique_ptr<run_state> state = nutrient_test_grid(100.0);
};

}  // namespace

// The header carries a version note; NUM_IDS comes first, ST_MAP and OV_MAP
// after the blocks (neither is taken for a block); identifier 2 fills every
// position by the value-line layout (each value is 100 + its position), 1
// shows commas and tabs between values, 3 is DEFAULT.
TEST_F(aquatic_env_file, reads_blocks_keywords_in_any_order_and_the_index_map) {
    const auto read_env = read("classes.aqe");
    const krl_aquatic_env& env = *read_env;
    ASSERT_EQ(error_state.code, 0);
    ASSERT_EQ(error_state.fatal, 0);
    EXPECT_EQ(env.ov_map, "env_ov.asc");
    EXPECT_EQ(env.st_map, "stream env.map");
    ASSERT_EQ(env.num_ids, 3);
    ASSERT_EQ(env.records.size(), 4u);
    for (int p = 0; p < aquatic_env_values; ++p) EXPECT_EQ(env.records[2][p], 100.0 + p) << "position " << p;

    const auto& one = env.records[1];
    EXPECT_EQ(one[0], 1.5);
    EXPECT_EQ(one[2], 0.0);
    EXPECT_EQ(one[4], 2.5);
    EXPECT_EQ(one[1], 7.0);
    EXPECT_EQ(one[51], -9.25);
    for (double v : env.records[3]) EXPECT_EQ(v, 0.0) << "DEFAULT sets nothing";

    ASSERT_EQ(env.cell_count, 5);
    const int expected[] = {1, 2, 2, 3, 1};
    for (int c = 1; c <= 5; ++c) EXPECT_EQ(env.cell_ids[c], expected[c - 1]) << "cell " << c;
}

// Every refusal stores its code with what its message prints, and leaves
// the run to the set-up driver (nothing reported yet).
TEST_F(aquatic_env_file, refuses_bad_files_with_their_codes) {
    struct case_t {
        const char* name;
        const char* from;  // text of the fixture replaced ...
        const char* to;    // ... by this one
        int code;
        int row, col;
        const char* message;  // part of the printed message
    } cases[] = {
        {"header.aqe", "AQUATIC_ENV_KRL10", "AQUATIC_ENV_KRL9", 77, 0, 0,
         "The aquatic environment file specified is: header.aqe\n The header should be : AQUATIC_ENV_KRL10"},
        {"beyond.aqe", "\n3\nDEFAULT", "\n4\nDEFAULT", 78, 4, 3,
         "An index [4] in the aquatic environment table is greater than the\nnumber of IDs specified [3]\n"},
        {"no_map.aqe", "OV_MAP env_ov.asc", "OV_MAP missing.asc", 81, 0, 0,
         "Unable to open the overland Aquatic Environment map.\n"},
        {"zero.aqe", "\n3\nDEFAULT", "\n0\nDEFAULT", 146, 28, 3,
         "Line 28 of the aquatic environment file stands where an identifier block begins, but it does not\n"
         "give an identifier from 1 to NUM_IDS (3): 0\n  (File: zero.aqe)\n"},
        // A keyword line in a block cut short: taken for a value line, it
        // and the lines after it would shift every later block.
        {"short.aqe", "0 0 0 0\n0 0 0 -9.25\n", "OV_MAP env_ov.asc\n", 147, 25, 0,
         "Line 25 of the aquatic environment file is a keyword line inside an identifier block, which\n"
         "holds DEFAULT or ten value lines: OV_MAP env_ov.asc\n  (File: short.aqe)\n"},
        {"no_count.aqe", "NUM_IDS 3", "NUMBER 3", 148, 0, 0,
         "needs a NUM_IDS line with the number of identifiers (0 to 9999); it has none.\n  (File: no_count.aqe)\n"},
        {"bad_count.aqe", "NUM_IDS 3", "NUM_IDS -3", 148, 0, 0, "; line 2 gives: NUM_IDS -3.\n"},
        {"cut.aqe", "\n3\nDEFAULT\nST_MAP \"stream env.map\"\nOV_MAP env_ov.asc\n", "\nOV_MAP env_ov.asc\n3\n", 70, 0,
         0, "Unexpected end of file in file: cut.aqe\n"},
        // Values are finite numbers; a word or "nan" was read as 0 or kept.
        {"word.aqe", "1.5,0\t2.5", "1.5,x\t2.5", code_message_printed, 0, 0,
         "Error: Line 17 of the aquatic environment file gives value 2 of value line 1 of identifier 1 the value \"x\", which is "
         "not a number."},
        {"nan.aqe", "1.5,0\t2.5", "1.5,nan\t2.5", code_message_printed, 0, 0,
         "gives value 2 of value line 1 of identifier 1 the value \"nan\", which is not a finite number."},
        // Every value is given, whole, within its range, and no more: a
        // value left out or one too many would be read as another's.
        {"missing.aqe", "7 0 0 0 0 0 0\n", "7 0 0 0 0 0\n", code_message_printed, 0, 0,
         "Error: Line 18 of the aquatic environment file gives no value for value 7 of value line 2 of "
         "identifier 1.\n  (File: missing.aqe)\n"},
        {"junk.aqe", "7 0 0 0 0 0 0\n", "7 0 0 0 0 0 8.0abc\n", code_message_printed, 0, 0,
         "gives value 7 of value line 2 of identifier 1 the value \"8.0abc\", which is not a number."},
        {"extra.aqe", "7 0 0 0 0 0 0\n", "7 0 0 0 0 0 0,34 # note\n", code_message_printed, 0, 0,
         "Error: Line 18 of the aquatic environment file goes on with \"34 # note\" where value line 2 of identifier "
         "1 ends; value line 2 of identifier 1 takes 7 values (a comment begins with #)."},
        {"huge.aqe", "0 0 0 -9.25", "0 0 0 -1e308", code_message_printed, 0, 0,
         "Error: Line 26 of the aquatic environment file gives value 4 of value line 10 of identifier 1 the value "
         "\"-1e308\", which is outside its range, -1000000000000 to 1000000000000."},
        {"id_junk.aqe", "\n3\nDEFAULT", "\n3x\nDEFAULT", 146, 28, 3, "give an identifier from 1 to NUM_IDS (3): 3x"},
        {"count_junk.aqe", "NUM_IDS 3", "NUM_IDS 3.5", 148, 0, 0, "; line 2 gives: NUM_IDS 3.5.\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        error_state = error_record{};
        write_variant(c.name, c.from, c.to);
        zavro_test::capture_output console(zavro_test::capture_output::both_streams);
        read(c.name);
        const std::string printed = console.finish();
        EXPECT_EQ(error_state.code, c.code);
        EXPECT_EQ(error_state.fatal, 0) << "stored, not reported";
        if (c.row != 0) {
            EXPECT_EQ(error_state.row, c.row);
        }
        if (c.col != 0) {
            EXPECT_EQ(error_state.col, c.col);
        }
        // A coded message is printed when the driver reports it; a refused
        // value's message is printed at once.
        const std::string message =
            c.code == code_message_printed ? printed : error_message_text(error_state);
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST_F(aquatic_env_file, a_missing_file_is_code_76_and_a_bad_map_stops_the_run) {
    read("absent.aqe");
    EXPECT_EQ(error_state.code, 76);
    EXPECT_EQ(error_message_text(error_state),
              "Error: unable to open the aquatic environment file absent.aqe.\n");

    // A map that gives an active cell a word is refused by the map reader.
    error_state = error_record{};
    write_file(dir / "env_ov.asc", "north: 200\nsouth: 0\neast: 300\nwest: 0\nrows: 2\ncols: 3\n1 2 x\n3 0 1\n");
    read("classes.aqe");
    EXPECT_EQ(error_state.fatal, 1);
}

// Two runs in one process: the second record is read from nothing.
TEST_F(aquatic_env_file, a_second_run_reads_its_own_file) {
    ASSERT_EQ(read("classes.aqe")->num_ids, 3);
    write_variant("two.aqe", "NUM_IDS 3", "NUM_IDS 5");
    state = nutrient_test_grid(100.0);
    const auto read_second = read("two.aqe");
    const krl_aquatic_env& second = *read_second;
    ASSERT_EQ(error_state.code, 0);
    EXPECT_EQ(second.num_ids, 5);
    EXPECT_EQ(second.records.size(), 6u);
    EXPECT_EQ(second.records[2][51], 151.0);
}
