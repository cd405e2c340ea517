// Worker processes for the model runs of a calibration.
#include "calibration/run_pool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "calibration/objective.hpp"
#include "calibration/process_records.hpp"
#include "calibration/result_files.hpp"
#include "calibration/worker_tokens.hpp"
#include "calibration/working_folder_guard.hpp"
#include "core/base/console.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/interrupts.hpp"
#include "core/base/output_files.hpp"
#include "core/base/error_state.hpp"
#include "core/base/process_context.hpp"
#include "core/base/replace_params.hpp"
#include "core/run/file_clashes.hpp"
#include "core/run/folder_lock.hpp"
#include "core/run/run_driver.hpp"

extern char** environ;

namespace zavro {

namespace {

// The environment setting that tells a worker which process started it.
constexpr std::string_view worker_parent_setting = "ZAVRO_WORKER_PARENT=";

// How a worker's model runs talk on the console, as a word of its command line.
const char* console_word(run_console console) { return console == run_console::quiet ? "quiet" : "full"; }

namespace fs = std::filesystem;

// The descriptors on which a worker hands its outcomes over and receives
// the runs it is to make.
constexpr int outcome_descriptor = 3;
constexpr int request_descriptor = 4;
constexpr char outcome_opening[4] = {'Z', 'W', 'R', '1'};
constexpr char outcome_closing[4] = {'E', 'N', 'D', '1'};

struct worker_outcome {
    trial_run run;
    bool whole = false;  // the run's result came whole
    std::vector<std::pair<std::string, std::string>> written;  // names opened for writing, with their modes
    std::vector<std::string> unfinished;  // set-up outputs of a run stopped in its set-up: no file is replaced by them
    std::string messages_lost;  // why the run's console text did not reach its files, when it did not
};

// A worker's outcome pipe holds a record per name its run opened for
// writing ('F', told as each is opened, so that a worker that dies still
// names its files), one per set-up output left by a set-up that did not pass
// ('U'), then one with the run's result ('R').
constexpr char name_record = 'F';
constexpr char unfinished_record = 'U';
constexpr char result_record = 'R';
// Before the result, when the run's console text did not reach its files
// (their folder full or removed): why ('C').
constexpr char messages_lost_record = 'C';

std::string encode_name(const std::string& name, std::string_view mode) {
    std::string out(1, name_record);
    put_text(out, name);
    put_text(out, std::string(mode));
    return out;
}

std::string encode_unfinished(const std::string& name) {
    std::string out(1, unfinished_record);
    put_text(out, name);
    return out;
}

std::string encode_messages_lost(const std::string& why) {
    std::string out(1, messages_lost_record);
    put_text(out, why);
    return out;
}

std::string encode_result(const trial_run& run) {
    std::string out(1, result_record);
    put_bytes(out, outcome_opening, sizeof outcome_opening);
    put_int(out, run.failed ? 1 : 0);
    put_int(out, run.files_lost);
    put_int(out, run.record.outputs_refused ? 1 : 0);
    put_int(out, run.record.event_count);
    put_int(out, run.record.stride);
    put_doubles(out, run.record.event_peaks);
    put_doubles(out, run.record.event_volumes);
    put_bytes(out, outcome_closing, sizeof outcome_closing);
    return out;
}

bool decode_result(record_reader& in, worker_outcome& outcome) {
    char mark[4];
    std::int64_t failed = 0, lost = 0, refused = 0, events = 0, stride = 0;
    if (!in.take(mark, sizeof mark) || std::memcmp(mark, outcome_opening, sizeof mark) != 0) return false;
    if (!in.integer(failed) || !in.integer(lost) || !in.integer(refused) || !in.integer(events) ||
        !in.integer(stride))
        return false;
    calib_output& record = outcome.run.record;
    if (!in.doubles(record.event_peaks) || !in.doubles(record.event_volumes)) return false;
    if (!in.take(mark, sizeof mark) || std::memcmp(mark, outcome_closing, sizeof mark) != 0 || !in.at_end())
        return false;
    // The simulated vectors hold every slot they claim (1-based).
    const std::int64_t slots = events * stride;
    if (events < 0 || stride < 0 || (slots > 0 && (static_cast<std::int64_t>(record.event_peaks.size()) <= slots ||
                                                   static_cast<std::int64_t>(record.event_volumes.size()) <= slots)))
        return false;
    outcome.run.failed = failed != 0;
    outcome.run.files_lost = static_cast<int>(lost);
    record.outputs_refused = refused != 0;
    record.event_count = static_cast<int>(events);
    record.stride = static_cast<int>(stride);
    return true;
}

// The names a worker told and, when it came whole, its result.
worker_outcome decode_outcome(const std::string& bytes) {
    worker_outcome outcome;
    record_reader in(bytes);
    char tag = 0;
    while (in.take(&tag, 1)) {
        if (tag == name_record) {
            std::pair<std::string, std::string> entry;
            if (!in.text(entry.first) || !in.text(entry.second)) break;
            outcome.written.push_back(std::move(entry));
        } else if (tag == unfinished_record) {
            std::string name;
            if (!in.text(name)) break;
            outcome.unfinished.push_back(std::move(name));
        } else if (tag == messages_lost_record) {
            if (!in.text(outcome.messages_lost)) break;
        } else {
            outcome.whole = tag == result_record && decode_result(in, outcome);
            break;
        }
    }
    if (!outcome.whole) {
        outcome.run = trial_run{};
        outcome.run.ended_without_result = true;
    }
    return outcome;
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL: a worker that died makes the write fail, not the
        // calibration end on SIGPIPE. Not a socket: a plain write.
        ssize_t put = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put < 0 && errno == ENOTSOCK) put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// A message on a worker's pipes: its length, then its bytes.
std::string framed(const std::string& bytes) {
    std::string out;
    put_int(out, static_cast<std::int64_t>(bytes.size()));
    return out + bytes;
}

// Reads `size` bytes; false at the end of the stream or on an error.
bool read_exact(int fd, void* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, static_cast<char*>(data) + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// The next framed message of `fd`; false when the stream ended.
bool read_framed(int fd, std::string& bytes) {
    std::int64_t size = 0;
    if (!read_exact(fd, &size, sizeof size) || size < 0) return false;
    bytes.resize(static_cast<std::size_t>(size));
    return size == 0 || read_exact(fd, bytes.data(), bytes.size());
}

// False once a write to the outcome pipe failed (the calibration is gone).
bool outcome_pipe_ok = true;

void tell_written_name(const std::string& name, std::string_view mode) {
    if (outcome_pipe_ok) outcome_pipe_ok = write_all(outcome_descriptor, framed(encode_name(name, mode)));
}

void tell_unfinished_output(const std::string& name) {
    if (outcome_pipe_ok) outcome_pipe_ok = write_all(outcome_descriptor, framed(encode_unfinished(name)));
}

// One run a worker is sent: its written names' run number, whether the list
// and the values were found to differ already, the trial values (1-based) or
// the search's values line, and the files its console text goes to.
struct worker_request {
    std::int64_t index = 0;
    std::int64_t warned = 0;
    std::vector<double> values;
    std::string values_line;
    std::string output_file;
    std::string error_file;
};

std::string encode_request(const worker_request& request) {
    std::string out;
    put_int(out, request.index);
    put_int(out, request.warned);
    put_doubles(out, request.values);
    put_text(out, request.values_line);
    put_text(out, request.output_file);
    put_text(out, request.error_file);
    return framed(out);
}

bool decode_request(const std::string& bytes, worker_request& request) {
    record_reader in(bytes);
    return in.integer(request.index) && in.integer(request.warned) && in.doubles(request.values) &&
           in.text(request.values_line) && in.text(request.output_file) && in.text(request.error_file) &&
           in.at_end();
}

// The name `written` takes once its run's turn comes: the worker's prefix in
// front of the file's own name replaced by `prefix`. Empty when the name
// does not carry the worker's prefix.
std::string settled_name(const std::string& written, const std::string& worker_prefix, const std::string& prefix) {
    const std::size_t slash = written.rfind('/');
    const std::size_t at = slash == std::string::npos ? 0 : slash + 1;
    if (written.compare(at, worker_prefix.size(), worker_prefix) != 0) return std::string();
    return written.substr(0, at) + prefix + written.substr(at + worker_prefix.size());
}

// Gives the files of a run taken the names a run in this process writes:
// a file written anew replaces the file of that name, a file appended to is
// appended to it, and a set-up output of a run stopped in its set-up takes
// its name only where no file holds it (else it is removed, and the earlier
// file stays). Each name given is added to `settled` (when not null) once.
// Returns the number of files that could not be settled.
int settle_files(const worker_outcome& outcome, long worker_index, const std::string& prefix,
                 std::vector<settled_file>* settled) {
    const std::string worker_prefix = run_number_prefix(worker_index);
    std::vector<std::string> seen;
    int lost = 0;
    for (const auto& [name, mode] : outcome.written) {
        bool again = false;
        for (const std::string& earlier : seen) again = again || earlier == name;
        if (again) continue;
        seen.push_back(name);
        const std::string target = settled_name(name, worker_prefix, prefix);
        std::error_code failure;
        if (target.empty() || !fs::exists(name, failure)) continue;
        bool unfinished = false;
        for (const std::string& kept : outcome.unfinished) unfinished = unfinished || kept == name;
        struct stat info {};
        if (unfinished && ::lstat(target.c_str(), &info) == 0) {
            std::remove(name.c_str());
            continue;
        }
        const bool appended = !mode.empty() && mode[0] == 'a';
        if (settled != nullptr) {
            const auto known = std::find_if(settled->begin(), settled->end(),
                                            [&](const settled_file& file) { return file.name == target; });
            if (known == settled->end()) settled->push_back({target, appended, unfinished});
            else known->unfinished_only = known->unfinished_only && unfinished;
        }
        const bool ok = appended ? copy_whole_file(name, target, "ab") : std::rename(name.c_str(), target.c_str()) == 0;
        if (!ok) {
            print_error("\nError: ZAVRO could not write the file %s from its model run's %s: %s. The file is "
                        "incomplete.\n",
                        target.c_str(), name.c_str(), std::strerror(errno != 0 ? errno : EIO));
            ++lost;
        }
        if (appended || !ok) std::remove(name.c_str());
    }
    return lost;
}

// Removes the temporary files that a worker ended before its set-up or its
// state files were done left beside `name` ("." + its own name + ".zavro-"
// and six characters): the name carries the worker's run number, so they
// are no other run's.
void remove_temporaries_of(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : name.substr(0, slash);
    const std::string start = "." + (slash == std::string::npos ? name : name.substr(slash + 1)) + ".zavro-";
    std::error_code failure;
    std::vector<std::string> found;
    for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
        const std::string own = it->path().filename().string();
        if (own.size() == start.size() + 6 && own.compare(0, start.size(), start) == 0) found.push_back(own);
    }
    for (const std::string& own : found) std::remove((folder + "/" + own).c_str());
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

int processors_available() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
}

int worker_count(int asked, long runs) {
    long count = asked > 0 ? asked : processors_available();
    if (runs < count) count = runs;
    return count < 1 ? 1 : static_cast<int>(count);
}


namespace {

// Sends a run's console text to its files (standard output and standard
// error) while it runs, and back to nothing after it. A file that cannot be
// made, or written to the end (its folder full or removed), leaves that text
// unseen; the run goes on, and `lost` says why for the calibration to tell.
class console_to_files {
public:
    console_to_files(const std::string& output_file, const std::string& error_file)
        : names_{output_file, error_file} {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int k = 0; k < 2; ++k)
            if (!names_[k].empty())
                if (const int failure = send_descriptor_to_file(names_[k], k + 1); failure != 0)
                    note(names_[k], "it could not be made: " + std::string(std::strerror(failure)));
    }

