// The random start points of the global searches and the index sort that
// ranks them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <vector>

#include "calibration/start_sampling.hpp"
#include "calibration/toolbox_numerics.hpp"
#include "support/test_support.hpp"

namespace {

using namespace zavro;

TEST(start_sampling, seed_sequence_and_draws_within_bounds) {
    // 0 x 1664525 + 1013904223 is the first state; the seed is -0.5 x state
    // truncated toward zero.
    seed_sequence sequence;
    EXPECT_EQ(sequence.next_sample_seed(), -506952111);
    EXPECT_EQ(sequence.state, 1013904223u);
    for (int i = 0; i < 1000; ++i) {
        const int seed = sequence.next_sample_seed();
        ASSERT_LE(seed, 0);
        ASSERT_GE(seed, -2147483647);
    }

    control_data data;
    data.NPAR = 3;
    data.parameters.resize(4);
    data.parameters[1] = {};
    data.parameters[1].PARTRANS = "log";  // 1 .. 100 in real values
    data.parameters[1].PARLBND = 0.0;
    data.parameters[1].PARUBND = 2.0;
    data.parameters[2].PARTRANS = "none";
    data.parameters[2].PARLBND = -3.0;
    data.parameters[2].PARUBND = 5.0;
    data.parameters[3].PARTRANS = "fixed";
    data.parameters[3].PARVAL1 = 7.25;
    data.parameters[3].PARLBND = 0.0;
    data.parameters[3].PARUBND = 10.0;

    // A log parameter is drawn uniformly in its real values: their mean is
    // (1 + 100) / 2 (drawn in the exponent it would be 99 / ln(100) = 21.5).
    double real_sum = 0.0, plain_sum = 0.0;
    const int samples = 20000;
    for (int i = 0; i < samples; ++i) {
        int seed = sequence.next_sample_seed();
        randomize_start_parameters(data, seed);
        const double real = std::pow(10.0, data.parameters[1].PARVAL1);
        ASSERT_GE(real, 1.0);
        ASSERT_LT(real, 100.0);
        ASSERT_GE(data.parameters[2].PARVAL1, -3.0);
        ASSERT_LT(data.parameters[2].PARVAL1, 5.0);
        ASSERT_EQ(data.parameters[3].PARVAL1, 7.25);
        real_sum += real;
        plain_sum += data.parameters[2].PARVAL1;
    }
    // Standard errors 28.6 / sqrt(20000) = 0.2 and 2.31 / sqrt(20000) = 0.016;
    // the first draw after a generator restart averages 0.484 over the seed
    // sequence (a property of the generator), hence the wider first margin.
    EXPECT_NEAR(real_sum / samples, 50.5, 3.0);
    EXPECT_NEAR(plain_sum / samples, 1.0, 0.08);
}

TEST(start_sampling, seeds_written_by_one_run_repeat_its_samples_in_another) {
    zavro_test::temp_dir dir;
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::vector<int> written, read;
    {
        sample_seed_source source(12345u, "Y");
        ASSERT_EQ(source.open(), 0);
        for (int i = 0; i < 4; ++i) {
            int seed = 0;
            ASSERT_EQ(source.next(seed), 0);
            written.push_back(seed);
        }
    }
    {
        sample_seed_source source(999u, "N");  // the seed read from the input no longer matters
        ASSERT_EQ(source.open(), 0);
        for (int i = 0; i < 4; ++i) {
            int seed = 0;
            ASSERT_EQ(source.next(seed), 0);
            read.push_back(seed);
        }
        int seed = 0;
        EXPECT_EQ(source.next(seed), 1);  // a fifth sample has no seed in the file
    }
    EXPECT_EQ(read, written);
    {
        sample_seed_source plain(12345u, "x");  // another word neither writes nor reads
        ASSERT_EQ(plain.open(), 0);
        int seed = 0;
        ASSERT_EQ(plain.next(seed), 0);
        EXPECT_EQ(seed, written[0]);
    }
    std::filesystem::remove(seeds_file_name);
    sample_seed_source missing(1u, "N");
    EXPECT_EQ(missing.open(), 1);
    std::filesystem::current_path(here);
}

// Seeds drawn ahead of their turn (for the runs queued in workers) are
// written, or found missing, only when `next` reaches them: a search that
// stops after sample i leaves i seeds in the file, and a file that ends
// early is reported after the samples before the end.
TEST(start_sampling, seeds_drawn_ahead_are_written_and_reported_in_their_turn) {
    zavro_test::temp_dir dir;
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::vector<int> plain;
    {
        sample_seed_source source(77u, "x");
        for (int i = 0; i < 3; ++i) ASSERT_EQ(source.next(plain.emplace_back()), 0);
    }
    {
        sample_seed_source source(77u, "Y");
        ASSERT_EQ(source.open(), 0);
        int seed = 0;
        ASSERT_EQ(source.peek(2, seed), 0);
        EXPECT_EQ(seed, plain[2]);
        ASSERT_EQ(source.peek(0, seed), 0);
        EXPECT_EQ(seed, plain[0]);
        EXPECT_EQ(zavro_test::read_file(seeds_file_name), "");
        ASSERT_EQ(source.next(seed), 0);
        EXPECT_EQ(seed, plain[0]);
        ASSERT_EQ(source.peek(0, seed), 0);  // counted from the next call on
        EXPECT_EQ(seed, plain[1]);
        EXPECT_EQ(zavro_test::read_file(seeds_file_name), std::to_string(plain[0]) + "\n");
        ASSERT_EQ(source.next(seed), 0);
        ASSERT_EQ(source.next(seed), 0);
        EXPECT_EQ(seed, plain[2]);
    }
    zavro_test::write_file(seeds_file_name, "-5\n-9\n");
    sample_seed_source source(77u, "N");
    ASSERT_EQ(source.open(), 0);
    int seed = 0;
    EXPECT_EQ(source.peek(2, seed), 1);  // no third seed, and nothing said yet
    EXPECT_EQ(source.peek(1, seed), 0);
    EXPECT_EQ(seed, -9);
    ASSERT_EQ(source.next(seed), 0);
    EXPECT_EQ(seed, -5);
    ASSERT_EQ(source.next(seed), 0);
    EXPECT_EQ(seed, -9);
    EXPECT_EQ(source.next(seed), 1);
    std::filesystem::current_path(here);
}

TEST(start_sampling, index_sort_orders_any_values) {
    std::mt19937 random(7);
    const double inf = std::numeric_limits<double>::infinity();
    for (int n : {0, 1, 2, 7, 8, 50, 1000, 20000}) {
        for (int kind = 0; kind < 3; ++kind) {
            std::vector<double> values(n + 1, 0.0);
            for (int i = 1; i <= n; ++i) {
                if (kind == 0) values[i] = std::uniform_real_distribution<double>(-1, 1)(random);
                if (kind == 1) values[i] = static_cast<double>(random() % 5);  // many ties
                if (kind == 2) values[i] = i % 3 == 0 ? inf : static_cast<double>(n - i);  // failed runs
            }
            std::vector<int> index(n + 1, 0);
            indexx(n, values, index);
            std::vector<int> seen(index.begin() + 1, index.end());
            std::sort(seen.begin(), seen.end());
            for (int i = 1; i <= n; ++i) ASSERT_EQ(seen[i - 1], i) << n;  // a permutation of 1..n
            for (int i = 2; i <= n; ++i) ASSERT_LE(values[index[i - 1]], values[index[i]]) << n << ' ' << kind;
        }
    }
}

}  // namespace
