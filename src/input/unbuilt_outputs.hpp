// The output cards that this version accepts but does not write yet. A run
// whose project gives one of them stops at set-up, before any file is opened,
// rather than end with exit status 0 and without the file the card names.
#pragma once

#include <span>
#include <string_view>

namespace zavro {

struct card_values;
struct run_state;

struct unbuilt_output_card {
    int code;               // `project_card`
    std::string_view what;  // the output in messages, without the card name
};

// Every output card that no run writes yet, in card-code order.
std::span<const unbuilt_output_card> unbuilt_output_cards();

// True when the project gave the card with `code` (a name, a given-flag or a
// switch, by the card's kind).
bool card_given(const card_values& cards, int code);

// Stops the run with "not available yet", naming the output and its card,
// when the project gives an unbuilt output card; the first such card counts.
void stop_on_unbuilt_output_cards(run_state& state);

}  // namespace zavro
