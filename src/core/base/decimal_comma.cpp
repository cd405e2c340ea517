// A number written with a decimal comma.
#include "core/base/decimal_comma.hpp"

namespace zavro {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_decimal_comma_number(std::string_view word) {
    std::size_t i = !word.empty() && (word[0] == '+' || word[0] == '-') ? 1 : 0;
    const std::size_t integer_start = i;
    while (i < word.size() && is_digit(word[i])) ++i;
    if (i == integer_start || i == word.size() || word[i] != ',') return false;
    const std::size_t fraction_start = ++i;
    while (i < word.size() && is_digit(word[i])) ++i;
    return i > fraction_start && i == word.size();
}

bool holds_decimal_comma(std::string_view text) {
    for (std::size_t i = 1; i + 1 < text.size(); ++i)
        if (text[i] == ',' && is_digit(text[i - 1]) && is_digit(text[i + 1])) return true;
    return false;
}

std::string decimal_comma_advice(std::string_view word) {
    std::string pointed(word);
    for (char& c : pointed)
        if (c == ',') c = '.';
    return "write the decimal with a point (" + pointed + ", not " + std::string(word) + ")";
}

}  // namespace zavro
