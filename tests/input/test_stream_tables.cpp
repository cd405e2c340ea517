// Stream mapping tables: parameters per channel link through a stream index
// map. The test network has 3 links with 2, 3 and 1 nodes; per-node values
// sit at link x 4 + node.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "input/stream_tables.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;
using zavro_test::capture_output;
using zavro_test::temp_dir;
using zavro_test::write_file;

std::string row(int id, const std::string& values) {
    std::string text = std::to_string(id);
    text.insert(0, 6 - text.size(), ' ');
    return text + std::string(80, ' ') + values;
}

std::string lines(std::initializer_list<std::string> all) {
    std::string text;
    for (const std::string& line : all) text += line + "\n";
    return text;
}

// Console output without the lines the file opener prints for names it cannot find.
std::string without_open_notes(const std::string& printed) {
    std::string kept;
    std::size_t start = 0;
    while (start < printed.size()) {
        std::size_t end = printed.find('\n', start);
        end = end == std::string::npos ? printed.size() : end + 1;
        if (printed.compare(start, 31, "Error getting new filename from") != 0) kept += printed.substr(start, end - start);
        start = end;
    }
    return kept;
}

constexpr int links = 3;
constexpr int max_nodes = 3;
const std::vector<int> node_counts = {0, 2, 3, 1};

class StreamTableTest : public ::testing::Test {
protected:
    temp_dir dir;
    std::vector<std::vector<double>> columns = std::vector<std::vector<double>>(4, std::vector<double>(16, -1.0));

    void SetUp() override {
        error_state = error_record{};
        console_quiet = false;
        reset_path_settings();
        std::string folder = dir.folder();
        set_project_directory(folder);
    }
    void TearDown() override {
        reset_path_settings();
        error_state = error_record{};
    }

    std::string write_inputs(const std::string& table, const std::string& stream_map) {
        write_file(dir / "streams.cmt", table);
        write_file(dir / "links.smap", stream_map);
        return (dir / "streams.cmt").string();
    }

    int read(const std::string& path, int kind, std::string& printed) {
        std::array<std::span<double>, 4> destinations;
        for (std::size_t c = 0; c < 4; ++c) destinations[c] = columns[c];
        capture_output out(capture_output::both_streams);
        const int result = read_stream_mapping_table(path, kind, destinations, links, max_nodes, node_counts);
        printed = out.finish();
        return result;
    }
};

const std::string krl_tables = lines({"ZAVRO_STREAM_INDEX_MAP_TABLES", "ST_INDEX_MAP old.smap \"Links\"",
                                      "ST_INDEX_MAP links.smap \"Links\"", "KRL_N \"Links\"", "NUM_IDS 2",
                                      "ID DESCRIPTION", row(1, "1 2 3 4"), row(2, "5 6 7 8"), "KRL_C \"Links\"",
                                      "NUM_IDS 1", "ID", row(1, "0.5 0.25"), "DISPERSION \"Links\" ", "NUM_IDS 1",
                                      "ID", row(1, "9")});

TEST(StreamTableKind, LineStartsAndTitles) {
    struct kind_case {
        const char* line;
        int kind;
    };
    const kind_case cases[] = {
        {"KRL_N x", stream_krl_n},      {"KRL_P x", stream_krl_p},        {"KRL_OTH x", stream_krl_oth},
        {"KRL_OT", stream_krl_oth},     {"KRL_C x", stream_krl_c},        {"NUM_IDS 3", stream_num_ids},
        {"ST_INDEX_MAP a b", stream_st_index_map}, {"DISPERSION x", stream_dispersion}, {"DISPE", stream_dispersion},
        {"ROUGHNESS x", 0},             {"krl_n x", 0},                   {"", 0},
    };
    for (const kind_case& c : cases) EXPECT_EQ(stream_table_kind_from_line(c.line), c.kind) << c.line;
    EXPECT_EQ(stream_table_title(stream_krl_oth), "KRL_OTH (Stream)");
    EXPECT_EQ(stream_table_title(stream_st_index_map), "ST_INDEX_MAP (Stream)");
    EXPECT_EQ(stream_table_values_per_row(stream_krl_n), 4);
    EXPECT_EQ(stream_table_values_per_row(stream_krl_p), 3);
}