    // After the run: empty when all of its console text reached its files,
    // otherwise why not.
    std::string lost() {
        std::FILE* streams[2] = {stdout, stderr};
        for (int k = 0; k < 2; ++k) {
            if (names_[k].empty()) continue;
            errno = 0;
            const bool flushed = std::fflush(streams[k]) == 0;
            const int failure = errno;
            if (!flushed || std::ferror(streams[k]) != 0) {
                // An earlier write may have failed: its reason is gone, but a
                // full file system still says it.
                struct statvfs space {};
                const int reason = failure != 0 ? failure
                                   : ::fstatvfs(k + 1, &space) == 0 && space.f_bavail == 0 ? ENOSPC
                                                                                          : EIO;
                note(names_[k], "writing it failed: " + std::string(std::strerror(reason)));
            }
            std::clearerr(streams[k]);
            // A file that was removed while the run wrote (its folder
            // removed) keeps its text nowhere.
            struct stat info {};
            if (::fstat(k + 1, &info) == 0 && info.st_nlink == 0) note(names_[k], "it was removed during the run");
        }
        return lost_;
    }

    ~console_to_files() {
        std::fflush(stdout);
        std::fflush(stderr);
        const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (nothing >= 0) {
            ::dup2(nothing, 1);
            ::dup2(nothing, 2);
            ::close(nothing);
        }
    }
    console_to_files(const console_to_files&) = delete;
    console_to_files& operator=(const console_to_files&) = delete;

private:
    void note(const std::string& name, const std::string& why) {
        if (lost_.find(name) != std::string::npos) return;
        if (!lost_.empty()) lost_ += "; ";
        lost_ += name + ": " + why;
    }

