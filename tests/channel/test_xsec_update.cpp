// The bed update of erodible break-point sections at event ends.
//
// One erodible break-point link, DX 10 m, one computational node on a V of
// 21 points (stations 0..10 m every 0.5 m, elevation 10 + |x - 5|, side
// slope 1) in 50 levels of 0.1 m; MAX_EROSION 0.5 m. The highest water
// surface is set to 12 m (2 m above the thalweg) unless a test says other.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "core/state/run_warnings.hpp"
#include "quality/channel_sand_support.hpp"
#include "simulation/channel_sediment_step.hpp"
#include "simulation/process_steps.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

std::string v_section_file() {
    std::string t = channel_test::header +
                    "LINKS 1\nMAXNODES 2\nCONNECT 1 0 0\nLINK 1\nBREAKPOINT\nERODE\nDX 10\nNODES 2\nMANNINGS_N 0.03\n"
                    "NODE 1\nELEV 10\nMAX_EROSION 0.5\nNPAIRS 21\nNUM_INTERP 50\n";
    for (int p = 0; p <= 20; ++p) t += format_text("X1 %g %g\n", 0.5 * p, 10.0 + std::fabs(0.5 * p - 5.0));
    return t + "NODE 2\nELEV 10\nMAX_EROSION 0.5\n";
}

struct XsecUpdate : ::testing::Test {
    std::unique_ptr<run_state> s = sand_test::sand_state(v_section_file());
    double store0 = 0;  // m3 of solids
    std::string console;

    void SetUp() override {
        ASSERT_EQ(s->bplink[1], 1);
        ASSERT_EQ(s->numpairs[s->table_num[1][1]], 21);
        store0 = s->ch_sand_vol0[1][1];
        s->max_yp[1][1] = 12.0;
        s->adjust_channel_bed = 1;
        set_warning_run(s.get());  // the run's warnings keep what the update gives
    }
    void TearDown() override {
        set_warning_run(nullptr);
        destroy_run_state(*s);
        error_state = error_record{};
    }
    // The node's store after `bed_volume` m3 of bed left it (< 0: laid down).
    void change_bed(double bed_volume) { s->ch_sand_vol[1][1][0] = s->ch_sand_vol0[1][1] - bed_volume * 0.6; }
    int update() {
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        const int r = xsec_update(*s);
        console = out.finish();
        return r;
    }
    double z(int p) const { return s->ybp_lnn[1][1][p]; }
    double x(int p) const { return s->xbp_lnn[1][1][p]; }
    // Bed volume between the stored point set and the V, m3 (> 0: eroded).
    double moved_from_v() const {
        double v = 0;
        for (int p = 2; p <= 21; ++p) {
            const double d1 = 10.0 + std::fabs(x(p - 1) - 5.0) - z(p - 1), d2 = 10.0 + std::fabs(x(p) - 5.0) - z(p);
            v += (d1 + d2) * 0.5 * (x(p) - x(p - 1)) * 10.0;
        }
        return v;
    }
    double lowest() const {
        double m = z(1);
        for (int p = 2; p <= 21; ++p) m = std::min(m, z(p));
        return m;
    }
};

TEST_F(XsecUpdate, InitialStoreIsTheBedBelowTheSectionTop) {
    // (1 - 0.4) x ((width 10 x (height 5 + MAX_EROSION 0.5) - full area 25) x DX 10) = 180 m3.
    EXPECT_NEAR(store0, 180.0, 1e-9);
    EXPECT_DOUBLE_EQ(s->ch_sand_vol[1][1][0], store0);
}

