// Checks and views of a channel network that has been read.
#pragma once

#include <string_view>

#include "channel/channel_network_view.hpp"

namespace zavro {

struct channel_state;

// The dimensions and per-link arrays of the network read into `channel`,
// borrowed (valid while the network lives).
channel_network_view make_channel_network_view(const channel_state& channel);

// The routing takes the last node of link LINKS as the outlet. True when
// LINKS has no downstream link and every other link drains, link by link,
// to it; otherwise prints which link breaks the rule, reports code 4000 and
// gives false. `file` names the channel input file in the message.
bool check_channel_outlet(const channel_state& channel, const char* file);

// The refusal of sediment mode 2 (a SOIL_EROSION value above 9), with its
// reason: no process gives the size-class constituents of that mode any mass.
std::string_view sediment_mode_2_refusal();

}  // namespace zavro
