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
    // With channel lakes a concentration map shows a lake's on its cells: it
    // reads a copy made at every frame.
    const bool lake_copies = s.chan_lakes_on && s.chan_con_trans;
    s.contaminant_output_conc = std::vector<vec1>(static_cast<std::size_t>(lake_copies ? n : 0));
    for (vec1& v : s.contaminant_output_conc) v = vec1::zeroed(s.num_cells);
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
            m.table_row = c;
            if (e == 0 && lake_copies) m.values = &s.contaminant_output_conc[static_cast<std::size_t>(k - 1)];
            else m.table_values = &elements[e].table;
            if (!m.open(code, name, elements[e].extension, ".asc", elements[e].first_id + (c - 1) * num_constituents,
                        format_text(elements[e].dataset, c), s.super_quiet))
                return;
        }
    }
}

void fill_contaminant_map_concentrations(run_state& s) {
    const int cells = s.num_cells;
    const bool lakes = s.chan_lakes_on && s.chan_con_trans && !s.lake_mask.empty();
    for (std::size_t k = 0; k < s.contaminant_output_conc.size(); ++k) {
        const int c = s.contaminant_map_outputs[2 * k].table_row;
        const double* conc = s.constituent_conc.row(c);
        vec1& out = s.contaminant_output_conc[k];
        if (conc == nullptr || out.size() < cells) continue;
        const double* lake_conc = lakes && c <= s.lake_conc.count ? s.lake_conc.row(c) : nullptr;
        for (int j = 1; j <= cells; ++j) {
            const int lake = lake_conc != nullptr ? s.lake_mask[j] : 0;
            out[j] = lake >= 1 && lake <= s.num_lakes ? lake_conc[lake] : conc[j];
        }
    }
}

}  // namespace zavro
