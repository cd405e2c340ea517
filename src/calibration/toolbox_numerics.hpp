// The small dense linear-algebra layer of the parameter-estimation toolbox:
// index-range vectors and matrices, a fatal error routine, products and sums,
// LU and Cholesky solvers, a matrix inverse, the 3-by-3 solve of the
// three-point derivatives and the cyclic Jacobi eigenvalue method.
//
// Vectors are std::vector with entry 0 unused (entry i = element i), so a
// vector of n elements holds n + 1 entries. A matrix owns one contiguous block
// and keeps its index ranges; every routine below addresses rows and columns
// 1..rows and 1..columns and checks, before it writes, that each matrix and
// vector it is given covers them (a matrix too small ends the process through
// `nr_error`, never writes past its block).
//
// Results may share storage with an operand only where the routine says so;
// those cases are exact for any operand, not only for the diagonal factors
// the upgrade routines use them with.
#pragma once

#include <cstddef>
#include <exception>
#include <vector>

namespace zavro {

// A double matrix with row range row_lo..row_hi and column range
// col_lo..col_hi (ranges start at 0 or above; an empty range is hi = lo - 1).
// Element [r][c] sits at (r - row_lo) x columns + c of one block, so row r is
// contiguous and m[r][c] costs one multiply and no table.
class toolbox_matrix {
public:
    toolbox_matrix() = default;
    toolbox_matrix(int row_lo, int row_hi, int col_lo, int col_hi);  // zeroed; use `matrix`

    double* operator[](int r) { return block_.data() + static_cast<std::ptrdiff_t>(r - row_lo_) * columns(); }
    const double* operator[](int r) const {
        return block_.data() + static_cast<std::ptrdiff_t>(r - row_lo_) * columns();
    }

    int row_hi() const { return row_hi_; }
    int col_hi() const { return col_hi_; }
    int columns() const { return col_hi_ - col_lo_ + 1; }

    // True when rows 1..rows and columns 1..cols are all inside the ranges.
    bool covers(int rows, int cols) const;

private:
    int row_lo_ = 1, row_hi_ = 0, col_lo_ = 1, col_hi_ = 0;
    std::vector<double> block_;  // rows x columns elements, then col_lo spare ones
};

// Prints "Numerical Recipes run-time error...", the message and
// "...now exiting to system..." on standard error, one per line, flushes
// standard output and standard error, and ends the process with status 1.
// While a `numerical_failure_guard` lives on this thread it prints nothing
// and throws `numerical_failure` instead.
[[noreturn]] void nr_error(const char* message);

// What `nr_error` throws under a `numerical_failure_guard`.
class numerical_failure : public std::exception {
public:
    const char* what() const noexcept override { return "toolbox numerical failure"; }
};

// For a computation made ahead of its turn, whose result may never be
// needed: a failure gives the computation up (the caller catches
// `numerical_failure`) instead of ending the process. The same computation
// made at its real turn, without a guard, ends the process as always.
class numerical_failure_guard {
public:
    numerical_failure_guard();
    ~numerical_failure_guard();
    numerical_failure_guard(const numerical_failure_guard&) = delete;
    numerical_failure_guard& operator=(const numerical_failure_guard&) = delete;
};

// A double vector for elements 1..n (n + 1 entries, zeroed).
std::vector<double> dvector(int n);
// An int vector for elements lo..hi: hi + 1 entries (those below lo spare),
// zeroed, so element i is entry i. lo must be 0 or above.
std::vector<int> ivector(int lo, int hi);
// A zeroed double matrix with rows rlo..rhi and columns clo..chi.
toolbox_matrix matrix(int rlo, int rhi, int clo, int chi);

// R = A B, A of a_rows x a_cols, B of b_rows x b_cols, R of a_rows x b_cols.
// R may be A or B (or both). When a_cols differs from b_rows it prints
// "a_cols <> b_rows (a_cols,b_rows): dmmult" on standard error and ends the
// process with status 1.
void dmmult(const toolbox_matrix& A, int a_rows, int a_cols, const toolbox_matrix& B, int b_rows, int b_cols,
            toolbox_matrix& R);

// y[i] = sum over j = 1..columns of A[i][j] x[j], i = 1..rows. x_length is
// the length of x as the callers pass it (columns again); y may be x.
void matrix_vector_multiply(const toolbox_matrix& A, int rows, int columns, const std::vector<double>& x,
                            int x_length, std::vector<double>& y);

// B[j][i] = A[i][j]; B may be A.
void matrix_transpose(const toolbox_matrix& A, int rows, int columns, toolbox_matrix& B);
// B[i][j] = s A[i][j]; B may be A.
void matrix_scale(const toolbox_matrix& A, int rows, int columns, double s, toolbox_matrix& B);
// R[i][j] = A[i][j] + B[i][j]; R may be A or B.
void matrix_add(const toolbox_matrix& A, int rows, int columns, const toolbox_matrix& B, toolbox_matrix& R);

// Crout LU decomposition of A (n x n) in place, with partial pivoting and
// implicit row scaling. permutation[j] receives the row swapped into row j,
// parity +1 or -1 by the number of swaps. A row of zeros sets `singular` to 1
// and returns at once (A and the permutation then undefined); the flag is
// never cleared here. A zero pivot is replaced by 1e-20.
void lu_decompose(toolbox_matrix& A, int n, std::vector<int>& permutation, double& parity, int& singular);
// Solves with the factors of `lu_decompose`: b[1..n] becomes the solution.
void lu_back_substitute(const toolbox_matrix& A, int n, const std::vector<int>& permutation,
                        std::vector<double>& b);
// Y = inverse of A (n x n); A is overwritten by its LU factors. When
// `singular` is 1 afterwards (set here, or left set by the caller) Y is left
// as it was; the caller clears the flag before.
void matrix_inverse(toolbox_matrix& A, int n, toolbox_matrix& Y, int& singular);
// x = solution of A x = b for a 3 x 3 A (overwritten by its factors); b and x
// are 3 x 1. Returns 1, leaving x as it was, when A has a row of zeros, else 0.
int matrix_solve_3x3(toolbox_matrix& A, const toolbox_matrix& b, toolbox_matrix& x);

// Cholesky factor of the symmetric positive definite A (n x n), reading only
// its upper triangle: L below the diagonal of A, its diagonal in p[1..n].
// A matrix that is not positive definite ends the process through `nr_error`
// with "choldc failed".
void cholesky_decompose(toolbox_matrix& A, int n, std::vector<double>& p);
// Solves A x = b with the factor of `cholesky_decompose`; x may be b.
void cholesky_solve(const toolbox_matrix& A, int n, const std::vector<double>& p, const std::vector<double>& b,
                    std::vector<double>& x);

// Eigenvalues (into d[1..n], unsorted) and eigenvectors (the columns of V) of
// the real symmetric A (n x n) by cyclic Jacobi rotations; `rotations`
// receives their count. Only the upper triangle of A is read, and it is
// destroyed above the diagonal. More than 50 sweeps end the process through
// `nr_error` with "Too many iterations in routine jacobi".
void jacobi(toolbox_matrix& A, int n, std::vector<double>& d, toolbox_matrix& V, int& rotations);

// Fills index[1..n] with 1..n ordered so that values[index[1..n]] ascend
// (values and index 1-based, at least n + 1 entries each): a quicksort on the
// index with the median of the first, middle and last entries as the
// partitioning element, insertion sort for parts of 7 or fewer, and a stack
// of 50 pending parts ("NSTACK too small in indexx." through `nr_error`).
void indexx(int n, const std::vector<double>& values, std::vector<int>& index);

}  // namespace zavro
