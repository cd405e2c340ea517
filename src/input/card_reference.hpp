// The user's reference of the project-file cards (docs/cards.md), made from
// the card table, its value ranges, the defaults the project reader leaves
// and the per-card text of project_card_notes.inc.
#pragma once

#include <string>

namespace zavro {

// The whole reference document in Markdown.
std::string card_reference_document();

}  // namespace zavro
