#include <gtest/gtest.h>

#include "core/base/number_rules.hpp"
#include "core/base/word_stream.hpp"

namespace zavro {
namespace {

struct whole_case {
    const char* word;
    number_fault fault;
    int value;
};

TEST(NumberRules, WholeNumbersAreWrittenWholeAndFitAnInt) {
    const whole_case cases[] = {
        {"3", number_fault::none, 3},
        {"+3", number_fault::none, 3},
        {"-12", number_fault::none, -12},
        {"3.0", number_fault::none, 3},
        {"3e0", number_fault::none, 3},
        {"2147483647", number_fault::none, 2147483647},
        {"-2147483648", number_fault::none, -2147483647 - 1},
        {"", number_fault::missing, 0},
        {"1.9", number_fault::not_whole, 0},
        {"2e308", number_fault::not_finite, 0},
        {"1e308", number_fault::out_of_range, 0},
        {"2147483648", number_fault::out_of_range, 0},
        {"-2147483649", number_fault::out_of_range, 0},
        {"99999999999999999999999", number_fault::out_of_range, 0},
        {"nan", number_fault::not_finite, 0},
        {"2x", number_fault::not_a_number, 0},
        {"x", number_fault::not_a_number, 0},
    };
    for (const whole_case& c : cases) {
        int value = 0;
        EXPECT_EQ(read_whole_number(c.word, value), c.fault) << c.word;
        EXPECT_EQ(value, c.value) << c.word;
        int streamed = 0;
        EXPECT_EQ(word_stream::parse_int(c.word, streamed), c.fault == number_fault::none) << c.word;
    }
}

TEST(NumberRules, FiniteNumbersWithinTheirRange) {
    double value = -1;
    EXPECT_EQ(read_finite_number("0.25", value, not_negative), number_fault::none);
    EXPECT_EQ(value, 0.25);
    for (const char* word : {"nan", "-inf", "inf", "1e400"})
        EXPECT_EQ(read_finite_number(word, value), number_fault::not_finite) << word;
    EXPECT_EQ(read_finite_number("-1", value, not_negative), number_fault::out_of_range);
    EXPECT_EQ(read_finite_number("0.5m", value), number_fault::not_a_number);
    EXPECT_EQ(value, 0.25);  // untouched by a refusal
    int count = 0;
    EXPECT_EQ(read_whole_number("0", count, positive_whole), number_fault::out_of_range);
}

TEST(NumberRules, RefusalsNameFileLineQuantityAndWord) {
    EXPECT_EQ(number_refusal("the channel file", "chan.txt", 12, "DIAMETER", "nan", number_fault::not_finite),
              "Error: Line 12 of the channel file gives DIAMETER the value \"nan\", which is not a finite number.\n"
              "  (File: chan.txt)\n");
    EXPECT_EQ(number_refusal("the snow band file", "bands.txt", 0, "the melt factor", "-1", number_fault::out_of_range,
                             not_negative),
              "Error: The snow band file gives the melt factor the value \"-1\", which is below its least value, 0.\n"
              "  (File: bands.txt)\n");
    EXPECT_EQ(number_refusal("the lake file", "l.txt", 3, "NUMRATE", "2147483647", number_fault::out_of_range,
                             {1, 10000}),
              "Error: Line 3 of the lake file gives NUMRATE the value \"2147483647\", which is outside its range, 1 to "
              "10000.\n  (File: l.txt)\n");
    // A whole number beyond the range of an int, where the quantity sets only a least value.
    int count = 0;
    EXPECT_EQ(read_whole_number("5e9", count, not_negative), number_fault::out_of_range);
    EXPECT_EQ(number_refusal("the lake file", "l.txt", 3, "NUMRATE", "5e9", number_fault::out_of_range, not_negative),
              "Error: Line 3 of the lake file gives NUMRATE the value \"5e9\", which is outside its range, -2147483648 "
              "to 2147483647.\n  (File: l.txt)\n");
    EXPECT_EQ(number_refusal("the lake file", "l.txt", 4, "MAXWSE", "", number_fault::missing),
              "Error: Line 4 of the lake file gives no value for MAXWSE.\n  (File: l.txt)\n");
}

}  // namespace
}  // namespace zavro
