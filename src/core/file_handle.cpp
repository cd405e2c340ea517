#include "core/file_handle.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

#include "core/line_reader.hpp"

namespace zavro {

std::string project_directory;
std::string output_directory;
int output_directory_set = 0;
int numbered_output = 0;
int run_index = 0;
int pause_on_exit = 0;

namespace {

void print_corrupt_pointer(const std::string& name) {
    std::printf("\n\n\nError with the file %s. The file pointer is corrupt.\n\n\n\n", name.c_str());
}

bool valid_mode(std::string_view mode) {
    return !mode.empty() && (mode[0] == 'a' || mode[0] == 'r' || mode[0] == 'w');
}

bool writing_mode(std::string_view mode) { return !mode.empty() && (mode[0] == 'w' || mode[0] == 'a'); }

// Opens a stream on a file. A folder is not a file: reading one here would
// give no lines and no error, so it is refused like a name that is missing.
std::FILE* open_stream(const std::string& name, std::string_view mode) {
    const std::string m(mode);
    std::FILE* f = std::fopen(name.c_str(), m.c_str());
    if (f == nullptr) return nullptr;
    struct stat info {};
    if (::fstat(::fileno(f), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

void print_name_too_long() { std::printf("Error.... name too long!!!\n\n\n"); }

bool is_folder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder part of a joined name ("." for a bare name).
std::string parent_folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A joined name that does not fit its field is refused, with a message
// unless the caller only probes.
bool fits(const std::string& candidate, bool quiet) {
    if (candidate.size() <= max_name_length) return true;
    if (!quiet) print_name_too_long();
    return false;
}

// A place where a name for reading can be opened: the file is there, is no
// folder, and may be read. Looking opens nothing.
bool readable_place(const std::string& candidate, bool quiet) {
    if (candidate.empty() || !fits(candidate, quiet)) return false;
    struct stat info {};
    return ::stat(candidate.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
           ::access(candidate.c_str(), R_OK) == 0;
}

// A place where a file can be written: a file there that may be written, or
// a new name in a folder that may be written. `folder_to_make` is the output
// folder when it does not exist yet but will be made before the file is
// opened. Looking creates and truncates nothing.
bool writable_place(const std::string& candidate, const std::string& folder_to_make, bool quiet) {
    if (candidate.empty() || !fits(candidate, quiet)) return false;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0)
        return !S_ISDIR(info.st_mode) && ::access(candidate.c_str(), W_OK) == 0;
    const std::string parent = parent_folder(candidate);
    if (is_folder(parent)) return ::access(parent.c_str(), W_OK | X_OK) == 0;
    return !folder_to_make.empty() && parent + "/" == folder_to_make;
}


void add_place(std::vector<std::string>& places, std::string place) {
    for (const std::string& p : places)
        if (p == place) return;
    places.push_back(std::move(place));
}

// The places tried for a name, in order. Reading: the name itself (the
// working folder, or absolute), then the project folder, then the output
// folder (where an earlier run may have written a file to be read back).
// Writing: the output folder (the project folder when none is set), then
// the name itself, then the project folder.
std::vector<std::string> places_for(const std::string& name, bool write_order) {
    std::vector<std::string> places;
    if (is_absolute_name(name)) {
        places.push_back(name);
        return places;
    }
    std::string part;
    prepare_output_subdirectory(output_directory, part);
    const std::string outputs = output_folder();
    if (write_order) {
        add_place(places, outputs + name);
        add_place(places, name);
        add_place(places, project_directory + name);
    } else {
        add_place(places, name);
        if (!project_directory.empty()) add_place(places, project_directory + name);
        if (!output_directory.empty()) add_place(places, outputs + name);
    }
    return places;
}

// The name after quotes, separators and the run number of written files.
std::string prepared_name(std::string& path, std::string_view mode) {
    trim_enclosing_quotes(path);
    std::string name = path;
    normalise_separators(name);
    if (!name.empty() && numbered_output == 1 && writing_mode(mode)) {
        // The run number goes in front of the file's own name, after its folder,
        // so that "res/flow.out" becomes "res/0003_flow.out".
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%04d_", run_index);
        const std::size_t slash = name.rfind('/');
        name.insert(slash == std::string::npos ? 0 : slash + 1, prefix);
    }
    return name;
}

}  // namespace

file_handle::~file_handle() {
    if (file == nullptr) return;
    if (file_check != file) print_corrupt_pointer(name);
    std::fclose(file);
    file = file_check = nullptr;
    name.clear();
    mode.clear();
}

file_handle::file_handle(file_handle&& other) noexcept
    : file(other.file), file_check(other.file_check), name(std::move(other.name)), mode(std::move(other.mode)) {
    other.file = other.file_check = nullptr;
    other.name.clear();
    other.mode.clear();
}

file_handle& file_handle::operator=(file_handle&& other) noexcept {
    if (this != &other) {
        close();
        file = other.file;
        file_check = other.file_check;
        name = std::move(other.name);
        mode = std::move(other.mode);
        other.file = other.file_check = nullptr;
        other.name.clear();
        other.mode.clear();
    }
    return *this;
}

bool file_handle::open(std::string_view path, std::string_view open_mode) {
    std::string copy(path);
    return open(copy, open_mode);
}

bool file_handle::open(std::string& path, std::string_view open_mode) {
    if (file != file_check) print_corrupt_pointer(name);
    if (path.empty()) return false;
    if (!valid_mode(open_mode)) return false;
    if (file != nullptr) {
        std::printf("\n\nError!!!!!!! opening a file when the previous file was not closed.\n"
                    "Original file: %s\nNew file: %s\n\n\n",
                    name.c_str(), path.c_str());
        // The earlier stream is closed rather than leaked.
        close();
    }
    std::string resolved;
    resolve_file_name(path, open_mode, resolved);
    if (resolved.size() > max_name_length) {
        print_name_too_long();
        return false;
    }
    if (resolved.empty()) return false;
    std::FILE* stream = open_stream(resolved, open_mode);
    if (stream == nullptr) return false;
    file = file_check = stream;
    name = resolved;
    mode = std::string(open_mode);
    return true;
}

int file_handle::close() {
    if (file != file_check) print_corrupt_pointer(name);
    if (file != nullptr) std::fclose(file);
    file = file_check = nullptr;
    name.clear();
    mode.clear();
    return 0;
}

void reset_project_folders() {
    project_directory.clear();
    output_directory.clear();
    output_directory_set = 0;
}

void reset_path_settings() {
    reset_project_folders();
    numbered_output = 0;
    run_index = 0;
    pause_on_exit = 0;
}

void normalise_separators(std::string& path) {
    for (char& c : path)
        if (c == '\\') c = '/';
}

bool is_absolute_name(std::string_view name) { return !name.empty() && name[0] == '/'; }

std::string output_folder() {
    if (output_directory.empty()) return project_directory;
    if (is_absolute_name(output_directory)) return output_directory;
    return project_directory + output_directory;
}

bool make_output_folder() {
    if (output_directory.empty()) return true;
    const std::string folder = output_folder();
    if (is_folder(folder)) return true;
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    return is_folder(folder);
}

bool resolve_file_name(std::string& path, std::string_view mode, std::string& out) {
    out.clear();
    const std::string name = prepared_name(path, mode);
    if (name.empty()) return false;
    if (name.size() > max_name_length) {
        out = name;
        return false;
    }
    const bool writing = writing_mode(mode);
    // Outputs meant for an output folder that cannot be made must not land
    // somewhere else unnoticed: the name is refused.
    if (writing && !make_output_folder() && !is_absolute_name(name)) {
        std::printf("Error: unable to make the output folder %s (OUTPUT_FOLDER card); %s is not written.\n",
                    output_folder().c_str(), name.c_str());
        return false;
    }
    if (!find_file_path(name, writing, false, out)) {
        std::printf("Error getting new filename from %s\n", name.c_str());
        return false;
    }
    return true;
}

bool locate_file_name(std::string path, std::string_view mode, std::string& out) {
    out.clear();
    const std::string name = prepared_name(path, mode);
    if (name.empty() || name.size() > max_name_length) return false;
    return find_file_path(name, writing_mode(mode), true, out);
}

std::vector<std::string> reading_places(std::string path) {
    trim_enclosing_quotes(path);
    normalise_separators(path);
    if (path.empty()) return {};
    return places_for(path, false);
}

bool find_file_path(const std::string& name, bool write_order, bool probe, std::string& out) {
    // A probe must not make the output folder; the writer makes it first.
    const std::string outputs = output_folder();
    const std::string folder_to_make =
        write_order && probe && !output_directory.empty() && !is_folder(outputs) ? outputs : std::string();
    const std::vector<std::string> places = places_for(name, write_order);
    for (std::size_t k = 0; k < places.size(); ++k) {
        const std::string& candidate = places[k];
        out = candidate;
        if (write_order ? writable_place(candidate, folder_to_make, probe) : readable_place(candidate, probe))
            return true;
        // An output whose folder exists is written there or not at all: one
        // sent on to the working or project folder would leave the run's
        // files scattered and an earlier run's files there overwritten.
        if (write_order && k == 0 && is_folder(parent_folder(candidate))) return false;
    }
    return false;
}

void prepare_output_subdirectory(const std::string& subfolder, std::string& out) {
    out = subfolder;
    if (project_directory.empty() || subfolder.compare(0, project_directory.size(), project_directory) != 0)
        return;
    // An output folder given by its full name under the project folder is
    // kept from now on relative to the project folder.
    set_output_directory(subfolder.substr(project_directory.size()));
    out = output_directory;
}

void set_output_directory(std::string_view folder) {
    std::string value(folder);
    normalise_separators(value);
    if (!value.empty() && value.back() != '/') value += '/';
    if (value.size() > max_name_length) {
        print_name_too_long();
        return;
    }
    output_directory = value;
    output_directory_set = 1;
}

void set_project_directory(std::string& path) {
    normalise_separators(path);
    if (path.empty() || path.back() != '/') path += '/';
    if (path.size() > max_name_length) {
        print_name_too_long();
        return;
    }
    project_directory = path;
}

void pause_before_exit() {
    // Only a person at a terminal can answer; batch, CI and web runs go on.
    if (pause_on_exit == 0 || ::isatty(STDIN_FILENO) == 0) return;
    std::fputs("Program terminated.  Hit any key to continue.\n", stderr);
    std::getchar();
}

}  // namespace zavro
