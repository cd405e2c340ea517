// The connection of the drain network's channel outlets (code 999) to the
// channel nodes that take their water.
#include <cstdio>

#include "input/channel_input_file.hpp"
#include "channel/channel_routing.hpp"
#include "input/channel_steps.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"

namespace zavro {

void connect_superlink_outlets(run_state& s) {
    if (!s.chan_explic || !s.storm_sewer_given) return;
    superlink_network& net = s.superlink_network;
    if (net.superlink_chan_con_link.empty()) return;  // the network set-up stopped
    for (int j = 1; j <= net.n_sjunc; ++j) {
        if (net.inlet_type[0][j] != superlink_channel_outlet) continue;
        std::printf("superjunct_j %d\n", net.superjunct_j[j]);
        std::printf("n_sjunc %d\n", net.n_sjunc);
        std::printf("grateside %f\n", net.grate_sidelength_sjunc[j]);
        const int link = net.superjunct_i[j], node = net.superjunct_j[j];
        // A node or link the channel network does not have is as missing as 0.
        const bool link_found = link >= 1 && link <= s.links;
        const bool node_found = node >= 1 && link_found && node <= s.nx[link];
        if (!link_found || !node_found || !link_is_routed(s.ltype[link], s.nx[link])) {
            std::string text;
            if (!node_found) text += format_text("Superlink outlet channel node not found, at superjunction %d\n", j);
            if (!link_found) text += format_text("Superlink outlet channel link not found, at superjunction %d\n", j);
            if (link_found && node_found)
                text += format_text("Superlink outlet channel link %d is a lake or structure link, at superjunction %d\n",
                                    link, j);
            text += "Check your superlink input file to insure that superlink outlets\n";
            text += "terminate on stream arcs.\n";
            fail_with_message(text);
            return;
        }
        net.superlink_chan_con_node[j] = node;
        net.superlink_chan_con_link[j] = link;
    }
}

}  // namespace zavro
