// Initial nutrient concentrations and masses of the overland cells and the
// stream nodes. Concentrations are in g/m3 (mg/L), masses in g.
#include "input/krl_initial_conditions.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <vector>

#include "channel/channel_state.hpp"
#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/state/run_state.hpp"
#include "input/aquatic_env.hpp"
#include "input/mapping_table.hpp"
#include "input/parameter_tables.hpp"
#include "input/project_card_table.hpp"
#include "input/quality_steps.hpp"
#include "input/setup_messages.hpp"
#include "input/stream_tables.hpp"
#include "quality/krl_state.hpp"

namespace zavro {

namespace {

// The nutrient tables, in the order they are read (the same for the grid and
// the stream mapping-table files).
enum krl_table : int { table_n = 0, table_p, table_c, table_oth, table_dispersion, table_count };

// The table that gives a water species its concentration and its rain
// concentration, and the species' place among the table's values (0-based).
struct species_table {
    int table;
    int value;
};
constexpr std::array<species_table, krl_water_species_count> species_tables = {{
    {table_n, 0}, {table_n, 1}, {table_n, 2}, {table_n, 3},  // NO2, NO3, NH4, ON
    {table_p, 0}, {table_p, 1},                              // OP, DP (the third KRL_P value is not used)
    {table_oth, 0}, {table_oth, 1}, {table_oth, 2},          // Alg, CBOD, DO
}};

// The three further overland quantities (settings 9, 10, 11).
constexpr int ic_doc = 9, ic_doc_foc = 10, ic_dispersion = 11;

std::string water_name(int index) {
    std::string name;
    krl_constituent_name(name, index, 0);
    return name;
}

// The slots 0..count of a sized array, empty for an unsized one.
std::span<double> slots(checked_array<double>& values) {
    if (values.data == nullptr) return {};
    return {values.data, static_cast<std::size_t>(values.count) + 1};
}

std::size_t node_element(int link, int node, int maxnodes) {
    return static_cast<std::size_t>(node) + static_cast<std::size_t>(link) * (static_cast<std::size_t>(maxnodes) + 1);
}

// Reads the grid map `path` (one value per cell) into `values`. A map that
// cannot be opened prints `open_error` (a format with the quantity's name and
// the file name) and stores code 80; the map reader reports its own faults.
bool read_grid_ic_map(run_state& s, const std::string& path, std::string_view name, const char* open_error,
                      checked_array<double>& values, int entry) {
    file_handle file;
    std::string name_to_open = path;
    if (!file.open(name_to_open, "r")) {
        print_error(open_error, std::string(name).c_str(), path.c_str());
        // The card that named the map (OV_INIT_NO2 ... OV_DISPERSION).
        store_error(80, {}, path, 0, 0, project_card_keyword(card_ov_init_no2 + entry));
        return false;
    }
    vec1 read = vec1::zeroed(s.num_cells);
    if (!read_cell_map(s, file, path, &read)) return false;  // closes the file
    for (int c = 1; c <= s.num_cells; ++c) values[c] = read[c];
    return true;
}

// The card of entry `entry` (0..11) of the overland settings, and of entry
// 0..8 of the stream settings: the cards follow the entries in code order.
int overland_card(int entry) { return card_ov_init_no2 + entry; }
int stream_card(int entry) { return card_st_init_no2 + entry; }

// The range of the card's value, by the number rules' measure.
number_range ic_range(int code) {
    const card_value_range r = card_value_limits(code, 1);
    return {r.low, r.high};
}

// The card's keyword in capitals, for messages.
std::string card_keyword(int code) {
    std::string keyword(project_card_keyword(code));
    for (char& ch : keyword) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return keyword;
}

// Every value of the map `path` of card `code` within the card's range;
// false after a stop naming the file, the cell and the card.
bool ic_map_in_range(const run_state& s, const std::string& path, int code, const checked_array<double>& values) {
    const card_value_range range = card_value_limits(code, 1);
    for (int c = 1; c <= s.num_cells; ++c) {
        const double v = values[c];
        if (v >= range.low && v <= range.high) continue;
        fail_with_message(format_text("Error: the map %s of card %s gives %s the value %g; the %s lies within %g to "
                                      "%g.\n",
                                      path.c_str(), card_keyword(code).c_str(), cell_text(s, c).c_str(), v,
                                      std::string(range.what).c_str(),
                                      range.low, range.high));
        return false;
    }
    return true;
}

}  // namespace

bool assign_grid_constituent_ics(krl_state& krl, run_state& s) {
    krl_overland& ov = krl.overland;
    std::array<krl_group, krl_water_species_count>& g = ov.groups;
    const int cells = s.num_cells;

    // The nutrient tables of the mapping-table file, each into its arrays,
    // with the rain concentrations of its PRECIP_CONC row.
    struct grid_table {
        int kind;
        int flag;
        std::array<checked_array<double>*, 4> into;
        int precip_count;
    };
    std::array<grid_table, table_count> tables = {{
        {maptable_kind::krl_n, maptable_check::krl_nitrogen, {&g[0].conc, &g[1].conc, &g[2].conc, &g[3].conc}, 4},
        {maptable_kind::krl_p, maptable_check::krl_phosphorus, {&g[4].conc, &g[5].conc, nullptr, nullptr}, 3},
        {maptable_kind::krl_c, maptable_check::krl_carbon, {&ov.doc, &ov.doc_foc, nullptr, nullptr}, 0},
        {maptable_kind::krl_oth, maptable_check::krl_other, {&g[6].conc, &g[7].conc, &g[8].conc, nullptr}, 3},
        {maptable_kind::dispersion, maptable_check::krl_dispersion, {&ov.dispersion, nullptr, nullptr, nullptr}, 0},
    }};
    std::array<bool, table_count> read{};
    std::array<vec1, table_count> precip;  // PRECIP_CONC values 1..precip_count
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const grid_table& table = tables[t];
        if (s.maptable_present[static_cast<std::size_t>(table.flag)] == 0) continue;
        std::array<vec1, 4> buffers;
        maptable_destinations out{};
        for (std::size_t k = 0; k < table.into.size(); ++k) {
            if (table.into[k] == nullptr) continue;
            buffers[k] = vec1::zeroed(cells);
            out[k] = &buffers[k];
        }
        if (table.precip_count > 0) precip[t] = vec1::zeroed(table.precip_count);
        index_map_grid grid = run_index_map_grid(s);
        if (read_mapping_table(s.use_plox_maps, s.mapping_table_path, table.kind, out, grid, table.precip_count,
                               table.precip_count > 0 ? &precip[t] : nullptr) == 0 ||
            error_state.fatal == 1)
            return false;
        for (std::size_t k = 0; k < table.into.size(); ++k)
            if (table.into[k] != nullptr)
                for (int c = 1; c <= cells; ++c) (*table.into[k])[c] = buffers[k][c];
        read[t] = true;
    }

