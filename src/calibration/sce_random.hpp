// The random numbers of the calibration searches: the minimal standard
// generator (multiplier 16807, modulus 2^31 - 1) behind a 32-slot shuffle
// table, and normal deviates from it by the polar method. Their state is the
// search's own (see sce_context and the toolbox's start sampling).
#pragma once

#include <array>

namespace zavro {

struct sce_context;

// Slots of the shuffle table of the uniform generator.
inline constexpr int shuffle_slots = 32;

// The state of one uniform generator. A state <= 0 (or a carried value of 0,
// a table never filled) restarts it from max(-state, 1) at the next draw.
struct shuffled_uniform_generator {
    int state = 0;
    std::array<int, shuffle_slots> table{};
    int carried_value = 0;
};

// A uniform number in [0, 1) (at most 0.99999988) from `generator`.
double shuffled_uniform(shuffled_uniform_generator& generator);

// One step of the minimal standard generator: 16807 s mod (2^31 - 1), without
// overflow for every s in 1 .. 2^31 - 2.
int sce_minimal_standard_step(int state);

// A uniform number in [0, 1) (at most 0.99999988). A state <= 0 (or a table
// not filled yet) restarts the generator from max(-state, 1).
double sce_uniform_random(sce_context& context);

// A standard normal deviate.
double sce_normal_random(sce_context& context);

}  // namespace zavro
