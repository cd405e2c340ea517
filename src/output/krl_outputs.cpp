// The nutrient model's output files (see krl_outputs.hpp).
#include "output/krl_outputs.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "output/channel_output.hpp"
#include "output/map_output.hpp"
#include "quality/krl_state.hpp"

namespace zavro {

namespace {

// The maps of one species: dataset names and object ids (the concentration
// map's id follows the mass map's).
struct species_maps {
    const char* mass_name;
    const char* conc_name;
    int mass_id;
};
constexpr std::array<species_maps, krl_water_species_count> species_map_table = {{
    {"OV_no2_mass", "OV_no2_conc", 1025},
    {"OV_no3_mass", "OV_no3_conc", 1028},
    {"OV_nh4_mass", "OV_nh4_conc", 1031},
    {"OV_on_mass", "OV_on_conc", 1034},
    {"OV_op_mass", "OV_op_conc", 1037},
    {"OV_dp_mass", "OV_dp_conc", 1040},
    {"OV_alg_mass", "OV_alg_conc", 1046},
    {"OV_cbod_mass", "OV_cbod_conc", 1049},
    {"OV_do_mass", "OV_do_conc", 1052},
}};

// The species as the output cards name them (OUT_OV_NO2 ...).
constexpr std::array<const char*, krl_water_species_count> species_keys = {"NO2", "NO3", "NH4", "ON", "OP",
                                                                          "DP",  "ALG", "CBOD", "DO"};

// Element 1 (mass) and 2 (concentration) of row `species` + 1 of a pair table.
template <class T>
T& pair_element(array2d<T>& pairs, int species, int element) {
    return pairs.rows[species + 1][element];
}

// Records a file of the nutrient outputs that did not open (code 4, fatal).
void record_open_failure(std::string_view label, std::string_view name) {
    store_error(4, label, name);
    error_state.fatal = 1;
}

// One value of a species at the outlet: the last node of the last link when
// the nutrient state of the channel nodes exists, else the outlet cell.
double outlet_value(const run_state& s, const krl_state& krl, int species, bool mass) {
    const krl_streams& st = krl.streams;
    if (s.links >= 1 && st.stride >= 1 && !s.nx.empty()) {
        const checked_array<double>& a = mass ? st.groups[species].mass : st.groups[species].conc;
        return a[s.links * st.stride + s.nx[s.links]];
    }
    const krl_overland& ov = krl.overland;
    if (s.mask.empty() || s.outrow < 1 || s.outcol < 1 || s.outrow > s.mask.rows() || s.outcol > s.mask.cols())
        return 0.0;
    const int cell = s.mask[s.outrow][s.outcol];
    if (cell < 1) return 0.0;
    const checked_array<double>& a = mass ? ov.groups[species].mass : ov.groups[species].conc;
    return a[cell];
}

// Stream outputs need the channel network and the nutrient state of its
// nodes; false (the run stopped) otherwise.
bool stream_state_ready(const run_state& s, const krl_streams& st, const std::string& card) {
    if (!s.chan_explic || s.links < 1) {
        fail_with_message(format_text("Error: the nutrient stream output of the %s card is written over the channel "
                                      "network, and this project has none (no explicit channel routing).\n",
                                      card.c_str()));
        return false;
    }
    // The channel set-up sizes the nodes' nutrient state of every network
    // with a link before the outputs are set up (a set-up that stopped
    // before it never comes here): an unsized state is a fault of ZAVRO,
    // not of the project.
    const bool sized = st.stride == s.maxnodes_plus_one && st.groups[0].mass.data != nullptr &&
                       st.total_n.rows != nullptr && st.tkn.rows != nullptr && st.total_p.rows != nullptr;
    if (!sized) {
        fail_with_message(format_text("Internal error of ZAVRO: the nutrient state of the stream nodes was not sized "
                                      "by the channel set-up, so the nutrient stream output of the %s card cannot "
                                      "be written. The run stops; please report this with the project.\n",
                                      card.c_str()));
        return false;
    }
    return true;
}

// The first card that asks for a stream output, or empty.
std::string first_stream_card(const run_state& s, const krl_state& krl) {
    const card_values& cards = s.project_input;
    if (cards.total_chan_n_given) return "TOTAL_CHAN_N";
    if (cards.total_chan_kn_given) return "TOTAL_CHAN_KN";
    if (cards.total_chan_p_given) return "TOTAL_CHAN_P";
    for (int sp = 0; sp < krl_water_species_count; ++sp)
        if (krl.st_outputs.wanted[static_cast<std::size_t>(sp)])
            return std::string("OUT_ST_") + species_keys[static_cast<std::size_t>(sp)];
    return {};
}

// Opens a nutrient stream's file (unless the run's file opening did) and
// writes its header; false with code 4 when the file is not open.
bool open_stream(chan_output& stream, const std::string& name, const char* extension, double scale,
                 const char* unit, std::string_view label) {
    stream.open(name, extension, "", scale, unit);
    if (stream.file.is_open()) return true;
    record_open_failure(label, name + extension);
    return false;
}

}  // namespace

void open_nutrient_outputs(run_state& s) {
    krl_state* krl = s.krl_model;
    if (krl == nullptr) return;
    const card_values& cards = s.project_input;
    struct total_file {
        int given;
        const std::string& name;
        file_handle& file;
        const char* label;
    };
    const total_file totals[] = {
        {cards.total_chan_n_given, cards.total_chan_n_path, krl->st_outputs.total_n.file,
         "output total channel nitrogen"},
        {cards.total_chan_kn_given, cards.total_chan_kn_path, krl->st_outputs.total_kn.file,
         "output total channel Kjeldahl nitrogen"},
        {cards.total_chan_p_given, cards.total_chan_p_path, krl->st_outputs.total_p.file,
         "output total channel phosphorus"},
    };
    for (const total_file& t : totals) {
        if (!t.given) continue;
        std::string path = t.name;
        if (!t.file.open(path, "w")) return record_open_failure(t.label, t.name);
    }

    krl_hydro_outputs& hyd = krl->hyd_outputs;
    for (int sp = 0; sp < krl_water_species_count; ++sp) {
        const auto k = static_cast<std::size_t>(sp);
        if (!hyd.wanted[k]) continue;
        struct series_file {
            file_handle& file;
            const char* extension;
            const char* kind;  // "concentration" or "mass"
        };
        const series_file files[] = {{hyd.conc_files[k], ".conc", "concentration"},
                                     {hyd.mass_files[k], ".mass", "mass"}};
        for (const series_file& f : files) {
            const std::string name = hyd.name[k] + f.extension;
            std::string path = name;
            if (f.file.open(path, "w")) continue;
            std::string species;
            krl_constituent_name(species, sp, 0);
            emit_error_text(error_log_file,
                            format_text("Error opening nutrient %s output file (hydrograph style )\nfor the %s "
                                        "hydrograph file. \nGiven filename: %s\n",
                                        f.kind, species.c_str(), name.c_str()));
            return record_open_failure(std::string("nutrient ") + f.kind, name);
        }
    }
}

bool krl_maps_wanted(const run_state& s) {
    if (!s.krl_on || s.krl_model == nullptr) return false;
    if (s.project_input.total_ov_n_given || s.project_input.total_ov_p_given) return true;
    for (int wanted : s.krl_model->ov_outputs.wanted)
        if (wanted) return true;
    return false;
}

void setup_krl_outputs(krl_state& krl, run_state& s) {
    const card_values& cards = s.project_input;
    const int code = map_format_code(s);
    const bool quiet = s.super_quiet != 0;
    krl_overland& ov = krl.overland;
    krl_map_outputs& maps = krl.ov_outputs;

    const auto open_map = [&](map_output& m, const checked_array<double>& values, const std::string& prefix,
                              std::string_view extension, int id, std::string_view name) {
        m.grid = run_map_grid(s);
        m.checked_values = &values;
        return m.open(code, prefix, extension, ".asc", id, name, quiet);
    };

    // The total maps read the overland totals, which are recomputed before
    // every frame.
    if (cards.total_ov_n_given &&
        !open_map(maps.total_n, ov.total_n, cards.total_ov_n_path, "", krl_total_n_map_id, "Total_ov_N"))
        return;
    if (cards.total_ov_p_given &&
        !open_map(maps.total_p, ov.total_p, cards.total_ov_p_path, "", krl_total_p_map_id, "Total_ov_P"))
        return;

    krl_streams& st = krl.streams;
    krl_chan_outputs& streams = krl.st_outputs;
    const std::string stream_card = first_stream_card(s, krl);
    if (!stream_card.empty() && !stream_state_ready(s, st, stream_card)) return;
    const bool lakes = s.chan_lakes_on && krl.lakes.num_lakes > 0;
    const int* nx1 = s.nx1.data();
    const int* og_nx1 = s.og_nx1.data();
    const int* ltype = s.ltype.data();
    const int* lake2link = s.lake2link.empty() ? nullptr : s.lake2link.data();

    struct total_stream {
        int given;
        const std::string& name;
        chan_output& stream;
        int kind;
        const array2d<double>& table;
        const checked_array<double>& lake_values;
        const char* label;
    };
    const total_stream totals[] = {
        {cards.total_chan_n_given, cards.total_chan_n_path, streams.total_n, linknode_total_nitrogen, st.total_n,
         krl.lakes.total_n, "output total channel nitrogen"},
        {cards.total_chan_kn_given, cards.total_chan_kn_path, streams.total_kn, linknode_total_kjeldahl_nitrogen,
         st.tkn, krl.lakes.tkn, "output total channel Kjeldahl nitrogen"},
        {cards.total_chan_p_given, cards.total_chan_p_path, streams.total_p, linknode_total_phosphorus, st.total_p,
         krl.lakes.total_p, "output total channel phosphorus"},
    };
    for (const total_stream& t : totals) {
        if (!t.given) continue;
        t.stream.setup_krl(t.kind, t.table.rows, nx1, og_nx1, ltype, lake2link, lakes ? t.lake_values.data : nullptr,
                           s.links, st.stride);
        if (!open_stream(t.stream, t.name, "", 1.0 / krl_stream_scale, "kg", t.label)) return;
    }

    if (maps.pairs.count == 0) maps.pairs.add_rows(krl_water_species_count);
    if (streams.pairs.count == 0) streams.pairs.add_rows(krl_water_species_count);
    for (int sp = 0; sp < krl_water_species_count; ++sp) {
        const auto k = static_cast<std::size_t>(sp);
        if (maps.wanted[k]) {
            const species_maps& names = species_map_table[k];
            const krl_group& group = ov.groups[k];
            if (!open_map(pair_element(maps.pairs, sp, 1), group.mass, maps.name[k], ".mass", names.mass_id,
                          names.mass_name) ||
                !open_map(pair_element(maps.pairs, sp, 2), group.conc, maps.name[k], ".conc", names.mass_id + 1,
                          names.conc_name))
                return;
            // With channel lakes the concentration map shows a lake's on its
            // cells: it reads a copy made at every frame.
            if (s.chan_lakes_on && s.chan_con_trans) {
                if (s.krl_output_conc.size() != krl_water_species_count)
                    s.krl_output_conc = std::vector<vec1>(krl_water_species_count);
                s.krl_output_conc[k] = vec1::zeroed(s.num_cells);
                map_output& conc = pair_element(maps.pairs, sp, 2);
                conc.checked_values = nullptr;
                conc.values = &s.krl_output_conc[k];
            }
        }
        if (streams.wanted[k]) {
            const krl_group& group = st.groups[k];
            const krl_group* lake_group = lakes ? &krl.lakes.groups[k] : nullptr;
            chan_output& mass = pair_element(streams.pairs, sp, 1);
            chan_output& conc = pair_element(streams.pairs, sp, 2);
            mass.setup_constituent(linknode_first_nutrient_mass + sp, group.mass.data, nx1, og_nx1, ltype, lake2link,
                                   lake_group ? lake_group->mass.data : nullptr, s.links, st.stride);
            if (!open_stream(mass, streams.name[k], ".mass", krl_stream_scale, "kg", "output nutrient stream mass"))
                return;
            conc.setup_constituent(linknode_first_nutrient_conc + sp, group.conc.data, nx1, og_nx1, ltype, lake2link,
                                   lake_group ? lake_group->conc.data : nullptr, s.links, st.stride);
            if (!open_stream(conc, streams.name[k], ".conc", 1.0, "g/m3", "output nutrient stream concentration"))
                return;
        }
    }
}

void write_krl_stream_headers(krl_state& krl, const linknode_timing& timing) {
    krl_chan_outputs& streams = krl.st_outputs;
    streams.total_n.write_header(timing);
    streams.total_kn.write_header(timing);
    streams.total_p.write_header(timing);
    for (int sp = 0; sp < streams.pairs.count && sp < krl_water_species_count; ++sp)
        for (int e = 1; e <= 2; ++e) pair_element(streams.pairs, sp, e).write_header(timing);
}

namespace {

// The concentration species `sp`'s map shows: the overland water's, and on
// the cells of a channel lake the lake's, as the depth map shows its depth.
void fill_species_map_concentration(run_state& s, const krl_state& krl, int sp) {
    const auto k = static_cast<std::size_t>(sp);
    if (k >= s.krl_output_conc.size() || s.krl_output_conc[k].empty()) return;
    vec1& out = s.krl_output_conc[k];
    const checked_array<double>& conc = krl.overland.groups[k].conc;
    const int cells = std::min(out.size(), conc.count);
    const int c = s.first_krl_constituent + sp;
    const bool lakes = s.chan_lakes_on && s.chan_con_trans && !s.lake_mask.empty() && c >= 1 &&
                       c <= s.lake_conc.count;
    const double* lake_conc = lakes ? s.lake_conc.row(c) : nullptr;
    for (int j = 1; j <= cells; ++j) {
        const int lake = lake_conc != nullptr ? s.lake_mask[j] : 0;
        out[j] = lake >= 1 && lake <= s.num_lakes ? lake_conc[lake] : conc[j];
    }
}

}  // namespace

void write_krl_outputs(run_state& s) {
    krl_state* krl = s.krl_model;
    if (!s.krl_on || krl == nullptr) return;
    const card_values& cards = s.project_input;
    const double time = s.elapsed_time;
    const bool quiet = s.super_quiet || s.quiet;
    krl_map_outputs& maps = krl->ov_outputs;
    krl_chan_outputs& streams = krl->st_outputs;
    const bool lakes = s.chan_lakes_on && krl->lakes.num_lakes > 0;
    if (lakes) {
        krl_lake_unionized_ammonia(krl->lakes);
        krl_lake_total_n(krl->lakes);
        krl_lake_tkn(krl->lakes);
        krl_lake_total_p(krl->lakes);
    }
    if (cards.total_ov_n_given) {
        krl_overland_unionized_ammonia(krl->overland);
        krl_overland_total_n(krl->overland);
        if (!maps.total_n.write_frame(time, quiet)) return;
    }
    if (cards.total_ov_p_given) {
        krl_overland_total_p(krl->overland);
        if (!maps.total_p.write_frame(time, quiet)) return;
    }
    if (cards.total_chan_n_given || cards.total_chan_kn_given) krl_stream_unionized_ammonia(krl->streams);
    if (cards.total_chan_n_given) {
        krl_stream_total_n(krl->streams);
        if (lakes) krl_lake_total_n(krl->lakes);
        streams.total_n.write_step();
    }
    if (cards.total_chan_kn_given) {
        krl_stream_tkn(krl->streams);
        streams.total_kn.write_step();
    }
    if (cards.total_chan_p_given) {
        krl_stream_total_p(krl->streams);
        streams.total_p.write_step();
    }
    for (int sp = 0; sp < krl_water_species_count; ++sp) {
        const auto k = static_cast<std::size_t>(sp);
        if (maps.wanted[k] && maps.pairs.count > sp) fill_species_map_concentration(s, *krl, sp);
        if (maps.wanted[k] && maps.pairs.count > sp)
            for (int e = 1; e <= 2; ++e)
                if (!pair_element(maps.pairs, sp, e).write_frame(time, quiet)) return;
        if (streams.wanted[k] && streams.pairs.count > sp)
            for (int e = 1; e <= 2; ++e) pair_element(streams.pairs, sp, e).write_step();
    }
}

void write_krl_outlet_series(run_state& s) {
    const krl_state* krl = s.krl_model;
    if (krl == nullptr) return;
    const double time = s.long_term ? s.output_time_stamp : s.elapsed_time;
    const krl_hydro_outputs& hyd = krl->hyd_outputs;
    for (int sp = 0; sp < krl_water_species_count; ++sp) {
        const auto k = static_cast<std::size_t>(sp);
        if (!hyd.wanted[k]) continue;
        if (hyd.conc_files[k].is_open())
            std::fprintf(hyd.conc_files[k].file, "%16.8lf %11.4lf\n", time, outlet_value(s, *krl, sp, false));
        if (hyd.mass_files[k].is_open())
            std::fprintf(hyd.mass_files[k].file, "%16.8lf %11.4lf\n", time, outlet_value(s, *krl, sp, true));
    }
}

void finish_krl_outputs(run_state& s) {
    krl_state* krl = s.krl_model;
    if (!s.krl_on || krl == nullptr) return;
    krl_map_outputs& maps = krl->ov_outputs;
    krl_chan_outputs& streams = krl->st_outputs;
    for (int sp = 0; sp < krl_water_species_count; ++sp) {
        const auto k = static_cast<std::size_t>(sp);
        if (maps.wanted[k] && maps.pairs.count > sp) fill_species_map_concentration(s, *krl, sp);
        if (maps.wanted[k] && maps.pairs.count > sp)
            for (int e = 1; e <= 2; ++e) pair_element(maps.pairs, sp, e).end();
        if (streams.wanted[k] && streams.pairs.count > sp)
            for (int e = 1; e <= 2; ++e) pair_element(streams.pairs, sp, e).end();
    }
}

void add_krl_grid_frame_families(const run_state& s, std::vector<grid_frame_family>& families) {
    if (!s.map_ascii_frames || !s.krl_on || s.krl_model == nullptr) return;
    const card_values& cards = s.project_input;
    const auto first_frame = [](const std::string& folder, const std::string& stem) {
        return map_folder_prefix(folder) + stem + ".0001.asc";
    };
    if (cards.total_ov_n_given)
        families.push_back({"the TOTAL_OV_N map frames", first_frame(cards.total_ov_n_path, "Total_ov_N")});
    if (cards.total_ov_p_given)
        families.push_back({"the TOTAL_OV_P map frames", first_frame(cards.total_ov_p_path, "Total_ov_P")});
    const krl_map_outputs& maps = s.krl_model->ov_outputs;
    for (std::size_t k = 0; k < species_map_table.size(); ++k) {
        if (!maps.wanted[k]) continue;
        const std::string card = std::string("the OUT_OV_") + species_keys[k];
        // Short enough for the error record with the name of the other file.
        families.push_back({card + " mass frames",
                            first_frame(maps.name[k], std::string(species_map_table[k].mass_name) + ".mass")});
        families.push_back({card + " conc frames",
                            first_frame(maps.name[k], std::string(species_map_table[k].conc_name) + ".conc")});
    }
}

}  // namespace zavro
