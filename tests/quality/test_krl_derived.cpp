// Un-ionised ammonia, total nitrogen, Kjeldahl nitrogen and total phosphorus
// of the nutrient compartments against hand computations.
#include <gtest/gtest.h>

#include <cmath>

#include "quality/krl_state.hpp"
#include "support/test_support.hpp"

using namespace zavro;
using zavro_test::capture_output;

namespace {

// Un-ionised share of total ammonia, 1 / (1 + 10^(pKa - pH)), with
// pKa = 0.09018 + 2729.92 / T (T in kelvin), the pKa-temperature relation.
double unionized_fraction(double temp_c, double ph) {
    const double pka = 0.09018 + 2729.92 / (temp_c + 273.15);
    return 1.0 / (1.0 + std::pow(10.0, pka - ph));
}

// Nitrogen shares of the species masses (g N per g NO2-, NO3-, NH4+).
constexpr double n_no2 = 14.007 / 46.006, n_no3 = 14.007 / 62.004, n_nh4 = 14.007 / 18.039;

// One overland compartment of `cells` cells of 10 m x 10 m.
struct overland_fixture {
    krl_state record;
    vec1 depth;
    overland_fixture(int cells, double temp_c, double ph) : depth(vec1::zeroed(cells)) {
        capture_output out(capture_output::both_streams);
        alloc_krl_overland(record.overland, cells, &depth, 10.0, temp_c, krl_partition{});
        setup_krl_overland_params(record.overland, 1, nullptr, 10.0, &record, ph);
    }
    double& mass(int species, int cell) { return record.overland.groups[static_cast<std::size_t>(species)].mass[cell]; }
};

// A network of `links` links of at most `maxnodes` nodes, dry until a test
// gives it flow areas, node spacings and node counts.
struct stream_fixture {
    krl_streams streams;
    matrix1 area;
    vec1 spacing;
    ivec1 nx, ltype;
    stream_fixture(int links, int maxnodes, double ph)
        : area(matrix1::zeroed(maxnodes + 1, links)), spacing(vec1::zeroed(links)), nx(ivec1::zeroed(links)),
          ltype(ivec1::zeroed(links)) {
        capture_output out(capture_output::both_streams);
        alloc_krl_streams(streams, links, maxnodes, &area, &spacing, 20.0, &ltype, nullptr, nullptr, krl_partition{});
        setup_krl_stream_params(streams, links + 1, maxnodes + 1, &nx, &ltype, 1, nullptr, nullptr, ph);
    }
    double& mass(int species, int node, int link) {
        return streams.groups[static_cast<std::size_t>(species)].mass[krl_stream_element(streams, node, link)];
    }
};

// `count` channel lakes at 20 C.
struct lake_fixture {
    krl_lakes lakes;
    vec1 volume;
    lake_fixture(int count, double ph) : volume(vec1::zeroed(count)) {
        capture_output out(capture_output::both_streams);
        alloc_krl_lakes(lakes, count, &volume, 20.0, krl_partition{});
        setup_krl_lake_params(lakes, nullptr, 1, nullptr, ph, 0, nullptr, nullptr);
    }
    double& mass(int species, int lake) { return lakes.groups[static_cast<std::size_t>(species)].mass[lake]; }
};

}  // namespace

TEST(krl_derived, unionized_ammonia_is_the_share_of_total_ammonia_that_the_pka_gives) {
    struct case_t {
        double temp_c, ph;
    } cases[] = {{20.0, 7.2}, {5.0, 8.0}, {30.0, 9.5}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.temp_c << " C, pH " << c.ph);
        overland_fixture f(1, c.temp_c, c.ph);
        f.depth[1] = 0.1;                 // 10 m3 of water on the cell
        f.mass(krl_nh4, 1) = 18.039;      // 1 mol of total ammonia: 1e-4 mol/L
        krl_overland_unionized_ammonia(f.record.overland);
        EXPECT_NEAR(f.record.overland.unionized_ammonia[1], 17.031 * unionized_fraction(c.temp_c, c.ph), 1e-12);
    }
    // At pH = pKa half the ammonia is un-ionised (the ratio Ka/[H+] would give all of it).
    const double pka_25 = 0.09018 + 2729.92 / 298.15;
    overland_fixture f(1, 25.0, pka_25);
    f.depth[1] = 0.1;
    f.mass(krl_nh4, 1) = 18.039;
    krl_overland_unionized_ammonia(f.record.overland);
    EXPECT_NEAR(f.record.overland.unionized_ammonia[1], 0.5 * 17.031, 1e-9);
}

