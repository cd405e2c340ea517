// The toolbox's dense linear algebra against known solutions: Hilbert
// matrices (exact inverse, condition numbers), hand-solved small systems, a
// matrix that needs pivoting, a singular one, Cholesky factors and Jacobi
// eigenvalues, the results written over an operand, and the fatal exits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "calibration/toolbox_numerics.hpp"

namespace {

using namespace zavro;
using rows_list = std::vector<std::vector<double>>;

constexpr double eps = std::numeric_limits<double>::epsilon();

toolbox_matrix from_rows(const rows_list& rows) {
    const int n = static_cast<int>(rows.size());
    const int m = static_cast<int>(rows[0].size());
    toolbox_matrix a = matrix(1, n, 1, m);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= m; ++j) a[i][j] = rows[i - 1][j - 1];
    return a;
}

void expect_matrix_near(const toolbox_matrix& a, const rows_list& expected, double tolerance) {
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (std::size_t j = 0; j < expected[i].size(); ++j)
            EXPECT_NEAR(a[i + 1][j + 1], expected[i][j], tolerance) << "element " << i + 1 << ", " << j + 1;
}

toolbox_matrix hilbert(int n) {
    toolbox_matrix h = matrix(1, n, 1, n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) h[i][j] = 1.0 / (i + j - 1);
    return h;
}

// H times the vector of ones: the right side whose solution is all ones.
std::vector<double> hilbert_row_sums(int n) {
    std::vector<double> b = dvector(n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) b[i] += 1.0 / (i + j - 1);
    return b;
}

// Solves A x = b by LU; A is left factorised.
std::vector<double> lu_solve(toolbox_matrix& a, int n, std::vector<double> b, int& singular) {
    std::vector<int> permutation = ivector(1, n);
    double parity = 0.0;
    lu_decompose(a, n, permutation, parity, singular);
    if (singular == 0) lu_back_substitute(a, n, permutation, b);
    return b;
}

double largest_deviation_from_one(const std::vector<double>& x, int n) {
    double worst = 0.0;
    for (int i = 1; i <= n; ++i) worst = std::max(worst, std::fabs(x[i] - 1.0));
    return worst;
}

// Hilbert matrices H[i][j] = 1 / (i + j - 1), orders 4 to 6, solved for
// H x = H 1. 2-norm condition numbers (published): 15513.74, 476607.25, 14951058.6.
struct hilbert_case {
    int n;
    double condition;
};
const hilbert_case hilbert_cases[] = {{4, 15513.74}, {5, 476607.25}, {6, 14951058.6}};

TEST(toolbox_hilbert, jacobi_eigenpairs_give_the_published_condition_numbers) {
    for (const hilbert_case& c : hilbert_cases) {
        SCOPED_TRACE(c.n);
        const toolbox_matrix h = hilbert(c.n);
        toolbox_matrix work = h;
        toolbox_matrix v = matrix(1, c.n, 1, c.n);
        std::vector<double> d = dvector(c.n);
        int rotations = -1;
        jacobi(work, c.n, d, v, rotations);
        EXPECT_GT(rotations, 0);

        const auto [low, high] = std::minmax_element(d.begin() + 1, d.end());
        EXPECT_GT(*low, 0.0);
        EXPECT_NEAR(*high / *low, c.condition, 1e-6 * c.condition);

        // H v_k = d_k v_k for every column of V, and V is orthonormal.
        for (int k = 1; k <= c.n; ++k) {
            for (int i = 1; i <= c.n; ++i) {
                double hv = 0.0;
                for (int j = 1; j <= c.n; ++j) hv += h[i][j] * v[j][k];
                EXPECT_NEAR(hv, d[k] * v[i][k], 1e-14);
            }
            for (int l = 1; l <= c.n; ++l) {
                double dot = 0.0;
                for (int i = 1; i <= c.n; ++i) dot += v[i][k] * v[i][l];
                EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-14);
            }
        }
        // The diagonal and lower triangle of A are left as they were.
        for (int i = 1; i <= c.n; ++i)
            for (int j = 1; j <= i; ++j) EXPECT_EQ(work[i][j], h[i][j]);
    }
}

