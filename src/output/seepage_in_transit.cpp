// Bed seepage on its way from the channels' and lakes' books to the aquifer's, for the balances.
#include "output/seepage_in_transit.hpp"

#include "core/state/run_state.hpp"

namespace zavro {

seepage_in_transit seepage_waiting_for_aquifer(const run_state& s) {
    seepage_in_transit t;
    if (!s.gw_simulation) return t;
    const auto split = [&s](const vec1& exchange, double& in, double& out) {
        if (exchange.empty()) return;
        for (int k = 1; k <= s.num_cells; ++k) {
            const double w = exchange[k];  // m3, positive from the aquifer
            if (w > 0) in += w;
            else out -= w;
        }
    };
    split(s.cell_river_exchange, t.to_channels, t.from_channels);
    split(s.lake_source, t.to_lakes, t.from_lakes);
    return t;
}

}  // namespace zavro
