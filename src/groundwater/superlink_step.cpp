// One step of the drain network.
#include "groundwater/superlink_step.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "groundwater/pipe_sections.hpp"
#include "groundwater/superlink_network.hpp"
#include "groundwater/superlink_solution.hpp"

namespace zavro {

namespace {

constexpr double minimum_node_depth = 1e-4;  // m: the film every node starts a run with
constexpr double outlet_flow_present = 1e-8;  // m3/s

bool surface_inlet(int code) { return code >= 1 && code <= 9; }

// Raises (positive volume) or lowers the water on cell `c` by `volume` m3.
void change_cell_water(vec1& overland_depth, int c, double volume, double cell_area) {
    if (c >= 1) overland_depth[c] += volume / cell_area;
}

}  // namespace

double superlink_network_volume(const superlink_network& net) {
    double volume = 0;
    for (int k = 1; k <= net.superlinks; ++k)
        for (int i = 1; i <= net.superlink_cnodes[k] + 1; ++i)
            volume += superlink_node_volume(net, k, i, net.slink_node_depth[i][k]);
    for (int j = 1; j <= net.n_sjunc; ++j)
        if (net.bound[j] != 1) volume += net.As_sjunc[j] * (net.sjunc_head[j] - net.junc_bottom[j]);
    return volume;
}

bool superlink_held_head_junction(const superlink_network& net, int j) {
    const int code = net.inlet_type[0][j];
    return net.bound[j] == 1 && code != superlink_overland_outlet && code != superlink_channel_outlet;
}

bool superlink_has_held_heads(const superlink_network& net) {
    for (int j = 1; j <= net.n_sjunc; ++j)
        if (superlink_held_head_junction(net, j)) return true;
    return false;
}

double superlink_boundary_outflow(const superlink_network& net, double dt) {
    double q = 0;  // m3/s
    for (int j = 1; j <= net.n_sjunc; ++j)
        if (superlink_held_head_junction(net, j)) q += net.Q_junc[j];
    for (int k = 1; k <= net.superlinks; ++k) {
        if (superlink_held_head_junction(net, net.ds_sjunc[k])) q += net.Qd_step[k];
        if (superlink_held_head_junction(net, net.us_sjunc[k])) q -= net.Qu_step[k];
    }
    return q * dt;
}

double superlink_held_volume(const superlink_network& net) {
    double volume = superlink_network_volume(net);
    for (int j = 1; j <= net.sjunc_chan_exchange.size(); ++j) volume += net.sjunc_chan_exchange[j];
    return volume;
}

void superlink_initial_state(superlink_network& net) {
    for (int j = 1; j <= net.n_sjunc; ++j) {
        net.sjunc_head[j] = net.junc_bottom[j];
        net.Q_junc[j] = 0;
    }
    for (int k = 1; k <= net.superlinks; ++k) {
        const int N = net.superlink_cnodes[k];
        net.us_Zinv[k] = net.slink_node_Zinv[1][k];
        net.ds_Zinv[k] = net.slink_node_Zinv[N + 1][k];
        for (int i = 1; i <= N + 1; ++i) {
            net.slink_node_depth[i][k] = minimum_node_depth;
            net.Q_node[i][k] = 0;
            if (!net.pipe_flow.empty()) net.pipe_flow[i][k] = 0;
        }
        if (!net.Qu.empty()) net.Qu[k] = net.Qd[k] = 0;
        if (!net.Qu_step.empty()) net.Qu_step[k] = net.Qd_step[k] = 0;
    }
    for (vec1* v : {&net.sjunc_chan_exchange, &net.sjunc_volume_to_overland, &net.sjunc_surface_volume})
        for (int j = 1; j <= v->size(); ++j) (*v)[j] = 0;
    if (!net.node_surface_volume.empty())
        std::fill_n(net.node_surface_volume.data(), net.node_surface_volume.element_count(), 0.0);
    net.superlink_to_channel_flag = net.superlink_to_overland_flag = 0;
}

void superlink_inlets(superlink_network& net, vec1& overland_depth, double gridsize, double dt,
                      const superlink_step_options& options, superlink_step_volumes& v) {
    const double cell_area = gridsize * gridsize;

    // 1. Grate inlets of the superjunctions; a surcharged one may spill.
    const bool by_entry = !net.sjunc_surface_volume.empty() && !net.node_surface_volume.empty();
    if (by_entry) {
        for (int j = 1; j <= net.n_sjunc; ++j) net.sjunc_surface_volume[j] = 0;
        std::fill_n(net.node_surface_volume.data(), net.node_surface_volume.element_count(), 0.0);
    }
    for (int j = 1; j <= net.n_sjunc; ++j) {
        const int code = net.inlet_type[0][j];
        // The outlets keep their last delivery; every other junction starts the step without inflow.
        if (code < superlink_overland_outlet || superlink_held_head_junction(net, j)) net.Q_junc[j] = 0;
        if (!surface_inlet(code)) continue;
        const int c = net.superlink_junc_gnum[j];
        if (options.high_head_release && net.sjunc_head[j] > net.ground_elev[j]) {
            const double Q = -(net.sjunc_head[j] - net.ground_elev[j]) * net.As_sjunc[j] / dt;
            net.Q_junc[j] = Q;
            change_cell_water(overland_depth, c, -Q * dt, cell_area);
            if (by_entry && c >= 1) net.sjunc_surface_volume[j] += Q * dt;
            net.sjunc_volume_to_overland[j] -= Q * dt;
            v.to_overland -= Q * dt;
            v.sent_out -= Q * dt;
        } else if (c >= 1) {
            const double Q = inlet_capture_flow(overland_depth[c], net.grate_sidelength_sjunc[j],
                                                net.grate_dia_sjunc[j], code, cell_area, dt);
            net.Q_junc[j] = Q;
            change_cell_water(overland_depth, c, -Q * dt, cell_area);
            if (by_entry) net.sjunc_surface_volume[j] += Q * dt;
            v.captured += Q * dt;
        }
    }

    // 2. Tile water enters the network at the upstream junction of its superlink.
    if (net.leaky_pipes) {
        for (int k = 1; k <= net.superlinks; ++k) {
            const int u = net.us_sjunc[k];
            if (options.high_head_release && net.sjunc_head[u] > net.ground_elev[u]) continue;
            for (int p = 1; p <= net.nnodes[k]; ++p) net.Q_junc[u] += net.superlink_tile_flow[p][k];
        }
    }

    // 3. What the junctions take in.
    double junction_inflow = 0;  // m3/s
    for (int j = 1; j <= net.n_sjunc; ++j) junction_inflow += net.Q_junc[j];
    v.sent_in += dt * junction_inflow;

    // 4. Grate inlets of the interior nodes.
    for (int k = 1; k <= net.superlinks; ++k) {
        const int N = net.superlink_cnodes[k];
        for (int i = 2; i <= N; ++i) {
            const int code = net.inlet_type[i][k];
            net.Q_node[i][k] = 0;
            if (code < 0 || code > 9) continue;
            const int c = net.superlink_node_gnum[i][k];
            const double stage = net.slink_node_Zinv[i][k] + net.slink_node_depth[i][k];
            if (options.high_head_release && stage > net.node_ground_elev[i][k]) {
                const double Q = -(stage - net.node_ground_elev[i][k]) * net.As[i][k] / dt;
                net.Q_node[i][k] = Q;
                change_cell_water(overland_depth, c, -Q * dt, cell_area);
                if (by_entry && c >= 1) net.node_surface_volume[i][k] += Q * dt;
                net.sjunc_volume_to_overland[net.ds_sjunc[k]] -= Q * dt;
                v.to_overland -= Q * dt;
                v.sent_out -= Q * dt;
            } else if (code > 0 && c >= 1 && net.flow_to_superlink[i][k] != 0) {
                const double Q = inlet_capture_flow(overland_depth[c], net.grate_sidelength_node[i][k],
                                                    net.grate_dia_node[i][k], code, cell_area, dt);
                net.Q_node[i][k] = Q;
                change_cell_water(overland_depth, c, -Q * dt, cell_area);
                if (by_entry) net.node_surface_volume[i][k] += Q * dt;
                v.sent_in += Q * dt;
                v.captured += Q * dt;
            }
        }
    }
}

namespace {

// Takes `volume` m3 back out of the water of superlink k, from its last node
// upstream, emptying nodes as it goes. Returns what could not be taken (0
// unless the superlink holds less).
double withdraw_from_superlink(superlink_network& net, int k, double volume) {
    for (int i = net.superlink_cnodes[k] + 1; i >= 1 && volume > 0; --i) {
        double& y = net.slink_node_depth[i][k];
        const double held = superlink_node_volume(net, k, i, y);
        if (!(held > 0)) continue;
        const double taken = std::min(held, volume);
        y = taken < held ? superlink_node_depth(net, k, i, held - taken, y) : 0.0;
        volume -= taken;
    }
    return std::max(volume, 0.0);
}

}  // namespace

double return_unmet_backflow(superlink_network& net, int j, double volume, double dt) {
    double drawn = 0;  // m3
    for (int k = 1; k <= net.superlinks; ++k)
        if (net.ds_sjunc[k] == j && net.Qd_step[k] < 0) drawn -= net.Qd_step[k] * dt;
    if (!(volume > 0) || !(drawn > 0)) return std::max(volume, 0.0);
    double left = 0;  // m3
    for (int k = 1; k <= net.superlinks; ++k)
        if (net.ds_sjunc[k] == j && net.Qd_step[k] < 0)
            left += withdraw_from_superlink(net, k, -net.Qd_step[k] * dt / drawn * volume);
    return left;
}

void superlink_outlets(superlink_network& net, vec1& overland_depth, double gridsize, double dt,
                       superlink_step_volumes& v) {
    const double cell_area = gridsize * gridsize;
    net.superlink_to_channel_flag = net.superlink_to_overland_flag = 0;
    for (int j = 1; j <= net.n_sjunc; ++j) {
        const int code = net.inlet_type[0][j];
        if (code != superlink_channel_outlet && code != superlink_overland_outlet) continue;
        const int c = net.superlink_junc_gnum[j];
        if (code == superlink_overland_outlet) {
            // Backflow (Qd < 0) through an outlet onto the surface can only
            // take the water on the cell, with what the other superlinks
            // deliver there in this step. The solution has put the whole
            // backflow into the pipes; what the cell could not give is taken
            // back out of the storage of the superlinks that drew it (from
            // their last pipe upstream) and their Qd is cut to what flowed,
            // so the cell never goes below 0 and no water is made.
            double drawn = 0, given = 0;  // m3
            for (int k = 1; k <= net.superlinks; ++k) {
                if (net.ds_sjunc[k] != j) continue;
                if (net.Qd_step[k] < 0) drawn -= net.Qd_step[k] * dt;
                else given += net.Qd_step[k] * dt;
            }
            const double on_cell = c >= 1 ? std::max(overland_depth[c], 0.0) * cell_area : 0.0;  // m3
            if (drawn > on_cell + given) {
                const double share = (on_cell + given) / drawn;  // of each backflow that the cell could give
                for (int k = 1; k <= net.superlinks; ++k) {
                    if (net.ds_sjunc[k] != j || !(net.Qd_step[k] < 0)) continue;
                    // The backflow filled these pipes by at least this much, so
                    // they hold it; a remainder would stay as the scheme's error.
                    withdraw_from_superlink(net, k, -net.Qd_step[k] * dt * (1 - share));
                    net.Qd_step[k] *= share;
                    if (net.Qd[k] < 0) net.Qd[k] *= share;
                }
            }
        }
        double delivered = 0;  // m3
        for (int k = 1; k <= net.superlinks; ++k) {
            if (net.ds_sjunc[k] != j) continue;
            const double Qd = net.Qd_step[k];
            delivered += Qd * dt;
            if (code == superlink_channel_outlet) {
                if (Qd > outlet_flow_present) net.superlink_to_channel_flag = 1;
            } else if (std::fabs(Qd) > outlet_flow_present) {
                net.superlink_to_overland_flag = 1;
            }
        }
        if (code == superlink_channel_outlet) {
            net.sjunc_chan_exchange[j] += delivered;
            v.to_channels += delivered;
        } else {
            const double before = c >= 1 ? overland_depth[c] : 0.0;  // m
            change_cell_water(overland_depth, c, delivered, cell_area);
            // Round-off of a backflow cut to the cell's water must not leave it below 0.
            if (c >= 1 && before >= 0 && overland_depth[c] < 0) overland_depth[c] = 0;
            if (c >= 1 && !net.sjunc_surface_volume.empty())
                net.sjunc_surface_volume[j] += (before - overland_depth[c]) * cell_area;
            net.sjunc_volume_to_overland[j] += delivered;
            v.to_overland += delivered;
        }
        v.sent_out += delivered;
        net.Q_junc[j] = -delivered / dt;
    }
}

std::string superlink_flows_line(int call, const superlink_step_volumes& v, double dt) {
    return format_text("%d %8.3lf %8.3lf %8.3lf %8.3lf \n", call, v.sent_in, v.sent_out, v.sent_in / dt,
                       v.sent_out / dt);
}

int superlink_step(superlink_network& net, int call, double gridsize, vec1& overland_depth, double dt,
                   const superlink_step_options& options, double& final_volume_in_drains,
                   superlink_step_volumes& v) {
    v = superlink_step_volumes{};
    if (call == 0) {
        if (!net.superlink_flows_file.open("superlink_flows.out", "w")) {
            store_error(340);
            error_state.fatal = 1;
            return -9;
        }
        std::fputs("Call# VtoSL VtoZAVRO   QtoSL    QtoZAVRO \n", net.superlink_flows_file.file);
        net.superlink_flows_file.close();
        make_superlink_solution_tables(net);
        if (error_state.code > 0 || error_state.fatal) return -1;
        if (net.sjunc_chan_exchange.empty()) net.sjunc_chan_exchange = vec1::zeroed(net.n_sjunc);
        if (net.sjunc_volume_to_overland.empty()) net.sjunc_volume_to_overland = vec1::zeroed(net.n_sjunc);
        if (net.sjunc_surface_volume.empty()) net.sjunc_surface_volume = vec1::zeroed(net.n_sjunc);
        if (net.node_surface_volume.empty())
            net.node_surface_volume = matrix1::zeroed(net.Q_node.rows(), net.Q_node.cols());
        superlink_initial_state(net);
        net.superlink_start_volume = superlink_held_volume(net);
    } else if (call == 1) {
        net.superlink_initial_volume = superlink_held_volume(net);
    }

    superlink_inlets(net, overland_depth, gridsize, dt, options, v);
    // A singular junction system keeps the heads and only warns; a stop ends the step here.
    const superlink_advance advance = advance_superlink_network(net, dt, call);
    if (advance.sub_steps > 1) {
        ++net.divided_steps;
        net.most_sub_steps = std::max(net.most_sub_steps, advance.sub_steps);
    }
    if (advance.limited) ++net.limited_steps;
    if (error_state.fatal || (error_state.code > 0 && !is_warning_code(error_state.code))) return -1;
    superlink_outlets(net, overland_depth, gridsize, dt, v);
    v.to_boundaries = superlink_boundary_outflow(net, dt);
    final_volume_in_drains = superlink_held_volume(net);

    if (net.superlink_flows_file.open("superlink_flows.out", "a")) {
        std::fputs(superlink_flows_line(call, v, dt).c_str(), net.superlink_flows_file.file);
        net.superlink_flows_file.close();
    }
    return 0;
}

}  // namespace zavro
