// The nutrient record: species names, the water-soil partner table and the
// partition values of the cards.
#include "quality/krl_state.hpp"

#include <algorithm>
#include <string_view>

namespace zavro {

namespace {

constexpr std::array<std::string_view, 12> water_names = {
    "Nitrite (NO2-)",
    "Nitrate (NO3-)",
    "Ammonium (NH4+)",
    "Organic Nitrogen (Organic N)",
    "Organic Phosphorous (Organic P)",
    "Dissolved Phosphorous (Dissolved P)",
    "Algae",
    "Carbonaceous Biochemical Oxygen Demand",
    "Dissolved Oxygen (O2)",
    "Dissolved Org. Carbon",
    "Dissolved Org. Carbon, Fraction Org. C.",
    "Dispersion coefficient",
};

constexpr std::array<std::string_view, krl_soil_species_count> soil_names = {
    "Organic Active Carbon",       "Organic Stable Carbon",       "Ammonium (NH4+)",
    "Nitrate (NO3-)",              "Organic Active Nitrogen",     "Organic Fresh Nitrogen",
    "Organic Stable Nitrogen",     "Mineral Active Phosphorus",   "Mineral Solution Phosphorus",
    "Mineral Stable Phosphorus",   "Organic Active Phosphorus",   "Organic Fresh Phosphorus",
    "Organic Stable Phosphorus",
};

// Partner index by species index 0..12, -1 for none. Both tables cover every
// index of the nutrient block, so no index reads past them.
constexpr std::array<int, krl_soil_species_count> soil_to_water = {
    -1, -1, krl_nh4, krl_no3, krl_on, -1, -1, -1, krl_dp, -1, krl_op, -1, -1,
};
constexpr std::array<int, krl_soil_species_count> water_to_soil_partner = {
    -1, krl_soil_no3, krl_soil_nh4, krl_soil_org_active_n, krl_soil_org_active_p, krl_soil_min_solution_p,
    -1, -1, -1, -1, -1, -1, -1,
};

}  // namespace

bool krl_constituent_name(std::string& buffer, int index, int soil) {
    if (soil != 0) {
        if (index < 0 || index >= static_cast<int>(soil_names.size())) return false;
        buffer = soil_names[static_cast<std::size_t>(index)];
        return true;
    }
    if (index < 0 || index >= static_cast<int>(water_names.size())) return false;
    buffer = water_names[static_cast<std::size_t>(index)];
    return true;
}

int krl_partner_species(int first, int constituent, int water_to_soil) {
    if (first < 1 || constituent < first || constituent - first >= krl_soil_species_count) return constituent;
    const auto index = static_cast<std::size_t>(constituent - first);
    const int partner = water_to_soil != 0 ? water_to_soil_partner[index] : soil_to_water[index];
    return partner < 0 ? -1 : partner + first;
}

krl_partition krl_partition_from_cards(const std::vector<double>& slots) {
    krl_partition partition;
    if (slots.size() < 13) return partition;
    for (std::size_t k = 0; k < 6; ++k) {
        partition.km[k] = slots[k + 1];
        partition.koc[k] = slots[k + 7];
    }
    return partition;
}

// The water temperature of the nutrient equilibria: the "water_temp" card
// value (never below 0), else the default.
double krl_water_temperature(double card_value, int card_given) {
    return card_given ? std::max(card_value, 0.0) : krl_default_water_temp;
}

}  // namespace zavro
