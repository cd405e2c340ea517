// The small dense linear-algebra layer of the parameter-estimation toolbox.
#include "calibration/toolbox_numerics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace zavro {

namespace {

// Ends the process when a routine is handed a matrix or vector that does not
// hold the rows and columns it is told to use: writing on would corrupt
// whatever lies past the block.
void require_shape(bool holds, const char* routine) {
    if (!holds) nr_error(("operand smaller than its stated size in " + std::string(routine) + "()").c_str());
}

bool holds(const std::vector<double>& v, int n) {
    return n <= 0 || v.size() > static_cast<std::size_t>(n);
}

bool holds(const std::vector<int>& v, int n) {
    return n <= 0 || v.size() > static_cast<std::size_t>(n);
}

// r[i][j] = sum over k of a[i][k] b[k][j], each sum taken in the order of k.
// Row i is built aside from row i of a and the whole of b, then written, so r
// may be a, but not b. Rows of b are read along their length.
void multiply_by_rows(const toolbox_matrix& a, int a_rows, int a_cols, const toolbox_matrix& b, int b_cols,
                      toolbox_matrix& r) {
    std::vector<double> row(static_cast<std::size_t>(b_cols) + 1);
    for (int i = 1; i <= a_rows; ++i) {
        std::fill(row.begin(), row.end(), 0.0);
        for (int k = 1; k <= a_cols; ++k) {
            const double a_ik = a[i][k];
            const double* b_k = b[k];
            for (int j = 1; j <= b_cols; ++j) row[j] += a_ik * b_k[j];
        }
        std::copy(row.begin() + 1, row.end(), r[i] + 1);
    }
}

}  // namespace

toolbox_matrix::toolbox_matrix(int row_lo, int row_hi, int col_lo, int col_hi)
    : row_lo_(row_lo), row_hi_(row_hi), col_lo_(col_lo), col_hi_(col_hi) {
    if (row_lo < 0 || row_hi < row_lo - 1) nr_error("allocation failure 1 in matrix()");
    if (col_lo < 0 || col_hi < col_lo - 1) nr_error("allocation failure 2 in matrix()");
    const std::int64_t count =
        (static_cast<std::int64_t>(row_hi) - row_lo + 1) * (static_cast<std::int64_t>(col_hi) - col_lo + 1) + col_lo;
    try {
        block_.assign(static_cast<std::size_t>(count), 0.0);
    } catch (const std::bad_alloc&) {
        nr_error("allocation failure 2 in matrix()");
    } catch (const std::length_error&) {
        nr_error("allocation failure 2 in matrix()");
    }
}

bool toolbox_matrix::covers(int rows, int cols) const {
    const bool rows_held = rows <= 0 || (row_lo_ <= 1 && row_hi_ >= rows);
    const bool cols_held = cols <= 0 || (col_lo_ <= 1 && col_hi_ >= cols);
    return rows_held && cols_held;
}

namespace {
// Guards alive on this thread: above 0, `nr_error` throws.
thread_local int failure_guards = 0;
}  // namespace

numerical_failure_guard::numerical_failure_guard() { ++failure_guards; }
numerical_failure_guard::~numerical_failure_guard() { --failure_guards; }

void nr_error(const char* message) {
    if (failure_guards > 0) throw numerical_failure();
    std::fprintf(stderr, "Numerical Recipes run-time error...\n");
    std::fprintf(stderr, "%s\n", message);
    std::fprintf(stderr, "...now exiting to system...\n");
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(1);
}

std::vector<double> dvector(int n) {
    if (n < 0) nr_error("allocation failure in dvector()");
    try {
        return std::vector<double>(static_cast<std::size_t>(n) + 1, 0.0);
    } catch (const std::bad_alloc&) {
        nr_error("allocation failure in dvector()");
    }
}

std::vector<int> ivector(int lo, int hi) {
    if (lo < 0 || hi < lo - 1) nr_error("allocation failure in ivector()");
    try {
        return std::vector<int>(static_cast<std::size_t>(hi) + 1, 0);
    } catch (const std::bad_alloc&) {
        nr_error("allocation failure in ivector()");
    }
}

toolbox_matrix matrix(int rlo, int rhi, int clo, int chi) {
    return toolbox_matrix(rlo, rhi, clo, chi);
}

