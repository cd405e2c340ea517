// The implicit solution of the drain network for one step: the momentum and
// continuity equations of every pipe and node are linearised, the interior
// unknowns of each superlink are eliminated by a forward and a backward
// recursion, one continuity equation per superjunction is solved for the
// heads, and the depths and flows inside every superlink follow.
// Units: m, m2, m3/s, s.
#pragma once

#include "core/base/one_based.hpp"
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
    matrix1 coef_E;                  // storage per unit depth over dt, m2/s (end nodes too)
    matrix1 coef_D;                  // E y_old + inflow, m3/s
    matrix1 node_volume;             // water the node held at the start of the step, m3
    matrix1 settled_depth;           // depth the last step left at the node (node_volume holds its water), m
    matrix1 depth_before;            // depth at the start of the step, m
    matrix1 linear_depth;            // depth of the linear solution of the pass, m
    matrix1 water;                   // water the node holds at the end of the step, m3
    // ---- per superlink [k] -----------------------------------------------------------
    vec1 A_d;                        // flow area of the last pipe at the downstream end depth, m2
    one_based_vector<superlink_ends> ends;
    // ---- the superjunction system (n_sjunc rows) -------------------------------------
    superjunction_system junctions;
    vec1 head_before;                // [j]: head at the start of the step, m
    vec1 head_deficit;               // [j]: water drawn below the junction's bottom in the step, m3
    // ---- what the step could not hold -----------------------------------------------
    // Water the last step made, m3: what nodes and junctions gave beyond the
    // water they held (an inlet releasing more than its node holds, a
    // junction drawn below its bottom by more than the flows that drew on it
    // carry, an end flow cut at a junction without plan area), and what a
    // singular junction system left unbalanced at the junctions. It is no
    // term of any balance: the balances take the network's water from its
    // state, so this shows in their error; it is kept so that a caller can
    // tell the step's own error from the rest.
    double made = 0;
    // ---- the state at the start of a sub-step, to take it again shorter ----------
    vec1 saved_head, saved_Qu, saved_Qd;                         // [j] and [k]
    matrix1 saved_depth, saved_flow, saved_volume, saved_settled;  // [n][k] and [p][k]
};

// Most linear solutions one step takes: the first with each node's storage
// at its depth, the others with the storage between its depths at the start
// and of the last solution, while they disagree with the water its flows
// leave it.
inline constexpr int superlink_passes = 4;

// Water node i of superlink k holds at depth y, m3: the node's surface area
// times y and half of each pipe beside it at y (`pipe_stored_area`), so a
// pipe holds the mean of its two ends' sections over its length, and the end
// node at a superjunction holds the half pipe there.
double superlink_node_volume(const superlink_network& net, int k, int i, double y);

// The depth at which node i of superlink k holds `volume` m3, found from
// `guess`: 0 for no water. A node with no storage at all keeps `guess`.
double superlink_node_depth(const superlink_network& net, int k, int i, double volume, double guess);

// Creates, sized from the network just read, the step state (`pipe_flow`,
// `Qu`, `Qd`) and the work tables of the solution, all zeroed. The first
// drain step of every run calls it, so nothing of a former run survives.
void make_superlink_solution_tables(superlink_network& net);

// One implicit step of `dt_seconds`. On entry `Q_junc` and `Q_node` hold the
// step's external inflows (m3/s), `sjunc_head`, `slink_node_depth`,
// `pipe_flow`, `Qu` and `Qd` the previous step's state; on return they hold
// the new state. Every node's water changes by exactly what its flows and
// inflow passed in the step, and its depth is the depth that holds that
// water; every junction's by what reached it. `step` numbers the call in
// messages. Returns false when the junction system is singular: the heads
// are kept and a warning is stored.
bool solve_superlink_network(superlink_network& net, double dt_seconds, int step);

// The network's implicit step keeps steady only while no supercritical flow
// runs through much of a pipe's length in one step (a small junction above a
// steep pipe swings between empty and surcharged otherwise): no sub-step is
// longer than half such a pipe's length over its flow velocity, at most this
// many sub-steps to a step.
inline constexpr double superlink_courant_limit = 0.5;
inline constexpr int superlink_most_sub_steps = 64;

struct superlink_advance {
    bool solved = true;    // false when some sub-step met a singular junction system
    int sub_steps = 0;     // sub-steps taken
    bool limited = false;  // the sub-step count held some pipe above the Courant limit
};

// Advances the network over `dt_seconds` in as many equal sub-steps of
// `solve_superlink_network` as the flow velocities at the start of each ask
// (the inflows stay over the step), and leaves the mean end flows of the
// step in `Qu_step` and `Qd_step`, and in `solution.made` what all its
// sub-steps made. A sub-step that draws a node or a junction below empty
// (its water made, or a junction's head below its bottom) is taken again
// from its start at half its length, as the overland and channel steps do,
// until it holds or a budget of as many retries as sub-steps is spent; the
// rest of the step then keeps the shorter sub-step.
superlink_advance advance_superlink_network(superlink_network& net, double dt_seconds, int step);

}  // namespace zavro
