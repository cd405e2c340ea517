// The file wrapper through which every model input and output file is opened, and the path rules that resolve the
// names given to it.
#include "core/base/file_handle.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "core/base/error_state.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/output_files.hpp"
#include "core/base/console.hpp"
#include "core/base/process_context.hpp"

namespace zavro {

std::string project_directory;
std::string output_directory;
int output_directory_set = 0;
int numbered_output = 0;
int run_index = 0;
int pause_on_exit = 0;

namespace {

int unwritten_files = 0;  // files of the process whose writing failed

// The temporary files not yet renamed or removed (`forget_temporary`). A
// slot is free (0), being filled (1) or holds a name (2); the handler reads
// only slots that hold a name. A temporary that finds no free slot is not
// noted: it is still renamed or removed as always.
struct temporary_slot {
    std::atomic<int> state{0};
    char name[max_name_length + 1] = {};
};
constexpr int temporary_slots = 256;
temporary_slot noted_temporaries[temporary_slots];
static_assert(std::atomic<int>::is_always_lock_free);


void print_corrupt_pointer(const std::string& name) {
    print_error("\n\n\nError with the file %s. The file pointer is corrupt.\n\n\n\n", name.c_str());
}

bool valid_mode(std::string_view mode) {
    return !mode.empty() && (mode[0] == 'a' || mode[0] == 'r' || mode[0] == 'w');
}

bool writing_mode(std::string_view mode) { return !mode.empty() && (mode[0] == 'w' || mode[0] == 'a'); }

// Opens a stream on a file. A folder is not a file: reading one here would
// give no lines and no error, so it is refused like a name that is missing.
// A named pipe opened for writing is opened without waiting: with no program
// reading it the opening would hold the run at its set-up for good, so it
// fails there (ENXIO) and the run says which file; with a reader the
// stream writes as to any file.
std::FILE* open_pipe_for_writing(const std::string& name, std::string_view mode) {
    const bool both = mode.find('+') != std::string_view::npos;
    const int flags = (both ? O_RDWR : O_WRONLY) | (mode[0] == 'a' ? O_APPEND : 0) | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::open(name.c_str(), flags);
    if (fd < 0) return nullptr;
    const int status = ::fcntl(fd, F_GETFL);
    std::FILE* f = status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0
                       ? nullptr
                       : ::fdopen(fd, std::string(mode).c_str());
    if (f == nullptr) {
        const int reason = errno;
        ::close(fd);
        errno = reason;
    }
    return f;
}

// Opens an input. Only a regular file is read: a named pipe may never be
// written to (the opening would hold the run for good) and a device such as
// /dev/zero never ends, so either is refused (`not_regular_file`) before a
// byte is read. The opening does not wait for a pipe's writer.
std::FILE* open_input(const std::string& name, std::string_view mode) {
    const bool both = mode.find('+') != std::string_view::npos;
    const int fd = ::open(name.c_str(), (both ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    int reason = 0;
    if (::fstat(fd, &info) != 0) reason = errno;
    else if (S_ISDIR(info.st_mode)) reason = EISDIR;
    else if (!S_ISREG(info.st_mode)) reason = not_regular_file;
    const int status = reason == 0 ? ::fcntl(fd, F_GETFL) : -1;
    if (reason == 0 && (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)) reason = errno;
    std::FILE* f = reason == 0 ? ::fdopen(fd, std::string(mode).c_str()) : nullptr;
    if (f == nullptr) {
        if (reason == 0) reason = errno != 0 ? errno : EIO;
        ::close(fd);
        errno = reason;
    }
    return f;
}

std::FILE* open_stream(const std::string& name, std::string_view mode) {
    const std::string m(mode);
    if (!writing_mode(mode)) return open_input(name, mode);
    struct stat place {};
    if (::stat(name.c_str(), &place) == 0 && S_ISFIFO(place.st_mode))
        return open_pipe_for_writing(name, mode);
    std::FILE* f = std::fopen(name.c_str(), m.c_str());
    if (f == nullptr) return nullptr;
    struct stat info {};
    if (::fstat(::fileno(f), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

// A name that a temporary file can replace: a regular file or none yet.
bool replaceable(const std::string& name) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0) return errno == ENOENT;
    return S_ISREG(info.st_mode);
}

// Cuts a regular file after its last line end (to nothing when it holds no
// whole line). A link or a device is left alone.
void cut_to_whole_lines(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        off_t end = info.st_size;
        off_t keep = 0;
        char block[4096];
        while (end > 0 && keep == 0) {
            const off_t from = end > static_cast<off_t>(sizeof block) ? end - static_cast<off_t>(sizeof block) : 0;
            const ssize_t got = ::pread(fd, block, static_cast<std::size_t>(end - from), from);
            if (got != end - from) {
                keep = info.st_size;  // unreadable: left as it is
                break;
            }
            for (ssize_t k = got - 1; k >= 0; --k)
                if (block[k] == '\n') {
                    keep = from + k + 1;
                    break;
                }
            end = from;
        }
        if (keep < info.st_size && ::ftruncate(fd, keep) != 0) keep = info.st_size;
    }
    ::close(fd);
}

// Frees the disc held past the end `size` of a regular file up to `end`:
// some file systems free it by a punched hole, others by a cut at the end.
void free_past_end(int fd, off_t size, off_t end) {
    if (end > size) ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, size, end - size);
    [[maybe_unused]] const int cut = ::ftruncate(fd, size);
}

// Gives back the room held past the end of a file (`reserve_room`) once its
// text has been flushed. `reserved_end` is the end of the room (0: none).
void give_back_room(std::FILE* stream, long& reserved_end) {
    if (reserved_end <= 0) return;
    const int fd = ::fileno(stream);
    struct stat info {};
    if (::fstat(fd, &info) == 0) free_past_end(fd, info.st_size, reserved_end);
    reserved_end = 0;
}

void print_name_too_long() { print_error("Error.... name too long!!!\n\n\n"); }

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

// A joined name that does not fit its field is no place for the file. It is
// refused without a message: another place may take the name, and a name
// that no place takes is reported once, by `resolve_file_name`.
bool fits(const std::string& candidate) { return candidate.size() <= max_name_length; }

// A place where a name for reading can be opened: the file is there, is no
// folder, and may be read. Looking opens nothing.
bool readable_place(const std::string& candidate) {
    if (candidate.empty() || !fits(candidate)) return false;
    struct stat info {};
    return ::stat(candidate.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
           ::access(candidate.c_str(), R_OK) == 0;
}

// A place where a file can be written: a file there that may be written, or
// a new name in a folder that may be written. `folder_to_make` is the output
// folder when it does not exist yet but will be made before the file is
// opened. Looking creates and truncates nothing.
bool writable_place(const std::string& candidate, const std::string& folder_to_make) {
    if (candidate.empty() || !fits(candidate)) return false;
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

// The places tried for a name, in order. Reading: the project folder (a
// project's names are its own, whatever folder it is run from, and a file
// of the same name in the working folder never stands in for the project's),
// then the name itself (the working folder, or absolute), then the output
// folder (where an earlier run may have written a file to be read back).
// Writing: the output folder (the project folder when none is set) and no
// other: an output whose folder is missing there is refused, never sent to
// a folder of the same name in the project or working folder, where it
// would overwrite another scenario's results.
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
    } else {
        if (!project_directory.empty()) add_place(places, project_directory + name);
        add_place(places, name);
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
        const std::size_t slash = name.rfind('/');
        name.insert(slash == std::string::npos ? 0 : slash + 1, run_number_prefix(run_index));
    }
    return name;
}

}  // namespace

std::string run_number_prefix(long run) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "%04ld_", run);
    return prefix;
}

