// The lumped models' basin outflow handed to the channel nodes.
#include "channel/channel_lumped_inflow.hpp"

#include <algorithm>

#include "channel/channel_state.hpp"
#include "channel/grid_stream_file.hpp"

namespace zavro {

double hand_lumped_outflow_to_channels(channel_state& c, const grid_stream_state& g, const matrix1& weight,
                                       double rate, double dt, double& pending) {
    if (weight.empty() || !(pending > 0.0)) return 0.0;
    const double volume = std::min(rate * dt, pending);
    pending -= volume;
    const double q = volume / dt;  // m3/s over the step
    for (int r = 1; r <= g.streamcells; ++r)
        for (int e = 1; e <= g.gst_ncellsingrid[r]; ++e) {
            const int i = g.gst_link[r][e], j = g.gst_node[r][e];
            c.qlat[j][i] += q * weight[r][e] / c.node_spacing[i];
        }
    return volume;
}

}  // namespace zavro
