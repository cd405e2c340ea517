// The local searches of a global tool side by side, each in a process of its own.
#include "calibration/side_searches.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <omp.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>

#include "calibration/instruction_files.hpp"
#include "calibration/process_records.hpp"
#include "calibration/run_pool.hpp"
#include "calibration/start_sampling.hpp"
#include "core/base/console.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/interrupts.hpp"
#include "core/base/process_context.hpp"
#include "core/run/folder_lock.hpp"

namespace zavro {

namespace {

namespace fs = std::filesystem;

// The files a search beside others writes carry run number
// `search_index_base` + its number; the files of its workers' runs, while
// they stand side by side, `worker_index_base` + `worker_index_step` times
// its number on. No pool of the tool's own process uses either.
constexpr long search_index_base = 20000;
constexpr long worker_index_step = 100000;

// `path` with `prefix` in front of its file name.
std::string prefixed(const std::string& path, const std::string& prefix) {
    const std::size_t slash = path.rfind('/');
    const std::size_t at = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, at) + prefix + path.substr(at);
}

// `path` without `prefix` in front of its file name; `path` when it has none.
std::string unprefixed(const std::string& path, const std::string& prefix) {
    const std::size_t slash = path.rfind('/');
    const std::size_t at = slash == std::string::npos ? 0 : slash + 1;
    if (path.compare(at, prefix.size(), prefix) != 0) return path;
    return path.substr(0, at) + path.substr(at + prefix.size());
}

bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The shared files a search writes by name (besides the case streams and
// the model's outputs): the parameter, Jacobian and values files; the
// restart file apart, as a search may remove it.
std::vector<std::string> named_files(const case_file_names& names) {
    return {names.parameter_file, "jac.txt", "values.in"};
}

// The settled model outputs of a search, as its end carries them.
struct settled_output {
    std::string name;
    bool appended = false;
    bool unfinished_only = false;
};

bool read_settled(record_reader& in, std::vector<settled_output>& outputs) {
    std::int64_t count = 0;
    if (!in.integer(count) || count < 0) return false;
    for (std::int64_t k = 0; k < count; ++k) {
        settled_output output;
        std::int64_t flags = 0;
        if (!in.text(output.name) || !in.integer(flags)) return false;
        output.appended = (flags & 1) != 0;
        output.unfinished_only = (flags & 2) != 0;
        outputs.push_back(std::move(output));
    }
    return true;
}

}  // namespace

side_searches::side_searches(search_frame& frame, int at_once, int workers, int count, search_body body)
    : frame_(frame), workers_(at_once < 1 ? 1 : at_once), all_workers_(std::max(workers, workers_)),
      runs_per_search_(all_workers_ / workers_), count_(count),
      body_(std::move(body)), searches_(static_cast<std::size_t>(count < 0 ? 0 : count) + 1) {
    // The searches' console texts and their parts of the case files wait in
    // a folder of this tool's own until each search's turn comes.
    if (!folder_.make("searches")) {
        const char* folder = std::getenv("TMPDIR");
        std::printf("Warning: no folder for the searches made side by side could be made in %s (%s): the searches "
                    "are made one after another.\n",
                    folder != nullptr && *folder != '\0' ? folder : "/tmp", std::strerror(errno));
    }
    // A folder on a full file system would lose every search's messages
    // and results.
    struct statvfs space {};
    if (!folder_.empty() && ::statvfs(folder_.path().c_str(), &space) == 0 &&
        (space.f_bavail == 0 || space.f_favail == 0)) {
        std::printf("Warning: the folder %s for the searches made side by side has no space left: the searches are "
                    "made one after another.\n",
                    folder_.path().c_str());
        folder_.remove(true);
    }
    // The workers no search has as its share are spare from the start. A
    // pipe that cannot be made leaves each search its share alone.
    if (!folder_.empty() && !spare_.open(all_workers_ - workers_ * runs_per_search_))
        std::printf("Warning: the searches made side by side cannot hand their workers on to one another (%s): "
                    "each keeps its share of them.\n",
                    std::strerror(errno));
}

side_searches::~side_searches() {
    // Searches a stop or a failure left unneeded: stopped in order (once),
    // and what they wrote removed once they have ended.
    for (int number = taken_ + 1; number <= started_ && !interrupt_passed_on_; ++number) {
        search_process& search = searches_[static_cast<std::size_t>(number)];
        if (!search.ended) ::kill(search.pid, SIGTERM);
    }
    for (int number = taken_ + 1; number <= started_; ++number) {
        search_process& search = searches_[static_cast<std::size_t>(number)];
        while (!search.ended && ::waitpid(search.pid, &search.status, 0) < 0 && errno == EINTR) {
        }
        search.ended = true;
        remove_files_of(number);
    }
    // With the folders of the searches' own workers, which a search whose
    // process died could not remove.
    folder_.remove(true);
}

std::string side_searches::temporary(int number, const char* kind) const {
    return folder_.path() + "/" + std::to_string(number) + "." + kind;
}

std::string side_searches::prefix_of(int number) const { return run_number_prefix(search_index_base + number); }

int side_searches::running() const {
    int count = 0;
    for (int number = taken_ + 1; number <= started_; ++number)
        count += searches_[static_cast<std::size_t>(number)].ended ? 0 : 1;
    return count;
}

void side_searches::start_next() {
    const int number = ++started_;
    search_process& search = searches_[static_cast<std::size_t>(number)];
    if (folder_.empty()) {
        search.ended = true;  // no end: the search fails
        return;
    }
    // Nothing this process has buffered may be written twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int status = run_in_child(number);
        std::fflush(stdout);
        std::fflush(stderr);
        // The copies of the tool's streams and objects are not this
        // process's to close.
        ::_exit(status);
    }
    if (pid < 0) {
        print_error("Error: the process of search %d could not be started: %s.\n", number, std::strerror(errno));
        search.ended = true;
        return;
    }
    search.pid = pid;
}

