#include "channel/card_word.hpp"

#include <cctype>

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

}  // namespace zavro
