// The map streams of the contaminants: a concentration and a mass map per
// contaminant, over the overland tables of the constituents.
#include <algorithm>
#include <string>

#include "core/base/console.hpp"
#include "core/state/calib_output.hpp"
#include "core/state/run_state.hpp"
#include "output/constituent_series.hpp"
#include "output/lake_depth_map.hpp"
#include "output/map_output.hpp"
#include "output/map_step.hpp"
#include "output/output_steps.hpp"
#include "overland/overland_lake_extent.hpp"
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
    // With lakes a concentration map shows a lake's on its cells, as the
    // depth map shows the lake's water there: it reads a copy made at every
    // frame.
    const bool lake_copies = (s.chan_lakes_on && s.chan_con_trans) || s.overland_lake_map_given;
    s.contaminant_output_conc = std::vector<vec1>(static_cast<std::size_t>(lake_copies ? n : 0));
    for (vec1& v : s.contaminant_output_conc) v = vec1::zeroed(s.num_cells);
    if (lake_copies && s.num_overland_lakes > 0) s.contaminant_lake_mass = vec1::zeroed(s.num_overland_lakes);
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
            // Grid files go into the folder the table names: checked now,
            // at set-up, not when the first frame is written.
            const std::string frames = format_text(elements[e].dataset, c) + elements[e].extension;
            if (code == map_format_grid_files &&
                !frame_folder_ready(map_folder_prefix(name) + frames + ".0001.asc",
                                    "the " + frames + " map frames (CONTAMINANT_TRANSPORT table)",
                                    "all_contam_output")) {
                // The message says that the run writes nothing: it creates nothing.
                s.outputs_refused = true;
                if (s.calib_receiver != nullptr) s.calib_receiver->outputs_refused = true;
                return;
            }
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
    const int* const lake_of = overland_lake_of_cells(s);
    for (std::size_t k = 0; k < s.contaminant_output_conc.size(); ++k) {
        const int c = s.contaminant_map_outputs[2 * k].table_row;
        const double* conc = s.constituent_conc.row(c);
        vec1& out = s.contaminant_output_conc[k];
        if (conc == nullptr || out.size() < cells) continue;
        for (int j = 1; j <= cells; ++j) out[j] = conc[j];
        // An overland lake's water is one store: its mass over its water, g/m3.
        // The water of the cells it took in since its last transport step is
        // in its volume already; their mass is still on the cells (the next
        // step gathers it), and counts with the lake's.
        const double* lake_mass = lake_of != nullptr ? s.ov_lake_con_mass.row(c) : nullptr;
        const double* cell_mass = s.constituent_mass.row(c);
        vec1& held = s.contaminant_lake_mass;
        if (lake_mass != nullptr && cell_mass != nullptr && held.size() >= s.num_overland_lakes) {
            const int lakes_of_table = std::min(s.num_overland_lakes, s.ov_lake_con_mass.row_length);
            for (int u = 1; u <= s.num_overland_lakes; ++u) held[u] = u <= lakes_of_table ? lake_mass[u] : 0.0;
            for (int j = 1; j <= cells; ++j)
                if (const int u = lake_of[j]; u >= 1 && u <= lakes_of_table) held[u] += cell_mass[j];
            for (int j = 1; j <= cells; ++j) {
                const int u = lake_of[j];
                if (u < 1 || u > lakes_of_table) continue;
                const overland_lake& l = s.overland_lakes[u];
                const double water = l.volume + l.pending_volume_change;  // m3
                out[j] = water > 1e-16 ? held[u] / water : 0.0;
            }
        }
        // A channel lake's cells show its concentration, as the depth map
        // shows its depth (over an overland lake's on a cell of both).
        const double* lake_conc = lakes && c <= s.lake_conc.count ? s.lake_conc.row(c) : nullptr;
        if (lake_conc == nullptr) continue;
        for (int j = 1; j <= cells; ++j)
            if (const int lake = s.lake_mask[j]; lake >= 1 && lake <= s.num_lakes) out[j] = lake_conc[lake];
    }
}

}  // namespace zavro
