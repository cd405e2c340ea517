// The outputs of the drain network (see drain_outputs.hpp).
#include "output/drain_outputs.hpp"

#include <string>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "groundwater/superlink_network.hpp"
#include "output/channel_output.hpp"

namespace zavro {

namespace {

// Counter slots of the three pipe files in `pipe_ts_counters`.
constexpr int counter_flow = 0, counter_depth = 1, counter_tile = 2;

// The value of input pipe (or node) `i` of superlink `k`; a place the table
// does not hold reads 0.
double table_value(const matrix1& table, const imatrix1& to_computational, bool computational, int i, int k) {
    int row = i;
    if (computational) {
        if (to_computational.empty() || i > to_computational.rows() || k > to_computational.cols()) return 0.0;
        row = to_computational[i][k];
    }
    if (table.empty() || row < 1 || row > table.rows() || k > table.cols()) return 0.0;
    return table[row][k];
}

// The time column of a location line, as the other location series write it.
void write_time_column(const run_state& s, std::FILE* f) {
    if (s.long_term)
        std::fprintf(f, "%16.8lf ", s.output_time_stamp);
    else
        std::fprintf(f, "%14.8lf ", s.elapsed_time);
}

double written_flow(const run_state& s, double cms) { return s.qout_cfs ? cms * s.cfs_per_cms : cms; }

bool junction_locations_in_network(const run_state& s) {
    const superlink_network& net = s.superlink_network;
    for (int i = 1; i <= s.num_superlink_junc_locations; ++i) {
        const int j = s.sjunc[i];
        if (j >= 1 && j <= net.n_sjunc) continue;
        raise_error(350, format_text("the drain network has superjunctions 1 to %d", net.n_sjunc),
                    s.superlink_junc_location_path, i, j);
        return false;
    }
    return true;
}

bool node_locations_in_network(const run_state& s) {
    const superlink_network& net = s.superlink_network;
    for (int i = 1; i <= s.num_superlink_node_locations; ++i) {
        const int k = s.sl_link[i], n = s.sl_node[i];
        if (k < 1 || k > net.superlinks) {
            raise_error(351, format_text("the drain network has superlinks 1 to %d", net.superlinks),
                        s.superlink_node_location_path, i, k);
            return false;
        }
        if (n >= 1 && n <= net.nnodes[k] + 1) continue;
        raise_error(352, format_text("superlink %d, which has nodes 1 to %d", k, net.nnodes[k] + 1),
                    s.superlink_node_location_path, i, n);
        return false;
    }
    return true;
}

}  // namespace

void write_pipe_block(std::FILE* file, const superlink_network& net, pipe_series series, int block,
                      bool computational) {
    std::fprintf(file, "TS    %d\n", block);
    for (int k = 1; k <= net.superlinks; ++k) {
        // Pipes 1..nnodes carry the flows, nodes 1..nnodes + 1 the depths; the
        // leading count is the number of values that follow.
        const int count = series == pipe_series::depth ? net.nnodes[k] + 1 : net.nnodes[k];
        std::fprintf(file, "%d   ", count);
        for (int i = 1; i <= count; ++i) {
            double v = 0;
            switch (series) {
            case pipe_series::flow: v = table_value(net.pipe_flow, net.otc_pipe, computational, i, k); break;
            case pipe_series::depth: v = table_value(net.slink_node_depth, net.otc_node, computational, i, k); break;
            // The tile inflow is kept per input pipe already.
            case pipe_series::tile_flow: v = table_value(net.superlink_tile_flow, net.otc_pipe, false, i, k); break;
            }
            std::fprintf(file, "1  %6.5lf   ", v);
        }
        std::fputs("\n", file);
    }
    std::fputs("\n", file);
}

bool setup_drain_outputs(run_state& s) {
    struct series_card {
        int given;
        const char* keyword;
    };
    for (const series_card& c : {series_card{s.superlink_junc_flow_given, "SUPERLINK_JUNC_FLOW"},
                                 series_card{s.superlink_node_flow_given, "SUPERLINK_NODE_FLOW"}})
        if (c.given && !s.storm_sewer_given) {
            raise_error(353, c.keyword);
            return false;
        }
    if (!s.storm_sewer_given) return true;
    return junction_locations_in_network(s) && node_locations_in_network(s);
}

void write_drain_linknode_headers(run_state& s, const linknode_timing& timing) {
    if (!s.storm_sewer_given) return;
    struct header_file {
        int given;
        file_handle& file;
        int kind;
    };
    const header_file files[] = {
        {s.project_input.pipe_flow_given, s.pipe_flow_file, linknode_superlink_flow},
        {s.project_input.pipe_head_given, s.pipe_head_file, linknode_superlink_head},
        {s.project_input.pipe_tile_given, s.pipe_tile_file, linknode_superlink_tile_flow},
    };
    for (const header_file& h : files)
        if (h.given && h.file.is_open())
            write_linknode_header(h.file.file, h.kind, s.superlink_network.superlinks, timing.time_step,
                                  timing.num_ts, timing.day, timing.month, timing.year, timing.hour, timing.minute);
}

void write_pipe_linknode_steps(run_state& s) {
    if (!s.storm_sewer_given) return;
    const superlink_network& net = s.superlink_network;
    const bool computational = s.superlink_c_opt != 0;
    struct pipe_file {
        int given;
        file_handle& file;
        pipe_series series;
        int counter;
    };
    // Tile inflow exists only where pipes take groundwater.
    const pipe_file files[] = {
        {s.project_input.pipe_flow_given, s.pipe_flow_file, pipe_series::flow, counter_flow},
        {s.project_input.pipe_head_given, s.pipe_head_file, pipe_series::depth, counter_depth},
        {s.project_input.pipe_tile_given && net.leaky_pipes, s.pipe_tile_file, pipe_series::tile_flow, counter_tile},
    };
    for (const pipe_file& p : files) {
        if (!p.given || !p.file.is_open()) continue;
        int& block = s.pipe_ts_counters[static_cast<std::size_t>(p.counter)];
        write_pipe_block(p.file.file, net, p.series, block, computational);
        block += 1;
    }
}

void write_superjunction_flow_series(const run_state& s) {
    std::FILE* f = s.superlink_junc_flow_file.file;
    const vec1& q = s.superlink_network.Q_junc;
    write_time_column(s, f);
    for (int i = 1; i <= s.num_superlink_junc_locations; ++i) {
        const int j = s.sjunc[i];
        std::fprintf(f, "%12.6lf ", written_flow(s, !q.empty() && j >= 1 && j <= q.size() ? q[j] : 0.0));
    }
    std::fputs("\n", f);
}

void write_superlink_node_flow_series(const run_state& s) {
    std::FILE* f = s.superlink_node_flow_file.file;
    const superlink_network& net = s.superlink_network;
    write_time_column(s, f);
    for (int i = 1; i <= s.num_superlink_node_locations; ++i) {
        const int k = s.sl_link[i], n = s.sl_node[i];
        const bool listed = k >= 1 && k <= net.superlinks && n >= 1;
        const double q = listed ? table_value(net.Q_node, net.otc_node, s.superlink_c_opt != 0, n, k) : 0.0;
        std::fprintf(f, "%12.6lf ", written_flow(s, q));
    }
    std::fputs("\n", f);
}

}  // namespace zavro
