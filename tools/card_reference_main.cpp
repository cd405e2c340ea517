// Prints the project-file card reference; docs/cards.md is its output:
//   ./build/release/tools/zavro_card_reference > docs/cards.md
#include <cstdio>

#include "input/card_reference.hpp"

int main() {
    const std::string text = zavro::card_reference_document();
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
