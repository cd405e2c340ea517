// Linear sorption in a soil layer: the dissolved share of its mass is
// theta / ((1 - n) Kd rho_s + theta) with rho_s = 2.65 kg/L, and 1 wherever
// nothing can sorb, also in a dry layer (the formula's 0/0).
#include <gtest/gtest.h>

#include <cmath>

#include "quality/soil_column_constituents.hpp"

namespace {

using namespace zavro;

TEST(SoilDissolvedFraction, LinearSorptionAndTheLayersThatCannotSorb) {
    struct fraction_case {
        const char* name;
        double theta, porosity, kd, expected;
    };
    const fraction_case cases[] = {
        {"sorbing", 0.3, 0.4, 0.5, 0.3 / (0.6 * 0.5 * 2.65 + 0.3)},
        {"no porosity given", 0.3, 0.0, 0.5, 0.3 / (0.5 * 2.65 + 0.3)},
        {"kd 0", 0.3, 0.4, 0.0, 1.0},
        {"kd 0 in a dry layer", 0.0, 0.4, 0.0, 1.0},
        {"no solids in a dry layer", 0.0, 1.0, 0.5, 1.0},
        {"dry sorbing layer", 0.0, 0.4, 0.5, 0.0},
    };
    for (const fraction_case& c : cases) {
        SCOPED_TRACE(c.name);
        const double f = soil_dissolved_fraction(c.theta, c.porosity, c.kd);
        EXPECT_TRUE(std::isfinite(f));
        EXPECT_DOUBLE_EQ(f, c.expected);
    }
    // A layer without thickness has no soil to hold a concentration.
    EXPECT_EQ(soil_layer_concentration(5.0, 0.4, 0.0, 10.0), 0.0);
}

}  // namespace