    std::string names_[2];
    std::string lost_;
};

// A run's end: its result handed over. False when the calibration is gone.
bool hand_over(const trial_run& run) {
    std::fflush(stdout);
    std::fflush(stderr);
    outcome_pipe_ok = outcome_pipe_ok && write_all(outcome_descriptor, framed(encode_result(run)));
    return outcome_pipe_ok;
}

// A model run of a parameter-estimation search, as the search's own process
// makes it, but with the values given and the files under the run's number.
trial_run search_run(const std::string& project, run_console console, const worker_request& request) {
    // The search's runs write names without a run number: those are compared.
    clash_check_run_index = clash_check_unnumbered;
    numbered_output = 1;
    run_index = static_cast<int>(request.index);
    replace_values_line_given = true;
    replace_values_line = request.values_line;

    trial_run run;
    const int lost_before = unwritten_file_count();
    {
        working_folder_guard folder;
        const int code = run_single_simulation(project, nullptr, console);
        run.failed = code != 0 || error_state.fatal != 0;
    }
    run.files_lost = unwritten_file_count() - lost_before;
    // Nothing of a failed run is pending when the next one starts.
    error_state.code = 0;
    error_state.fatal = 0;
    error_state.stop = 0;
    return run;
}

// A trial of a Monte Carlo or SCE calibration.
trial_run calibration_trial(const std::string& replacement, const std::string& project, run_console console,
                            const worker_request& request) {
    // An output over an input is refused under the names the run's files take.
    clash_check_run_index = process_context.rank;
    numbered_output = 1;
    run_index = static_cast<int>(request.index);
    bool warned = request.warned != 0;
    const int count = request.values.empty() ? 0 : static_cast<int>(request.values.size()) - 1;
    return run_trial(replacement, project, request.values.data(), count, warned, console);
}

}  // namespace

int run_calibration_worker(int argc, char** argv) {
    // zavro --calibration-worker trials console replacement project [label path]...
    // zavro --calibration-worker search console project [label path]...
    // where console is the word of `console_word`.
    if (argc < 5) return 2;
    const bool search = std::strcmp(argv[2], "search") == 0;
    if (!search && std::strcmp(argv[2], "trials") != 0) return 2;
    const int first_input = search ? 5 : 6;
    if (argc < first_input || (argc - first_input) % 2 != 0) return 2;
    // A worker outlives no calibration: killed or crashed, its calibration
    // takes the worker with it, which would otherwise go on writing into the
    // calibration's folder for nobody.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A calibration that died before that line was reached sent no signal:
    // its worker must not start a run whose files nobody will remove.
    const std::string parent_name(worker_parent_setting.substr(0, worker_parent_setting.size() - 1));
    if (const char* parent = std::getenv(parent_name.c_str()); parent != nullptr && std::to_string(::getppid()) != parent)
        return 0;
    const run_console model_runs = std::strcmp(argv[3], console_word(run_console::quiet)) == 0 ? run_console::quiet
                                                                                               : run_console::full;
    const std::string replacement = search ? std::string() : argv[4];
    const std::string project = argv[search ? 4 : 5];
    // The calibration's own inputs, which no output of a run may replace.
    for (int k = first_input; k + 1 < argc; k += 2) note_calibration_input(argv[k], argv[k + 1]);
    runs_under_calibration_lock();
    observe_written_name = tell_written_name;
    observe_unfinished_output = tell_unfinished_output;

    std::string bytes;
    worker_request request;
    // One run after another until the calibration has no more for this
    // worker; a stopped run ends the worker.
    while (!interrupt_requested() && read_framed(request_descriptor, bytes)) {
        if (!decode_request(bytes, request)) return 2;
        trial_run run;
        std::string lost;
        {
            console_to_files console(request.output_file, request.error_file);
            run = search ? search_run(project, model_runs, request)
                         : calibration_trial(replacement, project, model_runs, request);
            lost = console.lost();
        }
        if (!lost.empty() && outcome_pipe_ok)
            outcome_pipe_ok = write_all(outcome_descriptor, framed(encode_messages_lost(lost)));
        if (!hand_over(run)) return 1;
    }
    observe_written_name = nullptr;
    observe_unfinished_output = nullptr;
    return 0;
}

run_pool::run_pool(int workers, std::string replacement_path, std::string project_path, run_console console)
    : workers_(workers < 1 ? 1 : workers), replacement_path_(std::move(replacement_path)),
      project_path_(std::move(project_path)), console_(console) {}

run_pool::run_pool(pool_runs kind, int workers, std::string project_path, run_console console)
    : kind_(kind), workers_(workers < 1 ? 1 : workers), project_path_(std::move(project_path)),
      console_(console) {}

run_pool::~run_pool() {
    // Runs made ahead of a search that stopped: ended in order (once: a
    // second signal would end a worker at once), their files removed. The
    // idle workers end as their request pipes close.
    for (worker_run& run : runs_)
        if (run.started && !run.done) stop_worker_of(run, SIGTERM);
    for (worker_process& process : processes_) close_fd(process.request_fd);
    while (!processes_.empty()) pump(200);
    for (worker_run& run : runs_) remove_files(run);
    console_folder_.remove(false);
    if (tokens_ != nullptr) tokens_->give_back(spare_held_);
    spare_held_ = 0;
}

void run_pool::settle_under(std::string prefix, long index_base, std::vector<settled_file>* settled) {
    settled_prefix_ = std::move(prefix);
    index_base_ = index_base;
    settled_ = settled;
}

void run_pool::submit(const double* values, int count) {
    worker_run run;
    run.sequence = next_sequence_++;
    run.values.assign(values, values + count + 1);
    run.count = count;
    runs_.push_back(std::move(run));
}

void run_pool::submit_values_line(std::string values_line) {
    worker_run run;
    run.sequence = next_sequence_++;
    run.values_line = std::move(values_line);
    runs_.push_back(std::move(run));
}

std::string run_pool::console_file(const worker_run& run, int which) const {
    if (console_folder_.empty()) return std::string();
    return console_folder_.path() + "/" + std::to_string(run.sequence) + (which == 0 ? ".out" : ".err");
}

int run_pool::spawn_worker() {
    if (console_folder_.empty()) {
        // The workers' console text waits in files of a folder of this
        // calibration's own until each run's turn comes.
        struct statvfs space {};
        if (console_folder_.make("workers")) {
            if (::statvfs(console_folder_.path().c_str(), &space) == 0 && (space.f_bavail == 0 || space.f_favail == 0))
                std::printf("Warning: the folder %s for the console text of the worker processes has no space "
                            "left: their runs' messages (why a run failed, when it did) will be lost.\n",
                            console_folder_.path().c_str());
        } else {
            const char* folder = std::getenv("TMPDIR");
            std::printf("Warning: no folder for the console text of the worker processes could be made in %s "
                        "(%s): their runs' messages (why a run failed, when it did) are not shown.\n",
                        folder != nullptr && *folder != '\0' ? folder : "/tmp", std::strerror(errno));
        }
    }
    std::vector<std::string> words;
    if (kind_ == pool_runs::search_runs)
        words = {"zavro", calibration_worker_switch, "search", console_word(console_), project_path_};
    else
        words = {"zavro", calibration_worker_switch, "trials", console_word(console_), replacement_path_,
                 project_path_};
    for (const calibration_input& input : calibration_inputs()) {
        words.push_back(input.label);
        words.push_back(input.path);
    }
    std::vector<char*> arguments;
    for (std::string& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);

    // The model runs of a worker use one thread (a NUM_THREADS card of the
    // project still sets its own), and the worker is not started again for
    // its wait policy.
    std::vector<std::string> settings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (text.rfind("OMP_NUM_THREADS=", 0) == 0 || text.rfind("ZAVRO_WAIT_POLICY_SET=", 0) == 0 ||
            text.rfind(worker_parent_setting, 0) == 0)
            continue;
        settings.emplace_back(text);
    }
    settings.emplace_back("OMP_NUM_THREADS=1");
    settings.emplace_back("ZAVRO_WAIT_POLICY_SET=1");
    settings.push_back(std::string(worker_parent_setting) + std::to_string(::getpid()));
    std::vector<char*> environment;
    for (std::string& setting : settings) environment.push_back(setting.data());
    environment.push_back(nullptr);