    const int first = s.first_krl_constituent;
    const double cell_area = s.gridsize * s.gridsize;
    for (int sp = 0; sp < krl_water_species_count; ++sp) s.precip_conc[first + sp] = 0.0;
    for (int sp = 0; sp < krl_water_species_count; ++sp) {
        const species_table& from = species_tables[static_cast<std::size_t>(sp)];
        const std::size_t t = static_cast<std::size_t>(from.table);
        if (read[t]) s.precip_conc[first + sp] = precip[t][from.value + 1];

        const std::string name = water_name(sp);
        krl_group& group = g[static_cast<std::size_t>(sp)];
        switch (krl.grid_ic.source[static_cast<std::size_t>(sp)]) {
        case krl_ic_uniform:
            print_out("Assigning spatially uniform parameters for the %s constituent\n", name.c_str());
            for (int c = 1; c <= cells; ++c) group.conc[c] = krl.grid_ic.value[static_cast<std::size_t>(sp)];
            break;
        case krl_ic_mapping_table:
            if (!read[t]) {
                store_error(119, name);
                return false;
            }
            print_out("Assigning parameters for the %s constituent from the mapping table.\n", name.c_str());
            break;
        case krl_ic_map_file:
            if (!read_grid_ic_map(s, krl.grid_ic.map_file[static_cast<std::size_t>(sp)], name,
                                  "Error opening initial condition continuous map file \nfor the grid %s "
                                  "constituent. \nGiven filename: %s\n",
                                  group.conc, sp) ||
                !ic_map_in_range(s, krl.grid_ic.map_file[static_cast<std::size_t>(sp)], overland_card(sp), group.conc))
                return false;
            print_out("Assigning parameters from a continuous map for the constituent %s\n", name.c_str());
            break;
        default: continue;
        }
        for (int c = 1; c <= cells; ++c) group.mass[c] = group.conc[c] * s.overland_depth[c] * cell_area;
    }

