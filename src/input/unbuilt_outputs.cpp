// The output cards that this version accepts but does not write yet.
#include "input/unbuilt_outputs.hpp"

#include <cctype>
#include <string>

#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "input/project_card_table.hpp"
#include "core/state/project_cards.hpp"

namespace zavro {

namespace {

// Output cards that the project file accepts but for which no writer exists.
// A card leaves this table when its file is written.
constexpr unbuilt_output_card unbuilt_cards[] = {
    {card_dis_profile_out, "the discharge profile output"},
    {card_wat_surf_profile_out, "the water surface profile output"},
    {card_cell_hydro, "the cell hydrograph output"},
    {card_daily_output, "the daily output"},
    {card_erosivity_to_pexo, "the erosivity map for the co-run model"},
    {card_crop_fact_to_pexo, "the crop factor map for the co-run model"},
    {card_net_erosion_to_pexo, "the net erosion map for the co-run model"},
};

std::string upper_case(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

}  // namespace

std::span<const unbuilt_output_card> unbuilt_output_cards() { return unbuilt_cards; }

bool card_given(const card_values& cards, int code) {
    const card_descriptor* card = project_card_by_code(code);
    if (card == nullptr) return false;
    switch (card->kind) {
    case card_kind::name: return !(cards.*card->name).empty();
    case card_kind::name_given:
    case card_kind::name_if_value:
    case card_kind::flag:
    case card_kind::integer_given:
    case card_kind::real_given: return cards.*card->flag != 0;
    default: return false;
    }
}

void stop_on_unbuilt_output_cards(run_state& s) {
    for (const unbuilt_output_card& u : unbuilt_cards) {
        if (!card_given(s.project_input, u.code)) continue;
        return fail_not_available(std::string(u.what) + " (" + upper_case(project_card_keyword(u.code)) + " card)");
    }
}

}  // namespace zavro
