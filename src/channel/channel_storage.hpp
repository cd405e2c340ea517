// The water stored in the channel network.
#pragma once

#include "channel/channel_state.hpp"

namespace zavro {

// True for a link that carries water in its own sections: neither a lake nor
// a structure link, and not a section link overtaken by an overland lake.
inline bool carrying_link(int ltype) {
    if ((ltype & (link_lake | link_structure)) != 0) return false;
    return !((ltype & link_overtaken) != 0 && link_has_section_nodes(ltype));
}

// Water in the carrying links: the sum of area x node spacing over nodes
// 1..nx of each, m3; 0 for a network never read.
inline double channel_storage_volume(const channel_state& c) {
    if (c.area.empty() || c.ltype.empty()) return 0.0;
    double volume = 0.0;
    for (int i = 1; i <= c.links; ++i) {
        if (!carrying_link(c.ltype[i])) continue;
        for (int j = 1; j <= c.nx[i]; ++j) volume += c.area[j][i] * c.node_spacing[i];
    }
    return volume;
}

}  // namespace zavro