file_handle::~file_handle() {
    if (file == nullptr && written == nullptr) return;
    close();
}

file_handle::file_handle(file_handle&& other) noexcept
    : file(other.file), file_check(other.file_check), name(std::move(other.name)), mode(std::move(other.mode)),
      written(std::move(other.written)) {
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
        written = std::move(other.written);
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
    open_error = 0;
    if (file != nullptr) {
        print_error("\n\nError!!!!!!! opening a file when the previous file was not closed.\n"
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
    errno = 0;
    if (resolved.empty() || !open_resolved(resolved, open_mode, false)) {
        const int reason = resolved.empty() ? 0 : errno;
        open_error = reason != 0 ? reason : open_failure_reason(path, open_mode);
        return false;
    }
    return true;
}

std::string open_failure_text(int reason) {
    if (reason == not_regular_file)
        return "not a regular file (a named pipe, a device or a socket), which might never end or never answer; "
               "ZAVRO reads its inputs from regular files only";
    if (reason == ENXIO) return "a named pipe that no program reads: the run would wait for one for good";
    return std::strerror(reason);
}

int open_failure_reason(std::string path, std::string_view mode) {
    trim_enclosing_quotes(path);
    normalise_separators(path);
    if (path.empty()) return ENOENT;
    const bool writing = writing_mode(mode);
    std::vector<std::string> places = places_for(path, writing);
    for (const std::string& place : places) {
        struct stat info {};
        if (::stat(place.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) return EISDIR;
            if (::access(place.c_str(), writing ? W_OK : R_OK) != 0) return errno;
            continue;
        }
        if (!writing) continue;
        const std::string parent = parent_folder(place);
        if (is_folder(parent) && ::access(parent.c_str(), W_OK | X_OK) != 0) return errno;
    }
    return ENOENT;
}

bool file_handle::open_replacing(std::string_view path, std::string_view open_mode) {
    std::string copy(path);
    if (file != file_check) print_corrupt_pointer(name);
    if (copy.empty() || !writing_mode(open_mode)) return false;
    if (file != nullptr) close();
    open_error = 0;
    std::string resolved;
    resolve_file_name(copy, open_mode, resolved);
    errno = 0;
    if (resolved.empty() || resolved.size() > max_name_length || !open_resolved(resolved, open_mode, true)) {
        // Why, for the caller's message, as `open` tells it.
        const int reason = resolved.empty() || resolved.size() > max_name_length ? 0 : errno;
        open_error = reason != 0 ? reason : open_failure_reason(copy, open_mode);
        return false;
    }
    return true;
}

bool file_handle::open_resolved(const std::string& resolved, std::string_view open_mode, bool state_file) {
    run_outputs* run = active_run_outputs;
    written_as kind = written_as::in_place;
    // A file emptied by "w" waits under a temporary name while the run may
    // still stop at set-up, and a state file until its writer commits it.
    // Only a regular file (or a new one) can be replaced so; a device or a
    // pipe is written as it is.
    if (open_mode[0] == 'w' && replaceable(resolved)) {
        if (state_file)
            kind = written_as::state_file;
        else if (run != nullptr && run->deferring())
            kind = written_as::setup_output;
    }
    std::string temporary;
    std::FILE* stream = nullptr;
    if (kind != written_as::in_place) {
        stream = open_temporary_beside(resolved, open_mode, temporary);
        // A folder that takes no new file but whose file may be written:
        // the file is written in place, as it always was.
        if (stream == nullptr) kind = written_as::in_place;
    }
    if (stream == nullptr) stream = open_stream(resolved, open_mode);
    if (stream == nullptr) return false;
    file = file_check = stream;
    name = resolved;
    mode = std::string(open_mode);
    if (writing_mode(open_mode)) {
        written = std::make_shared<written_file>();
        written->stream = stream;
        written->name = resolved;
        written->temporary = std::move(temporary);
        written->kind = kind;
        if (run != nullptr) run->add(written);
        if (observe_written_name != nullptr) observe_written_name(resolved, open_mode);
    }
    return true;
}

int file_handle::close() {
    if (file != file_check) print_corrupt_pointer(name);
    int result = 0;
    if (written != nullptr) {
        written_file& w = *written;
        if (file != nullptr) {
            if (std::ferror(file) != 0 && w.error == 0) w.error = stream_failure_reason(file);
            if (std::fflush(file) != 0 && w.error == 0) w.error = errno != 0 ? errno : EIO;
            give_back_room(file, w.reserved_end);
            if (std::fclose(file) != 0 && w.error == 0) w.error = errno != 0 ? errno : EIO;
        }
        w.stream = nullptr;
        run_outputs* run = active_run_outputs;
        const bool waits_for_commit =
            w.kind == written_as::setup_output && !w.temporary.empty() && w.error == 0 && run != nullptr &&
            run->deferring();
        if (!waits_for_commit) settle_unfinished_file(w);
        // A text written in place that could not be finished ends with its
        // last whole line, not with a line cut where the disc filled.
        if (w.error != 0 && w.temporary.empty() && mode.find('b') == std::string::npos) cut_to_whole_lines(w.name);
        if (w.error != 0) {
            report_unwritten_file(w);
            result = -1;
        }
        if (run != nullptr && !waits_for_commit) run->drop(&w);
        written.reset();
    } else if (file != nullptr) {
        std::fclose(file);
    }
    file = file_check = nullptr;
    name.clear();
    mode.clear();
    return result;
}

bool file_handle::commit() {
    if (written == nullptr || written->kind != written_as::state_file || written->temporary.empty())
        return close() == 0;
    if (file != file_check) print_corrupt_pointer(name);
    written_file& w = *written;
    if (w.error == 0) {
        w.error = replace_with_temporary(file, w.temporary, w.name);
    } else {
        std::fclose(file);
        std::remove(w.temporary.c_str());
        forget_temporary(w.temporary);
    }
    w.temporary.clear();
    w.stream = nullptr;
    file = file_check = nullptr;
    // The stream is closed and the temporary file settled: `close` reports
    // a failure and empties the handle.
    return close() == 0;
}

bool file_handle::reserve_room(long bytes) {
    if (written == nullptr || file == nullptr || bytes <= 0) return false;
    if (std::fflush(file) != 0) return false;
    struct stat info {};
    const int fd = ::fileno(file);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (written->reserved_end >= info.st_size + bytes) return true;
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, info.st_size, bytes) != 0) return false;
    written->reserved_end = std::max<long>(written->reserved_end, info.st_size + bytes);
    return true;
}

