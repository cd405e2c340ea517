// The implicit solution of the drain network for one step: the momentum and
// continuity equations of every pipe and node are linearised, the interior
// unknowns of each superlink are eliminated by a forward and a backward
// recursion, one continuity equation per superjunction is solved for the
// heads, and the depths and flows inside every superlink follow.
// Units: m, m2, m3/s, s.
#pragma once

#include "core/one_based.hpp"
#include "groundwater/superjunction_solve.hpp"

namespace zavro {

struct superlink_network;

// The two ends of one superlink in a step: the end conditions
// y_1 = gamma_u H_u + epsilon_u Qu + delta_u and
// y_N+1 = gamma_d H_d + epsilon_d Qd + delta_d, and the end flows as linear
// functions of the two junction heads,
// Qu = alpha_uu H_u + alpha_ud H_d + alpha_u0, Qd = alpha_du H_u + alpha_dd H_d + alpha_d0.
struct superlink_ends {
    double gamma_u, delta_u, epsilon_u;  // -, m, s/m2
    double gamma_d, delta_d, epsilon_d;
    double alpha_uu, alpha_ud, alpha_u0;  // m2/s, m2/s, m3/s
    double alpha_du, alpha_dd, alpha_d0;
};

// Work tables of the solution, made for one run from its network and zeroed
// (`make_superlink_solution_tables`); nothing of them outlives the run.
// Pipe tables [p][k] and node tables [n][k] have the node rows of the network
// (largest computational pipe count + 1) and one column per superlink.
struct superlink_work {
    // ---- pipe values of the step [p][k] ------------------------------------------
    matrix1 area;                    // flow area A, m2
    matrix1 top_width;               // water-surface width B, m
    matrix1 wet_per;                 // wetted perimeter, m
    matrix1 hyd_R;                   // hydraulic radius, m
    matrix1 l_veloc;                 // mean velocity Q/A, m/s
    matrix1 coef_a, coef_b, coef_c;  // momentum coefficients of Q_i-1, Q_i, Q_i+1, m/s
    matrix1 coef_P;                  // momentum right side, m4/s2
    matrix1 T, U, V, W;              // forward recursion Q_i = U y_i+1 + V + W y_1
    matrix1 O, X, Y, Z;              // backward recursion Q_i = X y_i + Y + Z y_N+1
    // ---- node values of the step [n][k] ------------------------------------------
    matrix1 n_veloc;                 // node velocity, m/s
    matrix1 coef_E;                  // storage per unit depth over dt, m2/s
    matrix1 coef_D;                  // E y_old + inflow, m3/s
    matrix1 floor_rise;              // depth the least-depth floor added at the node in this step, m
    // ---- per superlink [k] -----------------------------------------------------------
    vec1 A_d;                        // flow area of the last pipe at the downstream end depth, m2
    one_based_vector<superlink_ends> ends;
    // ---- the superjunction system (n_sjunc rows) -------------------------------------
    superjunction_system junctions;
    vec1 head_before;                // [j]: head at the start of the step, m
    vec1 head_deficit;               // [j]: water drawn below the junction's bottom in the step, m3
    // ---- what the step's floors and resets did to the water --------------------------
    // Water the step's own storage holds beyond what flowed, m3 (negative when
    // water was removed); set by every solve. The network stores water at its
    // junctions, As_sjunc H, and at the interior nodes of its superlinks, E dt y
    // (E of the step); this is the change of that store less what the
    // external inflows and the end flows at held-head junctions brought: the
    // least-depth floor, reset depths, heads kept on a singular system, and
    // the part of a head raised to its junction's bottom that the superlinks
    // drawing from it could not give back.
    double made = 0;
};

// Creates, sized from the network just read, the step state (`pipe_flow`,
// `Qu`, `Qd`) and the work tables of the solution, all zeroed. The first
// drain step of every run calls it, so nothing of a former run survives.
void make_superlink_solution_tables(superlink_network& net);

// One implicit step of `dt_seconds`. On entry `Q_junc` and `Q_node` hold the
// step's external inflows (m3/s), `sjunc_head`, `slink_node_depth`,
// `pipe_flow`, `Qu` and `Qd` the previous step's state; on return they hold
// the new state. `step` numbers the call in messages. Returns false when the
// junction system is singular: the heads are kept and a warning is stored.
// The water the solution made or removed by its floors and resets is left
// in `net.solution.made`.
bool solve_superlink_network(superlink_network& net, double dt_seconds, int step);

}  // namespace zavro
