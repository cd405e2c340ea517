// One run per folder: the advisory lock on "zavro.lock" that a run holds while it writes there.
#include "core/run/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/state/calib_output.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/run/file_clashes.hpp"
#include "core/state/run_state.hpp"

namespace zavro {

namespace {

namespace fs = std::filesystem;

constexpr const char* lock_file_name = run_lock_file_name;

// A folder this process holds. The same folder is taken once however many
// holders want it (a calibration and its model runs).
struct held_folder {
    std::string folder;  // absolute, canonical, ending with '/'
    int descriptor = -1; // the open lock file, flock'ed
    int holders = 0;
    // The lock file found there was left by a process that ended without
    // removing it (killed outright): its process id and the time it took the
    // folder (the file's time when found).
    std::string left_by;
    struct timespec left_since {};
};

std::vector<held_folder> held;
int calibration_holds = 0;  // >0 while a folder_lock_hold stands
std::string run_folder;     // the folder the current run took, "" when none
std::vector<std::string> run_written_folders;  // the other folders it writes into and took
bool calibration_worker = false;  // the runs of this process take no lock (see runs_under_calibration_lock)

std::string canonical_folder(const std::string& folder) {
    std::error_code failure;
    fs::path path = fs::absolute(folder.empty() ? std::string(".") : folder, failure);
    fs::path canonical = fs::weakly_canonical(path, failure);
    if (failure) canonical = path.lexically_normal();
    std::string text = canonical.string();
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

enum class take_result { taken, unwritable, busy, not_a_lock };

struct take_outcome {
    take_result result = take_result::taken;
    std::string detail;  // the reason (unwritable) or the holder (busy)
};

// The process written in a lock file, as the message names it.
std::string holder_of(int descriptor) {
    char text[32] = {};
    const ssize_t got = ::pread(descriptor, text, sizeof text - 1, 0);
    const long pid = got > 0 ? std::strtol(text, nullptr, 10) : 0;
    return pid > 0 ? "process " + std::to_string(pid) : std::string("a process that did not write its id");
}

void drop(held_folder& entry) {
    // Removed while still locked: a run that opened the old file finds it
    // gone once it holds the lock, and takes a new one. Only the file locked
    // is removed, never what was put in its place.
    const std::string path = entry.folder + lock_file_name;
    forget_temporary(path);
    struct stat locked {}, named {};
    if (::fstat(entry.descriptor, &locked) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        locked.st_ino == named.st_ino && locked.st_dev == named.st_dev)
        ::unlink(path.c_str());
    ::close(entry.descriptor);
    entry.descriptor = -1;
}

// What stands under the lock file's name when it is not a lock file of this
// program: "" when it may be (a regular file of this user, or nothing).
std::string not_a_lock(const struct stat& info) {
    if (S_ISLNK(info.st_mode)) return "a symbolic link";
    if (S_ISDIR(info.st_mode)) return "a folder";
    if (S_ISFIFO(info.st_mode)) return "a named pipe (FIFO)";
    if (!S_ISREG(info.st_mode)) return "a socket or a device";
    if (info.st_uid != ::geteuid())
        return "a file of another user (uid " + std::to_string(static_cast<long>(info.st_uid)) + ")";
    return {};
}

// A lock file holds nothing, or the process id a run wrote there: anything
// else is a user's file.
bool holds_a_process_id(int descriptor) {
    char text[32] = {};
    const ssize_t got = ::pread(descriptor, text, sizeof text, 0);
    if (got < 0 || got == static_cast<ssize_t>(sizeof text)) return false;
    ssize_t i = 0;
    while (i < got && text[i] >= '0' && text[i] <= '9') ++i;
    return got == 0 || (i > 0 && i + 1 == got && text[i] == '\n');
}

take_outcome take(const std::string& folder) {
    for (held_folder& entry : held)
        if (entry.folder == folder) {
            ++entry.holders;
            return {};
        }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return {take_result::unwritable, std::strerror(errno)};
    const std::string path = folder + lock_file_name;
    for (int attempt = 0; attempt < 8; ++attempt) {
        // No link is followed, and a named pipe does not hold the open.
        const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        struct stat info {};
        if (descriptor < 0) {
            const int reason = errno;
            if (::lstat(path.c_str(), &info) == 0 && !not_a_lock(info).empty())
                return {take_result::not_a_lock, not_a_lock(info)};
            return {take_result::unwritable, std::strerror(reason)};
        }
        if (::fstat(descriptor, &info) != 0 || !not_a_lock(info).empty()) {
            ::close(descriptor);
            return {take_result::not_a_lock, not_a_lock(info)};
        }
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int reason = errno;
            take_outcome outcome{take_result::unwritable, std::strerror(reason)};
            if (reason == EWOULDBLOCK) outcome = {take_result::busy, holder_of(descriptor)};
            ::close(descriptor);
            return outcome;
        }
        // The lock counts only on the file that is still the folder's.
        struct stat locked {}, named {};
        if (::fstat(descriptor, &locked) != 0 || ::stat(path.c_str(), &named) != 0 || locked.st_ino != named.st_ino ||
            locked.st_dev != named.st_dev) {
            ::close(descriptor);
            continue;
        }
        if (!holds_a_process_id(descriptor)) {
            ::close(descriptor);
            return {take_result::not_a_lock, "a file that holds something other than a process id"};
        }
        // A process id in a lock no process holds: its run ended without its
        // clean-up.
        std::string left_by;
        if (locked.st_size > 0) left_by = holder_of(descriptor);
        const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
        if (::ftruncate(descriptor, 0) != 0 ||
            ::pwrite(descriptor, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
            const int reason = errno;
            ::unlink(path.c_str());
            ::close(descriptor);
            return {take_result::unwritable, std::strerror(reason)};
        }
        held.push_back({folder, descriptor, 1, left_by, locked.st_mtim});
        // A process ended at once by a second interrupt removes its lock
        // file with its temporary files (the kernel releases the lock itself).
        note_temporary(path);
        return {};
    }
    return {take_result::busy, "a process that keeps replacing its lock file"};
}

// The code of a refusal: 402 another process holds the folder, 480 the lock
// file's name is taken by what is not a lock, 400 the folder cannot be written.
int code_of(take_result result) {
    return result == take_result::busy ? 402 : result == take_result::not_a_lock ? 480 : 400;
}

// What a refusal names: the lock file when it is the lock file's fault.
std::string refused_place(take_result result, const std::string& folder) {
    return result == take_result::not_a_lock ? folder + lock_file_name : folder;
}

void give_back(const std::string& folder) {
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (held[i].folder != folder) continue;
        if (--held[i].holders > 0 || calibration_holds > 0) return;
        drop(held[i]);
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

// Drops the folders that no holder wants any more.
void drop_unheld() {
    for (std::size_t i = held.size(); i-- > 0;) {
        if (held[i].holders > 0) continue;
        drop(held[i]);
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

bool is_folder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Where the run's outputs are written: the output folder; without one the
// project folder; without that (or when it does not exist, so that outputs
// go by their plain names) the working folder. Empty when the output folder
// cannot be made.
std::string outputs_folder() {
    if (!output_directory.empty()) return make_output_folder() ? output_folder() : std::string();
    if (!project_directory.empty() && is_folder(project_directory)) return project_directory;
    return ".";
}

}  // namespace

void runs_under_calibration_lock() { calibration_worker = true; }

void lock_run_output_folder(run_state& state) {
    release_run_output_folder();
    if (calibration_worker) return;
    const std::string where = outputs_folder();
    if (where.empty()) return;
    const std::string folder = canonical_folder(where);
    const take_outcome outcome = take(folder);
    if (outcome.result == take_result::taken) {
        run_folder = folder;
        return;
    }
    store_error(code_of(outcome.result), outcome.detail, refused_place(outcome.result, folder));
    error_state.fatal = 1;
    state.outputs_refused = true;
    if (state.calib_receiver != nullptr) state.calib_receiver->outputs_refused = true;
}

void lock_run_written_folders(run_state& state, const std::vector<std::string>& folders) {
    if (calibration_worker || run_folder.empty()) return;
    for (const std::string& wanted : folders) {
        const std::string folder = canonical_folder(wanted);
        if (folder == run_folder ||
            std::find(run_written_folders.begin(), run_written_folders.end(), folder) != run_written_folders.end())
            continue;
        const take_outcome outcome = take(folder);
        if (outcome.result == take_result::taken) {
            run_written_folders.push_back(folder);
            continue;
        }
        if (outcome.result == take_result::unwritable) continue;
        store_error(code_of(outcome.result), outcome.detail, refused_place(outcome.result, folder));
        error_state.fatal = 1;
        state.outputs_refused = true;
        if (state.calib_receiver != nullptr) state.calib_receiver->outputs_refused = true;
        return;
    }
}

std::vector<std::string> run_held_folders() {
    std::vector<std::string> folders = run_written_folders;
    if (!run_folder.empty()) folders.insert(folders.begin(), run_folder);
    return folders;
}

void release_run_output_folder() {
    for (const std::string& folder : run_written_folders) give_back(folder);
    run_written_folders.clear();
    if (run_folder.empty()) return;
    give_back(run_folder);
    run_folder.clear();
}

folder_lock_hold::folder_lock_hold(const std::string& held) {
    const std::string folder = canonical_folder(held);
    const take_outcome outcome = take(folder);
    // A working folder that cannot be written holds no lock: the model runs
    // take theirs in the folders they write to, and refuse what they cannot.
    if (outcome.result == take_result::unwritable) {
        held_ = true;
        return;
    }
    if (outcome.result != take_result::taken) {
        error_record record;
        record.code = code_of(outcome.result);
        record.set_what(outcome.detail);
        record.set_file(refused_place(outcome.result, folder));
        emit_error_text(nullptr, error_message_text(record));
        return;
    }
    held_ = true;
    folder_ = folder;
    ++calibration_holds;
}

folder_lock_hold::~folder_lock_hold() {
    if (folder_.empty()) return;
    give_back(folder_);
    if (--calibration_holds == 0) drop_unheld();
}

std::string run_outputs_folder_of(const std::string& project_path) {
    // The folders the caller has set (a search resolves its input files by
    // its project's folder) are put back afterwards.
    const std::string project_before = project_directory;
    const std::string output_before = output_directory;
    const int output_set_before = output_directory_set;
    std::string folder;
    if (use_project_folders_of(project_path)) folder = outputs_folder();
    project_directory = project_before;
    output_directory = output_before;
    output_directory_set = output_set_before;
    return folder;
}

namespace {

bool not_before(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec >= b.tv_nsec);
}

// In a folder whose lock a process left when it ended without its clean-up
// (a calibration killed outright), removes the files its worker runs left
// under their run numbers: "<five digits or more>_<name>" (and its hidden
// temporary "." + that + ".zavro-XXXXXX"), where <name> is
// an output that the runs of `project_path` write in that folder, a regular
// file of this user written since that process took the folder. Nothing else
// is touched.
void remove_numbered_leftovers(const std::string& project_path, const std::string& folder) {
    held_folder* entry = nullptr;
    for (held_folder& h : held)
        if (h.folder == folder) entry = &h;
    if (entry == nullptr || entry->left_by.empty()) return;
    std::vector<std::string> names;
    for (const std::string& place : run_output_places(project_path)) {
        const fs::path path(place);
        if (canonical_folder(path.parent_path().string()) == folder) names.push_back(path.filename().string());
    }
    std::vector<std::string> removed;
    std::error_code failure;
    constexpr std::string_view temporary_mark = ".zavro-";
    constexpr std::size_t temporary_tail = temporary_mark.size() + 6;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
        const std::string name = it->path().filename().string();
        // Or the temporary file such a run wrote its output into until its
        // set-up passed: "." + that name + ".zavro-XXXXXX".
        std::string numbered = name;
        if (name.size() > temporary_tail + 1 && name[0] == '.' &&
            name.compare(name.size() - temporary_tail, temporary_mark.size(), temporary_mark) == 0)
            numbered = name.substr(1, name.size() - temporary_tail - 1);
        const std::size_t digits = numbered.find_first_not_of("0123456789");
        if (digits == std::string::npos || digits < 5 || numbered[digits] != '_' ||
            std::find(names.begin(), names.end(), numbered.substr(digits + 1)) == names.end())
            continue;
        struct stat info {};
        const std::string path = folder + name;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
            !not_before(info.st_mtim, entry->left_since))
            continue;
        if (::unlink(path.c_str()) == 0) removed.push_back(name);
    }
    std::sort(removed.begin(), removed.end());
    std::string list;
    for (const std::string& name : removed) list += " " + name;
    if (!removed.empty())
        std::printf("Removed the files that the model runs of a calibration which ended without clearing them (%s) "
                    "left in %s:%s\n",
                    entry->left_by.c_str(), folder.c_str(), list.c_str());
    entry->left_by.clear();
}

}  // namespace

bool hold_run_outputs_folder(const std::string& project_path, std::optional<folder_lock_hold>& hold) {
    hold.reset();
    const std::string folder = run_outputs_folder_of(project_path);
    if (folder.empty()) return true;
    if (hold.emplace(folder).held()) {
        remove_numbered_leftovers(project_path, canonical_folder(folder));
        return true;
    }
    hold.reset();
    return false;
}

}  // namespace zavro
