// Worker processes for the model runs of a calibration.
#include "calibration/run_pool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "calibration/objective.hpp"
#include "calibration/result_files.hpp"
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

namespace fs = std::filesystem;

// The descriptor on which a worker hands its outcome over.
constexpr int outcome_descriptor = 3;
constexpr char outcome_opening[4] = {'Z', 'W', 'R', '1'};
constexpr char outcome_closing[4] = {'E', 'N', 'D', '1'};
// Written names of a worker's run carry run number `worker_index_base` +
// the run's place in the search: five digits, which no batch or calibration
// of fewer than 10,000 runs writes.
constexpr long worker_index_base = 10000;

void put_bytes(std::string& out, const void* data, std::size_t size) {
    out.append(static_cast<const char*>(data), size);
}
void put_int(std::string& out, std::int64_t value) { put_bytes(out, &value, sizeof value); }
void put_text(std::string& out, const std::string& text) {
    put_int(out, static_cast<std::int64_t>(text.size()));
    out += text;
}
void put_doubles(std::string& out, const std::vector<double>& values) {
    put_int(out, static_cast<std::int64_t>(values.size()));
    if (!values.empty()) put_bytes(out, values.data(), values.size() * sizeof(double));
}

// Reads an outcome back; every read checks what is left.
class outcome_reader {
public:
    explicit outcome_reader(const std::string& bytes) : bytes_(bytes) {}
    bool take(void* data, std::size_t size) {
        if (bytes_.size() - at_ < size) return false;
        std::memcpy(data, bytes_.data() + at_, size);
        at_ += size;
        return true;
    }
    bool integer(std::int64_t& value) { return take(&value, sizeof value); }
    bool text(std::string& value) {
        std::int64_t size = 0;
        if (!integer(size) || size < 0 || static_cast<std::uint64_t>(size) > bytes_.size() - at_) return false;
        value.assign(bytes_, at_, static_cast<std::size_t>(size));
        at_ += static_cast<std::size_t>(size);
        return true;
    }
    bool doubles(std::vector<double>& values) {
        std::int64_t size = 0;
        if (!integer(size) || size < 0 || static_cast<std::uint64_t>(size) > (bytes_.size() - at_) / sizeof(double))
            return false;
        values.resize(static_cast<std::size_t>(size));
        return size == 0 || take(values.data(), values.size() * sizeof(double));
    }
    bool at_end() const { return at_ == bytes_.size(); }

private:
    const std::string& bytes_;
    std::size_t at_ = 0;
};

struct worker_outcome {
    trial_run run;
    bool whole = false;  // the run's result came whole
    std::vector<std::pair<std::string, std::string>> written;  // names opened for writing, with their modes
};

// A worker's outcome pipe holds a record per name its run opened for
// writing ('F', told as each is opened, so that a worker that dies still
// names its files), then one with the run's result ('R').
constexpr char name_record = 'F';
constexpr char result_record = 'R';