void dmmult(const toolbox_matrix& A, int a_rows, int a_cols, const toolbox_matrix& B, int b_rows, int b_cols,
            toolbox_matrix& R) {
    if (a_cols != b_rows) {
        std::fprintf(stderr, "a_cols <> b_rows (%d,%d): dmmult\n", a_cols, b_rows);
        std::fflush(stdout);
        std::fflush(stderr);
        std::exit(1);
    }
    require_shape(A.covers(a_rows, a_cols) && B.covers(b_rows, b_cols) && R.covers(a_rows, b_cols), "dmmult");

    if (&R == &B) {
        // Every row of the product needs the whole of B.
        const toolbox_matrix copy = B;
        multiply_by_rows(A, a_rows, a_cols, copy, b_cols, R);
    } else {
        multiply_by_rows(A, a_rows, a_cols, B, b_cols, R);
    }
}

void matrix_vector_multiply(const toolbox_matrix& A, int rows, int columns, const std::vector<double>& x,
                            int x_length, std::vector<double>& y) {
    require_shape(A.covers(rows, columns) && x_length >= columns && holds(x, columns) && holds(y, rows),
                  "matrix_vector_multiply");
    if (&x == &y) {
        const std::vector<double> copy = x;
        matrix_vector_multiply(A, rows, columns, copy, x_length, y);
        return;
    }
    for (int i = 1; i <= rows; ++i) {
        double sum = 0.0;
        for (int j = 1; j <= columns; ++j) sum += A[i][j] * x[j];
        y[i] = sum;
    }
}

void matrix_transpose(const toolbox_matrix& A, int rows, int columns, toolbox_matrix& B) {
    require_shape(A.covers(rows, columns) && B.covers(columns, rows), "matrix_transpose");
    if (&A == &B) {
        const toolbox_matrix copy = A;
        matrix_transpose(copy, rows, columns, B);
        return;
    }
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= columns; ++j) B[j][i] = A[i][j];
}

void matrix_scale(const toolbox_matrix& A, int rows, int columns, double s, toolbox_matrix& B) {
    require_shape(A.covers(rows, columns) && B.covers(rows, columns), "matrix_scale");
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= columns; ++j) B[i][j] = s * A[i][j];
}

void matrix_add(const toolbox_matrix& A, int rows, int columns, const toolbox_matrix& B, toolbox_matrix& R) {
    require_shape(A.covers(rows, columns) && B.covers(rows, columns) && R.covers(rows, columns), "matrix_add");
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= columns; ++j) R[i][j] = A[i][j] + B[i][j];
}

void lu_decompose(toolbox_matrix& A, int n, std::vector<int>& permutation, double& parity, int& singular) {
    require_shape(A.covers(n, n) && holds(permutation, n), "lu_decompose");
    std::vector<double> scale = dvector(n);  // 1 / largest |A[i][j]| of row i
    parity = 1.0;
    for (int i = 1; i <= n; ++i) {
        double big = 0.0;
        for (int j = 1; j <= n; ++j) big = std::max(big, std::fabs(A[i][j]));
        if (big == 0.0) {
            singular = 1;
            return;
        }
        scale[i] = 1.0 / big;
    }
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i < j; ++i) {
            double sum = A[i][j];
            for (int k = 1; k < i; ++k) sum -= A[i][k] * A[k][j];
            A[i][j] = sum;
        }
        // A column of values that are not numbers never beats `big`; row j
        // then stays the pivot instead of an undefined row.
        double big = 0.0;
        int pivot_row = j;
        for (int i = j; i <= n; ++i) {
            double sum = A[i][j];
            for (int k = 1; k < j; ++k) sum -= A[i][k] * A[k][j];
            A[i][j] = sum;
            const double scaled = scale[i] * std::fabs(sum);
            if (scaled >= big) {  // a later row wins a tie
                big = scaled;
                pivot_row = i;
            }
        }
        if (pivot_row != j) {
            for (int k = 1; k <= n; ++k) std::swap(A[pivot_row][k], A[j][k]);
            parity = -parity;
            scale[pivot_row] = scale[j];
        }
        permutation[j] = pivot_row;
        if (A[j][j] == 0.0) A[j][j] = 1e-20;
        if (j != n) {
            const double pivot = A[j][j];
            for (int i = j + 1; i <= n; ++i) A[i][j] /= pivot;
        }
    }
}