TEST(toolbox_hilbert, lu_and_cholesky_solve_to_within_the_condition_number) {
    for (const hilbert_case& c : hilbert_cases) {
        SCOPED_TRACE(c.n);
        // Forward error of a backward-stable solve: about the condition
        // number x machine epsilon (observed 1/4 to 1/80 of it).
        const double tolerance = c.condition * eps;

        toolbox_matrix a = hilbert(c.n);
        int singular = 0;
        const std::vector<double> x = lu_solve(a, c.n, hilbert_row_sums(c.n), singular);
        EXPECT_EQ(singular, 0);
        EXPECT_LT(largest_deviation_from_one(x, c.n), tolerance);

        toolbox_matrix l = hilbert(c.n);
        std::vector<double> p = dvector(c.n);
        cholesky_decompose(l, c.n, p);
        std::vector<double> y = hilbert_row_sums(c.n);
        cholesky_solve(l, c.n, p, y, y);  // solved in place
        EXPECT_LT(largest_deviation_from_one(y, c.n), tolerance);
    }
}

TEST(toolbox_hilbert, inverse_of_order_four_is_the_exact_integer_matrix) {
    // Exact inverse of H4; its entries reach 6480, its condition number is 1.55e4.
    const rows_list exact = {{16, -120, 240, -140},
                             {-120, 1200, -2700, 1680},
                             {240, -2700, 6480, -4200},
                             {-140, 1680, -4200, 2800}};
    toolbox_matrix a = hilbert(4);
    toolbox_matrix y = matrix(1, 4, 1, 4);
    int singular = 0;
    matrix_inverse(a, 4, y, singular);
    EXPECT_EQ(singular, 0);
    expect_matrix_near(y, exact, 6480 * 15513.74 * eps);
}

TEST(toolbox_lu, small_systems_with_known_solutions) {
    struct lu_case {
        const char* what;
        rows_list a;
        std::vector<double> solution;  // 1-based
        std::vector<int> permutation;  // 1-based
        double parity;
    };
    const lu_case cases[] = {
        // A zero in the top-left corner: without pivoting the 1e-20 stand-in
        // pivot would swamp the solution.
        {"zero corner", {{0, 2, 1}, {1, 1, 1}, {2, 1, 0}}, {0, 1, -2, 3}, {0, 3, 3, 3}, 1},
        // Both rows scale to 1 in column 1: the later row wins the tie.
        {"tie", {{1, 2}, {1, -2}}, {0, 3, 0.5}, {0, 2, 2}, -1},
        // Row 1 (scale 1/100) moves to row 3 and keeps its own scale there:
        // in column 2 its 29.9 scales to 0.299 and loses to row 2's 0.95.
        {"scale follows the row", {{1, 30, 100}, {1, 2, 0}, {10, 1, 0}}, {0, 1, -1, 2}, {0, 3, 2, 3}, -1},
        {"one by one", {{4}}, {0, 2}, {0, 1}, 1},
        {"no swap", {{4, 1}, {1, 3}}, {0, 1, -1}, {0, 1, 2}, 1},
    };
    for (const lu_case& c : cases) {
        SCOPED_TRACE(c.what);
        const int n = static_cast<int>(c.a.size());
        const toolbox_matrix original = from_rows(c.a);
        std::vector<double> b = dvector(n);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) b[i] += original[i][j] * c.solution[j];

        toolbox_matrix a = original;
        std::vector<int> permutation = ivector(1, n);
        double parity = 0.0;
        int singular = 0;
        lu_decompose(a, n, permutation, parity, singular);
        EXPECT_EQ(singular, 0);
        EXPECT_EQ(permutation, c.permutation);
        EXPECT_EQ(parity, c.parity);
        lu_back_substitute(a, n, permutation, b);
        for (int i = 1; i <= n; ++i) EXPECT_NEAR(b[i], c.solution[i], 1e-13);
    }
}