    int outcome[2] = {-1, -1};
    int request[2] = {-1, -1};
    bool ok = ::pipe2(outcome, O_CLOEXEC) == 0;
    ok = ok && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, request) == 0;
    const int made = errno;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Its own process group: an interrupt at the terminal reaches the
    // calibration alone, which passes it on once to each worker.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (ok) {
        posix_spawn_file_actions_adddup2(&actions, outcome[1], outcome_descriptor);
        posix_spawn_file_actions_adddup2(&actions, request[1], request_descriptor);
    }
    pid_t pid = -1;
    int failure = 0;
    if (ok) {
        std::fflush(stdout);
        std::fflush(stderr);
        failure = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, arguments.data(), environment.data());
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close_fd(outcome[1]);
    close_fd(request[1]);
    if (!ok || failure != 0) {
        close_fd(outcome[0]);
        close_fd(request[0]);
        std::printf("Warning: a worker process for a model run could not be started: %s.\n",
                    std::strerror(ok ? failure : made));
        return -1;
    }
    worker_process process;
    process.pid = pid;
    process.outcome_fd = outcome[0];
    process.request_fd = request[0];
    processes_.push_back(std::move(process));
    return static_cast<int>(processes_.size()) - 1;
}

bool run_pool::start(worker_run& run) {
    int chosen = -1;
    for (std::size_t k = 0; k < processes_.size() && chosen < 0; ++k) {
        const worker_process& process = processes_[k];
        if (!process.exited && !process.stopping && process.run_sequence < 0 && process.request_fd >= 0)
            chosen = static_cast<int>(k);
    }
    if (chosen < 0) chosen = spawn_worker();
    if (chosen < 0) {
        // Started and ended at once, without a result.
        run.started = true;
        run.failed_start = true;
        finish(run);
        return false;
    }
    worker_process& process = processes_[static_cast<std::size_t>(chosen)];
    worker_request request;
    request.index = index_base_ + run.sequence;
    request.warned = count_warned_ ? 1 : 0;
    if (kind_ == pool_runs::search_runs) request.values_line = run.values_line;
    else request.values = run.values;
    request.output_file = console_file(run, 0);
    request.error_file = console_file(run, 1);
    if (!write_all(process.request_fd, encode_request(request))) {
        // The worker has ended: it is reaped, and the run goes to another.
        process.stopping = true;
        close_fd(process.request_fd);
        return false;
    }
    // Only the first run says that the list and the values differ.
    count_warned_ = true;
    process.run_sequence = run.sequence;
    run.started = true;
    run.worker_pid = process.pid;
    return true;
}

