// The check that a run writes no output over one of its inputs or over another of its outputs.
#include "core/run/file_clashes.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "core/run/calibration_files.hpp"
#include "core/run/folder_lock.hpp"
#include "core/state/calib_output.hpp"
#include "core/state/run_state.hpp"
#include "input/project_card_table.hpp"
#include "input/project_reader.hpp"
#include "input/stream_tables.hpp"
#include "output/analyzers.hpp"
#include "output/map_step.hpp"
#include "input/aquatic_env.hpp"
#include "core/base/console.hpp"

namespace zavro {

namespace {

namespace fs = std::filesystem;

// One file of the run as the project names it.
struct run_file {
    std::string label;             // the card keyword as written, or what the file is
    std::string name;              // the name as given
    card_file_role role;
    const char* mode;              // how its writer opens it ("w" or "a"); "r" for inputs
    int code = -1;                 // the card, -1 for files the model names itself
    std::vector<std::string> places;  // where it is read or written, normalised
    bool numbered_frames = false;  // `name` is frame 1 of a family of numbered grid files
    int replaces = -1;             // a hotstart output: the card of the hotstart input it may replace
};

// Each hotstart output may replace only the input that the same kind of
// state is read from (the overland depths from READ_OV_HOTSTART, say): a run
// that writes one state over the file of another loses that file.
constexpr struct {
    int output, input;
} hotstart_pairs[] = {{card_write_ov_hotstart, card_ov_init_depth},
                      {card_write_sm_hotstart, card_read_sm_hotstart}};

int hotstart_input_of(int output) {
    for (const auto& pair : hotstart_pairs)
        if (pair.output == output) return pair.input;
    return -1;
}

// The cards whose files lie in the folder of the host environment's exchange.
bool in_exchange_folder(int code) {
    constexpr int codes[] = {card_pexo,
                             card_moist_to_pexo,
                             card_ksat_to_pexo,
                             card_rough_to_pexo,
                             card_poros_to_pexo,
                             card_erosivity_to_pexo,
                             card_crop_fact_to_pexo,
                             card_net_erosion_to_pexo,
                             card_moist_from_pexo,
                             card_ksat_from_pexo,
                             card_rough_from_pexo,
                             card_erosivity_from_pexo,
                             card_crop_fact_from_pexo,
                             card_et_demand_from_pexo};
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

bool is_output(card_file_role role) {
    return role == card_file_role::output || role == card_file_role::hotstart_output;
}

std::string upper_case(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// One spelling per file: absolute, without "." and "..", symbolic links
// followed as far as the path exists.
std::string normalised(const std::string& place) {
    fs::path path(place);
    std::error_code failure;
    if (path.is_relative()) path = fs::current_path(failure) / path;
    fs::path canonical = fs::weakly_canonical(path, failure);
    if (failure) canonical = path.lexically_normal();
    return canonical.string();
}

// A link's own name, absolute and without "." and "..", not followed.
std::string normalised_link(const std::string& place) {
    std::error_code failure;
    fs::path path = fs::absolute(place, failure);
    if (failure) path = place;
    return path.lexically_normal().string();
}

// The card files of the project, in file order; for an output card given
// twice only the later one is written, so only it is kept.
void add_card_files(const std::string& project_path, std::vector<run_file>& files) {
    file_handle project;
    if (!project.open(project_path, "r")) return;
    std::string line;
    if (!read_line(project, line)) return;  // the header
    while (read_line(project, line)) {
        std::string keyword;
        std::string rest = line;
        next_token(rest, keyword);
        const int code = lookup_project_card(line, 1);
        const card_file* entry = project_card_file(code);
        if (entry == nullptr) continue;
        std::string name;
        if (!next_token(line, name)) continue;
        if (is_output(entry->role))
            files.erase(std::remove_if(files.begin(), files.end(), [code](const run_file& f) { return f.code == code; }),
                        files.end());
        const char* mode = is_output(entry->role) ? "w" : "r";
        std::vector<std::string> suffixes;
        std::string list(entry->suffixes);
        for (std::string suffix; next_token(list, suffix);) suffixes.push_back(suffix);
        if (suffixes.empty()) suffixes.emplace_back();
        if (in_exchange_folder(code)) name = "exchange/" + name;
        for (const std::string& suffix : suffixes)
            files.push_back(
                {upper_case(keyword), name + suffix, entry->role, mode, code, {}, false, hotstart_input_of(code)});
    }
}

// The index maps that a mapping table names are inputs of the run as well.
void add_index_maps(std::string mapping_table, std::vector<run_file>& files) {
    file_handle table;
    if (!table.open(mapping_table, "r")) return;
    std::string line;
    while (read_line(table, line)) {
        std::string keyword;
        std::string name;
        if (next_token(line, keyword) && keyword == "INDEX_MAP" && next_token(line, name))
            files.push_back({"an INDEX_MAP of MAPPING_TABLE", name, card_file_role::input, "r", -1, {}});
    }
}

// The radar grids that the precipitation file names on its RADAR records
// (a keyword, the date and time in five numbers, the grid file) are inputs of
// the run as well.
void add_radar_grids(std::string precipitation_file, std::vector<run_file>& files) {
    file_handle precipitation;
    if (!precipitation.open(precipitation_file, "r")) return;
    std::string line;
    while (read_line(precipitation, line)) {
        std::string keyword;
        if (!next_token(line, keyword) || upper_case(keyword.substr(0, 4)) != "RADA") continue;
        std::string field;
        int fields = 0;
        while (fields < 5 && next_token(line, field)) ++fields;
        std::string name;
        if (fields < 5 || !next_token(line, name)) continue;
        trim_enclosing_quotes(name);
        files.push_back({"a radar grid of PRECIP_FILE", name, card_file_role::input, "r", -1, {}});
    }
}

// The overland and stream index maps that the aquatic environment file names
// on its OV_MAP and ST_MAP lines.
void add_aquatic_env_maps(std::string aquatic_env_file, std::vector<run_file>& files) {
    file_handle file;
    if (!file.open(aquatic_env_file, "r")) return;
    krl_aquatic_env env;
    read_aquatic_env_maps(file, env);
    if (!env.ov_map.empty()) files.push_back({"the OV_MAP of AQ_ENV", env.ov_map, card_file_role::input, "r", -1, {}});
    if (!env.st_map.empty()) files.push_back({"the ST_MAP of AQ_ENV", env.st_map, card_file_role::input, "r", -1, {}});
}

// The stream index maps of the stream mapping table's ST_INDEX_MAP lines
// (the keyword is the stream mapping table's own; labels are kept short, so
// that two of them fit the error record).
void add_stream_index_maps(std::string stream_table, std::vector<run_file>& files) {
    for (const std::string& name : stream_index_map_files(stream_table))
        files.push_back({"an ST_INDEX_MAP", name, card_file_role::input, "r", -1, {}});
}

// The files the analyzers write their reports to.
void add_analyzer_outputs(std::string definition_file, std::vector<run_file>& files) {
    for (const analyzer_output_file& output : analyzer_output_files(definition_file))
        files.push_back({"the output of ANALYZERS line " + std::to_string(output.line), output.name,
                         card_file_role::output, "w", -1, {}});
}

// The files named inside the files of these cards, and who reads them there.
constexpr struct {
    int card;
    void (*add)(std::string, std::vector<run_file>&);
} named_inside[] = {{card_mapping_table, add_index_maps},
                    {card_precip_file, add_radar_grids},
                    {card_aq_env, add_aquatic_env_maps},
                    {card_st_mapping_table, add_stream_index_maps},
                    {card_analyzers, add_analyzer_outputs}};

// The files the project's cards name, then those that these files name.
void add_project_files(const std::string& project_path, std::vector<run_file>& files) {
    add_card_files(project_path, files);
    for (std::size_t i = 0, n = files.size(); i < n; ++i)
        for (const auto& reader : named_inside)
            if (files[i].code == reader.card) reader.add(files[i].name, files);
}

// Where the file is written, or every place where it may be read: an input
// that is not found anywhere would find an output written at any of them.
void find_places(run_file& f) {
    std::string place;
    if (is_output(f.role)) {
        if (locate_file_name(f.name, f.mode, place)) f.places.push_back(normalised(place));
        return;
    }
    if (locate_file_name(f.name, f.mode, place)) {
        f.places.push_back(normalised(place));
        return;
    }
    for (const std::string& p : reading_places(f.name)) f.places.push_back(normalised(p));
}

bool same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::error_code failure;
    return fs::equivalent(a, b, failure) && !failure;  // hard links
}

// True when `place` is a frame of the family whose frame 1 is `first`
// ("<stem>.0001.asc"): the same folder and stem, and a frame number of four
// digits or more.
bool frame_of_family(const std::string& first, const std::string& place) {
    const fs::path a(first), b(place);
    const std::string first_name = a.filename().string(), name = b.filename().string();
    constexpr std::string_view first_tail = ".0001.asc";
    if (first_name.size() < first_tail.size()) return false;
    const std::string head = first_name.substr(0, first_name.size() - first_tail.size() + 1);  // "<stem>."
    if (name.size() < head.size() + 8 || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - 4, 4, ".asc") != 0)
        return false;
    const std::string number = name.substr(head.size(), name.size() - head.size() - 4);
    if (!std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return false;
    return same_file(a.parent_path().string(), b.parent_path().string());
}

bool share_a_place(const run_file& output, const run_file& other) {
    for (const std::string& a : output.places)
        for (const std::string& b : other.places)
            if (output.numbered_frames ? frame_of_family(a, b) : same_file(a, b)) return true;
    return false;
}

// An output may replace an input only as the hotstart of the same state that
// the next run reads.
bool may_share(const run_file& output, const run_file& other) {
    return output.role == card_file_role::hotstart_output && output.replaces >= 0 && other.code == output.replaces;
}

// Whether the card `label` is a map whose frames are written as grid files
// (or the flood grid), whose name is then the folder of its files.
bool names_frame_folder(const run_state& s, const std::string& label) {
    if (label == "FLOOD_GRID") return true;
    const std::string head = "the " + label + " ";
    for (const grid_frame_family& family : grid_frame_families(s))
        if (family.what.compare(0, head.size(), head) == 0) return true;
    return false;
}

// The card that names an output: its own, or for a file the model names in
// a card's folder ("the DEPTH map frames", "the flood grid ...") that card.
std::string output_card(const run_file& f) {
    if (f.code >= 0) return std::string(project_card_keyword(f.code));
    if (f.label.rfind("the flood grid", 0) == 0) return "flood_grid";
    if (f.label.rfind("the ", 0) != 0) return {};
    const std::size_t end = f.label.find(' ', 4);
    return f.label.substr(4, end == std::string::npos ? std::string::npos : end - 4);
}

// The lock file's name is the program's own in every folder a run writes
// into: a file of the run by that name would be written over by the lock (or
// the lock by it) and removed at the run's end. An output by that name is
// refused wherever it goes, an input when it lies in a folder the run holds.
// False after storing code 481 with the file.
bool no_file_named_as_the_lock(run_state& s, const std::vector<run_file>& files,
                               const std::vector<std::string>& written_folders) {
    const auto lies_in_a_written_folder = [&](const fs::path& place) {
        const std::string folder = place.parent_path().string() + "/";
        return std::find(written_folders.begin(), written_folders.end(), folder) != written_folders.end();
    };
    for (const run_file& f : files)
        for (const std::string& place : f.places) {
            const fs::path path(place);
            if (path.filename() != run_lock_file_name) continue;
            if (!is_output(f.role) && !lies_in_a_written_folder(path)) continue;
            store_error(481, f.label, place);
            error_state.fatal = 1;
            s.outputs_refused = true;
            if (s.calib_receiver != nullptr) s.calib_receiver->outputs_refused = true;
            return false;
        }
    return true;
}

// The folders the run's outputs are written into (each ending with '/'),
// its output folder among them: a file that exists and is not a regular
// file (a device such as /dev/null) makes no folder the run writes into.
std::vector<std::string> written_folders_of(const std::vector<run_file>& files) {
    std::vector<std::string> folders = run_held_folders();
    for (const run_file& f : files) {
        if (!is_output(f.role)) continue;
        for (const std::string& place : f.places) {
            std::error_code failure;
            const fs::file_status status = fs::status(place, failure);
            if (fs::exists(status) && !fs::is_regular_file(status)) continue;
            const std::string folder = fs::path(place).parent_path().string() + "/";
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
        }
    }
    return folders;
}

// The links among the names of a family of numbered frames whose first
// frame is `first`: frames an earlier run wrote, which this run writes again.
std::vector<std::string> frame_links(const std::string& first) {
    std::vector<std::string> links;
    const fs::path path(first);
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
    std::error_code failure;
    if (!fs::is_directory(folder, failure)) return links;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
        const std::string place = (fs::path(folder) / it->path().filename()).string();
        std::error_code kind;
        if (it->is_symlink(kind) && frame_of_family(first, place)) links.push_back(place);
    }
    std::sort(links.begin(), links.end());
    return links;
}

// Stores code 405 for the first output whose name is a link that may not
// be followed (see examine_output_link): true when one was found.
bool refuse_links_out(run_state& s, const std::vector<run_file>& files) {
    for (const run_file& f : files) {
        if (!is_output(f.role) || f.name.empty()) continue;
        std::string place;
        if (!locate_file_name(f.name, f.mode, place) && place.empty()) continue;
        std::vector<std::string> names{place};
        if (f.numbered_frames) {
            const std::vector<std::string> frames = frame_links(place);
            names.insert(names.end(), frames.begin(), frames.end());
        }
        for (const std::string& name : names) {
            const output_link link = examine_output_link(name);
            if (!link.is_link || link.followed) continue;
            std::string link_name = name;
            std::string target = link.target;
            web_name_has_link(name, link_name, target);
            store_error(405, f.label,
                        "the symbolic link " + normalised_link(link_name) + " to " +
                            (target.empty() ? std::string("nothing") : target));
            error_state.card = output_card(f);
            error_state.fatal = 1;
            s.outputs_refused = true;
            if (s.calib_receiver != nullptr) s.calib_receiver->outputs_refused = true;
            return true;
        }
    }
    return false;
}

}  // namespace

static void check_file_clashes_here(run_state& s, error_record& missing_folder) {
    std::vector<run_file> files;
    // The project file is named from the working folder, not by the path
    // rules that its own names follow.
    const std::string project_file = normalised(s.project_path);
    files.push_back({"the project file", project_file, card_file_role::input, "r", -1, {}});
    // Files the model names itself; listed before the cards so that a card
    // that names one of them is the one reported as the output.
    files.push_back({"the cell numbering file maskmap", "maskmap", card_file_role::output, "w", -1, {}});
    const infiltration_traits scheme = scheme_of(s);
    if ((scheme.has_layers || scheme.solves_columns || scheme.redistributes) && scheme.feeds_et)
        files.push_back({"the evaporation output evap_out", "evap_out", card_file_role::output, "w", -1, {}});
    files.push_back({"the run-time log out_time.out", "out_time.out", card_file_role::output, "a", -1, {}});
    if (s.gw_simulation)  // the final heads, for a later run's WATER_TABLE
        files.push_back({"the groundwater hotstart hotstart_file", "hotstart_file", card_file_role::hotstart_output,
                         "w", -1, {}, false, card_water_table});
    if (s.conceptual_gw_given)
        files.push_back({"the upslope area file upslope.out", "upslope.out", card_file_role::output, "w", -1, {}});
    if (s.storm_sewer_given)
        files.push_back({"the drain exchange file superlink_flows.out", "superlink_flows.out", card_file_role::output,
                         "w", -1, {}});
    if (s.qob && s.qob_event_num_given && s.qob_event_num == 0)
        files.push_back({"the event summary exchange/QOB_PRECIP.SUM", "exchange/QOB_PRECIP.SUM",
                         card_file_role::output, "w", -1, {}});
    // A calibration's model run: its optimisation table and the files the
    // calibration writes after it (under the same run number).
    if (s.calib_receiver != nullptr) {
        if (s.optimize_path.empty())
            files.push_back({"the optimisation output zavro_optim.out", "zavro_optim.out", card_file_role::output,
                             "w", -1, {}});
        for (std::string_view name : calibration_result_names())
            files.push_back({"the result file " + std::string(name), std::string(name), card_file_role::output,
                             "a", -1, {}});
        for (const calibration_input& input : calibration_inputs())
            files.push_back({input.label, input.path, card_file_role::input, "r", -1, {}});
    }
    if (s.chan_explic && s.chan_con_trans)
        files.push_back({"the constituent output " + s.chan_contam_output_name, s.chan_contam_output_name,
                         card_file_role::output, "w", -1, {}});
    if (s.chan_explic) {
        // The check files of the channel network set-up.
        files.push_back({"the channel check file short_links.out", "short_links.out", card_file_role::output, "w",
                         -1, {}});
        files.push_back({"the channel check file bad_thalweg.out", "bad_thalweg.out", card_file_role::output, "w",
                         -1, {}});
        // The stream bed after channel sediment routing, written at the end of the run.
        if (s.soil_erosion_given)
            files.push_back({"the channel bed file new_bed_elevations.txt", "new_bed_elevations.txt",
                             card_file_role::output, "w", -1, {}});
    }
    // Grid-file maps: the flood grid and the numbered frames of each map.
    if (s.map_ascii_frames) {
        if (s.flood_grid_given)
            files.push_back({"the flood grid flood_grid.asc", flood_grid_file_name(s), card_file_role::output, "w",
                             -1, {}});
        for (const grid_frame_family& family : grid_frame_families(s))
            files.push_back({family.what, family.first, card_file_role::output, "w", -1, {}, true});
    }
    // A project in a folder deeper than a name may be long is read as the
    // run read it, by the name it was given.
    add_project_files(project_file.size() <= max_name_length ? project_file : std::string(s.project_path), files);

    for (run_file& f : files) find_places(f);

    // An output written through a link that leads out of the project and
    // output folders (or anywhere, in web mode). Refused before anything is
    // written, naming the output, the link and where it leads.
    if (refuse_links_out(s, files)) return;

    // An output with no place to go: its name is taken by a folder, or its
    // folder cannot be written. Refused before anything is written, naming it.
    for (const run_file& f : files) {
        if (!is_output(f.role) || !f.places.empty() || f.name.empty()) continue;
        std::string place;
        if (locate_file_name(f.name, f.mode, place) || place.empty()) continue;
        const fs::path where(place);
        std::error_code failure;
        if (fs::is_directory(where, failure)) {
            // A grid-file map names the folder its frames go to.
            if (s.map_ascii_frames && f.code >= 0 && names_frame_folder(s, f.label)) continue;
            store_error(401, f.label, normalised(place));
        } else if (fs::exists(where, failure)) {
            // A file there that may not be written (read-only).
            if (::access(place.c_str(), W_OK) == 0) continue;
            store_error(403, f.label, normalised(place));
        } else {
            const std::string folder = where.has_parent_path() ? where.parent_path().string() : std::string(".");
            if (!fs::exists(folder, failure)) {
                // Found now, not when the file is first written (a flood
                // grid at the end of the run, a map at its first frame).
                if (missing_folder.code == 0) {
                    missing_folder.code = 404;
                    // FLOOD_GRID names a folder, not the file: the message says so.
                    missing_folder.set_what(output_card(f) == "flood_grid"
                                                ? "the flood grid flood_grid.asc (FLOOD_GRID names its folder)"
                                                : f.label);
                    missing_folder.set_file(normalised(folder));
                    missing_folder.card = output_card(f);
                    // A name such as out/flood.asc is taken as a folder: say what the card wants.
                    if (output_card(f) == "flood_grid")
                        missing_folder.reason = "FLOOD_GRID expects the name of an existing folder, into which the "
                                                "run writes flood_grid.asc; \"" + s.flood_grid_path +
                                                "\" is taken as that folder, not as the file";
                }
                continue;
            }
            if (!fs::is_directory(folder, failure) || ::access(folder.c_str(), W_OK | X_OK) == 0) continue;
            // The reason is taken before the name is normalised, which may set errno.
            const std::string reason = std::strerror(errno);
            store_error(400, reason, normalised(folder));
        }
        error_state.fatal = 1;
        s.outputs_refused = true;
        if (s.calib_receiver != nullptr) s.calib_receiver->outputs_refused = true;
        return;
    }

    for (std::size_t i = 0; i < files.size(); ++i) {
        const run_file& output = files[i];
        if (!is_output(output.role) || output.places.empty()) continue;
        for (std::size_t j = 0; j < files.size(); ++j) {
            const run_file& other = files[j];
            if (i == j || (is_output(other.role) && j > i)) continue;
            if (may_share(output, other) || !share_a_place(output, other)) continue;
            // A family of frames names the file it would reach, not its first frame.
            const std::string& place = output.numbered_frames ? other.places.front() : output.places.front();
            store_error(137, output.label + " and " + other.label, place);
            error_state.fatal = 1;
            s.outputs_refused = true;
            if (s.calib_receiver != nullptr) s.calib_receiver->outputs_refused = true;
            return;
        }
    }

    // Every folder the run writes into is held as its output folder is, so
    // that no other run writes the same files from another folder.
    const std::vector<std::string> written = written_folders_of(files);
    if (!no_file_named_as_the_lock(s, files, written)) return;
    lock_run_written_folders(s, written);
}

int clash_check_run_index = -1;

void check_file_clashes(run_state& s, error_record& missing_folder) {
    const int written_index = run_index;
    const int numbered = numbered_output;
    if (clash_check_run_index >= 0) run_index = clash_check_run_index;
    if (clash_check_run_index == clash_check_unnumbered) numbered_output = 0;
    check_file_clashes_here(s, missing_folder);
    run_index = written_index;
    numbered_output = numbered;
}

namespace {

// Where a toolbox file lies: the working folder and the name as given.
std::string toolbox_place(const std::string& name) {
    std::string path = name;
    trim_enclosing_quotes(path);
    normalise_separators(path);
    return normalised(path);
}

bool any_place_is(const run_file& f, const std::string& place) {
    for (const std::string& p : f.places)
        if (same_file(p, place)) return true;
    return false;
}

void refuse_toolbox_file(const toolbox_file& own, const std::string& other, const std::string& place) {
    const char* verb = own.how == toolbox_file::use::model_output ? "the toolbox removes before every model run"
                       : own.how == toolbox_file::use::written    ? "the toolbox writes"
                                                                  : "every model run writes";
    print_error("Error: %s and %s name the same file, which %s: the search is not started and nothing has been "
                "written or removed.\n  (File: %s)\n",
                own.label.c_str(), other.c_str(), verb, place.c_str());
    std::fflush(stdout);
}

}  // namespace

bool use_project_folders_of(const std::string& project_path) {
    reset_project_folders();
    file_handle project;
    if (!project.open(project_path, "r")) return false;
    use_project_folder(project_path, {});
    std::string line;
    read_line(project, line);  // the header
    while (read_line(project, line)) {
        const int code = lookup_project_card(line, 1);
        std::string folder;
        if (code == card_project_folder && next_token(line, folder) && !folder.empty())
            use_project_folder(project_path, folder);
        else if (code == card_output_folder && next_token(line, folder))
            set_output_directory(folder);
    }
    return true;
}

namespace {

// The files that every model run of the project writes under names of the
// model's own (no card names them), as the run's own check lists them; the
// cards that decide them are taken as given, whatever their order.
void add_model_named_outputs(const std::string& project_path, std::vector<run_file>& files) {
    file_handle project;
    if (!project.open(project_path, "r")) return;
    std::vector<int> given;
    std::string line;
    read_line(project, line);  // the header
    while (read_line(project, line)) given.push_back(lookup_project_card(line, 1));
    const auto has = [&given](int code) { return std::find(given.begin(), given.end(), code) != given.end(); };
    const auto add = [&files](const char* label, const char* name, const char* mode) {
        files.push_back({label, name, card_file_role::output, mode, -1, {}});
    };
    add("the cell numbering file maskmap", "maskmap", "w");
    add("the run-time log out_time.out", "out_time.out", "a");
    if (has(card_inf_layered_soil) || has(card_inf_richards) || has(card_inf_redist))
        add("the evaporation output evap_out", "evap_out", "w");
    if (has(card_gw_simulation)) add("the groundwater hotstart hotstart_file", "hotstart_file", "w");
    if (has(card_conceptual_gw)) add("the upslope area file upslope.out", "upslope.out", "w");
    if (has(card_storm_sewer)) add("the drain exchange file superlink_flows.out", "superlink_flows.out", "w");
    if (has(card_chan_explic)) {
        add("the channel check file short_links.out", "short_links.out", "w");
        add("the channel check file bad_thalweg.out", "bad_thalweg.out", "w");
    }
}

}  // namespace

std::vector<std::string> run_output_places(const std::string& project_path) {
    const std::string project_before = project_directory;
    const std::string output_before = output_directory;
    const int output_set_before = output_directory_set;
    const int numbered = numbered_output;
    numbered_output = 0;  // the names themselves, without a run number
    std::vector<std::string> places;
    if (use_project_folders_of(project_path)) {
        std::vector<run_file> files;
        // The files the model names itself, whichever of them the project asks for.
        for (const char* name : {"maskmap", "evap_out", "out_time.out", "hotstart_file", "upslope.out",
                                 "superlink_flows.out", "zavro_optim.out", "short_links.out", "bad_thalweg.out",
                                 "new_bed_elevations.txt"})
            files.push_back({name, name, card_file_role::output, "w", -1, {}});
        for (std::string_view name : calibration_result_names())
            files.push_back({std::string(name), std::string(name), card_file_role::output, "a", -1, {}});
        add_project_files(project_path, files);
        for (run_file& f : files) {
            if (!is_output(f.role)) continue;
            find_places(f);
            places.insert(places.end(), f.places.begin(), f.places.end());
        }
    }
    project_directory = project_before;
    output_directory = output_before;
    output_directory_set = output_set_before;
    numbered_output = numbered;
    return places;
}

bool check_toolbox_files(const std::string& project_path, const std::vector<toolbox_file>& tool_files) {
    using use = toolbox_file::use;
    // The project's files, resolved by the project's own folder cards, as its
    // runs will.
    if (!use_project_folders_of(project_path)) {
        // Every model run would fail on it: the search is not started.
        std::fflush(stdout);
        std::fprintf(stderr, "Error opening project file named: %s\n  (Reason: %s)\n", project_path.c_str(),
                     std::strerror(open_failure_reason(project_path, "r")));
        return false;
    }
    std::vector<run_file> project;
    project.push_back({"the project file " + project_path, project_path, card_file_role::input, "r", -1, {}});
    add_project_files(project_path, project);
    add_model_named_outputs(project_path, project);
    for (run_file& f : project) find_places(f);
    // A card's file is named by its keyword.
    const auto label_of = [](const run_file& f) { return f.code >= 0 ? "the project's " + f.label : f.label; };

    std::vector<std::string> places;
    for (const toolbox_file& t : tool_files) places.push_back(toolbox_place(t.name));

    bool refused = false;
    // A file the toolbox writes (or removes) in its folder that is a link:
    // followed only into that folder or the project's folders.
    for (const toolbox_file& t : tool_files) {
        if (t.how == use::read) continue;
        std::string name = t.name;
        trim_enclosing_quotes(name);
        normalise_separators(name);
        const output_link link = examine_output_link(name, {"."});
        if (!link.is_link || link.followed) continue;
        print_error("%s The search is not started and nothing has been written or removed.\n",
                    refused_link_text(name, link).c_str());
        std::fflush(stdout);
        refused = true;
        break;
    }
    for (std::size_t i = 0; i < tool_files.size() && !refused; ++i) {
        const toolbox_file& own = tool_files[i];
        if (own.how == use::read) {
            // A file the toolbox reads that the model runs would write.
            for (const run_file& f : project) {
                if (!is_output(f.role) || !any_place_is(f, places[i])) continue;
                refuse_toolbox_file(own, label_of(f), places[i]);
                refused = true;
                break;
            }
            continue;
        }
        // A card of the project that this file answers must name it.
        if (own.card >= 0) {
            for (const run_file& f : project) {
                if (f.code != own.card || any_place_is(f, places[i])) continue;
                print_error("Error: the %s card of %s names %s, but the toolbox writes %s: the model runs would "
                            "not take the trial values and the search would estimate nothing. Let the card name "
                            "%s.\n  (File: %s)\n",
                            f.label.c_str(), project_path.c_str(), f.name.c_str(), own.label.c_str(),
                            own.name.c_str(), project_path.c_str());
                std::fflush(stdout);
                refused = true;
                break;
            }
            if (refused) break;
        }
        for (const run_file& f : project) {
            if (f.code == own.card && own.card >= 0) continue;
            // A model output removed before the run is one of the run's outputs.
            if (own.how == use::model_output && is_output(f.role)) continue;
            if (!any_place_is(f, places[i])) continue;
            refuse_toolbox_file(own, label_of(f), places[i]);
            refused = true;
            break;
        }
        for (std::size_t j = 0; j < tool_files.size() && !refused; ++j) {
            const toolbox_file& other = tool_files[j];
            // Two model outputs may be one file (read by two instruction
            // files); each pair of written files is looked at once.
            if (i == j || (other.how != use::read && j < i) ||
                (own.how == use::model_output && other.how == use::model_output))
                continue;
            if (!same_file(places[i], places[j])) continue;
            refuse_toolbox_file(own, other.label, places[i]);
            refused = true;
        }
    }
    reset_project_folders();
    return !refused;
}

}  // namespace zavro
