// The helpers of the soil nutrient tables: the top layer of a soil pool and
// the per-cell soil partition records.
#pragma once

#include <array>

#include "core/base/checked_containers.hpp"

namespace zavro {

struct krl_soil_pool;
struct krl_soils;

// Layer 1 of the pool's species mass := values[c] for every cell c = 1..cells.
void set_pool_top_layer(const double* values, krl_soil_pool& pool, int cells);

// Sizes the per-cell partition records of the soil columns to their cell count
// when they are not sized yet, then copies per cell the six Km values
// (`link_soil_km`) or the six Koc values (`link_soil_koc`) into the record.
void link_soil_km(krl_soils& soils, const std::array<checked_array<double>, 6>& km);
void link_soil_koc(krl_soils& soils, const std::array<checked_array<double>, 6>& koc);

}  // namespace zavro