run_pool::worker_run* run_pool::run_of(long sequence) {
    if (sequence < 0) return nullptr;
    for (std::deque<worker_run>* list : {&runs_, &dropped_})
        for (worker_run& run : *list)
            if (run.sequence == sequence) return &run;
    return nullptr;
}

void run_pool::finish(worker_run& run) {
    run.done = true;
    for (int which = 0; which < 2; ++which) {
        const std::string name = console_file(run, which);
        if (name.empty() || run.failed_start) continue;
        struct stat info {};
        if (::stat(name.c_str(), &info) != 0) {
            // Its folder was removed (or the worker could not make it).
            if (!run.messages_lost.empty()) run.messages_lost += "; ";
            run.messages_lost += name + ": " + std::strerror(errno);
            continue;
        }
        run.texts[which] += whole_file(name);
        std::remove(name.c_str());
    }
}

bool run_pool::take_spare() {
    if (tokens_ == nullptr || !tokens_->take()) return false;
    ++spare_held_;
    return true;
}

int run_pool::widen(int wanted) {
    while (workers_ + spare_held_ < wanted && take_spare()) {
    }
    return workers_ + spare_held_;
}

void run_pool::give_back_spare() {
    if (tokens_ == nullptr || spare_held_ == 0) return;
    // A run waiting to start will use a slot held: all are kept.
    for (const worker_run& run : runs_)
        if (!run.started) return;
    const int needed = std::max(0, processors_held() - workers_);
    if (spare_held_ > needed) {
        tokens_->give_back(spare_held_ - needed);
        spare_held_ = needed;
    }
}