bool file_handle::writes_ok() {
    if (written == nullptr || file == nullptr) return true;
    if (std::ferror(file) != 0 && written->error == 0) written->error = stream_failure_reason(file);
    if (written->error == 0) return true;
    report_unwritten_file(*written);
    return false;
}

namespace {
// The errno values a failed write leaves (`stream_failure_reason`).
bool write_errno(int e) {
    return e == ENOSPC || e == EFBIG || e == EDQUOT || e == EIO || e == EROFS || e == EPIPE || e == ENXIO ||
           e == EBADF || e == EINVAL;
}
}  // namespace

int stream_failure_reason(std::FILE* stream) {
    // The error flag keeps no errno. The failed write is usually the last
    // call that set errno; a flush of what is still waiting fails again for
    // the same reason; else a full disc or a size limit is looked for.
    const int seen = errno;
    std::clearerr(stream);
    errno = 0;
    const bool flushed = std::fflush(stream) == 0;
    const int flush_error = errno;
    if (!flushed && flush_error != 0) return flush_error;
    // The errno left now may come from a later call than the failed write:
    // only the reasons of a full disc or a size limit are taken at once,
    // the others after the disc has been asked.
    if (seen == ENOSPC || seen == EDQUOT || seen == EFBIG) return seen;
    const int fd = ::fileno(stream);
    struct rlimit limit {};
    struct stat info {};
    const bool have_info = fd >= 0 && ::fstat(fd, &info) == 0;
    if (have_info && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        static_cast<rlim_t>(info.st_size) >= limit.rlim_cur)
        return EFBIG;
    struct statvfs disc {};
    if (fd >= 0 && ::fstatvfs(fd, &disc) == 0 && disc.f_blocks > 0 && (disc.f_bavail == 0 || disc.f_bfree == 0))
        return ENOSPC;
    // Room for a block more at the end of a regular file, reserved and
    // given back at once (the file's length stays): a full disc or quota
    // refuses it even where the counts above still show a few blocks.
    if (have_info && S_ISREG(info.st_mode)) {
        errno = 0;
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, info.st_size, 65536) == 0) {
            free_past_end(fd, info.st_size, info.st_size + 65536);
        } else if (errno == ENOSPC || errno == EDQUOT) {
            return errno;
        }
    }
    if (write_errno(seen)) return seen;
    return EIO;
}

