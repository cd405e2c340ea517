// The home of each quantity the aquifer shares with the run: the run's array
// where the run keeps one for every cell, else the aquifer's own, and the
// solve reads and writes it there.
#include <gtest/gtest.h>

#include "groundwater/aquifer.hpp"
#include "groundwater/groundwater_solver.hpp"

namespace {

using namespace zavro;

// A closed 1 x 3 strip of 10 m cells, bottom 0, head 2 m, storage 0.2; the
// run keeps the heads, the storage and the recharge in its own arrays, and
// a bottom array too short to be the home of the quantity.
struct strip {
    imatrix1 mask = imatrix1::zeroed(2, 4);
    groundwater_aquifer aq;
    vec1 heads = vec1::zeroed(3), storage = vec1::zeroed(3), recharge = vec1::zeroed(3), short_bottom = vec1::zeroed(2);
    aquifer_run_arrays run{};  // value-initialised: the run keeps nothing until set
    strip() {
        for (int j = 1; j <= 3; ++j) mask[1][j] = j;
        allocate_groundwater_aquifer(aq, mask, 1, 3, 3, 10.0);
        aq.gw_relax_coeff = 1.0;
        aq.gw_lsor_con = 1e-9;
        run.elevgw = &heads;
        run.gw_storage = &storage;
        run.gw_recharge = &recharge;
        run.bottom_elev = &short_bottom;
        for (int k = 1; k <= 3; ++k) {
            heads[k] = 2.0;
            storage[k] = 0.2;
            aq.own.elevation[k] = 5.0;
            aq.own.gw_hycond[k] = aq.own.gw_hycond_y[k] = 1e-4;
            aq.own.gwbound[k] = 1;
        }
    }
};

TEST(AquiferFields, each_shared_quantity_is_read_and_written_in_its_one_home) {
    strip s;
    release_run_kept_fields(s.aq, s.run);
    // The run keeps the heads, the storage and the recharge: the aquifer
    // frees its own; the short bottom array is not a home, the aquifer keeps its.
    EXPECT_TRUE(s.aq.own.elevgw.empty());
    EXPECT_TRUE(s.aq.own.gw_storage.empty());
    EXPECT_TRUE(s.aq.own.gw_recharge.empty());
    EXPECT_FALSE(s.aq.own.bottom_elev.empty());
    EXPECT_FALSE(s.aq.own.elevation.empty());

    point_aquifer_fields(s.aq, s.run);
    EXPECT_EQ(s.aq.elevgw.data(), s.heads.data());
    EXPECT_EQ(s.aq.gw_storage.data(), s.storage.data());
    EXPECT_EQ(s.aq.gw_recharge.data(), s.recharge.data());
    EXPECT_EQ(s.aq.bottom_elev.data(), s.aq.own.bottom_elev.data());
    EXPECT_EQ(s.aq.elevation.data(), s.aq.own.elevation.data());

    // A uniform recharge R on a closed aquifer moves no water between cells:
    // every head rises by R / S, and the net input is R x area x cells.
    const double R_cm = 1.0;
    for (int k = 1; k <= 3; ++k) s.recharge[k] = R_cm;
    const double net = solve_groundwater(s.aq, 3600.0);
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(s.heads[k], 2.0 + R_cm / 100.0 / 0.2, 1e-9) << k;
    EXPECT_NEAR(net, R_cm / 100.0 * 100.0 * 3, 1e-9);
}

}  // namespace