int run_pool::processors_held() const {
    int held = 0;
    for (const worker_process& process : processes_)
        held += !process.exited && (process.run_sequence >= 0 || process.stopping) ? 1 : 0;
    return held;
}

void run_pool::pump(int timeout_ms) {
    std::vector<pollfd> watched;
    std::vector<std::size_t> owners;
    // Every worker is read, those of dropped runs too: a worker blocked on a
    // full pipe would never end.
    for (std::size_t k = 0; k < processes_.size(); ++k)
        if (processes_[k].outcome_fd >= 0) {
            watched.push_back({processes_[k].outcome_fd, POLLIN, 0});
            owners.push_back(k);
        }
    if (!watched.empty()) {
        const int ready = ::poll(watched.data(), watched.size(), timeout_ms);
        for (std::size_t k = 0; ready > 0 && k < watched.size(); ++k) {
            if (watched[k].revents == 0) continue;
            worker_process& process = processes_[owners[k]];
            char buffer[65536];
            const ssize_t got = ::read(process.outcome_fd, buffer, sizeof buffer);
            if (got > 0)
                process.pending.append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                close_fd(process.outcome_fd);
        }
    }
    for (worker_process& process : processes_) {
        // Each whole record goes to the run the worker makes; a result ends it.
        std::int64_t size = 0;
        while (process.pending.size() >= sizeof size) {
            std::memcpy(&size, process.pending.data(), sizeof size);
            if (size < 1 || process.pending.size() - sizeof size < static_cast<std::uint64_t>(size)) break;
            const std::string record = process.pending.substr(sizeof size, static_cast<std::size_t>(size));
            process.pending.erase(0, sizeof size + static_cast<std::size_t>(size));
            worker_run* run = run_of(process.run_sequence);
            if (run == nullptr) continue;
            run->texts[2] += record;
            if (record[0] == result_record) {
                finish(*run);
                process.run_sequence = -1;
                // A stopped worker makes no further run.
                if (process.stopping) close_fd(process.request_fd);
            }
        }
        if (!process.exited) {
            // A worker whose outcome pipe closed has ended, or ends at once.
            int status = 0;
            pid_t ended = 0;
            if (process.outcome_fd < 0) {
                while ((ended = ::waitpid(process.pid, &status, 0)) < 0 && errno == EINTR) {
                }
            } else {
                ended = ::waitpid(process.pid, &status, WNOHANG);
            }
            if (ended == process.pid || process.outcome_fd < 0) {
                process.exited = true;
                process.status = status;
                close_fd(process.request_fd);
            }
        }
        // Ended, but what it wrote before may still wait in its pipe (or a
        // descendant holds the pipe): its run ends with the pipe.
        if (!process.exited || process.outcome_fd >= 0) continue;
        if (worker_run* run = run_of(process.run_sequence); run != nullptr && !run->done) {
            run->status = process.status;
            finish(*run);
        }
        process.run_sequence = -1;
    }
    processes_.erase(std::remove_if(processes_.begin(), processes_.end(),
                                    [](const worker_process& process) {
                                        return process.exited && process.outcome_fd < 0;
                                    }),
                     processes_.end());
    clear_dropped();
    give_back_spare();
    if (watched.empty() && timeout_ms > 0) ::poll(nullptr, 0, timeout_ms);
}

