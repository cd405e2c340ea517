#include "fuzz/fuzz_support.hpp"

#include <fcntl.h>
#include <omp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/process_context.hpp"
#include "core/base/replace_params.hpp"
#include "core/base/elevation_series.hpp"
#include "input/parameter_tables.hpp"
#include "core/base/time_series.hpp"

namespace zavro_fuzz {

namespace {

bool valid_name(std::string_view name) {
    if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

void remove_scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_folder(), ignored);
}

// Empties the scratch folder: a run may have made files or folders in it.
void empty_scratch() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_folder(), ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

void write_whole(const std::string& name, const std::string& bytes) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "fuzz: cannot write %s\n", name.c_str());
        std::abort();
    }
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

[[noreturn]] void leftover(const char* list, std::size_t count) {
    std::fprintf(stderr, "fuzz: the run's teardown left %zu entries in %s; the next run would see them\n", count,
                 list);
    std::abort();
}

}  // namespace

std::vector<input_file> split_input(const std::uint8_t* data, std::size_t size, std::string_view main_name) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<input_file> files;
    std::set<std::string> names;
    files.push_back({std::string(main_name), {}});
    names.insert(std::string(main_name));
    input_file* current = &files.back();
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        if (line.substr(0, file_marker.size()) == file_marker) {
            std::string name(line.substr(file_marker.size()));
            if (!name.empty() && name.back() == '\r') name.pop_back();
            if (valid_name(name) && names.insert(name).second) {
                files.push_back({name, {}});
                current = &files.back();
            } else {
                current = nullptr;  // dropped with its bytes
            }
        } else if (current != nullptr) {
            current->bytes.append(text.substr(pos, next - pos));
        }
        pos = next;
    }
    return files;
}

const std::string& scratch_folder() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zavro-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("fuzz: mkdtemp");
            std::abort();
        }
        // The name as the real path, so that the folder guard below compares
        // like with like.
        std::error_code ignored;
        std::string real = std::filesystem::canonical(pattern, ignored).string();
        if (real.empty()) real = pattern;
        return real + "/";
    }();
    static const bool registered = [] { return std::atexit(remove_scratch) == 0; }();
    (void)registered;
    return folder;
}

void reset_process_state() {
    using namespace zavro;
    error_state = error_record{};
    error_log_file = nullptr;
    console_quiet = false;
    reset_path_settings();
    time_series_free_all();
    elevation_series_free_all();
    free_replace_params();
    replace_active = 0;
    replace_line = 0;
    replace_count = 0;
    well_table_list.clear();
    // The NUM_THREADS card sets the runtime's thread count.
    omp_set_num_threads(process_context.thread_count > 0 ? process_context.thread_count : 1);
}

input_scope::input_scope(const std::uint8_t* data, std::size_t size, std::string_view main_name) {
    const std::string& folder = scratch_folder();
    std::error_code ec;
    saved_cwd_ = std::filesystem::current_path(ec).string();
    if (::chdir(folder.c_str()) != 0) {
        std::perror("fuzz: chdir to the scratch folder");
        std::abort();
    }
    empty_scratch();
    reset_process_state();
    files_ = split_input(data, size, main_name);
    for (const input_file& f : files_) write_whole(folder + f.name, f.bytes);
}

input_scope::~input_scope() {
    using namespace zavro;
    if (!time_series_list.empty()) leftover("the time series list", time_series_list.size());
    if (!time_series_index_list.empty()) leftover("the time series index", time_series_index_list.size());
    if (time_series_index_read != 0) leftover("the time series index flag", 1);
    if (!elevation_series_list.empty()) leftover("the elevation series list", elevation_series_list.size());
    if (!replace_list.empty()) leftover("the replacement parameter list", replace_list.size());
    reset_process_state();
    // A reader may have entered an output folder; the caller's names are
    // relative to where it stood.
    if (!saved_cwd_.empty() && ::chdir(saved_cwd_.c_str()) != 0) std::abort();
}

}  // namespace zavro_fuzz

// The readers may create an output folder while they resolve a name. Under
// the fuzzer the names are arbitrary, so folders are made only inside the
// scratch folder; anywhere else the creation fails as if not permitted.
extern "C" int mkdir(const char* path, mode_t mode) {
    namespace fs = std::filesystem;
    fs::path target(path);
    if (!target.is_absolute()) {
        std::error_code ec;
        target = fs::current_path(ec) / target;
        if (ec) {
            errno = EACCES;
            return -1;
        }
    }
    const std::string normal = target.lexically_normal().string();
    const std::string& scratch = zavro_fuzz::scratch_folder();
    if (normal.compare(0, scratch.size(), scratch) != 0) {
        errno = EACCES;
        return -1;
    }
    return static_cast<int>(::syscall(SYS_mkdir, path, mode));
}