// The thresholds are molar concentrations of ammonium in mol/L: 1e-7 in
// cells and lakes, 1e-8 at stream nodes.
TEST(krl_derived, thresholds_are_in_moles_per_litre_and_lower_at_stream_nodes) {
    const double volume = 10.0;                          // m3
    const double nh4_at = 5e-8 * 18.039 * volume * 1000;  // g NH4+ for 5e-8 mol/L

    overland_fixture cells(2, 20.0, 8.0);
    cells.depth[1] = cells.depth[2] = 0.1;
    cells.mass(krl_nh4, 1) = nh4_at;
    cells.mass(krl_nh4, 2) = 2 * nh4_at;                  // 1e-7 mol/L: at the threshold
    krl_overland_unionized_ammonia(cells.record.overland);
    EXPECT_EQ(cells.record.overland.unionized_ammonia[1], 0.0);
    EXPECT_NEAR(cells.record.overland.unionized_ammonia[2], 2 * nh4_at * 17.031 / 18.039 * unionized_fraction(20, 8),
                1e-15);

    lake_fixture l(2, 8.0);
    l.volume[1] = volume;
    l.volume[2] = 5e-5;                                   // less than 1e-4 m3
    l.mass(krl_nh4, 1) = nh4_at;
    l.mass(krl_nh4, 2) = 1.0;
    krl_lake_unionized_ammonia(l.lakes);
    EXPECT_EQ(l.lakes.unionized_ammonia[1], 0.0);
    EXPECT_EQ(l.lakes.unionized_ammonia[2], 0.0);

    stream_fixture st(1, 2, 8.0);
    st.nx[1] = 2;
    st.spacing[1] = 5.0;
    st.area[1][1] = 2.0;                                  // 10 m3 at node 1
    st.mass(krl_nh4, 1, 1) = nh4_at;
    krl_stream_unionized_ammonia(st.streams);
    EXPECT_GT(st.streams.unionized_ammonia.rows[1][1], 0.0);
    EXPECT_NEAR(st.streams.unionized_ammonia.rows[1][1], nh4_at * 17.031 / 18.039 * unionized_fraction(20, 8),
                1e-15);
}

// Hand totals: 46.006 g NO2-, 62.004 g NO3- and 18.039 g NH4+ hold 14.007 g N
// each; with 5 g organic N: TN = 47.021 g N, TKN = 19.007 g N; TP = OP + DP.
TEST(krl_derived, totals_count_each_nitrogen_species_once_as_nitrogen) {
    overland_fixture f(2, 20.0, 9.0);
    f.depth[1] = 0.1;                                     // cell 2 stays dry
    for (int c : {1, 2}) {
        f.mass(krl_no2, c) = 46.006;
        f.mass(krl_no3, c) = 62.004;
        f.mass(krl_nh4, c) = 18.039;
        f.mass(krl_on, c) = 5.0;
        f.mass(krl_op, c) = 2.0;
        f.mass(krl_dp, c) = 3.0;
    }
    krl_overland& o = f.record.overland;
    krl_overland_unionized_ammonia(o);
    EXPECT_GT(o.unionized_ammonia[1], 0.0);
    EXPECT_EQ(o.unionized_ammonia[2], 0.0);              // a dry cell holds no NH3
    checked_array<double>& tn = krl_overland_total_n(o);
    EXPECT_EQ(&tn, &o.total_n);
    for (int c : {1, 2}) EXPECT_NEAR(tn[c], 47.021, 1e-12);  // NH3 is part of the ammonium, not added
    EXPECT_NEAR(krl_overland_total_p(o)[1], 5.0, 1e-15);

    lake_fixture l(1, 9.0);
    l.volume[1] = 100.0;
    const double masses[] = {46.006, 62.004, 18.039, 5.0, 2.0, 3.0};
    for (int s = 0; s < 6; ++s) l.mass(s, 1) = masses[s];
    krl_lakes& lakes = l.lakes;
    krl_lake_unionized_ammonia(lakes);
    EXPECT_GT(lakes.unionized_ammonia[1], 0.0);
    checked_array<double>& lake_tn = krl_lake_total_n(lakes);
    checked_array<double>& lake_tkn = krl_lake_tkn(lakes);
    EXPECT_NE(&lake_tn, &lake_tkn);
    EXPECT_NEAR(lake_tn[1], 47.021, 1e-12);              // the lake TN keeps its value after TKN
    EXPECT_NEAR(lake_tkn[1], 19.007, 1e-12);
    EXPECT_NEAR(krl_lake_total_p(lakes)[1], 5.0, 1e-15);
    EXPECT_NEAR(n_no2 * 46.006 + n_no3 * 62.004 + n_nh4 * 18.039, 3 * 14.007, 1e-12);
}

// Stream totals land at [node][link]; nodes beyond a link's node count and
// the flat element of node (2, link 3) follow the stride maxnodes + 1.
TEST(krl_derived, stream_totals_fill_the_node_link_tables) {
    stream_fixture st(3, 5, 7.0);
    st.nx[1] = 5;
    st.nx[2] = 1;
    st.nx[3] = 2;
    krl_streams& streams = st.streams;
    ASSERT_EQ(krl_stream_element(streams, 2, 3), 20);
    st.mass(krl_nh4, 2, 3) = 18.039;
    st.mass(krl_on, 2, 3) = 1.0;
    st.mass(krl_no3, 2, 3) = 62.004;
    st.mass(krl_dp, 2, 3) = 0.25;
    st.mass(krl_on, 2, 2) = 99.0;  // node 2 of link 2 lies beyond that link's single node: never written
    krl_stream_unionized_ammonia(streams);                // dry nodes: no NH3
    EXPECT_EQ(streams.unionized_ammonia.rows[2][3], 0.0);
    EXPECT_NEAR(krl_stream_total_n(streams).rows[2][3], 2 * 14.007 + 1.0, 1e-12);
    EXPECT_NEAR(krl_stream_tkn(streams).rows[2][3], 14.007 + 1.0, 1e-12);
    EXPECT_NEAR(krl_stream_total_p(streams).rows[2][3], 0.25, 1e-15);
    EXPECT_EQ(streams.total_n.rows[2][2], 0.0);
    EXPECT_EQ(streams.total_n.rows[1][3], 0.0);
}
