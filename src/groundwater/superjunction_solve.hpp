// The dense linear system of the superjunction heads of the drain network:
// Crout LU decomposition with partial pivoting and implicit row scaling, then
// forward and back substitution. All tables are one-based.
#pragma once

#include "core/base/one_based.hpp"

namespace zavro {

// Outcome of a decomposition.
enum class lu_status {
    factorised,  // a holds L (unit diagonal implied) and U
    zero_row,    // a row of zeros: stopped after the scaling pass, a untouched
    zero_pivot,  // exactly singular: completed with a pivot of 1e-20 in its place
};

struct lu_result {
    lu_status status = lu_status::factorised;
    int row = 0;  // the zero row, or the column of the first zero pivot
};

// Factorises the n x n matrix `a` in place. `pivots`[j] receives the row
// swapped into row j, `d` the sign of the permutation (+1 or -1) and
// `scaling` (n elements) serves as work space, so no call allocates.
lu_result ludcmp_qzt(matrix1& a, int n, ivec1& pivots, double& d, vec1& scaling);

// Overwrites b[1..n] with the solution of the system whose matrix `a` was
// factorised by `ludcmp_qzt` with `pivots`.
void superjunction_lu_solve(const matrix1& a, int n, const ivec1& pivots, vec1& b);

// The work tables of one run's superjunction system, sized by its junction
// count and re-created with every run.
struct superjunction_system {
    int n = 0;            // number of superjunctions
    matrix1 F;            // junction matrix, filled by the network solution
    vec1 r;               // right side of the junction equations
    matrix1 lu;           // copy of F factorised in place
    ivec1 pivots;         // row permutation of the factorisation
    vec1 scaling;         // implicit row scaling, work space
    double permutation_sign = 1;
};

// Makes zeroed tables for n junctions (n >= 1).
void allocate_superjunction_system(superjunction_system& system, int n);

// Factorises a copy of F and solves F H = r into `heads`[1..n]. A singular
// matrix (a zero row or a zero pivot) leaves `heads` as they were: the heads
// of the previous step are kept, warning code 275 (naming the step number
// `step` and the row) is stored, and false is returned.
bool solve_superjunction_heads(superjunction_system& system, vec1& heads, int step);

}  // namespace zavro
