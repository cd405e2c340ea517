// Soil-water retention and conductivity of the Richards soil columns, their
// inverses, and the tridiagonal solver of the groundwater line solves (the
// column solver eliminates its rows as it assembles them, by the same
// operations).
//
// Units: heads in cm (pressure head, negative when unsaturated), water
// contents as volume fractions, conductivities relative (Kr, 0..1) and the
// moisture capacity Cw = d theta / d h in 1/cm. Two soil laws:
// - Brooks-Corey (kind 1): Se = (hb/h)^lambda below the junction head hc,
//   Kr = Se^(3 + 2/lambda), and a parabola from hc up to saturation;
// - Haverkamp (kind 2, and every kind other than 1 in the conversions):
//   Se = 1 / (1 + (|h|/alpha)^beta), Kr = A / (A + |h|^B).
#pragma once

namespace zavro {

struct richards_columns;

inline constexpr int richards_brooks_corey = 1;
inline constexpr int richards_haverkamp = 2;

// Relative conductivity Kr and moisture capacity Cw, 1/cm, of one node.
struct node_hydraulics {
    double kr;
    double cw;
};

// Constants of a Brooks-Corey node's parabola between the junction head and
// saturation, made on first use (`known`): they depend on the node's soil
// alone, so a caller that keeps them for a node's soil saves their powers.
struct brooks_corey_junction {
    bool known = false;
    double se_c = 0.0;         // effective saturation at the junction
    double head_factor = 0.0;  // hb Se_c^(-1/lambda), cm
    double root = 0.0;         // sqrt(1 - Se_c)
    double power = 0.0;        // Se_c^(2/lambda)
};
// The laws of one node (its head at a content, its content at a head, its
// Kr and Cw) are defined in overland/richards_soil_law.hpp, inline: the
// column iteration evaluates them for every node at every iteration.

// Head of node `node` of cell `cell` from its water content, by soil law
// `kind`. A content at or below theta_r leaves the head unchanged.
void head_from_moisture(richards_columns& columns, int cell, int node, int kind);
// Water content of a node from its head: theta_s for h >= 0, the soil law
// below.
void moisture_from_head(richards_columns& columns, int cell, int node, int kind);

// Kr and Cw of nodes 1..N of one cell, then node 0 takes node 1's values.
void richards_hydraulics_brooks_corey(int cell, richards_columns& columns);
// The same by the Haverkamp law; a node at h >= 0 is also set to theta_s.
void richards_hydraulics_haverkamp(int cell, richards_columns& columns);

// Solves the 1-based tridiagonal system of n unknowns
//   lower[i] x[i-1] + main[i] x[i] + upper[i] x[i+1] = right[i]
// in place, without pivoting: the solution replaces `right` and `main` is
// overwritten. The caller's matrix must be diagonally dominant (as the
// implicit soil-water and groundwater forms are).
void solve_tridiagonal(int n, const double* upper, double* main, const double* lower, double* right);

}  // namespace zavro