void lu_back_substitute(const toolbox_matrix& A, int n, const std::vector<int>& permutation,
                        std::vector<double>& b) {
    require_shape(A.covers(n, n) && holds(permutation, n) && holds(b, n), "lu_back_substitute");
    int first_nonzero = 0;  // first row whose right side is not zero, 0 while none is
    for (int i = 1; i <= n; ++i) {
        const int row = permutation[i];
        require_shape(row >= 1 && row <= n, "lu_back_substitute");
        double sum = b[row];
        b[row] = b[i];
        if (first_nonzero != 0) {
            for (int j = first_nonzero; j < i; ++j) sum -= A[i][j] * b[j];
        } else if (sum != 0.0) {
            first_nonzero = i;
        }
        b[i] = sum;
    }
    for (int i = n; i >= 1; --i) {
        double sum = b[i];
        for (int j = i + 1; j <= n; ++j) sum -= A[i][j] * b[j];
        b[i] = sum / A[i][i];
    }
}

void matrix_inverse(toolbox_matrix& A, int n, toolbox_matrix& Y, int& singular) {
    require_shape(A.covers(n, n) && Y.covers(n, n), "matrix_inverse");
    std::vector<int> permutation = ivector(1, n);
    double parity = 1.0;
    lu_decompose(A, n, permutation, parity, singular);
    if (singular != 0) return;
    // Y may be A itself: the columns are gathered aside while the factors
    // are still needed.
    toolbox_matrix inverse = matrix(1, n, 1, n);
    std::vector<double> column = dvector(n);
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i <= n; ++i) column[i] = 0.0;
        column[j] = 1.0;
        lu_back_substitute(A, n, permutation, column);
        for (int i = 1; i <= n; ++i) inverse[i][j] = column[i];
    }
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) Y[i][j] = inverse[i][j];
}

int matrix_solve_3x3(toolbox_matrix& A, const toolbox_matrix& b, toolbox_matrix& x) {
    require_shape(A.covers(3, 3) && b.covers(3, 1) && x.covers(3, 1), "matrix_solve_3x3");
    std::vector<int> permutation = ivector(1, 3);
    double parity = 1.0;
    int singular = 0;
    lu_decompose(A, 3, permutation, parity, singular);
    if (singular != 0) return 1;
    std::vector<double> solution = {0.0, b[1][1], b[2][1], b[3][1]};
    lu_back_substitute(A, 3, permutation, solution);
    for (int i = 1; i <= 3; ++i) x[i][1] = solution[i];
    return 0;
}

void cholesky_decompose(toolbox_matrix& A, int n, std::vector<double>& p) {
    require_shape(A.covers(n, n) && holds(p, n), "cholesky_decompose");
    for (int i = 1; i <= n; ++i) {
        for (int j = i; j <= n; ++j) {
            double sum = A[i][j];
            for (int k = i - 1; k >= 1; --k) sum -= A[i][k] * A[j][k];
            if (j == i) {
                if (!(sum > 0.0)) nr_error("choldc failed");  // also a value that is not a number
                p[i] = std::sqrt(sum);
            } else {
                A[j][i] = sum / p[i];
            }
        }
    }
}

void cholesky_solve(const toolbox_matrix& A, int n, const std::vector<double>& p, const std::vector<double>& b,
                    std::vector<double>& x) {
    require_shape(A.covers(n, n) && holds(p, n) && holds(b, n) && holds(x, n), "cholesky_solve");
    for (int i = 1; i <= n; ++i) {
        double sum = b[i];
        for (int k = i - 1; k >= 1; --k) sum -= A[i][k] * x[k];
        x[i] = sum / p[i];
    }
    for (int i = n; i >= 1; --i) {
        double sum = x[i];
        for (int k = i + 1; k <= n; ++k) sum -= A[k][i] * x[k];
        x[i] = sum / p[i];
    }
}

namespace {

// One Jacobi rotation of the pair a[i][j], a[k][l].
inline void rotate(toolbox_matrix& a, int i, int j, int k, int l, double s, double tau) {
    const double g = a[i][j];
    const double h = a[k][l];
    a[i][j] = g - s * (h + g * tau);
    a[k][l] = h + s * (g - h * tau);
}

}  // namespace

