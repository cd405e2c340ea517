// The number rules every input reader applies to the words it reads.
//
// A number is finite; a whole number is written whole ("3", "+3", "3.0",
// "3e0"; never "3.5", "2e308" or "1e308") and fits a 32-bit int; and each lies
// in the range its quantity can take. A reader that refuses a word builds its
// message with `number_refusal`, so every refusal names the file, the line
// and the word in the same words.
#pragma once

#include <cfloat>
#include <climits>
#include <string>
#include <string_view>

namespace zavro {

enum class number_fault { none, missing, not_a_number, not_finite, not_whole, out_of_range, decimal_comma };

// True when a comma stands between two digits of `word` ("12,5", "1,000"):
// a decimal comma or a thousands separator, which no reader takes.
bool has_decimal_comma(std::string_view word);

// What a message adds for such a word.
inline constexpr std::string_view decimal_comma_advice =
    "a number takes a point as its decimal mark (12.5) and no thousands separator";

// The closed range a quantity may take; a bound of +-DBL_MAX is no bound.
struct number_range {
    double low = -DBL_MAX;
    double high = DBL_MAX;
};

inline constexpr number_range any_finite{};
inline constexpr number_range not_negative{0.0, DBL_MAX};
inline constexpr number_range positive_whole{1.0, static_cast<double>(INT_MAX)};

// For the readers whose messages run over several lines: a line that says
// so for a word with a comma between digits, else nothing.
std::string decimal_comma_note(std::string_view word);

// The advice for one word with a decimal comma, as a clause: "write the
// decimal with a point (12.5, not 12,5)".
std::string decimal_point_advice(std::string_view word);

// An empty word is `missing`, a word with a comma between digits
// `decimal_comma`. `value` is written only when the word passes.
number_fault read_whole_number(std::string_view word, int& value, number_range range = any_finite);
number_fault read_finite_number(std::string_view word, double& value, number_range range = any_finite);

// The refusal of a word, e.g.
//   Error: Line 12 of the channel file gives DIAMETER the value "nan", which is not a finite number.
//     (File: chan.txt)
// `line` 0 leaves the line out; `file_kind` reads "the channel file".
std::string number_refusal(std::string_view file_kind, std::string_view file, int line, std::string_view quantity,
                           std::string_view word, number_fault fault, number_range range = any_finite);

}  // namespace zavro