TEST(toolbox_lu, inverse_of_the_two_by_two_and_of_singular_matrices) {
    toolbox_matrix a = from_rows({{4, 7}, {2, 6}});
    toolbox_matrix y = matrix(1, 2, 1, 2);
    int singular = 0;
    matrix_inverse(a, 2, y, singular);
    EXPECT_EQ(singular, 0);
    expect_matrix_near(y, {{0.6, -0.7}, {-0.2, 0.4}}, 1e-15);

    // The inverse may be written over the matrix itself.
    toolbox_matrix self = from_rows({{4, 7}, {2, 6}});
    matrix_inverse(self, 2, self, singular);
    expect_matrix_near(self, {{0.6, -0.7}, {-0.2, 0.4}}, 1e-15);

    // A row of zeros is refused: the flag is set and Y keeps its values.
    toolbox_matrix zero_row = from_rows({{1, 2, 3}, {0, 0, 0}, {4, 5, 6}});
    toolbox_matrix kept = from_rows({{7, 7, 7}, {7, 7, 7}, {7, 7, 7}});
    matrix_inverse(zero_row, 3, kept, singular);
    EXPECT_EQ(singular, 1);
    expect_matrix_near(kept, {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}}, 0.0);

    // Singular without a zero row: not flagged, the zero pivot becomes 1e-20.
    toolbox_matrix dependent = from_rows({{1, 2}, {2, 4}});
    std::vector<int> permutation = ivector(1, 2);
    double parity = 0.0;
    singular = 0;
    lu_decompose(dependent, 2, permutation, parity, singular);
    EXPECT_EQ(singular, 0);
    EXPECT_EQ(dependent[2][2], 1e-20);
}

TEST(toolbox_lu, three_by_three_solve_fits_parabolas_through_three_points) {
    // y = a x^2 + b x + c through three points: rows (x^2, x, 1).
    struct parabola {
        double x[3];
        double a, b, c;
    };
    const parabola cases[] = {{{-1, 0, 1}, 1, 0, 0}, {{0.1, 0.2, 0.35}, 2, -3, 0.5}, {{5, 1, 3}, -0.25, 4, 10}};
    for (const parabola& p : cases) {
        toolbox_matrix m = matrix(1, 3, 1, 3);
        toolbox_matrix rhs = matrix(1, 3, 1, 1);
        for (int i = 1; i <= 3; ++i) {
            const double x = p.x[i - 1];
            m[i][1] = x * x;
            m[i][2] = x;
            m[i][3] = 1;
            rhs[i][1] = p.a * x * x + p.b * x + p.c;
        }
        toolbox_matrix coefficients = matrix(1, 3, 1, 1);
        EXPECT_EQ(matrix_solve_3x3(m, rhs, coefficients), 0);
        EXPECT_NEAR(coefficients[1][1], p.a, 1e-12);
        EXPECT_NEAR(coefficients[2][1], p.b, 1e-12);
        EXPECT_NEAR(coefficients[3][1], p.c, 1e-12);
    }
    toolbox_matrix zero_row = from_rows({{1, 1, 1}, {0, 0, 0}, {4, 2, 1}});
    toolbox_matrix rhs = from_rows({{1}, {2}, {3}});
    toolbox_matrix untouched = from_rows({{9}, {9}, {9}});
    EXPECT_EQ(matrix_solve_3x3(zero_row, rhs, untouched), 1);
    expect_matrix_near(untouched, {{9}, {9}, {9}}, 0.0);
}

TEST(toolbox_cholesky, factor_of_a_positive_definite_matrix_reads_only_the_upper_triangle) {
    // A = L L^T with L rows (2 0 0), (6 1 0), (-8 5 3).
    const rows_list upper = {{4, 12, -16}, {12, 37, -43}, {-16, -43, 98}};
    toolbox_matrix a = from_rows(upper);
    a[2][1] = a[3][1] = a[3][2] = 999.0;  // ignored
    std::vector<double> p = dvector(3);
    cholesky_decompose(a, 3, p);

    toolbox_matrix l = matrix(1, 3, 1, 3);
    for (int i = 1; i <= 3; ++i) {
        l[i][i] = p[i];
        for (int j = 1; j < i; ++j) l[i][j] = a[i][j];
    }
    expect_matrix_near(l, {{2, 0, 0}, {6, 1, 0}, {-8, 5, 3}}, 1e-14);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            double product = 0.0;
            for (int k = 1; k <= 3; ++k) product += l[i][k] * l[j][k];
            EXPECT_NEAR(product, upper[i - 1][j - 1], 1e-12);
        }

    const std::vector<double> b = {0, -20, -43, 192};  // A (1, 2, 3)
    std::vector<double> x = dvector(3);
    cholesky_solve(a, 3, p, b, x);
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(x[i], i, 1e-12);
}