void jacobi(toolbox_matrix& A, int n, std::vector<double>& d, toolbox_matrix& V, int& rotations) {
    require_shape(A.covers(n, n) && V.covers(n, n) && holds(d, n), "jacobi");
    std::vector<double> b = dvector(n);  // diagonal at the start of the sweep plus its rotations
    std::vector<double> z = dvector(n);  // change of the diagonal within the sweep
    for (int p = 1; p <= n; ++p) {
        for (int q = 1; q <= n; ++q) V[p][q] = 0.0;
        V[p][p] = 1.0;
        b[p] = d[p] = A[p][p];
    }
    rotations = 0;
    for (int sweep = 1; sweep <= 50; ++sweep) {
        double sm = 0.0;
        for (int p = 1; p < n; ++p)
            for (int q = p + 1; q <= n; ++q) sm += std::fabs(A[p][q]);
        if (sm == 0.0) return;
        const double threshold = sweep < 4 ? 0.2 * sm / (static_cast<double>(n) * n) : 0.0;
        for (int p = 1; p < n; ++p) {
            for (int q = p + 1; q <= n; ++q) {
                const double g = 100.0 * std::fabs(A[p][q]);
                if (sweep > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
                    A[p][q] = 0.0;
                } else if (std::fabs(A[p][q]) > threshold) {
                    double h = d[q] - d[p];
                    double t;
                    if (std::fabs(h) + g == std::fabs(h)) {
                        t = A[p][q] / h;
                    } else {
                        const double theta = 0.5 * h / A[p][q];
                        t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
                        if (theta < 0.0) t = -t;
                    }
                    const double c = 1.0 / std::sqrt(1.0 + t * t);
                    const double s = t * c;
                    const double tau = s / (1.0 + c);
                    h = t * A[p][q];
                    z[p] -= h;
                    z[q] += h;
                    d[p] -= h;
                    d[q] += h;
                    A[p][q] = 0.0;
                    for (int j = 1; j < p; ++j) rotate(A, j, p, j, q, s, tau);
                    for (int j = p + 1; j < q; ++j) rotate(A, p, j, j, q, s, tau);
                    for (int j = q + 1; j <= n; ++j) rotate(A, p, j, q, j, s, tau);
                    for (int j = 1; j <= n; ++j) rotate(V, j, p, j, q, s, tau);
                    ++rotations;
                }
            }
        }
        for (int p = 1; p <= n; ++p) {
            b[p] += z[p];
            d[p] = b[p];
            z[p] = 0.0;
        }
    }
    nr_error("Too many iterations in routine jacobi");
}

}  // namespace zavro

namespace zavro {

void indexx(int n, const std::vector<double>& values, std::vector<int>& index) {
    constexpr int insertion_limit = 7;
    constexpr int stack_size = 50;
    if (n < 0 || static_cast<int>(values.size()) <= n || static_cast<int>(index.size()) <= n)
        nr_error("indexx: the vectors are shorter than n");
    std::vector<int> stack = ivector(1, stack_size);
    const auto& a = values;
    for (int j = 1; j <= n; ++j) index[j] = j;
    int left = 1, right = n, pending = 0;
    for (;;) {
        if (right - left < insertion_limit) {
            for (int j = left + 1; j <= right; ++j) {
                const int moving = index[j];
                const double value = a[moving];
                int i = j - 1;
                for (; i >= left; --i) {
                    if (a[index[i]] <= value) break;
                    index[i + 1] = index[i];
                }
                index[i + 1] = moving;
            }
            if (pending == 0) break;
            right = stack[pending--];
            left = stack[pending--];
        } else {
            const int middle = (left + right) >> 1;
            std::swap(index[middle], index[left + 1]);
            if (a[index[left]] > a[index[right]]) std::swap(index[left], index[right]);
            if (a[index[left + 1]] > a[index[right]]) std::swap(index[left + 1], index[right]);
            if (a[index[left]] > a[index[left + 1]]) std::swap(index[left], index[left + 1]);
            int i = left + 1;
            int j = right;
            const int partition = index[left + 1];
            const double value = a[partition];
            for (;;) {
                do ++i; while (a[index[i]] < value);
                do --j; while (a[index[j]] > value);
                if (j < i) break;
                std::swap(index[i], index[j]);
            }
            index[left + 1] = index[j];
            index[j] = partition;
            pending += 2;
            if (pending > stack_size) nr_error("NSTACK too small in indexx.");
            // The larger part waits on the stack; the smaller is sorted next.
            if (right - i + 1 >= j - left) {
                stack[pending] = right;
                stack[pending - 1] = i;
                right = j - 1;
            } else {
                stack[pending] = j - 1;
                stack[pending - 1] = left;
                left = i;
            }
        }
    }
}

}  // namespace zavro