TEST_F(XsecUpdate, DepositionAndErosionMoveTheirVolumeAtTheThalweg) {
    for (double volume : {-2.0, 2.0}) {
        SCOPED_TRACE(volume);
        auto fresh = sand_test::sand_state(v_section_file());
        s.swap(fresh);
        destroy_run_state(*fresh);
        SetUp();
        change_bed(volume);
        ASSERT_EQ(update(), 0) << console;
        EXPECT_NEAR(moved_from_v(), volume, std::fabs(volume) * 1e-5);
        // The thalweg moved (up for a deposit), the tracked and the routed bed with it.
        EXPECT_EQ(volume < 0, lowest() > 10.0);
        EXPECT_DOUBLE_EQ(s->new_bel[1][1], lowest());
        EXPECT_DOUBLE_EQ(s->bel[1][1], s->new_bel[1][1]);
        // Points at or above the highest water (z0 - zmin >= 2 m) stay.
        for (int p : {1, 3, 7, 15, 19, 21}) EXPECT_DOUBLE_EQ(z(p), 10.0 + std::fabs(x(p) - 5.0)) << p;
        // The depth table follows the new section: its depth step spans the new height.
        EXPECT_NEAR(s->ht_spc[s->table_num[1][1]], (15.0 - lowest()) / 50, 1e-12);
        // The reference now holds the store, so what was applied is not applied again.
        EXPECT_DOUBLE_EQ(s->ch_sand_vol0[1][1], s->ch_sand_vol[1][1][0]);
    }
}

TEST_F(XsecUpdate, RepeatedEventEndsApplyAChangeOnce) {
    change_bed(2.0);
    s->event_ended = 1;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    end_event_transition(*s);
    const double bed = s->new_bel[1][1], apex = z(11);
    EXPECT_LT(bed, 10.0);
    s->event_ended = 1;
    end_event_transition(*s);
    out.finish();
    EXPECT_EQ(error_state.fatal, 0);
    EXPECT_DOUBLE_EQ(s->new_bel[1][1], bed);
    EXPECT_DOUBLE_EQ(z(11), apex);
    EXPECT_NEAR(moved_from_v(), 2.0, 2e-5);
}

TEST_F(XsecUpdate, ErosionStopsAtTheLowestBedAllowed) {
    change_bed(30.0);  // 3 m2 out of the V: the thalweg would drop below 10 - 0.5
    ASSERT_EQ(update(), 0) << console;
    EXPECT_DOUBLE_EQ(s->new_bel[1][1], 9.5);
    EXPECT_DOUBLE_EQ(s->bel[1][1], 9.5);
    EXPECT_LT(lowest(), 9.5);  // the points keep the deeper cut
    const double apex = z(11);
    // At the floor a further erosion is skipped, a deposit applied.
    change_bed(1.0);
    ASSERT_EQ(update(), 0);
    EXPECT_DOUBLE_EQ(z(11), apex);
    change_bed(-1.0);
    ASSERT_EQ(update(), 0);
    EXPECT_GT(z(11), apex);
    EXPECT_EQ(s->min_bel[1][1], 9.5);
}

TEST_F(XsecUpdate, NodesLeftAsTheyAre) {
    struct still_case {
        const char* what;
        double high_water, reference, store;
    };
    const still_case cases[] = {
        {"bed volume 1e-17", 12.0, 0.6e-17, 0.0},
        {"no water has stood on the bed", 10.0, 180.0, 170.0},
    };
    for (const still_case& c : cases) {
        s->max_yp[1][1] = c.high_water;
        s->ch_sand_vol0[1][1] = c.reference;
        s->ch_sand_vol[1][1][0] = c.store;
        ASSERT_EQ(update(), 0) << c.what;
        EXPECT_DOUBLE_EQ(s->new_bel[1][1], 10.0) << c.what;
        EXPECT_DOUBLE_EQ(s->bel[1][1], 10.0) << c.what;
        EXPECT_DOUBLE_EQ(z(11), 10.0) << c.what;
        EXPECT_FALSE(std::isnan(s->new_bel[1][1])) << c.what;
    }
}

