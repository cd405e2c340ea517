// Random numbers of the SCE-UA search.
#include "calibration/sce_random.hpp"

#include <algorithm>
#include <cmath>

#include "calibration/sce_context.hpp"

namespace zavro {

namespace {
constexpr int modulus = 2147483647;  // 2^31 - 1
constexpr int multiplier = 16807;
constexpr int quotient = 127773;     // modulus / multiplier
constexpr int remainder = 2836;      // modulus % multiplier
constexpr int table_divisor = 1 + (modulus - 1) / shuffle_slots;  // 67108864
constexpr double scale = 1.0 / modulus;
constexpr double largest_uniform = 1.0 - 1.2e-7;
}  // namespace

int sce_minimal_standard_step(int state) {
    const int k = state / quotient;
    int next = multiplier * (state - k * quotient) - remainder * k;
    if (next < 0) next += modulus;
    return next;
}

double shuffled_uniform(shuffled_uniform_generator& generator) {
    int& state = generator.state;
    auto& table = generator.table;
    if (state <= 0 || generator.carried_value == 0) {
        // Restart: pass over 8 values, then fill the table from its top slot.
        state = std::max(-state, 1);
        for (int j = shuffle_slots + 7; j >= 0; --j) {
            state = sce_minimal_standard_step(state);
            if (j < shuffle_slots) table[j] = state;
        }
        generator.carried_value = table[0];
    }
    state = sce_minimal_standard_step(state);
    const int slot = generator.carried_value / table_divisor;
    generator.carried_value = table[slot];
    table[slot] = state;
    return std::min(scale * generator.carried_value, largest_uniform);
}

double sce_uniform_random(sce_context& context) { return shuffled_uniform(context.uniform); }

double sce_normal_random(sce_context& context) {
    if (context.normal_stored) {
        context.normal_stored = 0;
        return context.normal_value;
    }
    double p = 0.0;
    double q = 0.0;
    double r = 0.0;
    do {
        p = 2.0 * sce_uniform_random(context) - 1.0;
        q = 2.0 * sce_uniform_random(context) - 1.0;
        r = p * p + q * q;
    } while (r >= 1.0 || r == 0.0);
    const double f = std::sqrt(-2.0 * std::log(r) / r);
    context.normal_value = p * f;
    context.normal_stored = 1;
    return q * f;
}

}  // namespace zavro
