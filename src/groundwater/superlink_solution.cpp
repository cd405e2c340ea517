// The implicit network solution of the drain network.
//
// Per superlink k of N pipes (nodes 1..N + 1), the momentum equation of pipe i
//   a_i Q_i-1 + b_i Q_i + c_i Q_i+1 = P_i + g A_i (y_i - y_i+1)
// and the continuity equation of node i
//   E_i y_i - Q_i-1 + Q_i = D_i
// are eliminated forward (Q_i as a function of y_i+1 and y_1) and backward
// (Q_i as a function of y_i and y_N+1). The end nodes store the half pipes
// beside their junctions: the flow Qu from the upstream junction into node 1
// is Q_1 plus what node 1 stores, the flow Qd out of node N + 1 into the
// downstream junction is Q_N less what node N + 1 stores. The end conditions
// tie y_1 and y_N+1 to the heads of the two superjunctions, so that Qu and Qd
// are linear in those heads; one continuity equation per superjunction then
// gives the heads, and the interior flows follow from the recursions.
//
// The linearised continuity stores water at the widths of the step's start;
// the water a node holds is a function of its depth. So the step takes each
// node's water at its end as its water at the start plus what its flows
// passed, and its depth as the depth that holds that water: the network
// neither makes nor loses water, and in steady flow (no node's water
// changes) the depths are those of the linear solution.
#include "groundwater/superlink_solution.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "groundwater/pipe_sections.hpp"
#include "groundwater/superlink_network.hpp"

namespace zavro {

namespace {

constexpr double g = superlink_gravity;  // m/s2
constexpr double least_depth = 1e-4;     // m: the sections of the coefficients are never drier than this
constexpr double node_loss = 1;          // loss coefficient lambda of every node
constexpr double least_flowing_depth = 0.01;  // of a pipe's height: shallower flow sets no sub-step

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

// The storage of one node: its own surface area and the halves of the pipes
// beside it (one for an end node), each by its section.
struct node_store {
    struct half_pipe {
        int type;
        double D, b, half_length;
    };
    double area = 0;  // m2
    int pipes = 0;
    half_pipe pipe[2];

