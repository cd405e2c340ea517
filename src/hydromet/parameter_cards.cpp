#include "hydromet/parameter_cards.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/error_state.hpp"
#include "core/file_handle.hpp"
#include "core/line_reader.hpp"

namespace zavro {

parameter_card_count read_parameter_cards(file_handle& file, std::span<const parameter_card> cards, int wanted,
                                          const std::function<void(std::string_view, std::string&)>& other) {
    parameter_card_count result;
    std::vector<int> times_read(cards.size(), 0);
    std::string line, token;
    int line_number = 1;  // the header
    while (result.counted < wanted && read_line(file, line) == 1) {
        ++line_number;
        if (next_token(line, token) != 1) continue;
        for (char& ch : token) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::size_t k = 0;
        while (k < cards.size() && token != cards[k].name) ++k;
        if (k == cards.size()) {
            if (other) other(token, line);
            continue;
        }
        std::string value;
        if (next_token(line, value) != 1 || !leading_double(value, *cards[k].field) ||
            !std::isfinite(*cards[k].field)) {
            raise_error(296, cards[k].name, file.name, line_number);
            result.refused = true;
            return result;
        }
        if (++times_read[k] > 1) result.duplicated = true;
        ++result.counted;
    }
    return result;
}

void stop_on_stderr(const char* text) {
    std::fputs(text, stderr);
    raise_error(4000);
}

}  // namespace zavro