TEST_F(StreamTableTest, CheckReportsTheTablesFound) {
    const std::string path = write_inputs(krl_tables, "");
    stream_table_presence flags;
    flags.fill(-1);
    capture_output out(capture_output::both_streams);
    check_stream_mapping_tables(path, flags, 0);
    // DISPERSION names its map with a trailing blank: not found.
    EXPECT_EQ(without_open_notes(out.finish()),
              "\nChecking stream mapping table file...\n"
              "  Roughness..........................N\n"
              "  KRL Nitrogen.......................Y\n"
              "  KRL Phosphorus.....................N\n"
              "  KRL Carbon.........................Y\n"
              "  KRL Other..........................N\n"
              "  Dispersion.........................N\n");
    EXPECT_EQ(flags, (stream_table_presence{-1, 0, 1, 0, 0, 1, 0}));  // KRL_C is flag 5, KRL_OTH flag 4

    // Without its stream index map file a table is reported N; quiet prints nothing.
    std::filesystem::remove(dir / "links.smap");
    capture_output quiet_out(capture_output::both_streams);
    check_stream_mapping_tables(path, flags, 1);
    EXPECT_EQ(without_open_notes(quiet_out.finish()), "");
    EXPECT_EQ(flags[2], 0);

    capture_output missing(capture_output::both_streams);
    check_stream_mapping_tables((dir / "none.cmt").string(), flags, 0);
    EXPECT_EQ(without_open_notes(missing.finish()), "\nUnable to open Mapping Table file: " + (dir / "none.cmt").string() + "\n");
}

TEST_F(StreamTableTest, ValuesGoToEveryNodeOfTheLink) {
    // Link 2 has identifier 0 and keeps its values.
    const std::string path = write_inputs(krl_tables, "STREAM_MAP\nLINKS 3\n1\n0\r\n2\n");
    std::string printed;
    ASSERT_EQ(read(path, stream_krl_n, printed), 1) << printed;
    const std::vector<double> first = {-1, -1, -1, -1, -1, 1, 1, -1, -1, -1, -1, -1, -1, 5, -1, -1};
    EXPECT_EQ(columns[0], first);
    EXPECT_DOUBLE_EQ(columns[3][1 * 4 + 2], 4.0);
    EXPECT_DOUBLE_EQ(columns[3][3 * 4 + 1], 8.0);
    EXPECT_EQ(error_state.fatal, 0);

    // A map of real values, one per link.
    write_file(dir / "real.smap", "STREAM_MAP\nLINKS 3\n1.5\n-2\n3e-1\n");
    std::vector<double> values(16, 0.0);
    EXPECT_EQ(read_stream_index_map((dir / "real.smap").string(), links, max_nodes, node_counts, nullptr, values, 2), 0);
    EXPECT_DOUBLE_EQ(values[1 * 4 + 2], 1.5);
    EXPECT_DOUBLE_EQ(values[2 * 4 + 3], -2.0);
    EXPECT_DOUBLE_EQ(values[3 * 4 + 1], 0.3);
    EXPECT_DOUBLE_EQ(values[3 * 4 + 2], 0.0);  // link 3 has one node
}

// An identifier below the table's largest without a row of its own: its
// links' nodes take 0, said once with the number of links.
TEST_F(StreamTableTest, AnIdentifierWithoutItsRowIsSaid) {
    const std::string table = lines({"ZAVRO_STREAM_INDEX_MAP_TABLES", "ST_INDEX_MAP links.smap L", "KRL_N L",
                                     "NUM_IDS 2", "ID", row(1, "1 2 3 4"), row(3, "5 6 7 8")});
    const std::string path = write_inputs(table, "STREAM_MAP\nLINKS 3\n2\n1\n2\n");
    std::string printed;
    ASSERT_EQ(read(path, stream_krl_n, printed), 1) << printed;
    EXPECT_NE(printed.find("Warning: stream index map links.smap gives 2 links the identifier 2, which no row of the "
                           "KRL_N (Stream) table of "),
              std::string::npos)
        << printed;
    EXPECT_DOUBLE_EQ(columns[0][1 * 4 + 1], 0.0);  // link 1, identifier 2
    EXPECT_DOUBLE_EQ(columns[0][2 * 4 + 3], 1.0);  // link 2, identifier 1
    EXPECT_EQ(error_state.fatal, 0);
}

