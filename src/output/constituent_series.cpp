// The constituent outputs of the channel network: the concentration and mass
// link/node streams of every contaminant, and the concentration and mass
// series at the hydrograph locations.
//
// Units as the channel constituent tables keep them: concentrations g/m3
// (mg/L) and node masses g, written as kg in the mass streams (divided by
// 1000); mass fluxes g/s.
#include "output/constituent_series.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "output/channel_output.hpp"
#include "output/output_steps.hpp"
#include "quality/constituent_arrays.hpp"

namespace zavro {

namespace {

// Scales of the two streams: masses in g at the nodes, written in kg.
constexpr double mass_stream_scale = 1000.0;
constexpr double conc_stream_scale = 1.0;

// The flat index of hydrograph location i, or -1 when the place is not in the
// network (refused at set-up).
long location_node(const run_state& s, int i) {
    const int link = s.hlink[i], node = s.hnode[i];
    if (link < 1 || link > s.links || node < 1 || node >= s.maxnodes_plus_one) return -1;
    return static_cast<long>(link) * s.maxnodes_plus_one + node;
}

// Entry x of row c of a [constituent][flat node] table, 0 when the table
// does not hold it.
double node_entry(const array2d<double>& table, int c, long x) {
    const double* row = table.row(c);
    return row != nullptr && x >= 0 && x <= table.row_length ? row[x] : 0.0;
}
double node_entry(const matrix1& table, int c, long x) {
    return c >= 1 && c <= table.rows() && x >= 0 && x <= table.cols() ? table[c][x] : 0.0;
}

void write_location_time(const run_state& s, std::FILE* f) {
    if (s.long_term) std::fprintf(f, "%16.8lf ", s.output_time_stamp);
    else std::fprintf(f, "%14.8lf ", s.elapsed_time);
}

}  // namespace

std::string contaminant_output_name(const run_state& s, int k) {
    const auto entry = static_cast<std::size_t>(k);
    if (entry < s.contam_output_names.size() && !s.contam_output_names[entry].empty())
        return s.contam_output_names[entry];
    return format_text("contaminant_%02d", k);
}

bool check_constituent_series_cards(run_state& s) {
    // The cards as given: their working flags are set only with explicit
    // channel routing, which is what this check asks for.
    const card_values& cards = s.project_input;
    if (!cards.out_con_location_given && !cards.out_mass_location_given) return true;
    const char* card = cards.out_con_location_given ? "OUT_CON_LOCATION" : "OUT_MASS_LOCATION";
    if (!s.chan_con_trans || !s.chan_explic) {
        fail_with_message(format_text("Error: the %s card writes constituent series at channel nodes and needs "
                                      "channel constituent transport (CHAN_CON_TRANS) with explicit channel "
                                      "routing.\n",
                                      card));
        return false;
    }
    if (!s.in_hyd_location_given) {
        fail_with_message(format_text("Error: the %s card writes its series at the hydrograph locations: give "
                                      "them with the IN_HYD_LOCATION card.\n",
                                      card));
        return false;
    }
    return true;
}

void setup_constituent_channel_outputs(run_state& s) {
    if (!s.chan_con_trans || s.links < 1) return;
    int n = 0;
    for (int c = 1; c <= s.num_constituents; ++c)
        if (s.constituent_type[c] == constituent_contaminant) ++n;
    if (n == 0) return;
    s.contaminant_chan_outputs = std::vector<chan_output>(static_cast<std::size_t>(2 * n));
    const int* nx1 = s.nx1.data();
    const int* og_nx1 = s.og_nx1.data();
    const int* ltype = s.ltype.data();
    const int* lake2link = s.lake2link.empty() ? nullptr : s.lake2link.data();
    const bool lakes = s.chan_lakes_on && s.num_lakes > 0;
    int k = 0;  // contaminants so far
    for (int c = 1; c <= s.num_constituents; ++c) {
        if (s.constituent_type[c] != constituent_contaminant) continue;
        ++k;
        const std::string name = contaminant_output_name(s, k);
        struct stream_element {
            int kind;
            const array2d<double>& table;
            const char* extension;
            double scale;
            const char* unit;
        };
        const stream_element elements[2] = {
            {linknode_concentration, s.chan_node_conc, ".conc", conc_stream_scale, "g/m3"},
            {linknode_mass, s.chan_node_mass, ".mass", mass_stream_scale, "kg"}};
        for (int e = 0; e < 2; ++e) {
            chan_output& stream = s.contaminant_chan_outputs[static_cast<std::size_t>(2 * (k - 1) + e)];
            stream.setup_constituent(elements[e].kind, elements[e].table.row(c), nx1, og_nx1, ltype, lake2link,
                                     lakes ? s.lake_conc.row(c) : nullptr, s.links, s.maxnodes_plus_one);
            stream.open(name, ".chan", elements[e].extension, elements[e].scale, elements[e].unit);
            // A stream without its file would write nothing for the whole run.
            if (!stream.file.is_open()) {
                store_error(4, "output contaminant stream", name + ".chan" + elements[e].extension);
                error_state.fatal = 1;
                return;
            }
        }
    }
}

void write_constituent_channel_steps(run_state& s) {
    if (!s.chan_con_trans || s.contaminant_chan_outputs.empty()) return;
    int k = 0;
    for (int c = 1; c <= s.num_constituents; ++c) {
        if (s.constituent_type[c] != constituent_contaminant) continue;
        const auto first = static_cast<std::size_t>(2 * k++);
        if (first + 1 >= s.contaminant_chan_outputs.size()) return;
        // The tables are read where they stand now.
        chan_output& conc = s.contaminant_chan_outputs[first];
        chan_output& mass = s.contaminant_chan_outputs[first + 1];
        conc.set_source(s.chan_node_conc.row(c));
        mass.set_source(s.chan_node_mass.row(c));
        conc.write_step();
        mass.write_step();
    }
}

void write_constituent_location_series(const run_state& s) {
    if (!s.chan_explic || s.links < 1) return;
    const int n = s.num_constituents;
    if (s.out_con_location_given && s.out_con_location_file.is_open()) {
        std::FILE* f = s.out_con_location_file.file;
        write_location_time(s, f);
        for (int i = 1; i <= s.num_hyd_locations; ++i) {
            const long x = location_node(s, i);
            for (int c = 1; c <= n; ++c) std::fprintf(f, "%12.6lf ", node_entry(s.chan_node_conc, c, x));
        }
        std::fputs("\n", f);
    }
    if (s.out_mass_location_given && s.out_mass_location_file.is_open()) {
        std::FILE* f = s.out_mass_location_file.file;
        write_location_time(s, f);
        for (int i = 1; i <= s.num_hyd_locations; ++i) {
            const long x = location_node(s, i);
            for (int c = 1; c <= n; ++c) {
                std::fprintf(f, "%12.6lf ", node_entry(s.dissolved_chan_flux, c, x));
                if (s.sediment_contam) std::fprintf(f, "%12.6lf ", node_entry(s.attached_chan_flux, c, x));
            }
        }
        std::fputs("\n", f);
    }
}

}  // namespace zavro
