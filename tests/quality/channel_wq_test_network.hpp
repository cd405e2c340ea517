// A channel network built by hand for the advection-dispersion of one
// constituent, with its arrays and the transport's work vectors, shared by
// the tests and the benchmark. Concentrations g/m3, masses g.
#pragma once

#include <algorithm>
#include <vector>

#include "channel/channel_state.hpp"
#include "quality/channel_water_quality.hpp"

namespace channel_wq_test {

using namespace zavro;

struct link_spec {
    int type = link_trapezoid;
    int nodes = 0;
    double dx = 10.0;
    std::vector<int> up;
    int lake = 0;
};

// A network with its arrays and the transport's work vectors; every node
// starts with `area` m2 at the start and the end of the step, no flow.
struct test_channel {
    int links = 0, maxnodes = 0, num_lakes = 0;
    ivec1 nx, ltype, ndep, dslink, lake2link;
    imatrix1 uslinks;
    vec1 node_spacing, lake_volume_last_chan, lake_volume;
    matrix1 area_old, area, qp_vol;
    channel_wq_work work;

    test_channel(const std::vector<link_spec>& specs, double node_area, int lakes = 0) {
        links = static_cast<int>(specs.size());
        for (const link_spec& l : specs) maxnodes = std::max(maxnodes, l.nodes);
        num_lakes = lakes;
        nx = ivec1::zeroed(links + 1);
        ltype = ivec1::zeroed(links + 1);
        ndep = ivec1::zeroed(links + 1);
        dslink = ivec1::zeroed(links + 1);
        lake2link = ivec1::zeroed(links + 1);
        uslinks = imatrix1::zeroed(links + 1, 20);
        node_spacing = vec1::zeroed(links + 1);
        area_old = matrix1::zeroed(maxnodes + 1, links + 1);
        area = matrix1::zeroed(maxnodes + 1, links + 1);
        qp_vol = matrix1::zeroed(maxnodes + 1, links + 1);
        for (int i = 1; i <= links; ++i) {
            const link_spec& l = specs[static_cast<std::size_t>(i - 1)];
            nx[i] = l.nodes;
            ltype[i] = l.type;
            node_spacing[i] = l.dx;
            lake2link[i] = l.lake;
            for (int u : l.up) {
                uslinks[i][++ndep[i]] = u;
                dslink[u] = i;
            }
            for (int j = 1; j <= l.nodes; ++j) area_old[j][i] = area[j][i] = node_area;
        }
        if (lakes > 0) {
            lake_volume_last_chan = vec1::zeroed(lakes);
            lake_volume = vec1::zeroed(lakes);
        }
        size_channel_wq_work(work, net());
    }

    channel_wq_network net() const {
        channel_wq_network n;
        n.links = links;
        n.maxnodes_plus_one = maxnodes + 1;
        n.num_lakes = num_lakes;
        n.nx = &nx;
        n.ltype = &ltype;
        n.ndep = &ndep;
        n.uslinks = &uslinks;
        n.dslink = &dslink;
        n.node_spacing = &node_spacing;
        n.area_old = &area_old;
        n.area = &area;
        n.qp_vol = &qp_vol;
        if (num_lakes > 0) {
            n.lake2link = &lake2link;
            n.lake_volume_last_chan = &lake_volume_last_chan;
            n.lake_volume = &lake_volume;
        }
        return n;
    }

    int flat(int j, int i) const { return i * (maxnodes + 1) + j; }
    double& conc(int j, int i) { return work.conc[flat(j, i)]; }
    double& mass(int j, int i) { return work.mass[flat(j, i)]; }

    // Sets a node's concentration and the mass its start volume holds.
    void set_conc(int j, int i, double c) {
        conc(j, i) = c;
        mass(j, i) = c * area_old[j][i] * node_spacing[i];
    }
    void set_disp(double d) {
        for (int i = 1; i <= links; ++i)
            for (int j = 1; j <= nx[i]; ++j) work.disp[flat(j, i)] = d;
    }
    double node_mass() const {
        double m = 0;
        for (int i = 1; i <= links; ++i)
            if (!(ltype[i] & (link_lake | link_overtaken | link_structure)))
                for (int j = 1; j <= nx[i]; ++j) m += work.mass[flat(j, i)];
        return m;
    }
};

}  // namespace channel_wq_test
