// The number rules every input reader applies to the words it reads.
#include "core/base/number_rules.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zavro {

namespace {

// Digits with an optional sign, nothing else.
bool written_as_integer(const std::string& word) {
    std::size_t i = word[0] == '+' || word[0] == '-' ? 1 : 0;
    if (i == word.size()) return false;
    for (; i < word.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(word[i]))) return false;
    return true;
}

bool within(double value, number_range range) { return value >= range.low && value <= range.high; }

// A bound as the user would write it: a whole number in digits, else the
// fewest significant digits that give it back.
std::string bound_text(double value) {
    char text[40];
    if (value == std::trunc(value) && std::fabs(value) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", value);
        return text;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

std::string range_text(number_range range) {
    const bool low = range.low > -DBL_MAX, high = range.high < DBL_MAX;
    if (low && high) return "outside its range, " + bound_text(range.low) + " to " + bound_text(range.high);
    if (low) return "below its least value, " + bound_text(range.low);
    if (high) return "above its greatest value, " + bound_text(range.high);
    return "too large in magnitude";
}

}  // namespace

bool has_decimal_comma(std::string_view word) {
    for (std::size_t i = 1; i + 1 < word.size(); ++i)
        if (word[i] == ',' && std::isdigit(static_cast<unsigned char>(word[i - 1])) &&
            std::isdigit(static_cast<unsigned char>(word[i + 1])))
            return true;
    return false;
}

std::string decimal_comma_note(std::string_view word) {
    if (!has_decimal_comma(word)) return {};
    std::string text(decimal_comma_advice);
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + ".\n";
}

std::string decimal_point_advice(std::string_view word) {
    std::string pointed(word);
    for (char& c : pointed)
        if (c == ',') c = '.';
    return "write the decimal with a point (" + pointed + ", not " + std::string(word) + ")";
}

number_fault read_finite_number(std::string_view word, double& value, number_range range) {
    if (word.empty()) return number_fault::missing;
    if (has_decimal_comma(word)) return number_fault::decimal_comma;
    const std::string text(word);
    char* end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0') return number_fault::not_a_number;
    if (!std::isfinite(read)) return number_fault::not_finite;
    if (!within(read, range)) return number_fault::out_of_range;
    value = read;
    return number_fault::none;
}

number_fault read_whole_number(std::string_view word, int& value, number_range range) {
    if (word.empty()) return number_fault::missing;
    if (has_decimal_comma(word)) return number_fault::decimal_comma;
    const std::string text(word);
    double whole = 0;
    if (written_as_integer(text)) {
        errno = 0;
        const long long read = std::strtoll(text.c_str(), nullptr, 10);
        if (errno == ERANGE || read < INT_MIN || read > INT_MAX) return number_fault::out_of_range;
        whole = static_cast<double>(read);
    } else {
        char* end = nullptr;
        const double read = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0') return number_fault::not_a_number;
        if (!std::isfinite(read)) return number_fault::not_finite;
        if (read != std::trunc(read)) return number_fault::not_whole;
        if (read < INT_MIN || read > INT_MAX) return number_fault::out_of_range;
        whole = read;
    }
    if (!within(whole, range)) return number_fault::out_of_range;
    value = static_cast<int>(whole);
    return number_fault::none;
}

std::string number_refusal(std::string_view file_kind, std::string_view file, int line, std::string_view quantity,
                           std::string_view word, number_fault fault, number_range range) {
    std::string text = "Error: ";
    if (line > 0) {
        text += "Line " + std::to_string(line) + " of " + std::string(file_kind);
    } else {
        std::string kind(file_kind);
        if (!kind.empty()) kind[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(kind[0])));
        text += kind;
    }
    if (fault == number_fault::missing) {
        text += " gives no value for " + std::string(quantity) + ".";
    } else {
        text += " gives " + std::string(quantity) + " the value \"" + std::string(word) + "\", which is ";
        switch (fault) {
        case number_fault::not_a_number: text += "not a number."; break;
        case number_fault::not_finite: text += "not a finite number."; break;
        case number_fault::not_whole: text += "not a whole number."; break;
        case number_fault::decimal_comma: text += "not a number: " + std::string(decimal_comma_advice) + "."; break;
        case number_fault::out_of_range: {
            // A word within a bounded quantity's own range was a whole
            // number beyond the range of an int: name that range, not the
            // quantity's bound it does not break.
            const double v = std::strtod(std::string(word).c_str(), nullptr);
            const bool bounded = range.low > -DBL_MAX || range.high < DBL_MAX;
            text += (bounded && within(v, range) ? range_text({INT_MIN, INT_MAX}) : range_text(range)) + ".";
            break;
        }
        default: text += "not accepted."; break;
        }
    }
    text += "\n  (File: " + std::string(file) + ")\n";
    return text;
}

}  // namespace zavro