    // Dissolved organic carbon, its organic-carbon fraction and the
    // dispersion coefficient: concentrations only.
    struct further_quantity {
        int entry;
        checked_array<double>* into;
        int table;
    };
    const std::array<further_quantity, 3> further = {{
        {ic_doc, &ov.doc, table_c},
        {ic_doc_foc, &ov.doc_foc, table_c},
        {ic_dispersion, &ov.dispersion, table_dispersion},
    }};
    for (const further_quantity& q : further) {
        const std::size_t e = static_cast<std::size_t>(q.entry);
        const std::string name = water_name(q.entry);
        const bool dispersion = q.entry == ic_dispersion;
        switch (krl.grid_ic.source[e]) {
        case krl_ic_uniform:
            if (dispersion)
                print_out("Assigning spatially uniform parameters for the overland constituent %s\n", name.c_str());
            else
                print_out("Assigning spatially uniform parameters for the %s constituent\n", name.c_str());
            for (int c = 1; c <= cells; ++c) (*q.into)[c] = krl.grid_ic.value[e];
            break;
        case krl_ic_mapping_table:
            if (!read[static_cast<std::size_t>(q.table)]) {
                store_error(119, name);
                return false;
            }
            if (dispersion)
                print_out("Assigning parameters for the overland constituent %s from the mapping table.\n",
                          name.c_str());
            else
                print_out("Assigning parameters for the %s constituent from the mapping table.\n", name.c_str());
            break;
        case krl_ic_map_file:
            if (q.entry == ic_doc_foc) print_out("Opening file: %s\n", krl.grid_ic.map_file[e].c_str());
            if (!read_grid_ic_map(s, krl.grid_ic.map_file[e], name,
                                  dispersion ? "Error opening initial condition continuous map file \nfor the "
                                               "overland grid %s constituent. \nGiven filename: %s\n"
                                             : "Error opening initial condition continuous map file \nfor the grid "
                                               "%s constituent. \nGiven filename: %s\n",
                                  *q.into, q.entry) ||
                !ic_map_in_range(s, krl.grid_ic.map_file[e], overland_card(q.entry), *q.into))
                return false;
            if (dispersion)
                print_out("Assigning parameters from a continuous map for the overland constituent %s\n",
                          name.c_str());
            else
                print_out("Assigning parameters from a continuous map for the constituent %s\n", name.c_str());
            break;
        default: break;
        }
    }
    return true;
}

bool assign_stream_quantity(int source, std::string_view name, int links, int maxnodes, const ivec1& nx,
                            const ivec1& ltype, std::span<double> conc, std::span<double> mass, double uniform,
                            const matrix1& area, const vec1& node_spacing, bool table_read,
                            const std::string& file_name, bool no_mass, const char* card, number_range range) {
    const std::string text(name);
    std::vector<double> map_values;
    switch (source) {
    case krl_ic_uniform:
        print_out("Assigning spatially uniform parameters for the stream constituent %s\n", text.c_str());
        break;
    case krl_ic_mapping_table:
        if (!table_read) {
            store_error(120, name);
            return false;
        }
        print_out("Assigning parameters for the stream constituent %s from the mapping table.\n", text.c_str());
        break;
    case krl_ic_map_file: {
        // Read aside first: the map gives every link a value, and only the
        // links with a channel form take it.
        map_values.assign(conc.size(), 0.0);
        const std::span<const int> node_counts(nx.data(), nx.empty() ? 0 : static_cast<std::size_t>(nx.size()) + 1);
        int status = read_stream_index_map(file_name, links, maxnodes, node_counts, nullptr, map_values, 1);
        if (status == -1) {
            print_error("Error opening initial condition continuous map file \nfor the stream %s constituent. "
                        "\nGiven filename: %s\n",
                        text.c_str(), file_name.c_str());
            store_error(80, {}, file_name, 0, 0, card);
            return false;
        }
        // The values are concentrations of the stream's water, within the
        // card's range at every node the map gives.
        if (status == 0)
            for (int link = 1; link <= links; ++link)
                for (int node = 1; node <= nx[link]; ++node) {
                    const std::size_t e = node_element(link, node, maxnodes);
                    if (e >= map_values.size()) continue;
                    const double v = map_values[e];
                    if (v >= range.low && v <= range.high) continue;
                    fail_with_message(format_text("Error: the stream map file %s of card %s gives node %d of link %d "
                                                  "the value %g; an initial value of the stream %s constituent lies "
                                                  "within %g to %g.\n",
                                                  file_name.c_str(), card, node, link, v, text.c_str(), range.low,
                                                  range.high));
                    return false;
                }
        if (status == -5) {
            fail_with_message(format_text("Error: the stream map file %s gives the stream %s constituent a value "
                                          "that is not a finite number of 0 or more; an initial concentration is "
                                          "0 or more.\n",
                                          file_name.c_str(), text.c_str()));
            return false;
        }
        print_out("Assigning parameters from a continuous map for the stream constituent %s\n", text.c_str());
        if (status < 0) {
            store_error(114 - status, {}, file_name);  // 116 header, 117 link count, 118 values
            return false;
        }
        break;
    }
    default: return true;
    }

    for (int link = 1; link <= links; ++link) {
        if (!link_has_section_nodes(ltype[link])) continue;
        for (int node = 1; node <= nx[link]; ++node) {
            const std::size_t e = node_element(link, node, maxnodes);
            if (e >= conc.size()) continue;
            if (source == krl_ic_uniform) conc[e] = uniform;
            if (source == krl_ic_map_file) conc[e] = map_values[e];
            if (!no_mass && e < mass.size()) mass[e] = node_spacing[link] * area[node][link] * conc[e];
        }
    }
    return true;
}

