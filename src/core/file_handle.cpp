#include "core/file_handle.hpp"

#include <cerrno>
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

// Opens and closes at once: a try in a writing mode creates the file (and "w"
// empties it) where that works. A joined name that does not fit its field is
// refused with a message, and the next place is tried.
bool try_open(const std::string& candidate, std::string_view mode) {
    if (candidate.empty()) return false;
    if (candidate.size() > max_name_length) {
        print_name_too_long();
        return false;
    }
    std::FILE* f = open_stream(candidate, mode);
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// folder + name, unless the name stands on its own.
std::string join(const std::string& folder, const std::string& name) {
    return is_absolute_name(name) ? name : folder + name;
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

void reset_path_settings() {
    project_directory.clear();
    output_directory.clear();
    output_directory_set = 0;
    numbered_output = 0;
    run_index = 0;
    pause_on_exit = 0;
}

void normalise_separators(std::string& path) {
    for (char& c : path)
        if (c == '\\') c = '/';
}

bool is_absolute_name(std::string_view name) { return !name.empty() && name[0] == '/'; }

bool resolve_file_name(std::string& path, std::string_view mode, std::string& out) {
    out.clear();
    trim_enclosing_quotes(path);
    if (path.empty()) return false;
    std::string name = path;
    normalise_separators(name);
    if (numbered_output == 1 && writing_mode(mode)) {
        // The run number goes in front of the file's own name, after its folder,
        // so that "res/flow.out" becomes "res/0003_flow.out".
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%04d_", run_index);
        const std::size_t slash = name.rfind('/');
        name.insert(slash == std::string::npos ? 0 : slash + 1, prefix);
    }
    if (name.size() > max_name_length) {
        out = name;
        return false;
    }
    if (!find_file_path(output_directory, name, mode, writing_mode(mode), out)) {
        std::printf("Error getting new filename from %s\n", name.c_str());
        return false;
    }
    return true;
}

bool find_file_path(const std::string& subfolder, const std::string& name, std::string_view mode,
                    bool write_order, std::string& out) {
    std::string part;
    if (write_order) {
        prepare_output_subdirectory(subfolder, part);
        const std::string candidates[] = {join(project_directory, join(part, name)), name,
                                          join(project_directory, name)};
        for (const std::string& candidate : candidates) {
            out = candidate;
            if (try_open(candidate, mode)) return true;
        }
        return false;
    }
    out = name;
    if (try_open(name, mode)) return true;
    if (is_absolute_name(name)) return false;
    prepare_output_subdirectory(subfolder, part);
    out = join(project_directory, join(part, name));
    return try_open(out, mode);
}

void prepare_output_subdirectory(const std::string& subfolder, std::string& out) {
    out = subfolder;
    if (project_directory.empty() || subfolder.compare(0, project_directory.size(), project_directory) != 0)
        return;
    out = subfolder.substr(project_directory.size());
    const std::string folder = project_directory + out;
    // Entering the folder lets later names without a folder be found there.
    if (::chdir(folder.c_str()) != 0 && ::mkdir(folder.c_str(), 0777) != 0) out.clear();
    // From now on the output folder is relative to the project folder.
    set_output_directory(out);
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
