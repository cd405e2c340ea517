// The implicit network solution of the drain network.
//
// Per superlink k of N pipes (nodes 1..N + 1), the momentum equation of pipe i
//   a_i Q_i-1 + b_i Q_i + c_i Q_i+1 = P_i + g A_i (y_i - y_i+1)
// and the continuity equation of node i
//   E_i y_i - Q_i-1 + Q_i = D_i
// are eliminated forward (Q_i as a function of y_i+1 and y_1) and backward
// (Q_i as a function of y_i and y_N+1). The end conditions tie y_1 and y_N+1
// to the heads of the two superjunctions, so that the end flows Qu and Qd are
// linear in those heads; one continuity equation per superjunction then gives
// the heads, and the interior depths and flows follow from the recursions.
#include "groundwater/superlink_solution.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "groundwater/pipe_sections.hpp"
#include "groundwater/superlink_network.hpp"

namespace zavro {

namespace {

constexpr double g = superlink_gravity;  // m/s2
constexpr double least_depth = 1e-4;     // m: a node is never drier than this
constexpr double node_loss = 1;          // loss coefficient lambda of every node

// The section at depth y, from the section table. The arch table holds no
// water below about 3 % of its rise (its area polynomial is negative there):
// such a film flows as a slot of the table's top width, so that no
// coefficient divides by a dry or negative area.
pipe_section wet_section(const pipe_section& table, double wid, double dia, double y) {
    if (table.area > 0 && table.wet_per > 0) return table;
    pipe_section s;
    s.top_width = table.top_width > 0 ? table.top_width : (wid > 0 ? wid : dia);
    s.area = s.top_width * y;
    s.wet_per = s.top_width + 2 * y;
    return s;
}

// The section of pipe i in the step: open at the depth of its upstream node
// while the mean depth of its two nodes is below the crown, otherwise full,
// with the full area and perimeter of its own shape.
pipe_section step_section(int type, double dia, double wid, double y_up, double y_down) {
    const pipe_section table = 0.5 * (y_up + y_down) < dia ? pipe_section_geometry(dia, y_up, wid, type)
                                                            : pipe_full_section(type, dia, wid);
    return wet_section(table, wid, dia, y_up);
}

// For superlink k, with the heads of the previous step: the section of every
// pipe, the momentum and node coefficients, both recursions, the end
// conditions and the end flows as linear functions of the junction heads.
void build_superlink(superlink_network& net, superlink_work& w, int k, double dt) {
    const int N = net.superlink_cnodes[k];
    matrix1& y = net.slink_node_depth;
    matrix1& Q = net.pipe_flow;

    // 1. No node drier than the least depth; the water this adds at the
    // interior nodes is counted once their storage is known (step 6).
    for (int i = 1; i <= N + 1; ++i) {
        w.floor_rise[i][k] = y[i][k] < least_depth ? least_depth - y[i][k] : 0.0;
        if (y[i][k] < least_depth) y[i][k] = least_depth;
    }

    // 2. Sections and velocities.
    for (int i = 1; i <= N; ++i) {
        const pipe_section s = step_section(net.sec_type[i][k], net.diameter[i][k], net.width[i][k], y[i][k],
                                            y[i + 1][k]);
        w.area[i][k] = s.area;
        w.top_width[i][k] = s.top_width;
        w.wet_per[i][k] = s.wet_per;
        w.hyd_R[i][k] = s.area / s.wet_per;
        w.l_veloc[i][k] = Q[i][k] / s.area;
    }

    // 3. Area of the last pipe at the downstream end depth.
    w.A_d[k] = wet_section(pipe_section_geometry(net.diameter[N][k], y[N + 1][k], net.width[N][k], net.sec_type[N][k]),
                           net.width[N][k], net.diameter[N][k], y[N + 1][k])
                   .area;

    // 4. Node velocities: the ends take their pipe's, the interior the
    // length-weighted mean of the two pipes.
    const matrix1& dxc = net.dxc;
    w.n_veloc[1][k] = w.l_veloc[1][k];
    w.n_veloc[N + 1][k] = w.l_veloc[N][k];
    for (int i = 2; i <= N; ++i)
        w.n_veloc[i][k] = (dxc[i][k] * w.l_veloc[i][k] + dxc[i - 1][k] * w.l_veloc[i - 1][k]) /
                          (dxc[i][k] + dxc[i - 1][k]);

    // 5. Momentum coefficients (upwind convection, Manning friction). No
    // local loss is charged per pipe: a loss of |Q|/(lambda2 A) in every
    // pipe costs each node two velocity heads, so that uniform flow would
    // run deeper than Manning's normal depth by an amount that grows with the
    // number of computational pipes (10 m pipes of a 1 m pipe on 0.001
    // surcharge at 40 % of its full-pipe capacity).
    for (int i = 1; i <= N; ++i) {
        const double A = w.area[i][k], dx = dxc[i][k], n = net.M_n[i][k];
        const double q = std::fabs(Q[i][k]);
        const double a = -std::max(w.n_veloc[i][k], 0.0);
        const double c = std::min(w.n_veloc[i + 1][k], 0.0);
        w.coef_a[i][k] = a;
        w.coef_c[i][k] = c;
        w.coef_b[i][k] = g * n * n * q * dx / (std::pow(w.hyd_R[i][k], 4.0 / 3.0) * A) + dx / dt - a - c;
        w.coef_P[i][k] = g * A * net.S0[i][k] * dx + dx * Q[i][k] / dt;
    }

    // 6. Node storage: half of each neighbouring pipe's water surface plus
    // the node's own area. The two end nodes follow their junctions' heads
    // and store nothing of their own (the junction equations count only the
    // junctions' plan areas): with no storage there, both recursions close
    // the end pipes alike (the flow past node 1 is that of pipe 1, the flow
    // past node N + 1 that of pipe N), so they solve one system, and the
    // end flows Qu and Qd differ by exactly what the interior nodes store
    // and take in. Closing the backward recursion through node 1's
    // continuity and the forward one through node N + 1's made or lost a few
    // per cent of the water passing a network whose heads swing. In steady
    // flow the two closures agree.
    for (int j = 1; j <= N + 1; ++j) {
        const bool interior = j >= 2 && j <= N;
        const double down = j <= N ? dxc[j][k] * w.top_width[j][k] : 0.0;
        const double up = j >= 2 ? dxc[j - 1][k] * w.top_width[j - 1][k] : 0.0;
        w.coef_E[j][k] = interior ? ((down + up) / 2 + net.As[j][k]) / dt : 0.0;
        w.coef_D[j][k] = interior ? w.coef_E[j][k] * y[j][k] + net.Q_node[j][k] : 0.0;
        if (interior) w.made += w.coef_E[j][k] * dt * w.floor_rise[j][k];
    }

    // 7. Forward recursion: Q_i = U_i y_i+1 + V_i + W_i y_1.
    const matrix1 &a = w.coef_a, &b = w.coef_b, &c = w.coef_c, &P = w.coef_P, &E = w.coef_E, &D = w.coef_D;
    {
        const double gA = g * w.area[1][k];
        w.T[1][k] = a[1][k] + b[1][k] + c[1][k];
        w.U[1][k] = (c[1][k] * E[2][k] - gA) / w.T[1][k];
        w.V[1][k] = (P[1][k] - c[1][k] * D[2][k]) / w.T[1][k];
        w.W[1][k] = gA / w.T[1][k];
    }
    for (int i = 2; i <= N; ++i) {
        const double gA = g * w.area[i][k];
        const double L = (gA - a[i][k] * E[i][k]) / (w.U[i - 1][k] - E[i][k]);
        const double T = a[i][k] + b[i][k] + c[i][k] - L;
        w.T[i][k] = T;
        w.U[i][k] = (c[i][k] * E[i + 1][k] - gA) / T;
        w.V[i][k] = (a[i][k] * D[i][k] + P[i][k] - c[i][k] * D[i + 1][k] - L * (D[i][k] + w.V[i - 1][k])) / T;
        w.W[i][k] = -L * w.W[i - 1][k] / T;
    }

    // 8. Backward recursion: Q_i = X_i y_i + Y_i + Z_i y_N+1.
    {
        const double gA = g * w.area[N][k];
        const double O = a[N][k] + b[N][k] + c[N][k];
        w.O[N][k] = O;
        w.X[N][k] = (gA - a[N][k] * E[N][k]) / O;
        w.Y[N][k] = (a[N][k] * D[N][k] + P[N][k]) / O;
        w.Z[N][k] = -gA / O;
    }
    for (int i = N - 1; i >= 1; --i) {
        const double gA = g * w.area[i][k];
        const double K = (gA - c[i][k] * E[i + 1][k]) / (E[i + 1][k] + w.X[i + 1][k]);
        const double O = a[i][k] + b[i][k] + c[i][k] + K;
        w.O[i][k] = O;
        w.X[i][k] = (gA - a[i][k] * E[i][k]) / O;
        w.Y[i][k] = (a[i][k] * D[i][k] + P[i][k] - c[i][k] * D[i + 1][k] - K * (D[i + 1][k] - w.Y[i + 1][k])) / O;
        w.Z[i][k] = K * w.Z[i + 1][k] / O;
    }

    // 9. End conditions from the previous step's end flows. Each depth is
    // found per call; a failed one falls back on the junction head.
    const int u = net.us_sjunc[k], d = net.ds_sjunc[k];
    const double Qu = net.Qu[k], Qd = net.Qd[k];
    const depth_result yc_u = superlink_crit_calc(net.sec_type[1][k], net.diameter[1][k], net.width[1][k], Qu);
    const depth_result yn_u = superlink_norm_calc(net.sec_type[1][k], net.diameter[1][k], net.width[1][k],
                                                  net.M_n[1][k], Qu, std::fabs(net.S0[1][k]));
    const depth_result yc_d = superlink_crit_calc(net.sec_type[N][k], net.diameter[N][k], net.width[N][k], Qd);
    const depth_result yn_d = superlink_norm_calc(net.sec_type[N][k], net.diameter[N][k], net.width[N][k],
                                                  net.M_n[N][k], Qd, std::fabs(net.S0[N][k]));
    const end_condition up = superlink_upstream_condition(Qu, net.sjunc_head[u], net.us_Zinv[k], yc_u, yn_u);
    const end_condition down =
        superlink_downstream_condition(Qd, net.sjunc_head[d], net.ds_Zinv[k], yc_d, yn_d, w.A_d[k], node_loss);

    // 10. End flows as linear functions of the two junction heads.
    superlink_ends& e = w.ends[k];
    e.gamma_u = up.gamma;
    e.delta_u = up.delta;
    e.epsilon_u = up.epsilon;
    e.gamma_d = down.gamma;
    e.delta_d = down.delta;
    e.epsilon_d = down.epsilon;
    const double X1 = w.X[1][k], Y1 = w.Y[1][k], Z1 = w.Z[1][k];
    const double UN = w.U[N][k], VN = w.V[N][k], WN = w.W[N][k];
    const double one_d = 1 - e.epsilon_d * UN, one_u = 1 - e.epsilon_u * X1;
    const double det = one_d * one_u - e.epsilon_u * WN * e.epsilon_d * Z1;
    const double up_0 = e.delta_u * X1 + Y1 + e.delta_d * Z1;
    const double down_0 = e.delta_u * WN + VN + e.delta_d * UN;
    e.alpha_uu = (one_d * X1 + e.epsilon_d * Z1 * WN) * e.gamma_u / det;
    e.alpha_ud = Z1 * e.gamma_d / det;
    e.alpha_u0 = (up_0 * one_d + down_0 * e.epsilon_d * Z1) / det;
    e.alpha_du = WN * e.gamma_u / det;
    e.alpha_dd = (one_u * UN + e.epsilon_u * WN * Z1) * e.gamma_d / det;
    e.alpha_d0 = (down_0 * one_u + up_0 * e.epsilon_u * WN) / det;
}

// One continuity equation per superjunction,
//   Aj (H_new - H_old)/dt = sum of Qd ending - sum of Qu starting + Q_junc,
// a boundary junction holding its bottom as head.
void assemble_junctions(superlink_network& net, superlink_work& w, double dt) {
    superjunction_system& s = w.junctions;
    const int n = s.n;
    std::memset(s.F.data(), 0, s.F.element_count() * sizeof(double));
    std::memset(s.r.data(), 0, (static_cast<std::size_t>(n) + 1) * sizeof(double));

    for (int j = 1; j <= n; ++j) {
        if (net.bound[j] == 1) {
            s.F[j][j] = 1;
            s.r[j] = net.junc_bottom[j];
        } else {
            s.F[j][j] = net.As_sjunc[j] / dt;
            s.r[j] = net.As_sjunc[j] * net.sjunc_head[j] / dt;
            if (net.inlet_type[0][j] < superlink_overland_outlet) s.r[j] += net.Q_junc[j];
        }
    }
    // A superlink whose two ends are one junction both takes its Qu from it
    // and returns its Qd to it, as any other.
    for (int k = 1; k <= net.superlinks; ++k) {
        const superlink_ends& e = w.ends[k];
        const int u = net.us_sjunc[k], d = net.ds_sjunc[k];
        if (net.bound[u] != 1) {
            s.F[u][u] += e.alpha_uu;
            s.F[u][d] += e.alpha_ud;
            s.r[u] -= e.alpha_u0;
        }
        if (net.bound[d] != 1) {
            s.F[d][d] -= e.alpha_dd;
            s.F[d][u] -= e.alpha_du;
            s.r[d] += e.alpha_d0;
        }
    }
}

// For superlink k with the new heads: the end flows and end depths, then the
// interior depths and flows from the recursions.
void finish_superlink(superlink_network& net, superlink_work& w, int k, double dt) {
    const int N = net.superlink_cnodes[k];
    const superlink_ends& e = w.ends[k];
    const double Hu = net.sjunc_head[net.us_sjunc[k]], Hd = net.sjunc_head[net.ds_sjunc[k]];
    matrix1& y = net.slink_node_depth;
    matrix1& Q = net.pipe_flow;

    const double Qu = e.alpha_uu * Hu + e.alpha_ud * Hd + e.alpha_u0;
    const double Qd = e.alpha_du * Hu + e.alpha_dd * Hd + e.alpha_d0;
    net.Qu[k] = Qu;
    net.Qd[k] = Qd;
    const double y1 = e.gamma_u * Hu + e.epsilon_u * Qu + e.delta_u;
    const double yN1 = e.gamma_d * Hd + e.epsilon_d * Qd + e.delta_d;
    y[1][k] = y1;
    y[N + 1][k] = yN1;
    Q[1][k] = Qu;
    Q[N][k] = Qd;

    for (int i = N; i >= 2; --i) {
        double yi = (Q[i][k] - w.Y[i][k] - w.Z[i][k] * yN1) / w.X[i][k];
        const double limit = 10 * net.diameter[i][k];
        if (yi > limit || yi < -limit)
            yi = 0;
        else if (yi < 0)
            yi = least_depth;
        y[i][k] = yi;
        if (i > 2) Q[i - 1][k] = w.U[i - 1][k] * yi + w.V[i - 1][k] + w.W[i - 1][k] * y1;
    }

    // The superlink's water is what its interior nodes' continuity stores,
    // E dt y: it changes by what the end flows and node inflows pass, to
    // round-off, unless a depth was reset. Whatever differs is made (or
    // removed) water.
    double stored = 0;  // m3
    for (int i = 2; i <= N; ++i) stored += (w.coef_E[i][k] * y[i][k] - w.coef_D[i][k]) * dt;
    w.made += stored - (Qu - Qd) * dt;
}

// Lowers the interior depths of superlink k so that its store, E dt y,
// gives up `volume` m3, no node going below the least depth; returns what it
// gave (less than `volume` when it holds less above the least depths).
double give_up_stored_water(superlink_network& net, superlink_work& w, int k, double volume, double dt) {
    const int N = net.superlink_cnodes[k];
    matrix1& y = net.slink_node_depth;
    double spare = 0;  // m3 above the least depths
    for (int i = 2; i <= N; ++i) spare += w.coef_E[i][k] * dt * std::max(y[i][k] - least_depth, 0.0);
    if (!(spare > 0) || !(volume > 0)) return 0;
    const double given = std::min(volume, spare);
    const double f = given / spare;  // of each node's water above the least depth
    for (int i = 2; i <= N; ++i)
        if (y[i][k] > least_depth) y[i][k] -= f * (y[i][k] - least_depth);
    return given;
}

// Junction j's head fell below its bottom: its superlinks drew `head_deficit`
// m3 more than it held. Raising the head to the bottom would make that water;
// instead the superlinks that drew from it (Qu > 0 leaving it, Qd < 0 coming
// back into it) give it back from their stores, in proportion to what they
// drew, and their end flows carry only what the junction had. What a
// superlink's store cannot give (a one-pipe superlink has none) it passed on:
// the flow at its far end is cut by as much, out of a junction whose head is
// held (an outlet delivers less) or out of the far junction's storage while
// its head stays above its bottom. What is left is made water.
double pass_back_through(superlink_network& net, int far, double volume) {
    if (!(volume > 0)) return 0;
    if (net.bound[far] == 1) return volume;
    const double area = net.As_sjunc[far];
    const double room = area > 0 ? area * (net.sjunc_head[far] - net.junc_bottom[far]) : 0.0;  // m3
    const double passed = std::clamp(std::min(volume, room), 0.0, volume);
    if (passed > 0) net.sjunc_head[far] -= passed / area;
    return passed;
}

void return_head_deficit(superlink_network& net, superlink_work& w, int j, double dt) {
    double drawn = 0;  // m3
    for (int k = 1; k <= net.superlinks; ++k) {
        if (net.us_sjunc[k] == j && net.Qu[k] > 0) drawn += net.Qu[k] * dt;
        if (net.ds_sjunc[k] == j && net.Qd[k] < 0) drawn -= net.Qd[k] * dt;
    }
    if (!(drawn > 0)) return;
    const double deficit = std::min(w.head_deficit[j], drawn);
    for (int k = 1; k <= net.superlinks; ++k) {
        const int N = net.superlink_cnodes[k];
        if (net.us_sjunc[k] == j && net.Qu[k] > 0) {
            const double share = deficit * net.Qu[k] * dt / drawn;
            const double given = give_up_stored_water(net, w, k, share, dt);
            const double passed = net.ds_sjunc[k] == j ? 0.0 : pass_back_through(net, net.ds_sjunc[k], share - given);
            net.Qu[k] -= (given + passed) / dt;
            net.Qd[k] -= passed / dt;
            net.pipe_flow[1][k] = net.Qu[k];
            net.pipe_flow[N][k] = net.Qd[k];
        }
        if (net.ds_sjunc[k] == j && net.Qd[k] < 0) {
            const double share = -deficit * net.Qd[k] * dt / drawn;
            const double given = give_up_stored_water(net, w, k, share, dt);
            const double passed = net.us_sjunc[k] == j ? 0.0 : pass_back_through(net, net.us_sjunc[k], share - given);
            net.Qd[k] += (given + passed) / dt;
            net.Qu[k] += passed / dt;
            net.pipe_flow[1][k] = net.Qu[k];
            net.pipe_flow[N][k] = net.Qd[k];
        }
    }
}

}  // namespace

void make_superlink_solution_tables(superlink_network& net) {
    const int rows = std::max(net.max_superlink_nodes, 1) + 1;  // nodes 1..N + 1; pipe row N + 1 stays 0
    const int nk = std::max(net.superlinks, 1);
    superlink_work& w = net.solution;

    net.pipe_flow = matrix1::zeroed(rows, nk);
    net.Qu = vec1::zeroed(nk);
    net.Qd = vec1::zeroed(nk);

    for (matrix1* m : {&w.area, &w.top_width, &w.wet_per, &w.hyd_R, &w.l_veloc, &w.coef_a, &w.coef_b, &w.coef_c,
                       &w.coef_P, &w.T, &w.U, &w.V, &w.W, &w.O, &w.X, &w.Y, &w.Z, &w.n_veloc, &w.coef_E,
                       &w.coef_D})
        *m = matrix1::zeroed(rows, nk);
    w.floor_rise = matrix1::zeroed(rows, nk);
    w.made = 0;
    w.A_d = vec1::zeroed(nk);
    w.ends = one_based_vector<superlink_ends>::zeroed(nk);
    allocate_superjunction_system(w.junctions, std::max(net.n_sjunc, 1));
    w.head_before = vec1::zeroed(std::max(net.n_sjunc, 1));
    w.head_deficit = vec1::zeroed(std::max(net.n_sjunc, 1));
}

bool solve_superlink_network(superlink_network& net, double dt_seconds, int step) {
    superlink_work& w = net.solution;
    w.made = 0;
    for (int k = 1; k <= net.superlinks; ++k) build_superlink(net, w, k, dt_seconds);

    // 13. The heads; a singular system keeps those of the previous step. The
    // junctions' storage is counted from the heads before and after, so the
    // water a head raised to its bottom (or kept) holds beyond what reached
    // the junction is counted as made.
    assemble_junctions(net, w, dt_seconds);
    for (int j = 1; j <= net.n_sjunc; ++j) w.head_before[j] = net.sjunc_head[j];
    const bool solved = solve_superjunction_heads(w.junctions, net.sjunc_head, step);
    for (int j = 1; j <= net.n_sjunc; ++j) {
        w.head_deficit[j] = 0;
        if (solved && net.sjunc_head[j] < net.junc_bottom[j] - 0.001) {
            if (net.bound[j] != 1) w.head_deficit[j] = 1;  // measured below, with the flows of the raised head
            net.sjunc_head[j] = net.junc_bottom[j];
        }
    }

    for (int k = 1; k <= net.superlinks; ++k) finish_superlink(net, w, k, dt_seconds);
    // A raised head holds the water it was raised by, and its superlinks draw
    // on it at that head: the junction's storage change beyond what reached it.
    for (int j = 1; j <= net.n_sjunc; ++j) {
        if (!(w.head_deficit[j] > 0)) continue;
        double reached = net.inlet_type[0][j] < superlink_overland_outlet ? net.Q_junc[j] : 0.0;  // m3/s
        for (int k = 1; k <= net.superlinks; ++k) {
            if (net.us_sjunc[k] == j) reached -= net.Qu[k];
            if (net.ds_sjunc[k] == j) reached += net.Qd[k];
        }
        w.head_deficit[j] = net.As_sjunc[j] * (net.sjunc_head[j] - w.head_before[j]) - reached * dt_seconds;
    }
    for (int j = 1; j <= net.n_sjunc; ++j)
        if (w.head_deficit[j] > 0) return_head_deficit(net, w, j, dt_seconds);

    // What reached each junction in the step: its external inflow, the end
    // flows of its superlinks.
    for (int j = 1; j <= net.n_sjunc; ++j) {
        if (net.bound[j] == 1) continue;
        w.made += net.As_sjunc[j] * (net.sjunc_head[j] - w.head_before[j]);
        if (net.inlet_type[0][j] < superlink_overland_outlet) w.made -= net.Q_junc[j] * dt_seconds;
    }
    for (int k = 1; k <= net.superlinks; ++k) {
        if (net.bound[net.us_sjunc[k]] != 1) w.made += net.Qu[k] * dt_seconds;
        if (net.bound[net.ds_sjunc[k]] != 1) w.made -= net.Qd[k] * dt_seconds;
    }
    return solved;
}

}  // namespace zavro
