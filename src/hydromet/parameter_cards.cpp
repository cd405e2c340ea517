// The card reading shared by the parameter files of the two lumped models.
#include "hydromet/parameter_cards.hpp"

#include <cctype>
#include <cstdio>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"

namespace zavro {

parameter_card_count read_parameter_cards(file_handle& file, std::string_view file_kind,
                                          std::span<const parameter_card> cards, int wanted) {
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
        if (k == cards.size()) continue;
        const parameter_card& card = cards[k];
        std::string value;
        next_token(line, value);
        const number_fault fault = card.whole != nullptr ? read_whole_number(value, *card.whole, card.range)
                                                         : read_finite_number(value, *card.field, card.range);
        if (fault != number_fault::none) {
            stop_with_message(number_refusal(file_kind, file.name, line_number, card.name, value, fault, card.range));
            result.refused = true;
            return result;
        }
        if (!card.counted) continue;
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
