// The card keyword at the start of a line of the channel input files, and the values after it.
#include "channel/card_word.hpp"

#include <algorithm>
#include <cctype>

#include "core/base/error_state.hpp"
#include "core/base/line_reader.hpp"

namespace zavro {

std::string take_card_word(std::string& line) {
    auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t start = 0;
    while (start < line.size() && is_blank(line[start])) ++start;
    std::size_t end = start;
    while (end < line.size() && !is_blank(line[end])) ++end;
    std::string word = line.substr(start, end - start);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    line.erase(0, end);
    return word;
}

namespace {

bool refuse_value(const value_place& at, std::string_view quantity, const std::string& word, number_fault fault,
                  number_range range) {
    if (fault == number_fault::none) return true;
    stop_with_message(number_refusal(at.file_kind, at.file, at.line, quantity, word, fault, range));
    return false;
}

// The next word; a carriage return left at the end of a line is no word. A
// comma between digits stays in the word ("12,5" is refused, not read as 12).
std::string next_value_word(std::string& line, const value_place& at) {
    std::string word;
    if (at.commas_part_values)
        next_token(line, word);
    else
        next_number_token(line, word);
    while (!word.empty() && word.back() == '\r') word.pop_back();
    return word;
}

}  // namespace

bool take_whole_value(std::string& line, const value_place& at, std::string_view quantity, int& value,
                      number_range range) {
    const std::string word = next_value_word(line, at);
    return refuse_value(at, quantity, word, read_whole_number(word, value, range), range);
}

bool take_finite_value(std::string& line, const value_place& at, std::string_view quantity, double& value,
                       number_range range) {
    const std::string word = next_value_word(line, at);
    return refuse_value(at, quantity, word, read_finite_number(word, value, range), range);
}

std::string words_left_refusal(const std::string& line, const value_place& at, std::string_view card,
                               std::string_view takes) {
    std::string rest = line, word;
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
    if (!words_remain(rest, word)) return {};
    const std::size_t from = rest.find_first_not_of(" \t,\n");
    const std::string words = rest.substr(from == std::string::npos ? 0 : from);
    std::string text = "Error: ", kind(at.file_kind);
    if (at.line > 0)
        text += "Line " + std::to_string(at.line) + " of ";
    else if (!kind.empty())
        kind[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(kind[0])));
    text += kind + " goes on with \"" + words + "\" where " + std::string(card) + " ends; " +
            std::string(card) + " takes " + std::string(takes) + " (a comment begins with #).\n  (File: " +
            std::string(at.file) + ")\n";
    return text;
}

bool refuse_words_left(const std::string& line, const value_place& at, std::string_view card,
                       std::string_view takes) {
    const std::string text = words_left_refusal(line, at, card, takes);
    if (text.empty()) return true;
    stop_with_message(text);
    return false;
}

number_range channel_elevation_range(const double* elevation, int num_cells) {
    if (elevation == nullptr || num_cells < 1) return any_finite;
    double low = elevation[1], high = elevation[1];
    for (int k = 2; k <= num_cells; ++k) {
        low = std::min(low, elevation[k]);
        high = std::max(high, elevation[k]);
    }
    return {low - channel_elevation_margin, high + channel_elevation_margin};
}

}  // namespace zavro