void run_pool::clear_dropped() {
    for (auto run = dropped_.begin(); run != dropped_.end();) {
        if (run->done) {
            remove_files(*run);
            run = dropped_.erase(run);
        } else {
            ++run;
        }
    }
}

void run_pool::stop_worker_of(const worker_run& run, int signal) {
    for (worker_process& process : processes_)
        if (process.run_sequence == run.sequence && !process.exited && !process.stopping) {
            // Once: the worker ends its run in order, so that every file it
            // opened is closed under a name it told, and then ends itself.
            ::kill(process.pid, signal);
            process.stopping = true;
            close_fd(process.request_fd);
        }
}

void run_pool::drop_next() { drop(0); }

void run_pool::drop(std::size_t position) {
    if (position >= runs_.size()) return;
    const auto at = runs_.begin() + static_cast<std::ptrdiff_t>(position);
    worker_run run = std::move(*at);
    runs_.erase(at);
    if (!run.started) return;  // never started: nothing to undo
    if (!run.done) stop_worker_of(run, SIGTERM);
    dropped_.push_back(std::move(run));
    clear_dropped();
}

void run_pool::pass_on_interrupt() {
    const int signal = interrupt_signal();
    for (const worker_run& run : runs_)
        if (run.started && !run.done) stop_worker_of(run, signal);
}