    double volume(double y) const {
        double v = area * std::max(y, 0.0);
        for (int p = 0; p < pipes; ++p)
            v += pipe[p].half_length * pipe_stored_area(pipe[p].type, pipe[p].D, pipe[p].b, y);
        return v;
    }
    double width(double y) const {
        double w = y > 0 ? area : 0.0;
        for (int p = 0; p < pipes; ++p)
            w += pipe[p].half_length * pipe_stored_width(pipe[p].type, pipe[p].D, pipe[p].b, y);
        return w;
    }
    // Width for the linearised continuity: never below the slot a full
    // pipe keeps, so that a circular pipe near its crown (where its
    // water surface closes) still stores as it will once surcharged.
    double step_width(double y) const {
        double w = area;
        for (int p = 0; p < pipes; ++p)
            w += pipe[p].half_length * std::max(pipe_stored_width(pipe[p].type, pipe[p].D, pipe[p].b, y),
                                                pipe_slot_fraction * pipe[p].D);
        return w;
    }
    // The floor of `step_width`: the node's area and the slots of its pipes.
    double least_width() const {
        double w = area;
        for (int p = 0; p < pipes; ++p) w += pipe[p].half_length * pipe_slot_fraction * pipe[p].D;
        return w;
    }
    // The height of the largest pipe beside the node, m.
    double height() const {
        double h = 0;
        for (int p = 0; p < pipes; ++p) h = std::max(h, pipe[p].D);
        return h;
    }
    // The water at y1 from the water v0 at y0, by the trapezoid of the
    // surface widths between them where they change smoothly (no crown
    // between, nothing dry, no arch), otherwise the volume at y1 itself.
    double volume_from(double v0, double y0, double y1) const {
        bool smooth = y0 > 0 && y1 > 0;
        for (int p = 0; p < pipes && smooth; ++p)
            smooth = pipe[p].type != pipe_arch && (std::max(y0, y1) < pipe[p].D || std::min(y0, y1) >= pipe[p].D);
        return smooth ? v0 + 0.5 * (width(y0) + width(y1)) * (y1 - y0) : volume(y1);
    }
    bool holds_water() const {
        if (area > 0) return true;
        for (int p = 0; p < pipes; ++p)
            if (pipe_stored_area(pipe[p].type, pipe[p].D, pipe[p].b, 2 * pipe[p].D) > 0) return true;
        return false;
    }
};

node_store store_of(const superlink_network& net, int k, int i) {
    node_store s;
    s.area = net.As[i][k];
    const int N = net.superlink_cnodes[k];
    for (int p : {i - 1, i})
        if (p >= 1 && p <= N)
            s.pipe[s.pipes++] = {net.sec_type[p][k], net.diameter[p][k], net.width[p][k], 0.5 * net.dxc[p][k]};
    return s;
}

// The surface inflow of node j of superlink k: its inlet, interior nodes only, m3/s.
double node_inflow(const superlink_network& net, int k, int j) {
    return j >= 2 && j <= net.superlink_cnodes[k] ? net.Q_node[j][k] : 0.0;
}

// The depth at which `s` holds `volume`: Newton's method from `guess`, kept
// inside the bracket of depths known to hold too little and too much. A
// Newton step of under 1e-9 of the depth leaves an error of its square:
// that step is the last.
double depth_holding(const node_store& s, double volume, double guess) {
    if (!(volume > 0)) return 0;
    double lo = 0, hi = std::numeric_limits<double>::infinity();
    double y = guess > 0 ? guess : least_depth;
    for (int iteration = 0; iteration < 200; ++iteration) {
        const double f = s.volume(y) - volume;
        if (std::fabs(f) <= 1e-14 * volume) return y;
        (f < 0 ? lo : hi) = y;
        const double w = s.width(y);
        double next = w > 0 ? y - f / w : lo;
        const bool inside = next > lo && next < hi;
        if (inside && std::fabs(next - y) <= 1e-9 * y) return next;
        if (!inside) next = std::isfinite(hi) ? 0.5 * (lo + hi) : 2 * y + least_depth;
        if (next == y || (std::isfinite(hi) && hi - lo <= 1e-15 * hi)) return y;
        y = next;
    }
    return y;
}

// For superlink k, at the start of the step: the section of every pipe, the
// momentum coefficients, the water every node holds and its storage per
// unit depth (the width of its water surface now), and the end conditions.
void prepare_superlink(superlink_network& net, superlink_work& w, int k, double dt) {
    const int N = net.superlink_cnodes[k];
    const matrix1& y = net.slink_node_depth;
    const matrix1& Q = net.pipe_flow;
    // The coefficients see no node drier than the least depth; the water
    // the nodes hold is their own.
    auto wet = [&y, k](int i) { return std::max(y[i][k], least_depth); };

    // 1. Sections and velocities.
    for (int i = 1; i <= N; ++i) {
        const pipe_section s = step_section(net.sec_type[i][k], net.diameter[i][k], net.width[i][k], wet(i),
                                            wet(i + 1));
        w.area[i][k] = s.area;
        w.top_width[i][k] = s.top_width;
        w.wet_per[i][k] = s.wet_per;
        w.hyd_R[i][k] = s.area / s.wet_per;
        w.l_veloc[i][k] = Q[i][k] / s.area;
    }

    // 2. Area of the last pipe at the downstream end depth.
    w.A_d[k] = wet_section(pipe_section_geometry(net.diameter[N][k], wet(N + 1), net.width[N][k], net.sec_type[N][k]),
                           net.width[N][k], net.diameter[N][k], wet(N + 1))
                   .area;

    // 3. Node velocities: the ends take their pipe's, the interior the
    // length-weighted mean of the two pipes.
    const matrix1& dxc = net.dxc;
    w.n_veloc[1][k] = w.l_veloc[1][k];
    w.n_veloc[N + 1][k] = w.l_veloc[N][k];
    for (int i = 2; i <= N; ++i)
        w.n_veloc[i][k] = (dxc[i][k] * w.l_veloc[i][k] + dxc[i - 1][k] * w.l_veloc[i - 1][k]) /
                          (dxc[i][k] + dxc[i - 1][k]);

    // 4. Momentum coefficients (upwind convection, Manning friction). No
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
        const double R = w.hyd_R[i][k], R43 = R * std::cbrt(R);  // R^(4/3)
        w.coef_b[i][k] = g * n * n * q * dx / (R43 * A) + dx / dt - a - c;
        w.coef_P[i][k] = g * A * net.S0[i][k] * dx + dx * Q[i][k] / dt;
    }

