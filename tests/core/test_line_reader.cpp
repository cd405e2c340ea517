#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/replace_params.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

// Reads every line of `text` written to a file; stops at the first 0.
std::vector<std::string> read_all_lines(const std::string& text) {
    zavro_test::temp_dir dir;
    zavro_test::write_file(dir / "lines.txt", text);
    file_handle file;
    EXPECT_TRUE(file.open((dir / "lines.txt").string(), "r"));
    std::vector<std::string> lines;
    std::string line = "untouched";
    while (read_line(file, line) == 1) lines.push_back(line);
    EXPECT_EQ(line, lines.empty() ? "untouched" : lines.back()) << "a failed read must leave the line alone";
    EXPECT_EQ(read_line(file, line), 0);
    return lines;
}

TEST(ReadLine, LineEndsAndLastLine) {
    using lines = std::vector<std::string>;
    // Unix and Windows line ends read the same; only one carriage return
    // before the line feed goes; a last line without a line feed is returned.
    EXPECT_EQ(read_all_lines("a b\nc\r\n\n  d"), (lines{"a b", "c", "", "  d"}));
    EXPECT_EQ(read_all_lines("x\r\r\ny\r"), (lines{"x\r", "y\r"}));
    EXPECT_EQ(read_all_lines(""), lines{});
}