void run_pool::remove_files(const worker_run& run) {
    if (!run.started) return;
    const worker_outcome outcome = decode_outcome(run.texts[2]);
    const std::string worker_prefix = run_number_prefix(index_base_ + run.sequence);
    for (const auto& [name, mode] : outcome.written)
        if (!settled_name(name, worker_prefix, worker_prefix).empty()) {
            std::remove(name.c_str());
            remove_temporaries_of(name);
        }
}

trial_run run_pool::take_next() {
    if (runs_.empty()) return trial_run{};
    for (;;) {
        const bool interrupted = interrupt_requested();
        if (interrupted) pass_on_interrupt();
        // Workers start in the order of the trials, as many as may run at once.
        // A dropped run still ending holds its processor until it has ended.
        // Beyond its own workers, a run starts on a spare slot when one is free.
        for (worker_run& run : runs_) {
            if (interrupted) break;
            if (run.started) continue;
            if (processors_held() >= workers_ + spare_held_ && !take_spare()) break;
            if (!start(run) && !run.started) break;  // its worker had ended: again after the next pump
        }
        worker_run& front = runs_.front();
        // Without an interrupt a front not started waits for a worker (one
        // held by a dropped run still ending).
        if (!front.started && interrupted) {
            // Not started after an interrupt: a run that was never made.
            trial_run never;
            never.failed = true;
            runs_.pop_front();
            return never;
        }
        if (front.done) break;
        pump(200);
    }

    worker_run front = std::move(runs_.front());
    runs_.pop_front();
    std::fwrite(front.texts[0].data(), 1, front.texts[0].size(), stdout);
    std::fflush(stdout);
    std::fwrite(front.texts[1].data(), 1, front.texts[1].size(), stderr);
    std::fflush(stderr);

    worker_outcome outcome = decode_outcome(front.texts[2]);
    // What the run printed (why it failed, when it did) is lost: said here,
    // and handed to the calibration for its files.
    std::string lost = outcome.messages_lost.empty() ? front.messages_lost : outcome.messages_lost;
    if (!lost.empty()) {
        outcome.run.messages_lost = "the messages of this model run (why it failed, when it did) were lost in the "
                                    "folder " + console_folder_.path() + " of the worker processes' messages (" + lost + ")";
        std::printf("Warning: %s.\n", outcome.run.messages_lost.c_str());
        std::fflush(stdout);
        if (record_ != nullptr) std::fprintf(record_, "Warning: %s.\n", outcome.run.messages_lost.c_str());
    }
    if (!outcome.whole) {
        // A worker that died: what its run wrote is removed, as a crash in
        // a run of this process would have ended the whole calibration.
        outcome.run.how_it_ended = front.failed_start ? std::string("a failed start") : how_it_ended(front.status);
        outcome.run.not_started = front.failed_start;
        remove_files(front);
        return std::move(outcome.run);
    }
    // A search's runs write their names without a run number (or with the
    // prefix of a search made beside others).
    const std::string prefix =
        kind_ == pool_runs::search_runs ? settled_prefix_ : run_number_prefix(process_context.rank);
    outcome.run.files_lost += settle_files(outcome, index_base_ + front.sequence, prefix, settled_);
    return std::move(outcome.run);
}

double evaluate_next_in_pool(run_pool& pool, objective& observations, const double* values, int count) {
    const trial_run run = pool.take_next();
    // The files of the calibration take the run-number prefix from its first
    // run on, as when the run is made in this process.
    numbered_output = 1;
    run_index = process_context.rank;
    observations.run_files_lost += run.files_lost;
    if (run.not_started && !interrupt_requested()) ++observations.runs_lost;
    // The pool's first run has said whether the list and the values differ.
    observations.trial_count_warned = true;
    return score_trial(run, observations, values, count);
}

}  // namespace zavro