    // 5. Node storage, every node with its half pipes (the end nodes with
    // the half pipes at their junctions): the water held now, and its rate
    // of rise with depth at this depth over dt. Only the interior nodes take
    // surface inflow. The water a node held after the last step is known
    // while its depth is the one that step left.
    for (int j = 1; j <= N + 1; ++j) {
        const node_store store = store_of(net, k, j);
        if (y[j][k] != w.settled_depth[j][k]) w.node_volume[j][k] = store.volume(y[j][k]);
        w.depth_before[j][k] = y[j][k];
        w.coef_E[j][k] = store.step_width(wet(j)) / dt;
        w.coef_D[j][k] = w.coef_E[j][k] * y[j][k] + node_inflow(net, k, j);
    }

    // 6. End conditions from the previous step's end flows. Each depth is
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
    superlink_ends& e = w.ends[k];
    e.gamma_u = up.gamma;
    e.delta_u = up.delta;
    e.epsilon_u = up.epsilon;
    e.gamma_d = down.gamma;
    e.delta_d = down.delta;
    e.epsilon_d = down.epsilon;
}

// For superlink k with the node storage of the pass: both recursions and the
// end flows as linear functions of the two junction heads.
void eliminate_superlink(superlink_work& w, int k, int N) {
    // 7. Forward recursion: Q_i = U_i y_i+1 + V_i + W_i y_1. The momentum
    // of the end pipes takes the flow past its outer node as its own (the
    // storage of the end nodes enters the end flows, step 9), so both
    // recursions solve one system: the interior E and D only.
    const matrix1 &a = w.coef_a, &b = w.coef_b, &c = w.coef_c, &P = w.coef_P;
    auto E = [&w, k, N](int j) { return j >= 2 && j <= N ? w.coef_E[j][k] : 0.0; };
    auto D = [&w, k, N](int j) { return j >= 2 && j <= N ? w.coef_D[j][k] : 0.0; };
    {
        const double gA = g * w.area[1][k];
        w.T[1][k] = a[1][k] + b[1][k] + c[1][k];
        w.U[1][k] = (c[1][k] * E(2) - gA) / w.T[1][k];
        w.V[1][k] = (P[1][k] - c[1][k] * D(2)) / w.T[1][k];
        w.W[1][k] = gA / w.T[1][k];
    }
    for (int i = 2; i <= N; ++i) {
        const double gA = g * w.area[i][k];
        const double L = (gA - a[i][k] * E(i)) / (w.U[i - 1][k] - E(i));
        const double T = a[i][k] + b[i][k] + c[i][k] - L;
        w.T[i][k] = T;
        w.U[i][k] = (c[i][k] * E(i + 1) - gA) / T;
        w.V[i][k] = (a[i][k] * D(i) + P[i][k] - c[i][k] * D(i + 1) - L * (D(i) + w.V[i - 1][k])) / T;
        w.W[i][k] = -L * w.W[i - 1][k] / T;
    }

    // 8. Backward recursion: Q_i = X_i y_i + Y_i + Z_i y_N+1.
    {
        const double gA = g * w.area[N][k];
        const double O = a[N][k] + b[N][k] + c[N][k];
        w.O[N][k] = O;
        w.X[N][k] = (gA - a[N][k] * E(N)) / O;
        w.Y[N][k] = (a[N][k] * D(N) + P[N][k]) / O;
        w.Z[N][k] = -gA / O;
    }
    for (int i = N - 1; i >= 1; --i) {
        const double gA = g * w.area[i][k];
        const double K = (gA - c[i][k] * E(i + 1)) / (E(i + 1) + w.X[i + 1][k]);
        const double O = a[i][k] + b[i][k] + c[i][k] + K;
        w.O[i][k] = O;
        w.X[i][k] = (gA - a[i][k] * E(i)) / O;
        w.Y[i][k] = (a[i][k] * D(i) + P[i][k] - c[i][k] * D(i + 1) - K * (D(i + 1) - w.Y[i + 1][k])) / O;
        w.Z[i][k] = K * w.Z[i + 1][k] / O;
    }

    // 9. End flows as linear functions of the two junction heads. The end
    // nodes' continuity: Qu = Q_1 + E_1 y_1 - D_1 and Qd = Q_N - E_N+1 y_N+1
    // + D_N+1, with Q_1 from the backward and Q_N from the forward relation.
    superlink_ends& e = w.ends[k];
    const double X1 = w.X[1][k] + w.coef_E[1][k], Y1 = w.Y[1][k] - w.coef_D[1][k], Z1 = w.Z[1][k];
    const double UN = w.U[N][k] - w.coef_E[N + 1][k], VN = w.V[N][k] + w.coef_D[N + 1][k], WN = w.W[N][k];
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

// For superlink k with the new heads: the end flows, the depths of the
// linear solution (`linear_depth`) and the flows of the pipes.
void solve_superlink_flows(superlink_network& net, superlink_work& w, int k) {
    const int N = net.superlink_cnodes[k];
    const superlink_ends& e = w.ends[k];
    const double Hu = net.sjunc_head[net.us_sjunc[k]], Hd = net.sjunc_head[net.ds_sjunc[k]];
    matrix1& y = w.linear_depth;
    matrix1& Q = net.pipe_flow;

    const double Qu = e.alpha_uu * Hu + e.alpha_ud * Hd + e.alpha_u0;
    const double Qd = e.alpha_du * Hu + e.alpha_dd * Hd + e.alpha_d0;
    net.Qu[k] = Qu;
    net.Qd[k] = Qd;
    const double y1 = e.gamma_u * Hu + e.epsilon_u * Qu + e.delta_u;
    const double yN1 = e.gamma_d * Hd + e.epsilon_d * Qd + e.delta_d;
    y[1][k] = y1;
    y[N + 1][k] = yN1;
    Q[N][k] = Qd + w.coef_E[N + 1][k] * yN1 - w.coef_D[N + 1][k];
    Q[1][k] = Qu - w.coef_E[1][k] * y1 + w.coef_D[1][k];

    // The linear depths hold any value, above the crown too: a pipe under a
    // head of many diameters is surcharged, and its depth is that head.
    for (int i = N; i >= 2; --i) {
        y[i][k] = (Q[i][k] - w.Y[i][k] - w.Z[i][k] * yN1) / w.X[i][k];
        if (i > 2) Q[i - 1][k] = w.U[i - 1][k] * y[i][k] + w.V[i - 1][k] + w.W[i - 1][k] * y1;
    }
}

// The water node j of superlink k holds at the end of the step: what it held
// plus what its flows and inflow passed, m3.
double node_water(const superlink_network& net, const superlink_work& w, int k, int j, double dt) {
    const int N = net.superlink_cnodes[k];
    const double in = j == 1 ? net.Qu[k] : net.pipe_flow[j - 1][k];
    const double out = j == N + 1 ? net.Qd[k] : net.pipe_flow[j][k];
    return w.node_volume[j][k] + (in - out + node_inflow(net, k, j)) * dt;
}

// After a pass, the water each node of superlink k would hold at its linear
// depth against the water its flows left it. Where the two differ by more
// than a depth of 0.5 % of the node's pipe, the node's storage for the next
// pass is the mean width between its depth at the start and the linear one
// (the secant of its storage). Returns true when every node agreed.
bool secant_storage(const superlink_network& net, superlink_work& w, int k, double dt) {
    const int N = net.superlink_cnodes[k];
    bool agreed = true;
    for (int j = 1; j <= N + 1; ++j) {
        const node_store store = store_of(net, k, j);
        if (!store.holds_water()) continue;
        const double y0 = w.depth_before[j][k], y1 = w.linear_depth[j][k];
        const double width = store.step_width(std::max(y1, least_depth));  // m2
        const double tolerance = 0.005 * store.height() * width;             // m3
        const double water = node_water(net, w, k, j, dt);
        if (std::fabs(store.volume_from(w.node_volume[j][k], y0, y1) - water) <= 0.5 * tolerance) continue;
        const double held = store.volume(y1);
        if (std::fabs(held - water) <= tolerance) continue;
        agreed = false;
        if (!(std::fabs(y1 - y0) > 1e-9)) continue;
        const double secant = (held - w.node_volume[j][k]) / (y1 - y0);  // m2
        w.coef_E[j][k] = std::max(secant, store.least_width()) / dt;
        w.coef_D[j][k] = w.coef_E[j][k] * y0 + node_inflow(net, k, j);
    }
    return agreed;
}

// The water junction j would have received through an end flow that is cut
// by `volume` m3: a held head takes the difference, a junction with a plan
// area holds that much less; one without has no store to hold it, and the
// difference is made water.
void junction_receives_less(superlink_network& net, superlink_work& w, int j, double volume) {
    if (net.bound[j] == 1) return;
    if (net.As_sjunc[j] > 0)
        net.sjunc_head[j] -= volume / net.As_sjunc[j];
    else
        w.made += volume;
}

// Each node of superlink k ends the step with the water it held plus what
// its flows and inflow passed, at the depth that holds it (the linear depth
// as the first guess). Flows never take more from a node than it holds: a
// node the linear flows would draw below empty sends out only what it has,
// its outflows cut alike, and the nodes (or the junction) they feed receive
// that much less, in sweeps along the superlink until no node is drawn below
// empty. What a node still lacks then (an inlet releasing more than it held)
// is counted as made.
void settle_node_water(superlink_network& net, superlink_work& w, int k, double dt) {
    const int N = net.superlink_cnodes[k];
    matrix1& Q = net.pipe_flow;
    auto water = [&w, k](int j) -> double& { return w.water[j][k]; };
    for (int j = 1; j <= N + 1; ++j) water(j) = node_water(net, w, k, j, dt);

    for (int sweep = 0; sweep < 2 * (N + 1); ++sweep) {
        bool cut = false;
        for (int j = 1; j <= N + 1; ++j) {
            if (!(water(j) < 0)) continue;
            const double down = std::max(j <= N ? Q[j][k] : net.Qd[k], 0.0);     // m3/s leaving downstream
            const double up = std::max(j >= 2 ? -Q[j - 1][k] : -net.Qu[k], 0.0);  // m3/s leaving upstream
            const double sent = (down + up) * dt;                                  // m3
            if (!(sent > 0)) continue;
            const double keep = std::max(0.0, 1 + water(j) / sent);  // of each outflow
            if (down > 0) {
                const double less = (1 - keep) * down;  // m3/s
                if (j <= N) {
                    Q[j][k] -= less;
                    water(j + 1) -= less * dt;
                } else {
                    net.Qd[k] -= less;
                    junction_receives_less(net, w, net.ds_sjunc[k], less * dt);
                }
            }
            if (up > 0) {
                const double less = (1 - keep) * up;
                if (j >= 2) {
                    Q[j - 1][k] += less;
                    water(j - 1) -= less * dt;
                } else {
                    net.Qu[k] += less;
                    junction_receives_less(net, w, net.us_sjunc[k], less * dt);
                }
            }
            water(j) = keep > 0 ? 0.0 : water(j) + sent;
            cut = true;
        }
        if (!cut) break;
    }

    for (int j = 1; j <= N + 1; ++j) {
        const node_store store = store_of(net, k, j);
        double& y = net.slink_node_depth[j][k];
        if (!store.holds_water()) {  // no storage: the linear depth stands
            y = w.linear_depth[j][k];
            continue;
        }
        if (water(j) < 0) w.made -= water(j);
        // From the linear depth corrected by the water the widths give there.
        const double y1 = w.linear_depth[j][k], width = store.width(y1);
        const double estimate = store.volume_from(w.node_volume[j][k], w.depth_before[j][k], y1);
        y = depth_holding(store, water(j), width > 0 ? y1 + (water(j) - estimate) / width : y1);
        w.node_volume[j][k] = std::max(water(j), 0.0);
        w.settled_depth[j][k] = y;
    }
}

// Junction j's head fell below its bottom, and raising it to the bottom
// would make the water its superlinks drew beyond what it held. The end
// flows that drew on it (Qu leaving it, Qd < 0 coming back into it) carry
// only what it had: each is cut in proportion to what it drew, and the end
// node of its superlink, which the cut flow fed, holds that much less.
void return_head_deficit(superlink_network& net, superlink_work& w, int j, double dt) {
    double drawn = 0;  // m3
    for (int k = 1; k <= net.superlinks; ++k) {
        if (net.us_sjunc[k] == j && net.Qu[k] > 0) drawn += net.Qu[k] * dt;
        if (net.ds_sjunc[k] == j && net.Qd[k] < 0) drawn -= net.Qd[k] * dt;
    }
    // What the drawing flows cannot give back stays made.
    w.made += std::max(w.head_deficit[j] - drawn, 0.0);
    if (!(drawn > 0)) return;
    const double cut = std::min(w.head_deficit[j], drawn) / drawn;  // of each drawing flow
    for (int k = 1; k <= net.superlinks; ++k) {
        if (net.us_sjunc[k] == j && net.Qu[k] > 0) net.Qu[k] -= cut * net.Qu[k];
        if (net.ds_sjunc[k] == j && net.Qd[k] < 0) net.Qd[k] -= cut * net.Qd[k];
    }
}

}  // namespace

double superlink_node_volume(const superlink_network& net, int k, int i, double y) {
    return store_of(net, k, i).volume(y);
}

double superlink_node_depth(const superlink_network& net, int k, int i, double volume, double guess) {
    const node_store store = store_of(net, k, i);
    return store.holds_water() ? depth_holding(store, volume, guess) : std::max(guess, 0.0);
}

void make_superlink_solution_tables(superlink_network& net) {
    const int rows = std::max(net.max_superlink_nodes, 1) + 1;  // nodes 1..N + 1; pipe row N + 1 stays 0
    const int nk = std::max(net.superlinks, 1);
    superlink_work& w = net.solution;

    net.pipe_flow = matrix1::zeroed(rows, nk);
    net.Qu = vec1::zeroed(nk);
    net.Qd = vec1::zeroed(nk);
    net.Qu_step = vec1::zeroed(nk);
    net.Qd_step = vec1::zeroed(nk);

    for (matrix1* m : {&w.area, &w.top_width, &w.wet_per, &w.hyd_R, &w.l_veloc, &w.coef_a, &w.coef_b, &w.coef_c,
                       &w.coef_P, &w.T, &w.U, &w.V, &w.W, &w.O, &w.X, &w.Y, &w.Z, &w.n_veloc, &w.coef_E,
                       &w.coef_D, &w.node_volume, &w.depth_before, &w.linear_depth, &w.settled_depth, &w.water})
        *m = matrix1::zeroed(rows, nk);
    w.made = 0;
    w.A_d = vec1::zeroed(nk);
    w.ends = one_based_vector<superlink_ends>::zeroed(nk);
    allocate_superjunction_system(w.junctions, std::max(net.n_sjunc, 1));
    w.head_before = vec1::zeroed(std::max(net.n_sjunc, 1));
    w.head_deficit = vec1::zeroed(std::max(net.n_sjunc, 1));
    w.saved_head = vec1::zeroed(std::max(net.n_sjunc, 1));
    w.saved_Qu = vec1::zeroed(nk);
    w.saved_Qd = vec1::zeroed(nk);
    for (matrix1* m : {&w.saved_depth, &w.saved_flow, &w.saved_volume, &w.saved_settled})
        *m = matrix1::zeroed(rows, nk);
}

bool solve_superlink_network(superlink_network& net, double dt_seconds, int step) {
    superlink_work& w = net.solution;
    w.made = 0;
    for (int j = 1; j <= net.n_sjunc; ++j) w.head_before[j] = net.sjunc_head[j];
    for (int k = 1; k <= net.superlinks; ++k) prepare_superlink(net, w, k, dt_seconds);

    // The heads and flows. Where the linear depths hold other water than the
    // flows leave the nodes (a pipe filling or emptying much within the
    // step), the pass is repeated from the step's start with the secant
    // storage of those nodes, at most `superlink_passes` times. A singular
    // system keeps the previous step's heads.
    bool solved = true;
    for (int pass = 1;; ++pass) {
        for (int k = 1; k <= net.superlinks; ++k) eliminate_superlink(w, k, net.superlink_cnodes[k]);
        for (int j = 1; j <= net.n_sjunc; ++j) net.sjunc_head[j] = w.head_before[j];
        assemble_junctions(net, w, dt_seconds);
        solved = solve_superjunction_heads(w.junctions, net.sjunc_head, step);
        for (int k = 1; k <= net.superlinks; ++k) solve_superlink_flows(net, w, k);
        if (!solved || pass == superlink_passes) break;
        bool agreed = true;
        for (int k = 1; k <= net.superlinks; ++k) agreed = secant_storage(net, w, k, dt_seconds) && agreed;
        if (agreed) break;
    }

    // A head below its junction's bottom is raised to the bottom (with the
    // flows of the raised head): when it then holds more than reached it, the
    // flows that drew on it give that back; when less, it holds the rest above
    // its bottom. With a singular system the water
    // that reaches the kept heads unbalanced is made (or lost).
    for (int j = 1; j <= net.n_sjunc; ++j) {
        w.head_deficit[j] = 0;
        if (solved && net.sjunc_head[j] < net.junc_bottom[j] - 0.001) {
            if (net.bound[j] != 1) w.head_deficit[j] = 1;
            net.sjunc_head[j] = net.junc_bottom[j];
        }
    }
    bool raised = false;
    for (int j = 1; j <= net.n_sjunc; ++j) raised = raised || w.head_deficit[j] > 0;
    if (raised)
        for (int k = 1; k <= net.superlinks; ++k) solve_superlink_flows(net, w, k);
    for (int j = 1; j <= net.n_sjunc; ++j) {
        if (net.bound[j] == 1) continue;
        const bool raised_here = w.head_deficit[j] > 0;
        if (solved && !raised_here && !(raised && net.As_sjunc[j] > 0)) continue;
        double reached = net.inlet_type[0][j] < superlink_overland_outlet ? net.Q_junc[j] : 0.0;  // m3/s
        for (int k = 1; k <= net.superlinks; ++k) {
            if (net.us_sjunc[k] == j) reached -= net.Qu[k];
            if (net.ds_sjunc[k] == j) reached += net.Qd[k];
        }
        if (solved && !raised_here) {
            // The flows of a raised neighbour changed what reaches this
            // junction: its head holds what reached it, no more and no less
            // (a head so drawn below the bottom makes the step be taken again
            // shorter).
            net.sjunc_head[j] = w.head_before[j] + reached * dt_seconds / net.As_sjunc[j];
            continue;
        }
        const double gained = net.As_sjunc[j] * (net.sjunc_head[j] - w.head_before[j]) - reached * dt_seconds;
        if (!solved) {
            w.made += gained;
            continue;
        }
        w.head_deficit[j] = gained;
        if (gained > 0) {
            return_head_deficit(net, w, j, dt_seconds);
        } else if (gained < 0) {
            // The flows of the raised head bring more than raising it took:
            // the junction holds that water above its bottom (one without a
            // plan area has nowhere to hold it, and it is lost).
            if (net.As_sjunc[j] > 0) net.sjunc_head[j] -= gained / net.As_sjunc[j];
            else w.made += gained;
        }
    }

    for (int k = 1; k <= net.superlinks; ++k) settle_node_water(net, w, k, dt_seconds);
    return solved;
}

namespace {

// The longest sub-step the flows allow, s: half of each pipe's length over
// its velocity, for every pipe whose flow runs free and supercritical below
// the crown (a Froude number of 1 or more) and at least 1 % of its height
// deep (the first water of a front into a dry pipe has no velocity to
// speak of yet). The pipe's flow area is the mean section of the wetter of
// its two nodes (the water the node holds in its half pipes over their
// length), its surface width that of its section there. Infinite while no
// pipe runs so.
double courant_step(const superlink_network& net) {
    const superlink_work& w = net.solution;
    double longest = std::numeric_limits<double>::infinity();
    for (int k = 1; k <= net.superlinks; ++k)
        for (int i = 1; i <= net.superlink_cnodes[k]; ++i) {
            const double q = std::fabs(net.pipe_flow[i][k]);  // m3/s
            const double D = net.diameter[i][k];
            const int wetter = net.slink_node_depth[i + 1][k] > net.slink_node_depth[i][k] ? i + 1 : i;
            const double y = net.slink_node_depth[wetter][k];
            if (!(q > 0) || !(y > least_flowing_depth * D) || y >= D) continue;
            const node_store store = store_of(net, k, wetter);
            double length = 0;  // m of pipe the node holds
            for (int p = 0; p < store.pipes; ++p) length += store.pipe[p].half_length;
            const double area = (w.node_volume[wetter][k] - store.area * y) / length;  // m2
            const double width = pipe_stored_width(net.sec_type[i][k], D, net.width[i][k], y);
            if (!(area > 0) || q * q * width < g * area * area * area) continue;  // subcritical
            if (q * longest > superlink_courant_limit * net.dxc[i][k] * area)
                longest = superlink_courant_limit * net.dxc[i][k] * area / q;
        }
    return longest;
}

}  // namespace

namespace {

// Copies of a table's elements, of the same shape (no allocation).
template <class Table>
void copy_elements(const Table& from, Table& to, std::size_t count) {
    if (!from.empty() && !to.empty()) std::copy_n(from.data(), count, to.data());
}

// The network's state that one sub-step changes, kept or put back.
void keep_sub_step_start(superlink_network& net, bool restore) {
    superlink_work& w = net.solution;
    const auto both = [restore](auto& state, auto& saved, std::size_t count) {
        if (restore) copy_elements(saved, state, count);
        else copy_elements(state, saved, count);
    };
    both(net.sjunc_head, w.saved_head, static_cast<std::size_t>(std::min(net.n_sjunc, w.saved_head.size())) + 1);
    both(net.Qu, w.saved_Qu, static_cast<std::size_t>(net.Qu.size()) + 1);
    both(net.Qd, w.saved_Qd, static_cast<std::size_t>(net.Qd.size()) + 1);
    both(net.slink_node_depth, w.saved_depth, std::min(net.slink_node_depth.element_count(), w.saved_depth.element_count()));
    both(net.pipe_flow, w.saved_flow, net.pipe_flow.element_count());
    both(w.node_volume, w.saved_volume, w.node_volume.element_count());
    both(w.settled_depth, w.saved_settled, w.settled_depth.element_count());
}

// Water below this, m3, is round-off of the solution, not water drawn from
// nothing.
constexpr double made_tolerance = 1e-6;

// True when the last solve drew some store below empty: water it made, or
// a junction that keeps its own water left below its bottom.
bool drew_below_empty(const superlink_network& net) {
    if (std::fabs(net.solution.made) > made_tolerance) return true;
    for (int j = 1; j <= net.n_sjunc; ++j)
        if (net.bound[j] != 1 && net.As_sjunc[j] > 0 &&
            (net.junc_bottom[j] - net.sjunc_head[j]) * net.As_sjunc[j] > made_tolerance)
            return true;
    return false;
}

}  // namespace

superlink_advance advance_superlink_network(superlink_network& net, double dt_seconds, int step) {
    superlink_advance a;
    for (int k = 1; k <= net.superlinks; ++k) net.Qu_step[k] = net.Qd_step[k] = 0;
    double elapsed = 0;  // s
    double made = 0;     // m3, over the sub-steps (each solve counts its own)
    double longest = dt_seconds;  // s: halved while a sub-step draws a store below empty
    const bool can_retry = !net.solution.saved_depth.empty();
    // Sub-steps taken again do not count among the step's sub-steps; they
    // have a budget of their own, so that a step always ends.
    int retries_left = superlink_most_sub_steps;
    while (a.sub_steps < superlink_most_sub_steps) {
        const double remaining = dt_seconds - elapsed;
        // Equal parts of what remains, each within the limit of the flows now
        // and no longer than the sub-step that last held.
        const double courant = courant_step(net);
        const double parts = std::ceil(remaining / std::min(courant, longest));
        const int left = superlink_most_sub_steps - a.sub_steps;
        if (std::ceil(remaining / courant) > left) a.limited = true;
        const double h = parts > 1 ? remaining / std::min(parts, double(left)) : remaining;
        const bool last = !(parts > 1) || h == remaining;
        const double sub = last ? remaining : h;
        if (can_retry) keep_sub_step_start(net, false);
        const bool solved = solve_superlink_network(net, sub, step);
        if (can_retry && solved && retries_left > 0 && drew_below_empty(net)) {
            // Taken again from its start, at half the length.
            keep_sub_step_start(net, true);
            longest = 0.5 * sub;
            --retries_left;
            continue;
        }
        ++a.sub_steps;
        a.solved = solved && a.solved;
        made += net.solution.made;
        for (int k = 1; k <= net.superlinks; ++k) {
            net.Qu_step[k] += net.Qu[k] * sub;
            net.Qd_step[k] += net.Qd[k] * sub;
        }
        if (last) break;
        elapsed += sub;
    }
    for (int k = 1; k <= net.superlinks; ++k) {
        net.Qu_step[k] /= dt_seconds;
        net.Qd_step[k] /= dt_seconds;
    }
    net.solution.made = made;
    return a;
}

}  // namespace zavro