void report_unwritten_file(written_file& file) {
    error_state.fatal = 1;
    if (active_run_outputs != nullptr) active_run_outputs->note_failure();
    if (file.told) return;
    file.told = true;
    ++unwritten_files;
    const std::string text = "\nError: ZAVRO could not write the file " + file.name + ": " +
                             std::strerror(file.error) + ". The file is incomplete.\n";
    // The summary gets the line unless it is the file that failed.
    file_handle* log = error_log_file;
    if (log != nullptr && log->written != nullptr && log->written.get() == &file) log = nullptr;
    emit_error_text(log, text);
    std::fflush(stdout);
}

int unwritten_file_count() { return unwritten_files; }

void settle_unfinished_file(written_file& file) {
    if (file.temporary.empty()) return;
    // A set-up output of a run that stopped may take a name that holds no
    // file (the summary then keeps the run's message), never replace one.
    struct stat info {};
    const bool name_free = ::lstat(file.name.c_str(), &info) != 0 && errno == ENOENT;
    if (file.kind == written_as::setup_output && file.error == 0 && observe_unfinished_output != nullptr)
        observe_unfinished_output(file.name);
    if (file.kind != written_as::setup_output || file.error != 0 || !name_free ||
        std::rename(file.temporary.c_str(), file.name.c_str()) != 0)
        std::remove(file.temporary.c_str());
    forget_temporary(file.temporary);
    file.temporary.clear();
}

