// The volume of water held in the channel network (see channel_storage.hpp).
#include "channel/channel_storage.hpp"

#include "channel/channel_state.hpp"

namespace zavro {

bool link_holds_channel_storage(int ltype) {
    if (ltype & (link_lake | link_structure)) return false;
    return !((ltype & link_overtaken) && link_has_section_nodes(ltype));
}

double channel_storage_volume(const channel_state& c, bool lake_links_cut) {
    if (c.links < 1 || c.area.empty() || c.ltype.empty() || c.nx.empty() || c.node_spacing.empty()) return 0.0;
    double volume = 0;  // m3
    for (int l = 1; l <= c.links && l <= c.area.cols(); ++l) {
        if (!link_holds_channel_storage(c.ltype[l])) continue;
        int last = c.nx[l];
        if (lake_links_cut && !c.og_nx1.empty() && c.og_nx1[l] < last) last = c.og_nx1[l];
        if (last > c.area.rows()) last = c.area.rows();
        for (int j = 1; j <= last; ++j) volume += c.area[j][l] * c.node_spacing[l];
    }
    return volume;
}

}  // namespace zavro
