// The superjunction linear solve against systems with known solutions,
// the determinant from the factors, and singular systems.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/base/error_state.hpp"
#include "groundwater/superjunction_solve.hpp"

namespace {

using namespace zavro;

using dense = std::vector<std::vector<double>>;

void load(superjunction_system& system, const dense& a, const std::vector<double>& b) {
    const int n = static_cast<int>(a.size());
    allocate_superjunction_system(system, n);
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) system.F[i][j] = a[i - 1][j - 1];
        system.r[i] = b[i - 1];
    }
}

std::vector<double> times(const dense& a, const std::vector<double>& x) {
    std::vector<double> b(a.size(), 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < x.size(); ++j) b[i] += a[i][j] * x[j];
    return b;
}

class superjunction_solve : public ::testing::Test {
protected:
    void SetUp() override { error_state = error_record{}; }
    void TearDown() override { error_state = error_record{}; }
};

TEST_F(superjunction_solve, known_solutions_including_ones_that_need_pivoting) {
    const std::vector<std::pair<dense, std::vector<double>>> cases = {
        {{{4.0}}, {2.5}},                                                   // 1 x 1
        {{{0, 2, 1}, {1, 1, 1}, {2, 1, 0}}, {1, 2, 3}},                      // zero in the first pivot
        {{{1e-12, 1}, {1, 1}}, {1, 1}},                                      // tiny first pivot
        {{{2, -1, 0, 0}, {-1, 2, -1, 0}, {0, -1, 2, -1}, {0, 0, -1, 2}}, {1, -2, 3, 0.5}},
        {{{0, 0, 3}, {0, 5, 0}, {7, 0, 0}}, {-1, 4, 9}},                     // anti-diagonal
    };
    for (const auto& [a, x] : cases) {
        superjunction_system system;
        load(system, a, times(a, x));
        const int n = system.n;
        vec1 heads = vec1::zeroed(n);
        ASSERT_TRUE(solve_superjunction_heads(system, heads, 1));
        for (int i = 1; i <= n; ++i) EXPECT_NEAR(heads[i], x[i - 1], 1e-10) << "n " << n << " row " << i;
        // F is kept for the next step: it was copied before factorising.
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) EXPECT_EQ(system.F[i][j], a[i - 1][j - 1]);
    }
    EXPECT_EQ(error_state.code, 0);
}

// det = sign of the permutation x product of U's diagonal.
TEST_F(superjunction_solve, factors_give_the_determinant) {
    const dense a = {{0, 2, 1}, {1, 1, 1}, {2, 1, 0}};  // det = 3
    const dense b = {{1, 2}, {3, 4}};                   // det = -2
    for (const auto& [m, det] : {std::pair{a, 3.0}, std::pair{b, -2.0}}) {
        superjunction_system system;
        load(system, m, std::vector<double>(m.size(), 0.0));
        const int n = system.n;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) system.lu[i][j] = m[i - 1][j - 1];
        double d = 0;
        ASSERT_EQ(ludcmp_qzt(system.lu, n, system.pivots, d, system.scaling).status, lu_status::factorised);
        for (int i = 1; i <= n; ++i) d *= system.lu[i][i];
        EXPECT_NEAR(d, det, 1e-12);
    }
}

TEST_F(superjunction_solve, singular_systems_keep_the_previous_heads_and_warn) {
    struct row {
        dense a;
        lu_status status;
        int where;
    };
    const row rows[] = {
        {{{1, 2, 0}, {0, 0, 0}, {3, 1, 1}}, lu_status::zero_row, 2},   // a junction with no equation
        {{{1, 2}, {2, 4}}, lu_status::zero_pivot, 2},                   // dependent rows
        {{{1, 1, 1}, {1, 1, 1}, {0, 0, 1}}, lu_status::zero_pivot, 2},
    };
    for (const row& r : rows) {
        superjunction_system system;
        load(system, r.a, std::vector<double>(r.a.size(), 1.0));
        const int n = system.n;
        vec1 heads = vec1::zeroed(n);
        for (int i = 1; i <= n; ++i) heads[i] = 100.0 + i;
        error_state = error_record{};
        EXPECT_FALSE(solve_superjunction_heads(system, heads, 17));
        for (int i = 1; i <= n; ++i) EXPECT_EQ(heads[i], 100.0 + i);
        EXPECT_EQ(error_state.code, 275);
        EXPECT_EQ(error_state.row, 17);
        EXPECT_EQ(error_state.col, r.where);
        EXPECT_TRUE(is_warning_code(275));
        EXPECT_NE(error_message_text(error_state).find("singular at step 17 (row " + std::to_string(r.where) + ")"),
                  std::string::npos);

        // The decomposition itself: a zero row stops before touching the
        // matrix; a zero pivot completes with 1e-20 in its place.
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) system.lu[i][j] = r.a[i - 1][j - 1];
        double d = 0;
        const lu_result lu = ludcmp_qzt(system.lu, n, system.pivots, d, system.scaling);
        EXPECT_EQ(lu.status, r.status);
        EXPECT_EQ(lu.row, r.where);
        if (r.status == lu_status::zero_row) {
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= n; ++j) EXPECT_EQ(system.lu[i][j], r.a[i - 1][j - 1]);
        } else {
            EXPECT_EQ(system.lu[r.where][r.where], 1e-20);
        }
    }
}

}  // namespace
