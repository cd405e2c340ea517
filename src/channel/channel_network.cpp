// Checks and views of a channel network that has been read: the borrowed
// view its readers take, the rule that the network drains to one outlet, and
// the refusal of a sediment mode no process can feed.
#include "channel/channel_network.hpp"

#include <string>

#include "channel/channel_state.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"

namespace zavro {

namespace {

bool refuse(const std::string& text) {
    stop_with_message(text);
    return false;
}

}  // namespace

channel_network_view make_channel_network_view(const channel_state& c) {
    channel_network_view v;
    v.links = c.links;
    v.maxnodes = c.maxnodes;
    v.num_lakes = c.num_lakes;
    v.ltype = c.ltype.data();
    v.nx = c.nx.data();
    v.ndep = c.ndep.data();
    v.dslink = c.dslink.data();
    v.uslinks = c.uslinks.row_table();
    v.uslinks_cols = c.uslinks.cols();
    return v;
}

bool check_channel_outlet(const channel_state& c, const char* file) {
    const int outlet = c.links;
    if (c.dslink[outlet] != 0)
        return refuse(format_text("Error: in the channel input file %s the outlet must be the last link, LINKS %d, "
                                  "but its CONNECT card gives it the downstream link %d.\n"
                                  "Number the links so that the outlet link comes last.\n",
                                  file, outlet, c.dslink[outlet]));
    for (int l = 1; l < outlet; ++l) {
        if (c.dslink[l] == 0)
            return refuse(format_text("Error: in the channel input file %s link %d has no downstream link (0 in its "
                                      "CONNECT card), but only the outlet link LINKS %d may end the network.\n"
                                      "Its water would leave the model uncounted.\n",
                                      file, l, outlet));
        // Every other link has a downstream link, so a walk that does not
        // reach the outlet within LINKS steps runs round a loop.
        int at = l;
        for (int step = 0; step < c.links && at != outlet; ++step) at = c.dslink[at];
        if (at != outlet)
            return refuse(format_text("Error: in the channel input file %s link %d does not drain to the outlet "
                                      "link %d: its downstream links (CONNECT cards) run round a loop.\n",
                                      file, l, outlet));
    }
    return true;
}

std::string_view sediment_mode_2_refusal() {
    return "Error: a SOIL_EROSION value above 9 selects sediment mode 2, which carries the size classes as "
           "transported constituents with overland erosion off. ZAVRO refuses it: no process gives those "
           "constituents any mass, so the run would report erosion that never happens. SOIL_EROSION 1 to 6 "
           "erodes and transports the size classes overland.\n";
}

}  // namespace zavro
