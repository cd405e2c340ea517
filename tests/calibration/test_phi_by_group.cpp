// The objective function per observation group: squared weighted residuals
// of the observations and of the prior information, worked out by hand on a
// record of two groups.
#include <gtest/gtest.h>

#include <string>

#include "calibration/phi_by_group.hpp"

namespace {

using namespace zavro;

observation_entry observation(const std::string& group, double measured, double slot0, double slot1,
                              double weight) {
    observation_entry o;
    o.OBGNME = group;
    o.OBSVAL = measured;
    o.simulated = {slot0, slot1, 1e6};  // slot 2 never counts
    o.WEIGHT = weight;
    return o;
}

parameter_entry parameter(const std::string& transform, double value) {
    parameter_entry p;
    p.PARTRANS = transform;
    p.PARVAL1 = value;
    return p;
}

prior_entry prior_item(const std::string& group, double value, double weight) {
    prior_entry item;
    item.OBGNME = group;
    item.PIVAL = value;
    item.WEIGHT = weight;
    return item;
}

// Groups g1 and g2, an observation of the unlisted group "gx", four
// parameters (two adjustable) and two prior items, one of them in "gx".
control_data two_groups() {
    control_data d;
    d.NOBSGP = 2;
    d.observation_groups.resize(3);
    d.observation_groups[1].OBGNME = "g1";
    d.observation_groups[2].OBGNME = "g2";
    for (auto& g : d.observation_groups) g.group_phi = 77.0;  // stale values of an earlier run
    d.NOBS = 4;
    d.observations = {observation_entry{},
                      observation("g1", 1.0, 1.5, 1.0, 2.0),
                      observation("gx", 0.0, 50.0, 50.0, 1.0),
                      observation("g2", 10.0, 9.0, 10.0, 0.5),
                      observation("g1", 3.0, 2.0, 2.5, 2.0)};
    d.NPAR = 4;
    d.parameters = {parameter_entry{}, parameter("none", 2.0), parameter("fixed", 100.0), parameter("log", 0.5),
                    parameter("tied", 7.0)};
    d.adjustable_count = 2;
    d.NPRIOR = 2;
    d.prior = {prior_entry{}, prior_item("g2", 4.0, 3.0), prior_item("gx", 0.0, 1.0)};
    return d;
}

TEST(phi_by_observation_group, squared_weighted_residuals_per_group_and_slot) {
    control_data d = two_groups();
    double phi = -1.0;
    EXPECT_EQ(phi_by_observation_group(d, 0, phi), 0);
    // g1: ((1.0 - 1.5) 2)^2 + ((3.0 - 2.0) 2)^2 = 1 + 4; g2: ((10 - 9) 0.5)^2; gx not counted.
    EXPECT_DOUBLE_EQ(d.observation_groups[1].group_phi, 5.0);
    EXPECT_DOUBLE_EQ(d.observation_groups[2].group_phi, 0.25);
    EXPECT_DOUBLE_EQ(phi, 5.25);

    EXPECT_EQ(phi_by_observation_group(d, 1, phi), 0);
    EXPECT_DOUBLE_EQ(d.observation_groups[1].group_phi, 1.0);  // ((3.0 - 2.5) 2)^2
    EXPECT_DOUBLE_EQ(d.observation_groups[2].group_phi, 0.0);
    EXPECT_DOUBLE_EQ(phi, 1.0);

    // Any other slot adds nothing but still clears the earlier values.
    EXPECT_EQ(phi_by_observation_group(d, 2, phi), 0);
    EXPECT_EQ(phi, 0.0);
    EXPECT_EQ(d.observation_groups[1].group_phi, 0.0);
    EXPECT_EQ(d.observation_groups[2].group_phi, 0.0);
}

TEST(phi_prior_information, adds_each_listed_item_to_its_group) {
    control_data d = two_groups();
    double observations_phi = 0.0, prior_phi = -1.0;
    phi_by_observation_group(d, 0, observations_phi);

    // Columns: the adjustable parameters 1 and 3 (the latter by its stored
    // logarithm 0.5). Item 1: 1 x 2.0 + 2 x 0.5 = 3, ((4 - 3) 3)^2 = 9 to g2;
    // item 2 belongs to the unlisted group gx.
    toolbox_matrix prior_rows = matrix(1, 2, 1, 2);
    prior_rows[1][1] = 1.0;
    prior_rows[1][2] = 2.0;
    prior_rows[2][1] = 5.0;
    EXPECT_EQ(phi_prior_information(d, prior_rows, prior_phi), 0);
    EXPECT_DOUBLE_EQ(prior_phi, 9.0);
    EXPECT_DOUBLE_EQ(d.observation_groups[1].group_phi, 5.0);
    EXPECT_DOUBLE_EQ(d.observation_groups[2].group_phi, 9.25);
    EXPECT_DOUBLE_EQ(observations_phi + prior_phi, 14.25);

    // No prior information: nothing added, the matrix is not read.
    d.NPRIOR = 0;
    d.prior.resize(1);
    EXPECT_EQ(phi_prior_information(d, toolbox_matrix{}, prior_phi), 0);
    EXPECT_EQ(prior_phi, 0.0);
    EXPECT_DOUBLE_EQ(d.observation_groups[2].group_phi, 9.25);
}

}  // namespace