TEST_F(StreamTableTest, WindowsLineEndsReadLikeUnixOnes) {
    auto crlf = [](const std::string& text) {
        std::string out;
        for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    };
    const std::string stream_map = "STREAM_MAP\nLINKS 3\n1\n0\n2\n";
    std::vector<std::vector<double>> by_line_end[2];
    std::string checks[2];
    for (int windows = 0; windows < 2; ++windows) {
        SCOPED_TRACE(windows ? "CRLF" : "LF");
        for (auto& column : columns) std::fill(column.begin(), column.end(), -1.0);
        const std::string path =
            windows ? write_inputs(crlf(krl_tables), crlf(stream_map)) : write_inputs(krl_tables, stream_map);
        std::string printed;
        ASSERT_EQ(read(path, stream_krl_n, printed), 1) << printed;
        by_line_end[windows] = columns;
        stream_table_presence flags{};
        capture_output out(capture_output::both_streams);
        check_stream_mapping_tables(path, flags, 0);
        checks[windows] = without_open_notes(out.finish());
    }
    EXPECT_EQ(by_line_end[1], by_line_end[0]);
    EXPECT_DOUBLE_EQ(by_line_end[1][0][1 * 4 + 1], 1.0) << "the values were read at all";
    EXPECT_EQ(checks[1], checks[0]);
    EXPECT_NE(checks[1].find("  KRL Nitrogen.......................Y\n"), std::string::npos) << checks[1];
    EXPECT_EQ(error_state.fatal, 0);
}

TEST_F(StreamTableTest, Failures) {
    struct failure_case {
        const char* what;
        std::string table;
        std::string stream_map;
        int kind;
        std::string message;
    };
    const std::string good_map = "STREAM_MAP\nLINKS 3\n1\n0\n2\n";
    const failure_case cases[] = {
        {"map name with a trailing blank", krl_tables, good_map, stream_dispersion,
         "no entries found in table DISPERSION (Stream) (NUM_IDS is 0)"},
        {"stream index map missing",
         lines({"ZAVRO_STREAM_INDEX_MAP_TABLES", "ST_INDEX_MAP gone.smap G", "KRL_N G", "NUM_IDS 1", "ID",
                row(1, "1 2 3 4")}),
         good_map, stream_krl_n, "Unable to open stream map file gone.smap\n"},
        {"wrong header", krl_tables, "LINK_MAP\nLINKS 3\n1\n0\n2\n", stream_krl_n,
         "Stream map file does not use correct header (file: links.smap)\n"},
        {"one link fewer", krl_tables, "STREAM_MAP\nLINKS 2\n1\n0\n", stream_krl_n,
         "NLINKS or MAXNODES card in stream map file does not match channel input file (file: links.smap)\n"},
        {"value missing", krl_tables, "STREAM_MAP\nLINKS 3\n1\n0\n", stream_krl_n,
         "Error reading data from stream map file."},
        {"identifier without a row", krl_tables, "STREAM_MAP\nLINKS 3\n1\n0\n3\n", stream_krl_n,
         "stream index map links.smap gives link 3 the identifier 3, which has no row in the KRL_N (Stream) table"},
        {"negative identifier", krl_tables, "STREAM_MAP\nLINKS 3\n-1\n0\n1\n", stream_krl_n,
         "gives link 1 the identifier -1"},
        {"row identifier 0",
         lines({"ZAVRO_STREAM_INDEX_MAP_TABLES", "ST_INDEX_MAP links.smap L", "KRL_C L", "NUM_IDS 1", "ID",
                row(0, "1 2")}),
         good_map, stream_krl_c, "the row at line 6 of the KRL_C (Stream) table in file "},
    };
    for (const failure_case& c : cases) {
        error_state = error_record{};
        for (auto& column : columns) std::fill(column.begin(), column.end(), -1.0);
        const std::string path = write_inputs(c.table, c.stream_map);
        std::string printed;
        EXPECT_EQ(read(path, c.kind, printed), 0) << c.what;
        EXPECT_NE(printed.find(c.message), std::string::npos) << c.what << ":\n" << printed;
        EXPECT_EQ(error_state.fatal, 1) << c.what;
        EXPECT_EQ(columns[0], std::vector<double>(16, -1.0)) << c.what;
    }
    std::string printed;
    EXPECT_EQ(read((dir / "none.cmt").string(), stream_krl_n, printed), 0);
    EXPECT_NE(printed.find("Unable to open Mapping Table file: "), std::string::npos);
}

}  // namespace
