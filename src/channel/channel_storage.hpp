// The volume of water held in the channel network.
#pragma once

namespace zavro {

struct channel_state;

// True for a link whose nodes hold channel storage: not a lake link, not a
// hydraulic-structure link, and not a section link overtaken by an overland
// lake.
bool link_holds_channel_storage(int ltype);

// Sum of `area` x `node_spacing` over nodes 1..`nx` of every link that holds
// channel storage, m3. With `lake_links_cut` (channel lakes on) a link counts
// only its nodes up to `og_nx1`. A network not read yet holds 0.
double channel_storage_volume(const channel_state& channels, bool lake_links_cut);

}  // namespace zavro