void side_searches::reap_and_start() {
    for (int number = taken_ + 1; number <= started_; ++number) {
        search_process& search = searches_[static_cast<std::size_t>(number)];
        if (search.ended) continue;
        if (::waitpid(search.pid, &search.status, WNOHANG) == search.pid) search.ended = true;
    }
    if (interrupt_requested() && !interrupt_passed_on_) {
        // Once: the searches end their runs in order, as the tool's own
        // search would.
        interrupt_passed_on_ = true;
        for (int number = taken_ + 1; number <= started_; ++number)
            if (!searches_[static_cast<std::size_t>(number)].ended)
                ::kill(searches_[static_cast<std::size_t>(number)].pid, interrupt_signal());
    }
    // After an interrupt no search starts that the tool will not take.
    while (started_ < count_ && running() < workers_ && !interrupt_requested()) start_next();
    // A slot that no search takes any more: its share goes to the searches
    // still running (once; slots are only freed from here on).
    const int free_slots = workers_ - running();
    if (free_slots > shares_freed_) {
        spare_.give_back((free_slots - shares_freed_) * runs_per_search_);
        shares_freed_ = free_slots;
    }
}

int side_searches::run_in_child(int number) {
    // Its own process group: an interrupt at the terminal reaches the tool
    // alone, which passes it on once. The thread team of the tool's process
    // is not this copy's to use.
    ::setpgid(0, 0);
    // It outlives no tool: killed or crashed, the tool takes it with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    omp_set_num_threads(1);
    process_context.thread_count = 1;
    send_descriptor_to_file(temporary(number, "out"), 1);
    send_descriptor_to_file(temporary(number, "err"), 2);
    // Its worker's console texts wait in a folder within the tool's.
    const std::string own_folder = temporary(number, "tmp");
    if (::mkdir(own_folder.c_str(), 0700) == 0) ::setenv("TMPDIR", own_folder.c_str(), 1);

    control_data& data = frame_.data;
    const std::string prefix = prefix_of(number);
    case_file_names names = frame_.names;
    names.parameter_file = prefixed(names.parameter_file, prefix);
    names.restart_file = prefixed(names.restart_file, prefix);
    // The restart file as this search finds it in its turn: the search may
    // keep it, rewrite it or remove it.
    if (exists(frame_.names.restart_file)) copy_whole_file(frame_.names.restart_file, names.restart_file, "wb");

    // The case streams take this search's part of each case file; the tool
    // copies it onto the case file in the search's turn.
    lm_case_files files;
    std::FILE* parts[4] = {};
    const char* kinds[4] = {"rec", "sen", "mtt", "par"};
    const std::FILE* shared[4] = {frame_.files.record, frame_.files.sensitivity, frame_.files.mtt,
                                  frame_.files.parameter_file};
    for (int k = 0; k < 4; ++k)
        if (shared[k] != nullptr && (parts[k] = std::fopen(temporary(number, kinds[k]).c_str(), "wb")) == nullptr)
            return 1;
    files.record = parts[0];
    files.sensitivity = parts[1];
    files.mtt = parts[2];
    files.parameter_file = parts[3];

    // The instruction files are read anew (the streams of the tool's process
    // share their places with it), over this search's model outputs.
    for (int i = 1; i <= listed_count(data.NINSFLE, data.instructions.size()); ++i)
        data.instructions[i].model_output_file = prefixed(data.instructions[i].model_output_file, prefix);
    for (int i = 0; i <= toolbox_file_table::max_files; ++i) frame_.instruction_files.close(i);
    if (open_instruction_files(data, frame_.instruction_files) != 0) return 1;

    side_search_end end;
    std::vector<settled_file> settled;
    {
        // Its runs one after another go to a worker of its own; the runs it
        // may make side by side, to pools of its share of the workers.
        const long index_base = worker_index_base + worker_index_step * number;
        run_pool pool(pool_runs::search_runs, 1, data.project_file, data.model_runs);
        pool.settle_under(prefix, index_base, &settled);
        pool.note_lost_messages_in(files.record);
        search_beside_others beside{.pool = &pool,
                                    .prefix = prefix,
                                    .workers = runs_per_search_,
                                    .all_workers = all_workers_,
                                    .index_base = index_base,
                                    .settled = &settled,
                                    .tokens = spare_.usable() ? &spare_ : nullptr};
        end.status = body_(number, names, files, beside);
    }
    bool written = true;
    for (std::FILE* part : parts) {
        if (part == nullptr) continue;
        const bool whole = std::ferror(part) == 0;
        if (std::fclose(part) != 0 || !whole) written = false;
    }
    if (!written) {
        print_error("Error: the part of the case files of search %d could not be written in %s: %s.\n", number,
                    folder_.path().c_str(), std::strerror(errno != 0 ? errno : EIO));
        end.status = 1;
    }

    end.values.assign(static_cast<std::size_t>(data.NPAR) + 1, 0.0);
    for (int j = 1; j <= listed_count(data.NPAR, data.parameters.size()); ++j) end.values[j] = data.parameters[j].PARVAL1;
    end.objective = end.status == 0 ? group_objectives(data)
                                    : std::vector<double>(static_cast<std::size_t>(data.NOBSGP) + 1,
                                                          std::numeric_limits<double>::infinity());
    std::string bytes;
    put_int(bytes, end.status);
    put_doubles(bytes, end.values);
    put_doubles(bytes, end.objective);
    put_int(bytes, static_cast<std::int64_t>(settled.size()));
    for (const settled_file& file : settled) {
        put_text(bytes, file.name);
        put_int(bytes, (file.appended ? 1 : 0) | (file.unfinished_only ? 2 : 0));
    }
    // Whole or not at all: written beside its name, then renamed.
    const std::string name = temporary(number, "end");
    const std::string part = name + ".part";
    std::FILE* out = std::fopen(part.c_str(), "wb");
    if (out == nullptr) return 1;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !ok) return 1;
    return std::rename(part.c_str(), name.c_str()) == 0 ? 0 : 1;
}

