// Readers of what channel runs of the real executable write: outlet
// hydrographs and link/node files.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace channel_test {

// (minutes, m3/s) pairs of an outlet hydrograph file.
inline std::vector<std::pair<double, double>> hydrograph_of(const std::string& text) {
    std::vector<std::pair<double, double>> rows;
    std::istringstream in(text);
    double t = 0.0, q = 0.0;
    while (in >> t >> q) rows.emplace_back(t, q);
    return rows;
}

// The node values of link 1 in each block of a link/node file ("TS k",
// then per link the node count and a flag and a value per node).
inline std::vector<std::vector<double>> link_one_blocks(const std::string& text) {
    std::vector<std::vector<double>> blocks;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        if (word != "TS") continue;
        int block = 0, nodes = 0;
        in >> block >> nodes;
        std::vector<double> values(static_cast<std::size_t>(nodes > 0 ? nodes : 0));
        for (double& v : values) {
            int flag = 0;
            in >> flag >> v;
        }
        blocks.push_back(values);
    }
    return blocks;
}

}  // namespace channel_test