bool assign_stream_constituent_ics(krl_state& krl, run_state& s) {
    krl_streams& st = krl.streams;
    std::array<krl_group, krl_water_species_count>& g = st.groups;
    const std::span<const int> node_counts(s.nx.data(), s.nx.empty() ? 0 : static_cast<std::size_t>(s.nx.size()) + 1);

    // The nutrient tables of the stream mapping-table file, each into its
    // arrays (flags: 2 nitrogen, 3 phosphorus, 4 other, 5 carbon, 6 dispersion).
    struct stream_table {
        int kind;
        int flag;
        std::array<checked_array<double>*, 4> into;
    };
    std::array<stream_table, table_count> tables = {{
        {stream_krl_n, 2, {&g[0].conc, &g[1].conc, &g[2].conc, &g[3].conc}},
        {stream_krl_p, 3, {&g[4].conc, &g[5].conc, nullptr, nullptr}},
        {stream_krl_c, 5, {&st.doc, &st.doc_foc, nullptr, nullptr}},
        {stream_krl_oth, 4, {&g[6].conc, &g[7].conc, &g[8].conc, nullptr}},
        {stream_dispersion, 6, {&st.dispersion, nullptr, nullptr, nullptr}},
    }};
    std::array<bool, table_count> read{};
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const stream_table& table = tables[t];
        if (s.stream_maptable_present[static_cast<std::size_t>(table.flag)] == 0) continue;
        std::array<std::span<double>, 4> destinations{};
        for (std::size_t k = 0; k < table.into.size(); ++k)
            if (table.into[k] != nullptr) destinations[k] = slots(*table.into[k]);
        if (read_stream_mapping_table(s.st_mapping_table_path, table.kind, destinations, s.links, s.maxnodes,
                                      node_counts) == 0)
            return false;
        read[t] = true;
    }

    for (int sp = 0; sp < krl_water_species_count; ++sp) {
        const std::size_t e = static_cast<std::size_t>(sp);
        const bool table_read = read[static_cast<std::size_t>(species_tables[e].table)];
        if (!assign_stream_quantity(krl.stream_ic.source[e], water_name(sp), s.links, s.maxnodes, s.nx, s.ltype,
                                    slots(g[e].conc), slots(g[e].mass), krl.stream_ic.value[e], s.area,
                                    s.node_spacing, table_read, krl.stream_ic.map_file[e], false,
                                    card_keyword(stream_card(sp)).c_str(), ic_range(stream_card(sp))))
            return false;
    }
    return true;
}

// ---- the set-up steps --------------------------------------------------------------

void assign_grid_constituent_ics(run_state& s) {
    // A step before it that stopped the run left the arrays unsized.
    if (!s.krl_on || s.krl_model == nullptr || error_state.fatal == 1) return;
    // The codes of this step are stored; the set-up stops here on them.
    if (!assign_grid_constituent_ics(*s.krl_model, s) && error_state.code != 0) report_error(error_state);
}

void set_up_krl_streams(run_state& s) {
    if (!s.krl_on || s.krl_model == nullptr) return;
    if (error_state.fatal == 1) return;
    krl_state& krl = *s.krl_model;
    const project_input& cards = s.project_input;
    const krl_partition partition = krl_partition_from_cards(cards.nutrient_partition);
    const int first = s.first_krl_constituent;
    const double water_temp = krl_water_temperature(cards.water_temp, cards.water_temp_given);
    // No channel constituent step exists yet to fill the stream and lake
    // source pools: the compartments get none.
    alloc_krl_streams(krl.streams, s.links, s.maxnodes, &s.area, &s.node_spacing, water_temp, &s.ltype, &s.yp,
                      &s.bel, partition);
    if (s.num_lakes > 0) alloc_krl_lakes(krl.lakes, s.num_lakes, &s.lake_volume, water_temp, partition);
    setup_krl_stream_params(krl.streams, s.links_plus_one, s.maxnodes_plus_one, &s.nx, &s.ltype, first, nullptr, &krl,
                            cards.chan_ph);
    if (s.num_lakes > 0)
        setup_krl_lake_params(krl.lakes, nullptr, first, &krl, cards.chan_ph, s.links, &s.ltype, &s.lake2link);
    const bool set = read_aquatic_env_stream_map(krl.aquatic_env, s) && assign_stream_constituent_ics(krl, s);
    // The codes of these steps are stored; the channel set-up stops here on them.
    if (!set && error_state.code != 0) report_error(error_state);
}

}  // namespace zavro