void side_searches::remove_files_of(int number) {
    const std::string prefix = prefix_of(number);
    const std::string end_bytes = whole_file(temporary(number, "end"));
    record_reader in(end_bytes);
    std::int64_t status = 0;
    std::vector<double> values, objective;
    std::vector<settled_output> outputs;
    if (in.integer(status) && in.doubles(values) && in.doubles(objective) && read_settled(in, outputs)) {
        for (const settled_output& output : outputs) std::remove(output.name.c_str());
    } else {
        remove_stray_files(number);
    }
    for (const std::string& name : named_files(frame_.names)) std::remove(prefixed(name, prefix).c_str());
    std::remove(prefixed(frame_.names.restart_file, prefix).c_str());
    for (const char* kind : {"out", "err", "rec", "sen", "mtt", "par", "end", "end.part"})
        std::remove(temporary(number, kind).c_str());
}

void side_searches::remove_stray_files(int number) const {
    // A search whose process died did not say which files it and its worker
    // wrote: they are found by their numbers where the model runs write and
    // where the instruction files read.
    const long own = search_index_base + number;
    const long first_worker = worker_index_base + worker_index_step * number;
    std::vector<std::string> folders{".", run_outputs_folder_of(frame_.data.project_file)};
    const control_data& data = frame_.data;
    for (int i = 1; i <= listed_count(data.NINSFLE, data.instructions.size()); ++i) {
        const std::string& output = data.instructions[i].model_output_file;
        const std::size_t slash = output.rfind('/');
        folders.push_back(slash == std::string::npos ? "." : output.substr(0, slash + 1));
    }
    std::error_code failure;
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        for (const auto& entry : fs::directory_iterator(folder, failure)) {
            const std::string name = entry.path().filename().string();
            const std::size_t digits = name.find_first_not_of("0123456789");
            if (digits == 0 || digits == std::string::npos || digits > 12 || name[digits] != '_') continue;
            const long run = std::stol(name.substr(0, digits));
            if (run == own || (run >= first_worker && run < first_worker + worker_index_step))
                fs::remove(entry.path(), failure);
        }
    }
}