std::string encode_name(const std::string& name, std::string_view mode) {
    std::string out(1, name_record);
    put_text(out, name);
    put_text(out, std::string(mode));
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

bool decode_result(outcome_reader& in, worker_outcome& outcome) {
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
    outcome_reader in(bytes);
    char tag = 0;
    while (in.take(&tag, 1)) {
        if (tag == name_record) {
            std::pair<std::string, std::string> entry;
            if (!in.text(entry.first) || !in.text(entry.second)) break;
            outcome.written.push_back(std::move(entry));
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
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// False once a write to the outcome pipe failed (the calibration is gone).
bool outcome_pipe_ok = true;

void tell_written_name(const std::string& name, std::string_view mode) {
    if (outcome_pipe_ok) outcome_pipe_ok = write_all(outcome_descriptor, encode_name(name, mode));
}

// A double as text that reads back to the same bits.
std::string exact_text(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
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

// Appends the whole of `from` to `to`; false after a message when a read or
// a write failed.
bool append_file(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) return false;
    std::FILE* out = std::fopen(to.c_str(), "ab");
    bool ok = out != nullptr;
    char buffer[65536];
    std::size_t got = 0;
    while (ok && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        ok = std::fwrite(buffer, 1, got, out) == got;
    ok = ok && std::ferror(in) == 0;
    std::fclose(in);
    if (out != nullptr && std::fclose(out) != 0) ok = false;
    return ok;
}

// Gives the files of a run taken the names a run in this process writes:
// a file written anew replaces the file of that name, a file appended to is
// appended to it. Returns the number of files that could not be settled.
int settle_files(const std::vector<std::pair<std::string, std::string>>& written, long worker_index,
                 const std::string& prefix) {
    const std::string worker_prefix = run_number_prefix(worker_index);
    std::vector<std::string> seen;
    int lost = 0;
    for (const auto& [name, mode] : written) {
        bool again = false;
        for (const std::string& earlier : seen) again = again || earlier == name;
        if (again) continue;
        seen.push_back(name);
        const std::string target = settled_name(name, worker_prefix, prefix);
        std::error_code failure;
        if (target.empty() || !fs::exists(name, failure)) continue;
        const bool appended = !mode.empty() && mode[0] == 'a';
        const bool ok = appended ? append_file(name, target) : std::rename(name.c_str(), target.c_str()) == 0;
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

std::string how_it_ended(int status) {
    if (WIFSIGNALED(status)) {
        const char* name = sigabbrev_np(WTERMSIG(status));
        return std::string("signal ") + (name != nullptr ? std::string("SIG") + name : std::to_string(WTERMSIG(status)));
    }
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    return "an unknown cause";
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

// The worker's end: the outcome handed over, the pipe closed.
int hand_over(const trial_run& run) {
    std::fflush(stdout);
    std::fflush(stderr);
    const bool handed = outcome_pipe_ok && write_all(outcome_descriptor, encode_result(run));
    ::close(outcome_descriptor);
    return handed ? 0 : 1;
}

// A model run of a parameter-estimation search, as the search's own process
// makes it, but with the values given and the files under the run's number.
int run_search_worker(int argc, char** argv) {
    // zavro --calibration-worker search run_index option project values_line [label path]...
    if (argc < 7 || (argc - 7) % 2 != 0) return 2;
    for (int k = 7; k + 1 < argc; k += 2) note_calibration_input(argv[k], argv[k + 1]);
    runs_under_calibration_lock();
    // The search's runs write names without a run number: those are compared.
    clash_check_run_index = clash_check_unnumbered;
    observe_written_name = tell_written_name;
    numbered_output = 1;
    run_index = static_cast<int>(std::strtol(argv[3], nullptr, 10));
    replace_values_line_given = true;
    replace_values_line = argv[6];

    trial_run run;
    const int lost_before = unwritten_file_count();
    {
        working_folder_guard folder;
        const int code = run_single_simulation(argv[5], nullptr, argv[4]);
        run.failed = code != 0 || error_state.fatal != 0;
    }
    run.files_lost = unwritten_file_count() - lost_before;
    observe_written_name = nullptr;
    return hand_over(run);
}

}  // namespace

int run_calibration_worker(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[2], "search") == 0) return run_search_worker(argc, argv);
    // zavro --calibration-worker run_index warned tag replacement project count values... [label path]...
    if (argc < 8) return 2;
    const long index = std::strtol(argv[2], nullptr, 10);
    bool warned = std::strcmp(argv[3], "1") == 0;
    const int count = static_cast<int>(std::strtol(argv[7], nullptr, 10));
    if (count < 0 || argc < 8 + count || (argc - 8 - count) % 2 != 0) return 2;
    std::vector<double> values(static_cast<std::size_t>(count) + 1, 0.0);
    for (int k = 1; k <= count; ++k) values[static_cast<std::size_t>(k)] = std::strtod(argv[7 + k], nullptr);
    // The calibration's own inputs, which no output of the run may replace.
    for (int k = 8 + count; k + 1 < argc; k += 2) note_calibration_input(argv[k], argv[k + 1]);

    runs_under_calibration_lock();
    // An output over an input is refused under the names the run's files take.
    clash_check_run_index = process_context.rank;
    observe_written_name = tell_written_name;
    numbered_output = 1;
    run_index = static_cast<int>(index);
    const trial_run run = run_trial(argv[5], argv[6], values.data(), count, warned, argv[4]);
    observe_written_name = nullptr;
    return hand_over(run);
}

run_pool::run_pool(int workers, std::string replacement_path, std::string project_path, std::string run_tag)
    : workers_(workers < 1 ? 1 : workers), replacement_path_(std::move(replacement_path)),
      project_path_(std::move(project_path)), run_tag_(std::move(run_tag)) {}

run_pool::run_pool(pool_runs kind, int workers, std::string project_path, std::string option_text)
    : kind_(kind), workers_(workers < 1 ? 1 : workers), project_path_(std::move(project_path)),
      run_tag_(std::move(option_text)) {}

run_pool::~run_pool() {
    // Runs made ahead of a search that stopped: ended in order (once: a
    // second signal would end a worker at once), their files removed. The
    // runs dropped before have been told to stop already.
    for (worker_run& run : runs_)
        if (run.pid > 0 && !run.exited && !run.signalled) {
            ::kill(run.pid, SIGTERM);
            run.signalled = true;
        }
    for (;;) {
        bool running = !dropped_.empty();
        for (const worker_run& run : runs_) running = running || (run.pid > 0 && !complete(run));
        if (!running) break;
        pump(200);
    }
    for (worker_run& run : runs_) {
        remove_files(run);
        for (int& fd : run.fds) close_fd(fd);
    }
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

bool run_pool::start(worker_run& run) {
    const std::string index = std::to_string(worker_index_base + run.sequence);
    const std::string count = std::to_string(run.count);
    std::vector<std::string> words;
    if (kind_ == pool_runs::search_runs) {
        words = {"zavro", calibration_worker_switch, "search", index, run_tag_, project_path_, run.values_line};
    } else {
        words = {"zavro", calibration_worker_switch, index, count_warned_ ? "1" : "0",
                 run_tag_, replacement_path_, project_path_, count};
        for (int k = 1; k <= run.count; ++k) words.push_back(exact_text(run.values[static_cast<std::size_t>(k)]));
    }
    for (const calibration_input& input : calibration_inputs()) {
        words.push_back(input.label);
        words.push_back(input.path);
    }
    // Only the first run says that the list and the values differ.
    count_warned_ = true;
    std::vector<char*> arguments;
    for (std::string& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);

    // The model run of a worker uses one thread (a NUM_THREADS card of the
    // project still sets its own), and the worker is not started again for
    // its wait policy.
    std::vector<std::string> settings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        if (text.rfind("OMP_NUM_THREADS=", 0) == 0 || text.rfind("ZAVRO_WAIT_POLICY_SET=", 0) == 0) continue;
        settings.emplace_back(text);
    }
    settings.emplace_back("OMP_NUM_THREADS=1");
    settings.emplace_back("ZAVRO_WAIT_POLICY_SET=1");
    std::vector<char*> environment;
    for (std::string& setting : settings) environment.push_back(setting.data());
    environment.push_back(nullptr);

    int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    bool ok = true;
    for (auto& pipe : pipes) ok = ok && ::pipe2(pipe, O_CLOEXEC) == 0;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Its own process group: an interrupt at the terminal reaches the
    // calibration alone, which passes it on once to each worker.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipes[0][1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipes[1][1], 2);
    posix_spawn_file_actions_adddup2(&actions, pipes[2][1], outcome_descriptor);
    pid_t pid = -1;
    int failure = 0;
    if (ok) {
        std::fflush(stdout);
        std::fflush(stderr);
        failure = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, arguments.data(), environment.data());
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    for (int i = 0; i < 3; ++i) close_fd(pipes[i][1]);
    if (!ok || failure != 0) {
        for (int i = 0; i < 3; ++i) close_fd(pipes[i][0]);
        std::printf("Warning: a worker process for a model run could not be started: %s.\n",
                    std::strerror(ok ? failure : errno));
        run.pid = 0;  // started and ended at once, without a result
        run.exited = true;
        run.status = 0;
        return false;
    }
    run.pid = pid;
    for (int i = 0; i < 3; ++i) run.fds[i] = pipes[i][0];
    return true;
}

bool run_pool::complete(const worker_run& run) const {
    return run.exited && run.fds[0] < 0 && run.fds[1] < 0 && run.fds[2] < 0;
}

void run_pool::pump(int timeout_ms) {
    std::vector<pollfd> watched;
    std::vector<std::pair<worker_run*, int>> owners;
    // The dropped runs are read too: a worker blocked on a full pipe would
    // never end.
    for (std::deque<worker_run>* list : {&runs_, &dropped_})
        for (worker_run& run : *list)
            for (int i = 0; i < 3; ++i)
                if (run.fds[i] >= 0) {
                    watched.push_back({run.fds[i], POLLIN, 0});
                    owners.emplace_back(&run, i);
                }
    if (!watched.empty()) {
        const int ready = ::poll(watched.data(), watched.size(), timeout_ms);
        for (std::size_t k = 0; ready > 0 && k < watched.size(); ++k) {
            if (watched[k].revents == 0) continue;
            auto [run, i] = owners[k];
            char buffer[65536];
            const ssize_t got = ::read(run->fds[i], buffer, sizeof buffer);
            if (got > 0)
                run->texts[i].append(buffer, static_cast<std::size_t>(got));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                close_fd(run->fds[i]);
        }
    }
    // Reaps every worker whose pipes are all closed (it has ended or is ending).
    for (std::deque<worker_run>* list : {&runs_, &dropped_})
        for (worker_run& run : *list) {
            if (run.pid <= 0 || run.exited) continue;
            if (run.fds[0] >= 0 || run.fds[1] >= 0 || run.fds[2] >= 0) {
                int status = 0;
                if (::waitpid(run.pid, &status, WNOHANG) != run.pid) continue;
                // Ended, but a descendant may hold its pipes: what it wrote is in them.
                run.exited = true;
                run.status = status;
                continue;
            }
            int status = 0;
            while (::waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
            }
            run.exited = true;
            run.status = status;
        }
    clear_dropped();
    if (watched.empty() && timeout_ms > 0) ::poll(nullptr, 0, timeout_ms);
}

void run_pool::clear_dropped() {
    for (auto run = dropped_.begin(); run != dropped_.end();) {
        if (complete(*run)) {
            remove_files(*run);
            run = dropped_.erase(run);
        } else {
            ++run;
        }
    }
}

void run_pool::drop_next() { drop(0); }

void run_pool::drop(std::size_t position) {
    if (position >= runs_.size()) return;
    const auto at = runs_.begin() + static_cast<std::ptrdiff_t>(position);
    worker_run run = std::move(*at);
    runs_.erase(at);
    if (run.pid < 0) return;  // never started: nothing to undo
    // Once, as on an interrupt: the worker ends its run in order, so that
    // every file it opened is closed under a name it told.
    if (run.pid > 0 && !run.exited && !run.signalled) {
        ::kill(run.pid, SIGTERM);
        run.signalled = true;
    }
    dropped_.push_back(std::move(run));
    clear_dropped();
}

void run_pool::pass_on_interrupt() {
    const int signal = interrupt_signal();
    for (worker_run& run : runs_)
        if (run.pid > 0 && !run.exited && !run.signalled) {
            ::kill(run.pid, signal);
            run.signalled = true;
        }
}

void run_pool::remove_files(const worker_run& run) {
    const worker_outcome outcome = decode_outcome(run.texts[2]);
    const std::string worker_prefix = run_number_prefix(worker_index_base + run.sequence);
    for (const auto& [name, mode] : outcome.written)
        if (!settled_name(name, worker_prefix, worker_prefix).empty()) std::remove(name.c_str());
}

trial_run run_pool::take_next() {
    if (runs_.empty()) return trial_run{};
    for (;;) {
        const bool interrupted = interrupt_requested();
        if (interrupted) pass_on_interrupt();
        // Workers start in the order of the trials, as many as may run at once.
        // A dropped run still ending holds its processor until it has ended.
        int running = static_cast<int>(dropped_.size());
        for (const worker_run& run : runs_) running += run.pid > 0 && !complete(run) ? 1 : 0;
        for (worker_run& run : runs_) {
            if (interrupted || running >= workers_) break;
            if (run.pid >= 0) continue;
            if (start(run)) ++running;
        }
        worker_run& front = runs_.front();
        // Without an interrupt a front not started waits for a worker (one
        // held by a dropped run still ending).
        if (front.pid < 0 && interrupted) {
            // Not started after an interrupt: a run that was never made.
            trial_run never;
            never.failed = true;
            runs_.pop_front();
            return never;
        }
        // Collects the front's whole text before it is taken: a worker whose
        // pipes close has ended, or ends at once.
        if (complete(front)) break;
        pump(200);
    }

    worker_run front = std::move(runs_.front());
    runs_.pop_front();
    std::fwrite(front.texts[0].data(), 1, front.texts[0].size(), stdout);
    std::fflush(stdout);
    std::fwrite(front.texts[1].data(), 1, front.texts[1].size(), stderr);
    std::fflush(stderr);

    worker_outcome outcome = decode_outcome(front.texts[2]);
    if (!outcome.whole) {
        // A worker that died: what its run wrote is removed, as a crash in
        // a run of this process would have ended the whole calibration.
        outcome.run.how_it_ended = front.pid == 0 ? std::string("a failed start") : how_it_ended(front.status);
        remove_files(front);
        return std::move(outcome.run);
    }
    // A search's runs write their names without a run number.
    const std::string prefix =
        kind_ == pool_runs::search_runs ? std::string() : run_number_prefix(process_context.rank);
    outcome.run.files_lost += settle_files(outcome.written, worker_index_base + front.sequence, prefix);
    return std::move(outcome.run);
}

double evaluate_next_in_pool(run_pool& pool, objective& observations, const double* values, int count) {
    const trial_run run = pool.take_next();
    // The files of the calibration take the run-number prefix from its first
    // run on, as when the run is made in this process.
    numbered_output = 1;
    run_index = process_context.rank;
    observations.run_files_lost += run.files_lost;
    // The pool's first run has said whether the list and the values differ.
    observations.trial_count_warned = true;
    return score_trial(run, observations, values, count);
}

}  // namespace zavro
