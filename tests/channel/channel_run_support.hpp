// Readers of what channel runs of the real executable write: outlet
// hydrographs and link/node files.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.hpp"

namespace channel_test {

// (minutes, m3/s) pairs of an outlet hydrograph file.
inline std::vector<std::pair<double, double>> hydrograph_of(const std::string& text) {
    std::vector<std::pair<double, double>> rows;
    std::istringstream in(text);
    double t = 0.0, q = 0.0;
    while (in >> t >> q) rows.emplace_back(t, q);
    return rows;
}

// The node values of link 1 in each block of a link/node file.
inline std::vector<std::vector<double>> link_one_blocks(const std::string& text) {
    return zavro_test::link_one_frames(text);
}

}  // namespace channel_test