side_search_end side_searches::take(int number) {
    side_search_end end;
    if (number != taken_ + 1 || number > count_) return end;
    // Its turn has come: it starts now if it has not (a search started
    // after an interrupt ends at once, as the tool's own would).
    while (started_ < number) start_next();
    search_process& search = searches_[static_cast<std::size_t>(number)];
    for (;;) {
        reap_and_start();
        if (search.ended) break;
        ::poll(nullptr, 0, 10);
    }
    taken_ = number;

    // Its console text, as a search of this process would have printed it.
    for (const auto& [kind, stream] : {std::pair{"out", stdout}, std::pair{"err", stderr}}) {
        const std::string text = whole_file(temporary(number, kind));
        std::fwrite(text.data(), 1, text.size(), stream);
        std::fflush(stream);
    }

    const std::string end_bytes = whole_file(temporary(number, "end"));
    record_reader in(end_bytes);
    std::int64_t status = 1;
    std::vector<settled_output> outputs;
    end.whole = in.integer(status) && in.doubles(end.values) && in.doubles(end.objective) &&
                read_settled(in, outputs) && in.at_end();
    end.status = end.whole ? static_cast<int>(status) : 1;
    if (!end.whole) {
        end.how_it_ended = search.pid < 0 ? std::string("a failed start") : how_it_ended(search.status);
        // The search's own messages wait in that folder: when it is full or
        // gone they are lost with the search, and this is all that says why.
        struct statvfs space {};
        if (::statvfs(folder_.path().c_str(), &space) != 0)
            end.folder_trouble = "the folder " + folder_.path() + ", where the searches made side by side keep their " +
                                 "messages and files, cannot be used: " + std::strerror(errno);
        else if (space.f_bavail == 0 || space.f_favail == 0)
            end.folder_trouble = "the folder " + folder_.path() + ", where the searches made side by side keep their " +
                                 "messages and files, is full (TMPDIR names where it is made)";
        end.values.clear();
        end.objective.clear();
        remove_files_of(number);
        return end;
    }

    // Its parts of the case files, then its files by name, as it left them.
    const std::string prefix = prefix_of(number);
    int lost = 0;
    const char* kinds[4] = {"rec", "sen", "mtt", "par"};
    std::FILE* shared[4] = {frame_.files.record, frame_.files.sensitivity, frame_.files.mtt,
                            frame_.files.parameter_file};
    for (int k = 0; k < 4; ++k) {
        if (shared[k] == nullptr || copy_onto(temporary(number, kinds[k]), shared[k])) continue;
        print_error("Error: ZAVRO could not copy search %d's part of a case file from %s: %s.\n", number,
                    temporary(number, kinds[k]).c_str(), std::strerror(errno != 0 ? errno : EIO));
        ++lost;
    }
    const auto give_name = [&](const std::string& from, const std::string& to, bool appended) {
        const bool ok = appended ? copy_whole_file(from, to, "ab") : std::rename(from.c_str(), to.c_str()) == 0;
        if (!ok) {
            print_error("\nError: ZAVRO could not write the file %s from search %d's %s: %s. The file is "
                        "incomplete.\n",
                        to.c_str(), number, from.c_str(), std::strerror(errno != 0 ? errno : EIO));
            ++lost;
        }
        if (appended || !ok) std::remove(from.c_str());
    };
    for (const std::string& name : named_files(frame_.names))
        if (exists(prefixed(name, prefix))) give_name(prefixed(name, prefix), name, false);
    const std::string restart = prefixed(frame_.names.restart_file, prefix);
    if (exists(restart)) give_name(restart, frame_.names.restart_file, false);
    else std::remove(frame_.names.restart_file.c_str());
    for (const settled_output& output : outputs) {
        const std::string name = unprefixed(output.name, prefix);
        if (name == output.name || !exists(output.name)) continue;
        // A set-up output of a run stopped in its set-up replaces no file.
        if (output.unfinished_only && exists(name)) {
            std::remove(output.name.c_str());
            continue;
        }
        give_name(output.name, name, output.appended);
    }
    for (const char* kind : {"out", "err", "rec", "sen", "mtt", "par", "end"}) std::remove(temporary(number, kind).c_str());
    if (lost != 0 && end.status == 0) end.status = 1;
    return end;
}

}  // namespace zavro
