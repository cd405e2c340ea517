// A number written with a decimal comma ("12,5", "-0,34", "30,0"), as a
// European locale types it. Readers that meet one refuse it with a message
// that asks for a decimal point (`decimal_comma_advice`), rather than reading
// the digits before the comma or splitting the number in two.
#pragma once

#include <string>
#include <string_view>

namespace zavro {

// True when `word` is an optional sign, digits, one comma and digits, and
// nothing else (blanks around the word are the caller's to cut).
bool is_decimal_comma_number(std::string_view word);

// True when `text` holds a digit, a comma and a digit in a row anywhere: a
// hint, for a message, that decimal commas may have split its numbers.
bool holds_decimal_comma(std::string_view text);

// The sentence a refusal adds: "write the decimal with a point (12.5, not 12,5)".
std::string decimal_comma_advice(std::string_view word);

}  // namespace zavro