TEST(toolbox_jacobi, two_by_two_and_one_by_one) {
    toolbox_matrix a = from_rows({{2, 1}, {1, 2}});
    toolbox_matrix v = matrix(1, 2, 1, 2);
    std::vector<double> d = dvector(2);
    int rotations = 0;
    jacobi(a, 2, d, v, rotations);
    EXPECT_EQ(rotations, 1);
    EXPECT_NEAR(d[1], 1.0, 1e-15);
    EXPECT_NEAR(d[2], 3.0, 1e-15);
    EXPECT_NEAR(std::fabs(v[1][1]), std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(v[1][1] + v[2][1], 0.0, 1e-15);  // (1, -1) / sqrt 2 belongs to 1

    toolbox_matrix one = from_rows({{-4}});
    toolbox_matrix w = matrix(1, 1, 1, 1);
    jacobi(one, 1, d, w, rotations);
    EXPECT_EQ(rotations, 0);
    EXPECT_EQ(d[1], -4.0);
    EXPECT_EQ(w[1][1], 1.0);
}

TEST(toolbox_products, results_written_over_an_operand_equal_separate_results) {
    const toolbox_matrix general = from_rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}});
    const toolbox_matrix other = from_rows({{0.5, -1, 2}, {3, 0.25, -2}, {1, 1, 1}});
    const toolbox_matrix diagonal = from_rows({{2, 0, 0}, {0, 3, 0}, {0, 0, 5}});

    // Hand values: A D scales the columns of A, D A its rows.
    toolbox_matrix r = general;
    dmmult(r, 3, 3, diagonal, 3, 3, r);
    expect_matrix_near(r, {{2, 6, 15}, {8, 15, 30}, {14, 24, 50}}, 0.0);
    r = general;
    dmmult(diagonal, 3, 3, r, 3, 3, r);
    expect_matrix_near(r, {{2, 4, 6}, {12, 15, 18}, {35, 40, 50}}, 0.0);

    // Any factor, not only a diagonal one: the same bits as a separate result.
    const auto expect_same = [](const toolbox_matrix& x, const toolbox_matrix& y) {
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 3; ++j) EXPECT_EQ(x[i][j], y[i][j]);
    };
    toolbox_matrix separate = matrix(1, 3, 1, 3);
    dmmult(general, 3, 3, other, 3, 3, separate);
    r = general;
    dmmult(r, 3, 3, other, 3, 3, r);
    expect_same(r, separate);
    r = other;
    dmmult(general, 3, 3, r, 3, 3, r);
    expect_same(r, separate);
    dmmult(general, 3, 3, general, 3, 3, separate);
    r = general;
    dmmult(r, 3, 3, r, 3, 3, r);
    expect_same(r, separate);

    // A 2 x 3 by a 3 x 2 into a 2 x 2.
    toolbox_matrix small = matrix(1, 2, 1, 2);
    dmmult(from_rows({{1, 2, 3}, {4, 5, 6}}), 2, 3, from_rows({{1, 0}, {0, 1}, {1, 1}}), 3, 2, small);
    expect_matrix_near(small, {{4, 5}, {10, 11}}, 0.0);

    // y over x, with a diagonal and with a full matrix.
    std::vector<double> x = {0, 1, -1, 2};
    matrix_vector_multiply(diagonal, 3, 3, x, 3, x);
    EXPECT_EQ(x, (std::vector<double>{0, 2, -3, 10}));
    x = {0, 1, -1, 2};
    matrix_vector_multiply(general, 3, 3, x, 3, x);
    EXPECT_EQ(x, (std::vector<double>{0, 5, 11, 19}));
}

TEST(toolbox_products, transpose_scale_and_sum) {
    const toolbox_matrix a = from_rows({{1, 2, 3}, {4, 5, 6}});
    toolbox_matrix t = matrix(1, 3, 1, 2);
    matrix_transpose(a, 2, 3, t);
    expect_matrix_near(t, {{1, 4}, {2, 5}, {3, 6}}, 0.0);

    toolbox_matrix square = from_rows({{1, 2}, {3, 4}});
    matrix_transpose(square, 2, 2, square);
    expect_matrix_near(square, {{1, 3}, {2, 4}}, 0.0);
    matrix_scale(square, 2, 2, -0.5, square);
    expect_matrix_near(square, {{-0.5, -1.5}, {-1, -2}}, 0.0);
    matrix_add(square, 2, 2, from_rows({{1, 1}, {1, 1}}), square);
    expect_matrix_near(square, {{0.5, -0.5}, {0, -1}}, 0.0);
}