bool close_written_stream(std::FILE* stream, const std::string& name) {
    if (stream == nullptr) return true;
    written_file w;
    w.name = name;
    if (std::ferror(stream) != 0) w.error = stream_failure_reason(stream);
    if (std::fflush(stream) != 0 && w.error == 0) w.error = errno != 0 ? errno : EIO;
    if (std::fclose(stream) != 0 && w.error == 0) w.error = errno != 0 ? errno : EIO;
    if (w.error == 0) return true;
    report_unwritten_file(w);
    return false;
}

void note_temporary(const std::string& temporary) {
    if (temporary.size() > max_name_length) return;
    for (temporary_slot& slot : noted_temporaries) {
        int expected = 0;
        if (!slot.state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(slot.name, temporary.c_str(), temporary.size() + 1);
        slot.state.store(2);
        return;
    }
}

void forget_temporary(const std::string& temporary) {
    for (temporary_slot& slot : noted_temporaries) {
        if (slot.state.load() != 2 || temporary != slot.name) continue;
        slot.state.store(0);
        return;
    }
}

void remove_noted_temporaries() {
    for (temporary_slot& slot : noted_temporaries)
        if (slot.state.load() == 2) ::unlink(slot.name);
}

std::FILE* open_temporary_beside(const std::string& name, std::string_view mode, std::string& temporary) {
    temporary.clear();
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    const std::string own = slash == std::string::npos ? name : name.substr(slash + 1);
    std::string pattern = folder + "." + own + ".zavro-XXXXXX";
    if (pattern.size() > max_name_length) {
        errno = ENAMETOOLONG;  // callers print strerror(errno) as the reason
        return nullptr;
    }
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return nullptr;
    // The file gets the permissions of the file it replaces, or those a new
    // file would get (mkstemp gives only the owner's).
    struct stat info {};
    mode_t permissions = 0;
    if (::stat(name.c_str(), &info) == 0) {
        permissions = info.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        permissions = 0666 & ~mask;
    }
    ::fchmod(fd, permissions);
    const std::string m(mode);
    std::FILE* stream = ::fdopen(fd, m.c_str());
    if (stream == nullptr) {
        ::close(fd);
        std::remove(pattern.c_str());
        return nullptr;
    }
    temporary = pattern;
    note_temporary(temporary);
    return stream;
}

int replace_with_temporary(std::FILE* stream, const std::string& temporary, const std::string& name) {
    int error = 0;
    if (stream != nullptr) {
        if (std::ferror(stream) != 0) error = stream_failure_reason(stream);
        if (error == 0 && std::fflush(stream) != 0) error = errno != 0 ? errno : EIO;
        // On the disc before the rename, so that a crash leaves the old file or the new one.
        if (error == 0 && ::fsync(::fileno(stream)) != 0 && errno != EINVAL) error = errno;
        if (std::fclose(stream) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    }
    if (error == 0 && std::rename(temporary.c_str(), name.c_str()) != 0) error = errno != 0 ? errno : EIO;
    if (error != 0) std::remove(temporary.c_str());
    forget_temporary(temporary);
    return error;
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

std::string folder_of(std::string_view path) {
    std::string folder(path);
    normalise_separators(folder);
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return {};
    folder.resize(slash + 1);
    return folder;
}

bool is_absolute_name(std::string_view name) { return !name.empty() && name[0] == '/'; }

std::string output_folder() {
    if (output_directory.empty()) return project_directory;
    if (is_absolute_name(output_directory)) return output_directory;
    return project_directory + output_directory;
}

namespace {
// The folders `make_output_folder` made since `forget_made_output_folders`,
// outermost first.
std::vector<std::string> made_folders;
}  // namespace

bool make_output_folder() {
    if (output_directory.empty()) return true;
    const std::string folder = output_folder();
    if (is_folder(folder)) return true;
    // The levels that are missing, so that a run stopped at set-up can take
    // away what it made.
    std::vector<std::string> missing;
    for (std::filesystem::path p = std::filesystem::path(folder).lexically_normal(); !p.empty();
         p = p.parent_path()) {
        const std::string level = p.string();
        if (level == "/" || is_folder(level)) break;
        if (!p.has_relative_path() || p == p.parent_path()) break;
        missing.push_back(level);
    }
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    for (auto level = missing.rbegin(); level != missing.rend(); ++level)
        if (is_folder(*level)) made_folders.push_back(*level);
    return is_folder(folder);
}

void forget_made_output_folders() { made_folders.clear(); }

void remove_made_output_folders() {
    // Innermost first; a folder that holds anything stays.
    for (auto level = made_folders.rbegin(); level != made_folders.rend(); ++level) ::rmdir(level->c_str());
    made_folders.clear();
}

namespace {

namespace fs = std::filesystem;

bool is_link(const std::string& place) {
    struct stat info {};
    return ::lstat(place.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Where the link `place` points, as an absolute name, followed no further.
std::string link_text(const std::string& place) {
    std::error_code failure;
    const fs::path text = fs::read_symlink(place, failure);
    if (failure) return {};
    if (text.is_absolute()) return text.lexically_normal().string();
    return (fs::absolute(place, failure).parent_path() / text).lexically_normal().string();
}

// True when `path` (canonical) lies in the folder `root` or below it.
bool lies_in(const fs::path& path, const std::string& root) {
    std::error_code failure;
    const fs::path folder = fs::canonical(root.empty() ? "." : root, failure);
    if (failure) return false;
    const std::string f = folder.string();
    const std::string p = path.string();
    if (f == "/") return true;
    return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

}  // namespace

bool web_name_has_link(const std::string& place, std::string& link, std::string& target) {
    if (!web_mode || place.empty()) return false;
    // The folders of a relative name, from the first down, then the name;
    // of an absolute name those below the working folder.
    std::size_t from = 0;
    if (is_absolute_name(place)) {
        std::error_code failure;
        const std::string here = fs::current_path(failure).string() + "/";
        from = !failure && place.compare(0, here.size(), here) == 0 ? here.size() : place.size();
    }
    for (;;) {
        const std::size_t slash = place.find('/', from);
        const std::string part = place.substr(0, slash);
        if (slash != 0 && !part.empty() && part != "." && is_link(part)) {
            link = part;
            target = link_text(part);
            return true;
        }
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    if (is_absolute_name(place) && is_link(place)) {
        link = place;
        target = link_text(place);
        return true;
    }
    return false;
}

output_link examine_output_link(const std::string& place, const std::vector<std::string>& also) {
    output_link found;
    std::string link;
    if (web_name_has_link(place, link, found.target)) {
        found.is_link = true;
        return found;
    }
    if (!is_link(place)) return found;
    found.is_link = true;
    std::error_code failure;
    const fs::path file = fs::canonical(place, failure);
    if (failure) {  // dangling, or a loop
        found.target = link_text(place);
        return found;
    }
    found.target = file.string();
    if (web_mode) return found;
    std::vector<std::string> roots{project_directory};
    if (!output_directory.empty()) roots.push_back(output_folder());
    roots.insert(roots.end(), also.begin(), also.end());
    for (const std::string& root : roots)
        if (lies_in(file, root)) {
            found.followed = true;
            return found;
        }
    return found;
}

std::string refused_link_text(const std::string& place, const output_link& link) {
    std::string link_name = place;
    std::string target = link.target;
    if (web_mode) web_name_has_link(place, link_name, target);
    if (web_mode)
        return "Error: " + link_name + " is a symbolic link (to " + (target.empty() ? "?" : target) +
               "): a web request reads and writes no file through a link.";
    return "Error: " + link_name + " is a symbolic link to " + (target.empty() ? "?" : target) +
           ", which lies outside the project folder and the output folder: nothing is written through it.";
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
        print_error("Error: unable to make the output folder %s (OUTPUT_FOLDER card); %s is not written.\n",
                    output_folder().c_str(), name.c_str());
        return false;
    }
    if (!find_file_path(name, writing, false, out)) {
        // The caller names the file and what it is for; a line of its own
        // here would only stand before that message.
        if (out.size() > max_name_length) print_name_too_long();
        return false;
    }
    // A written name that is a link is written through only into the
    // project or output folder, and then as the file it leads to (a file
    // replaced whole is replaced there, the link stays); in web mode no
    // link is followed at all.
    std::string link;
    std::string target;
    const output_link through = writing ? examine_output_link(out) : output_link{};
    if (writing && through.is_link && !through.followed) {
        print_error("%s\n", refused_link_text(out, through).c_str());
        out.clear();
        return false;
    }
    if (through.followed) out = through.target;
    if (!writing && web_name_has_link(out, link, target)) {
        print_error("Error: %s is a symbolic link (to %s): a web request reads and writes no file through a link.\n",
                    link.c_str(), target.c_str());
        out.clear();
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
    for (const std::string& candidate : places) {
        out = candidate;
        if (write_order ? writable_place(candidate, folder_to_make) : readable_place(candidate))
            return true;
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
