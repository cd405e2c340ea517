// Lake volumes of a routing sub-step.
#include "channel/lake_booking.hpp"

#include <algorithm>

#include "channel/channel_flows.hpp"
#include "channel/channel_lake_data.hpp"
#include "channel/channel_state.hpp"

namespace zavro {

namespace {

void book(channel_lake_state& k, int lake, double v) {
    k.lake_volume[lake] += v;
    if (v >= 0.0) k.lake_in_dv[lake] += v;
    else k.lake_out_dv[lake] -= v;
}

// The inflow of the upstream links of link `i` that still carry their own
// discharge, into `lake`: water the links give the lake (or take from it).
void book_upstream_inflow(const channel_state& s, channel_lake_state& lakes, int i, int lake, double bc,
                          double& channels_to_lakes, double& lakes_to_channels) {
    for (int k = 1; k <= s.ndep[i]; ++k) {
        const int u = s.uslinks[i][k];
        if (u < 1 || link_is_overtaken(s.ltype[u]) || (s.ltype[u] & link_lake) || s.nx[u] < 1) continue;
        const double v = bc * s.qp[s.nx[u]][u];
        book(lakes, lake, v);
        if (v >= 0.0) channels_to_lakes += v;
        else lakes_to_channels -= v;
    }
}

}  // namespace

void book_lake_sub_step(const channel_state& s, channel_lake_state& k, double bc, double& channels_to_lakes,
                        double& lakes_to_channels) {
    for (int i = 1; i <= s.links; ++i) {
        const int lake = k.lake2link[i];
        if (lake < 1 || lake > s.num_lakes) continue;
        if (link_is_overtaken(s.ltype[i])) {
            book_upstream_inflow(s, k, i, lake, bc, channels_to_lakes, lakes_to_channels);
        } else if (s.ltype[i] & link_lake) {
            // The lake's outflow is the discharge of the structure below it;
            // node 1 of a plain channel link below a lake receives nothing
            // from the lake, so nothing is taken from it for that link.
            const int ds = s.dslink[i];
            if (ds >= 1 && (s.ltype[ds] & link_structure)) {
                const double q = s.qp[1][ds];
                const double v = bc * q;
                k.lake_volume[lake] -= v;
                if (q > 0.0) k.lake_out_dv[lake] += v;
                else k.lake_in_dv[lake] -= v;
                // The structure passes the lake's water on into the links.
                if (q > 0.0) lakes_to_channels += v;
                else channels_to_lakes -= v;
            }
            book_upstream_inflow(s, k, i, lake, bc, channels_to_lakes, lakes_to_channels);
        }
    }
}

void apply_lake_bed_seepage(channel_lake_state& s, int num_lakes, const ivec1& lake_mask, int num_cells,
                            double gridsize, vec1& lake_cell_gw_volume, double seconds, double& into_lakes,
                            double& from_lakes) {
    if (!(seconds > 0.0)) return;
    const int n = num_cells;
    const double per_rate = gridsize * seconds;  // m3 per (m2/s)
    // What each lake would lose, against what it holds and gains meanwhile.
    for (int j = 1; j <= num_lakes; ++j) s.lake_bed_loss[j] = 0.0;
    for (int k = 1; k <= n; ++k) {
        const int j = lake_mask[k];
        if (j < 1 || j > num_lakes) continue;
        const double v = s.lake_gw_flux[k] * per_rate;
        if (v < 0.0) s.lake_bed_loss[j] -= v;
        else s.lake_volume[j] += v;  // the gains first: they are there to lose
    }
    for (int j = 1; j <= num_lakes; ++j) {
        const double loss = s.lake_bed_loss[j];
        // The share of the losses the lake can give (1 when it holds enough).
        s.lake_bed_loss[j] = loss > s.lake_volume[j] ? std::max(s.lake_volume[j], 0.0) / loss : 1.0;
    }
    for (int k = 1; k <= n; ++k) {
        const int j = lake_mask[k];
        if (j < 1 || j > num_lakes) continue;
        double v = s.lake_gw_flux[k] * per_rate;
        if (v == 0.0) continue;
        if (v < 0.0) {
            v *= s.lake_bed_loss[j];
            s.lake_volume[j] += v;
            from_lakes -= v;
        } else {
            into_lakes += v;
        }
        s.lake_source[k] += v;
        if (!lake_cell_gw_volume.empty()) lake_cell_gw_volume[k] += v;
    }
}

void book_lake_exchange(channel_lake_state& s, int num_lakes, double& into_lakes, double& overland_to_lake,
                        double& from_lakes, double& overland_from_lake) {
    for (int k = 1; k <= num_lakes; ++k) {
        into_lakes += s.lake_in_dv[k];
        overland_to_lake += s.lake_in_dv[k];
        from_lakes += s.lake_out_dv[k];
        overland_from_lake += s.lake_out_dv[k];
        s.lake_in_dv[k] = 0;
        s.lake_out_dv[k] = 0;
    }
}

}  // namespace zavro
