// The map streams of the contaminants: a concentration and a mass map per
// contaminant, over the overland tables of the constituents.
#include <string>

#include "core/base/console.hpp"
#include "core/state/run_state.hpp"
#include "output/constituent_series.hpp"
#include "output/map_output.hpp"
#include "output/output_steps.hpp"
#include "quality/constituent_arrays.hpp"

namespace zavro {

void setup_constituent_map_outputs(run_state& s) {
    // The k-th contaminant is the k-th constituent of type 1, and its maps
    // show that constituent's own concentration and mass and carry its
    // number. (Taking constituent k instead would show another constituent's
    // values under the contaminant's name whenever a constituent of another
    // kind came before it.)
    const int num_constituents = s.num_constituents;
    int n = 0;
    for (int c = 1; c <= num_constituents; ++c)
        if (s.constituent_type[c] == constituent_contaminant) ++n;
    s.num_contaminant_outputs = n;
    if (n > 0 && !map_form_known(s)) return;
    s.contaminant_map_outputs = std::vector<map_output>(static_cast<std::size_t>(2 * n));
    const int code = map_format_code(s);
    int k = 0;  // contaminants so far
    for (int c = 1; c <= num_constituents; ++c) {
        if (s.constituent_type[c] != constituent_contaminant) continue;
        ++k;
        const std::string name = contaminant_output_name(s, k);
        struct map_pair_element {
            const array2d<double>& table;
            const char* extension;
            const char* dataset;
            int first_id;
        };
        const map_pair_element elements[2] = {{s.constituent_conc, ".conc", "conc_%02d", 5000},
                                              {s.constituent_mass, ".mass", "mass_%02d", 5001}};
        for (int e = 0; e < 2; ++e) {
            map_output& m = s.contaminant_map_outputs[static_cast<std::size_t>(2 * (k - 1) + e)];
            m.grid = run_map_grid(s);
            m.table_values = &elements[e].table;
            m.table_row = c;
            if (!m.open(code, name, elements[e].extension, ".asc", elements[e].first_id + (c - 1) * num_constituents,
                        format_text(elements[e].dataset, c), s.super_quiet))
                return;
        }
    }
}

}  // namespace zavro