TEST(toolbox_matrix_layout, ranges_from_zero_and_contiguous_rows) {
    // The per-group tables of the global-search tools index rows and columns from 0.
    toolbox_matrix m = matrix(0, 2, 0, 3);
    for (int r = 0; r <= 2; ++r)
        for (int c = 0; c <= 3; ++c) m[r][c] = 10 * r + c;
    for (int r = 0; r <= 2; ++r)
        for (int c = 0; c <= 3; ++c) EXPECT_EQ(m[r][c], 10 * r + c);
    EXPECT_EQ(&m[1][0], &m[0][3] + 1);
    EXPECT_TRUE(m.covers(2, 3));
    EXPECT_FALSE(m.covers(3, 3));
    EXPECT_FALSE(matrix(2, 3, 1, 3).covers(3, 3));  // row 1 missing
    EXPECT_TRUE(matrix(1, 0, 1, 4).covers(0, 4));   // no rows: nothing is addressed
}

TEST(toolbox_fatal_exits, messages_on_standard_error_and_status_one) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the test binary runs OpenMP threads
    EXPECT_EXIT(nr_error("some message"), testing::ExitedWithCode(1),
                "^Numerical Recipes run-time error\\.\\.\\.\nsome message\n\\.\\.\\.now exiting to system\\.\\.\\.\n$");

    toolbox_matrix r = matrix(1, 2, 1, 2);
    EXPECT_EXIT(dmmult(matrix(1, 2, 1, 3), 2, 3, matrix(1, 2, 1, 2), 2, 2, r), testing::ExitedWithCode(1),
                "^a_cols <> b_rows \\(3,2\\): dmmult\n$");

    const rows_list not_positive_definite[] = {{{0, 1}, {1, 2}}, {{-1}}, {{1, 2}, {2, 1}}};
    for (const rows_list& rows : not_positive_definite) {
        toolbox_matrix a = from_rows(rows);
        std::vector<double> p = dvector(static_cast<int>(rows.size()));
        EXPECT_EXIT(cholesky_decompose(a, static_cast<int>(rows.size()), p), testing::ExitedWithCode(1),
                    "\ncholdc failed\n");
    }

    // Values that are not numbers never converge: the sweeps end, not loop on.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    toolbox_matrix a = from_rows({{1, nan}, {nan, 1}});
    toolbox_matrix v = matrix(1, 2, 1, 2);
    std::vector<double> d = dvector(2);
    int rotations = 0;
    EXPECT_EXIT(jacobi(a, 2, d, v, rotations), testing::ExitedWithCode(1), "\nToo many iterations in routine jacobi\n");

    // A result too small for the product is refused before anything is written.
    toolbox_matrix too_small = matrix(1, 2, 1, 1);
    EXPECT_EXIT(dmmult(matrix(1, 2, 1, 2), 2, 2, matrix(1, 2, 1, 2), 2, 2, too_small), testing::ExitedWithCode(1),
                "\noperand smaller than its stated size in dmmult\\(\\)\n");
}

// A computation made ahead of its turn under a guard gives up silently when
// it fails; once the guards (nested too) have ended, the same failure ends
// the process again.
TEST(toolbox_fatal_exits, a_guard_turns_the_exit_into_a_silent_failure_while_it_lives) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto decompose_not_positive_definite = [] {
        toolbox_matrix a = from_rows({{1, 2}, {2, 1}});
        std::vector<double> p = dvector(2);
        cholesky_decompose(a, 2, p);
    };
    {
        numerical_failure_guard outer;
        {
            numerical_failure_guard inner;
            testing::internal::CaptureStderr();
            EXPECT_THROW(decompose_not_positive_definite(), numerical_failure);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        }
        EXPECT_THROW(nr_error("still guarded"), numerical_failure);
    }
    EXPECT_EXIT(decompose_not_positive_definite(), testing::ExitedWithCode(1), "\ncholdc failed\n");
}

}  // namespace