TEST_F(XsecUpdate, StopsOnANegativeDepthAndAJaggedSection) {
    s->max_yp[1][1] = 9.0;  // the highest water below the bed
    change_bed(2.0);
    EXPECT_EQ(update(), -1);
    EXPECT_NE(console.find("In ex_section - 3\nprogram stopped for negative depth, node 1, link 1\n"), std::string::npos)
        << console;
    EXPECT_EQ(error_state.fatal, 1);
    error_state = error_record{};

    // 21 points cannot make 50 wet intervals: a saw of 120 points can.
    auto jagged = sand_test::sand_state([] {
        std::string t = channel_test::header +
                        "LINKS 1\nMAXNODES 2\nCONNECT 1 0 0\nLINK 1\nBREAKPOINT\nERODE\nDX 10\nNODES 2\n"
                        "MANNINGS_N 0.03\nNODE 1\nELEV 10\nMAX_EROSION 0.5\nNPAIRS 120\nNUM_INTERP 50\n";
        for (int p = 0; p < 120; ++p) t += format_text("X1 %d %g\n", p, 10.0 + std::fabs(p - 59.5) / 10.0);
        return t + "NODE 2\nELEV 10\nMAX_EROSION 0.5\n";
    }());
    for (int p = 1; p <= 120; ++p) jagged->ybp_lnn[1][1][p] = p == 1 || p == 120 ? 20.0 : (p % 2 ? 10.0 : 10.5);
    jagged->max_yp[1][1] = 10.2;  // the water level between the teeth
    jagged->ch_sand_vol[1][1][0] = jagged->ch_sand_vol0[1][1] - 1.2;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    EXPECT_EQ(xsec_update(*jagged), -1);
    EXPECT_NE(out.finish().find("that this cross-section is very jagged, with over 50 'islands'\n"), std::string::npos);
    EXPECT_EQ(error_state.fatal, 1);
    destroy_run_state(*jagged);
}

TEST_F(XsecUpdate, WithoutAdjustOnlyTheTrackedBedMoves) {
    s->adjust_channel_bed = 0;
    const int t = s->table_num[1][1];
    const double area = s->xarea[10][t], step = s->ht_spc[t];
    change_bed(2.0);
    ASSERT_EQ(update(), 0);
    EXPECT_LT(s->new_bel[1][1], 10.0);
    EXPECT_DOUBLE_EQ(s->bel[1][1], 10.0);
    EXPECT_DOUBLE_EQ(z(11), 10.0);
    EXPECT_DOUBLE_EQ(s->xarea[10][t], area);
    EXPECT_DOUBLE_EQ(s->ht_spc[t], step);
}

TEST_F(XsecUpdate, ChangeLargerThanTheDepthIsCappedAndTheRestKept) {
    s->max_yp[1][1] = 10.05;  // 5 cm of water: level 1, top width 0.2 m
    change_bed(2.0);          // 2 m3 would lower the thalweg by 1 m
    ASSERT_EQ(update(), 0);
    EXPECT_NE(console.find("Setting the change in stream bed elevation equal to the depth of the channel"),
              std::string::npos);
    ASSERT_EQ(s->run_warnings.size(), 1u);  // and in the summary's warnings
    EXPECT_EQ(s->run_warnings[0].text.rfind("In xsec_update - 3\n", 0), 0u);
    // Applied: top width 0.2 x DX 10 x 0.05 = 0.1 m3; 1.9 m3 wait for a later event.
    EXPECT_NEAR(moved_from_v(), 0.1, 1e-6);
    EXPECT_NEAR((s->ch_sand_vol0[1][1] - s->ch_sand_vol[1][1][0]) / 0.6, 1.9, 1e-9);
}

TEST(ChannelBedsAtEventEnd, TrapezoidBedsTakeTheirEstimateWithTheDepthKept) {
    auto s = sand_test::sand_state(sand_test::two_reaches());
    sand_test::set_flow(*s, 0.5, 1.0);
    s->new_bel[1][1] = s->org_bel[1][1] + 0.1;
    s->adjust_channel_bed = 1;
    s->event_ended = 1;
    end_event_transition(*s);
    EXPECT_EQ(error_state.fatal, 0);
    EXPECT_DOUBLE_EQ(s->bel[1][1], s->org_bel[1][1] + 0.1);
    EXPECT_DOUBLE_EQ(s->yp[1][1], s->bel[1][1] + 0.5);
    EXPECT_NEAR(s->area[1][1], 0.5 * 0.5 + 2 * 0.5, 1e-12);
    EXPECT_EQ(s->event_finished, 1);
    destroy_run_state(*s);
}

}  // namespace