TEST(ReadLine, ReadsLongLinesWhole) {
    std::string long_line(100000, 'v');
    long_line[54321] = ',';
    auto lines = read_all_lines(long_line + "\nnext\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], long_line);
    EXPECT_EQ(lines[1], "next");
}

TEST(ReadLine, AByteOrderMarkAtTheStartOfAFileIsNoText) {
    using lines = std::vector<std::string>;
    const std::string bom = "\xEF\xBB\xBF";
    EXPECT_EQ(read_all_lines(bom + "ZAVROPROJECT\r\nGRIDSIZE 30\n"), (lines{"ZAVROPROJECT", "GRIDSIZE 30"}));
    EXPECT_EQ(read_all_lines(bom), (lines{""}));
    // Only the start of a file: the same bytes further on are the file's own.
    EXPECT_EQ(read_all_lines("a\n" + bom + "b\n"), (lines{"a", bom + "b"}));

    // The value-by-value readers pass over it at the start of a stream only.
    zavro_test::temp_dir dir;
    zavro_test::write_file(dir / "values.txt", bom + "12 " + bom);
    zavro_test::write_file(dir / "plain.txt", "\xEF\xBB");
    for (const char* name : {"values.txt", "plain.txt"}) {
        std::FILE* stream = std::fopen((dir / name).c_str(), "rb");
        ASSERT_NE(stream, nullptr);
        const bool marked = std::string(name) == "values.txt";
        EXPECT_EQ(skip_byte_order_mark(stream), marked) << name;
        EXPECT_EQ(std::ftell(stream), marked ? 3L : 0L) << name;
        if (marked) {
            int value = 0;
            EXPECT_EQ(std::fscanf(stream, "%d", &value), 1);
            EXPECT_EQ(value, 12);
            EXPECT_FALSE(skip_byte_order_mark(stream)) << "not at the start";
        } else {
            EXPECT_EQ(std::fgetc(stream), 0xEF) << "a short file is left to be read";
        }
        std::fclose(stream);
    }
}

TEST(ReadLine, ClosedHandleReadsNothing) {
    file_handle closed;
    std::string line = "kept";
    EXPECT_EQ(read_line(closed, line), 0);
    EXPECT_EQ(line, "kept");
}

TEST(ReadLine, ExpandsReplacementParametersOnlyWhileActive) {
    zavro_test::temp_dir dir;
    zavro_test::write_file(dir / "in.txt", "n=[N]\r\nn=[N]\n");
    ASSERT_EQ(parse_replace_param_line("[N] \"%d\""), 0);
    replace_list[0].integer_value = 42;
    file_handle file;
    ASSERT_TRUE(file.open((dir / "in.txt").string(), "r"));
    std::string line;
    ASSERT_EQ(read_line(file, line), 1);
    EXPECT_EQ(line, "n=[N]");
    replace_active = 1;
    ASSERT_EQ(read_line(file, line), 1);
    EXPECT_EQ(line, "n=42");
    replace_active = 0;
    replace_count = 0;
    free_replace_params();
}

TEST(Tokenisers, MixedSeparatorsTakeValuesInTurn) {
    std::string line = "  12, 7.5\tabc";
    int i = 0;
    double d = 0;
    std::string token;
    EXPECT_EQ(next_int(line, i), 1);
    EXPECT_EQ(i, 12);
    EXPECT_EQ(next_double(line, d), 1);
    EXPECT_EQ(d, 7.5);
    EXPECT_EQ(next_token(line, token), 1);
    EXPECT_EQ(token, "abc");
    EXPECT_EQ(line, "");
    EXPECT_EQ(next_token(line, token), 0);
    EXPECT_EQ(token, "");
}

TEST(NextToken, Quotes) {
    struct quote_case {
        std::string line;
        int result;
        std::string token;
        std::string rest;
    };
    const quote_case cases[] = {
        {"\"two words\" third", 1, "two words", "third"},
        {"\"a,b\tc\",next", 1, "a,b\tc", "next"},
        {"\"unclosed rest, of line", 1, "unclosed rest, of line", ""},
        {"mid\"quote x", 1, "mid\"quote", "x"},
        // Empty quotes: nothing taken, the quotes become blanks.
        {"\"\" word", 0, "", "   word"},
        {" ,\t\n", 0, "", " ,\t\n"},
        {"last\r", 1, "last\r", ""},
    };
    for (const quote_case& c : cases) {
        std::string line = c.line;
        std::string token = "old";
        EXPECT_EQ(next_token(line, token), c.result) << c.line;
        EXPECT_EQ(token, c.token) << c.line;
        EXPECT_EQ(line, c.rest) << c.line;
    }
    std::string line = "\"\" word";
    std::string token;
    next_token(line, token);
    EXPECT_EQ(next_token(line, token), 1);
    EXPECT_EQ(token, "word");
}

TEST(NextToken, TokensOfAnyLength) {
    std::string big(5000, 'q');
    std::string line = big + " tail";
    std::string token;
    EXPECT_EQ(next_token(line, token), 1);
    EXPECT_EQ(token, big);
    EXPECT_EQ(line, "tail");
}

TEST(NextNumber, ReadsAsFormattedReadsWould) {
    struct number_case {
        std::string line;
        int result;
        double real;
        int integer;
        std::string rest;
    };
    const number_case cases[] = {
        {"word 5", 1, 0.0, 0, "5"},
        {"3.7 x", 1, 3.7, 3, "x"},
        {"12abc,9", 1, 12.0, 12, "9"},
        {"-4e2", 1, -400.0, -4, ""},
        {"+8", 1, 8.0, 8, ""},
        {"2\r", 1, 2.0, 2, ""},
        {"\r", 0, 0.0, 0, "\r"},
        {" ,\t", 0, 0.0, 0, " ,\t"},
        {"", 0, 0.0, 0, ""},
    };
    for (const number_case& c : cases) {
        std::string line = c.line;
        double real = -1;
        EXPECT_EQ(next_double(line, real), c.result) << c.line;
        EXPECT_EQ(real, c.real) << c.line;
        EXPECT_EQ(line, c.rest) << c.line;
        line = c.line;
        int integer = -1;
        EXPECT_EQ(next_int(line, integer), c.result) << c.line;
        EXPECT_EQ(integer, c.integer) << c.line;
        EXPECT_EQ(line, c.rest) << c.line;
    }
}

TEST(NextNumber, CarriageReturnStaysWithTheLastToken) {
    std::string line = "1 2\r";
    int value = 0;
    EXPECT_EQ(next_int(line, value), 1);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(next_int(line, value), 1);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(next_int(line, value), 0);

    line = "1 \r";
    EXPECT_EQ(next_int(line, value), 1);
    EXPECT_EQ(next_int(line, value), 0);
    EXPECT_EQ(line, "\r");
}

TEST(NextInt, OutOfRangeIsClamped) {
    std::string line = "99999999999999999999 -99999999999999999999 2147483648";
    int value = 0;
    EXPECT_EQ(next_int(line, value), 1);
    EXPECT_EQ(value, INT_MAX);
    EXPECT_EQ(next_int(line, value), 1);
    EXPECT_EQ(value, INT_MIN);
    EXPECT_EQ(next_int(line, value), 1);
    EXPECT_EQ(value, INT_MAX);
}

TEST(TextHelpers, RemovePrefix) {
    struct prefix_case {
        std::string text;
        std::size_t n;
        int result;
        std::string rest;
    };
    const prefix_case cases[] = {
        {"abcdef", 2, 0, "cdef"}, {"abcdef", 0, 0, ""}, {"abcdef", 6, 0, ""},
        {"abcdef", 7, 0, ""},     {"", 3, -1, ""},
    };
    for (const prefix_case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(remove_prefix(text, c.n), c.result) << c.text << " " << c.n;
        EXPECT_EQ(text, c.rest) << c.text << " " << c.n;
    }
}

TEST(TextHelpers, TrimEnclosingQuotes) {
    const std::pair<std::string, std::string> cases[] = {
        {"\"a b\"", "a b"}, {"\"open", "open"}, {"close\"", "close"}, {"\"", ""},
        {"\"\"", ""},       {"", ""},          {"plain", "plain"},   {"\"\"x\"\"", "\"x\""},
    };
    for (const auto& [text, expected] : cases) {
        std::string t = text;
        trim_enclosing_quotes(t);
        EXPECT_EQ(t, expected) << text;
    }
}

TEST(TextHelpers, SkipFirstWord) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"card value", 5}, {"  card\t value", 8}, {"a,b c", 4}, {"one", 2}, {"one  ", 4}, {"", 0},
    };
    for (const auto& [text, position] : cases) EXPECT_EQ(skip_first_word(text), position) << "[" << text << "]";
}

TEST(TextHelpers, CardMatches) {
    struct card_case {
        std::string line, keyword;
        int result;
    };
    const card_case cases[] = {
        {"Mapping_TABLE  \"maps\\table.cmt\"", "MAPPING_TABLE", 1},
        {"MAPPING_TABLES x", "MAPPING_TABLE", 0},
        {"MAPPING x", "MAPPING_TABLE", 0},
        {"\tgridsize,90", "GRIDSIZE", 1},
        {"", "", 1},
        {"  ", "GRIDSIZE", 0},
    };
    for (const card_case& c : cases) EXPECT_EQ(card_matches(c.line, c.keyword), c.result) << c.line;
}

}  // namespace
