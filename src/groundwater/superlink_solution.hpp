// The implicit solution of the drain network for one step: the momentum and
// continuity equations of every pipe and node are linearised, the interior
// unknowns of each superlink are eliminated by a forward and a backward
// recursion, one continuity equation per superjunction is solved for the
// heads, and the depths and flows inside every superlink follow.
// Units: m, m2, m3/s, s.
#pragma once

namespace zavro {

struct superlink_network;

// Creates, sized from the network just read, the step state (`pipe_flow`,
// `Qu`, `Qd`) and the work tables of the solution, all zeroed. The first
// drain step of every run calls it, so nothing of a former run survives.
void make_superlink_solution_tables(superlink_network& net);

// One implicit step of `dt_seconds`. On entry `Q_junc` and `Q_node` hold the
// step's external inflows (m3/s), `sjunc_head`, `slink_node_depth`,
// `pipe_flow`, `Qu` and `Qd` the previous step's state; on return they hold
// the new state. `step` numbers the call in messages. Returns false when the
// junction system is singular: the heads are kept and a warning is stored.
bool solve_superlink_network(superlink_network& net, double dt_seconds, int step);

}  // namespace zavro
