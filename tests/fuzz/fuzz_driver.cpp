// The driver that runs a fuzz target without libFuzzer, in the normal test
// build: it replays the given inputs (the seed corpus and the regression
// inputs of the target's family), then runs a bounded, deterministic loop of
// mutated inputs for a fixed number of iterations or seconds, whichever ends
// first. Built with the sanitizers, a memory error, undefined behaviour or a
// single allocation above 256 MB stops the process; the driver then writes
// the input that did it next to where it was started and names it.
//
//   fuzz_<target> [--seconds S] [--iterations N] [--seed N] [--max-len N]
//                 [--timeout S] [--verbose] [--pending DIR] DIR_OR_FILE...
//
// Inputs under --pending are known faults of readers still being mended:
// each runs in a child process, and its outcome is printed without failing.
// The readers' console output is discarded unless --verbose is given.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Hooks of the sanitizer runtimes, present only in a sanitizer build.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

// A reader that asks for more than this in one allocation on inputs of a few
// kilobytes has taken a count from the file without bounding it.
extern "C" const char* __asan_default_options() {
    return "max_allocation_size_mb=256:allocator_may_return_null=0";
}

namespace {

namespace fs = std::filesystem;

// ---- what the signal and death handlers need, set before each input --------

int report_fd = 2;                     // the driver's own messages (the original standard error)
const std::uint8_t* current_data = nullptr;
std::size_t current_size = 0;
char failure_path[4096] = {};          // where the failing input is written
char current_label[512] = {};          // which input is running
volatile sig_atomic_t dumped = 0;

void say(const char* text) {
    const std::size_t n = std::strlen(text);
    if (n > 0 && ::write(report_fd, text, n) < 0) return;
}

// Async-signal-safe: writes the running input to `failure_path`.
void dump_current_input() {
    if (dumped) return;
    dumped = 1;
    if (current_data == nullptr && current_size != 0) return;
    const int fd = ::open(failure_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        std::size_t done = 0;
        while (done < current_size) {
            const ssize_t w = ::write(fd, current_data + done, current_size - done);
            if (w <= 0) break;
            done += static_cast<std::size_t>(w);
        }
        ::close(fd);
    }
    say("\nfuzz: the input that failed (");
    say(current_label);
    say(") was written to ");
    say(failure_path);
    say("\n");
}

void on_death() { dump_current_input(); }

void on_signal(int sig) {
    if (sig == SIGALRM) say("\nfuzz: an input ran longer than its time limit\n");
    dump_current_input();
    if (sig == SIGALRM) ::_exit(3);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void on_terminate() {
    say("\nfuzz: an exception left the reader\n");
    dump_current_input();
    ::signal(SIGABRT, SIG_DFL);
    std::abort();
}

// ---- deterministic pseudo-random numbers -------------------------------------

struct splitmix64 {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1; n must be above 0.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool one_in(std::size_t n) { return below(n) == 0; }
};

// ---- the mutations -------------------------------------------------------------

// Values that break readers which trust the numbers of their files.
constexpr std::string_view awkward_numbers[] = {
    "0",          "-0",          "-1",        "1",         "2147483647", "2147483648", "-2147483648",
    "-2147483649", "4294967296", "99999999999999999999", "1e308", "-1e308", "1e309", "1e-320", "nan",
    "-nan",       "NaN",         "inf",       "-inf",      "Infinity",   "1.5",        "-9999",
    "100000",     "200000000",   "1e6",       "0x10",      "1e",         "+",          "9999",
    "10000",      "65536",       "-2147483647", ".",       "1,5"};

// Characters that separate, quote or end the readers' tokens.
constexpr char awkward_byte_list[] = " \t\n\r\",[]-.0\0\xff#";
constexpr std::string_view awkward_bytes(awkward_byte_list, sizeof awkward_byte_list - 1);

constexpr std::size_t max_input_length = 200000;

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
}

// Line boundaries: the offsets at which lines start.
std::vector<std::size_t> line_starts(const std::string& s) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n' && i + 1 < s.size()) starts.push_back(i + 1);
    return starts;
}

std::string line_at(const std::string& s, std::size_t start) {
    const std::size_t end = s.find('\n', start);
    return s.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
}

// Replaces the number that stands at or after a random position.
void replace_number(std::string& s, splitmix64& rng) {
    if (s.empty()) return;
    std::size_t i = rng.below(s.size());
    while (i < s.size() && !(s[i] >= '0' && s[i] <= '9')) ++i;
    if (i == s.size()) return;
    std::size_t b = i, e = i;
    while (b > 0 && is_number_char(s[b - 1])) --b;
    while (e < s.size() && is_number_char(s[e])) ++e;
    const std::string_view value = awkward_numbers[rng.below(std::size(awkward_numbers))];
    s.replace(b, e - b, value);
}

// Replaces a blank-separated word by a word of another corpus input.
void splice_word(std::string& s, const std::string& other, splitmix64& rng) {
    if (s.empty() || other.empty()) return;
    auto word_at = [](const std::string& t, std::size_t i, std::size_t& b, std::size_t& e) {
        auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; };
        while (i < t.size() && blank(t[i])) ++i;
        if (i == t.size()) return false;
        b = e = i;
        while (b > 0 && !blank(t[b - 1])) --b;
        while (e < t.size() && !blank(t[e])) ++e;
        return true;
    };
    std::size_t b1, e1, b2, e2;
    if (!word_at(s, rng.below(s.size()), b1, e1) || !word_at(other, rng.below(other.size()), b2, e2)) return;
    s.replace(b1, e1 - b1, other.substr(b2, e2 - b2));
}

void mutate_once(std::string& s, const std::vector<std::string>& corpus, splitmix64& rng) {
    const std::string& other = corpus[rng.below(corpus.size())];
    switch (rng.below(12)) {
    case 0:  // flip a bit
        if (!s.empty()) s[rng.below(s.size())] ^= static_cast<char>(1u << rng.below(8));
        break;
    case 1:  // insert a byte: often one that the readers treat specially
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(rng.below(s.size() + 1)),
                 rng.one_in(2) ? awkward_bytes[rng.below(awkward_bytes.size())] : static_cast<char>(rng.next()));
        break;
    case 2:  // delete a few bytes
        if (!s.empty()) {
            const std::size_t at = rng.below(s.size());
            s.erase(at, 1 + rng.below(8));
        }
        break;
    case 3: {  // splice a line of another input in at a line start
        const auto from = line_starts(other);
        const auto to = line_starts(s);
        s.insert(to[rng.below(to.size())], line_at(other, from[rng.below(from.size())]));
        break;
    }
    case 4: {  // drop or repeat a line
        const auto starts = line_starts(s);
        const std::size_t at = starts[rng.below(starts.size())];
        const std::string line = line_at(s, at);
        if (rng.one_in(2))
            s.erase(at, line.size());
        else
            s.insert(at, line);
        break;
    }
    case 5:
    case 6:  // numbers: huge, negative, not finite, not numbers at all
        replace_number(s, rng);
        break;
    case 7: {  // carriage returns before the line feeds
        std::string out;
        for (char c : s) {
            if (c == '\n') out += '\r';
            out += c;
        }
        s = out;
        break;
    }
    case 8:  // a UTF-8 byte-order mark in front
        s.insert(0, "\xEF\xBB\xBF");
        break;
    case 9: {  // a very long line, of one character or of numbers
        const std::size_t n = 1 + rng.below(rng.one_in(2) ? 300 : 40000);
        const auto starts = line_starts(s);
        std::string run;
        if (rng.one_in(2))
            run.assign(n, awkward_bytes[rng.below(awkward_bytes.size())]);
        else
            for (std::size_t k = 0; k < n / 2; ++k) run += "1 ";
        s.insert(starts[rng.below(starts.size())], run);
        break;
    }
    case 10:  // cut the input short
        if (!s.empty()) s.resize(rng.below(s.size()));
        break;
    default:  // exchange a word with one of another input
        splice_word(s, other, rng);
        break;
    }
    if (s.size() > max_input_length) s.resize(max_input_length);
}

// ---- running inputs ------------------------------------------------------------

void run_input(const std::string& bytes, const std::string& label, int timeout_s) {
    std::snprintf(current_label, sizeof current_label, "%s", label.c_str());
    current_data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    current_size = bytes.size();
    ::alarm(static_cast<unsigned>(timeout_s));
    LLVMFuzzerTestOneInput(current_data, current_size);
    ::alarm(0);
    current_data = nullptr;
    current_size = 0;
}

bool read_all(const fs::path& path, std::string& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    out.clear();
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return true;
}

// The regular files of a folder (sorted by name), or the file itself.
std::vector<fs::path> input_files(const fs::path& where) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (fs::is_directory(where, ec)) {
        for (const auto& entry : fs::directory_iterator(where, ec))
            if (entry.is_regular_file()) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
    } else if (fs::is_regular_file(where, ec)) {
        files.push_back(where);
    }
    return files;
}

// Runs a known fault in a child process; true when it no longer fails.
bool run_pending(const fs::path& file, int timeout_s) {
    std::string bytes;
    if (!read_all(file, bytes)) return false;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int null_fd = ::open("/dev/null", O_WRONLY);
        if (null_fd >= 0) {
            ::dup2(null_fd, report_fd);
            ::dup2(null_fd, 1);
            ::dup2(null_fd, 2);
        }
        std::snprintf(failure_path, sizeof failure_path, "/dev/null");
        run_input(bytes, file.string(), std::min(timeout_s, 2));
        std::fflush(nullptr);
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--seconds S] [--iterations N] [--seed N] [--max-len N] [--timeout S] [--verbose] "
                 "[--pending DIR] DIR_OR_FILE...\n",
                 program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5.0;
    long iterations = 100000;
    std::uint64_t seed = 20240611;
    std::size_t max_len = 8192;
    int timeout_s = 20;
    bool verbose = false;
    std::vector<fs::path> inputs, pending;
    for (int k = 1; k < argc; ++k) {
        const std::string_view arg = argv[k];
        const bool has_value = k + 1 < argc;
        if (arg == "--seconds" && has_value) seconds = std::atof(argv[++k]);
        else if (arg == "--iterations" && has_value) iterations = std::atol(argv[++k]);
        else if (arg == "--seed" && has_value) seed = std::strtoull(argv[++k], nullptr, 10);
        else if (arg == "--max-len" && has_value) max_len = std::strtoul(argv[++k], nullptr, 10);
        else if (arg == "--timeout" && has_value) timeout_s = std::max(1, std::atoi(argv[++k]));
        else if (arg == "--pending" && has_value) pending.push_back(fs::absolute(argv[++k]));
        else if (arg == "--verbose") verbose = true;
        else if (!arg.empty() && arg[0] == '-') return usage(argv[0]);
        else inputs.push_back(fs::absolute(fs::path(arg)));
    }
    const std::string program = fs::path(argv[0]).filename().string();
    std::error_code ec;
    const fs::path failure = fs::absolute(fs::current_path(ec) / ("fuzz-failure-" + program + ".bin"), ec);
    std::snprintf(failure_path, sizeof failure_path, "%s", failure.c_str());

    // Standard input is never read by a reader of a file; the readers' console
    // output would drown the driver's report.
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in >= 0) ::dup2(null_in, 0);
    report_fd = ::dup(2);
    if (report_fd < 0) report_fd = 2;
    if (!verbose) {
        const int null_out = ::open("/dev/null", O_WRONLY);
        if (null_out >= 0) {
            ::dup2(null_out, 1);
            ::dup2(null_out, 2);
        }
    }
    if (__sanitizer_set_report_fd != nullptr)
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(report_fd)));
    if (__sanitizer_set_death_callback != nullptr) {
        __sanitizer_set_death_callback(on_death);
    } else {
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::signal(sig, on_signal);
        // Without the sanitizers' allocation limit, an unbounded allocation
        // fails here instead of exhausting the machine.
        const rlimit address_space{rlim_t{2} << 30, rlim_t{2} << 30};
        ::setrlimit(RLIMIT_AS, &address_space);
    }
    ::signal(SIGABRT, on_signal);
    ::signal(SIGALRM, on_signal);
    std::set_terminate(on_terminate);

    // 1. Replay: every input reaches the reader.
    std::vector<std::string> corpus;
    for (const fs::path& where : inputs) {
        for (const fs::path& file : input_files(where)) {
            std::string bytes;
            if (!read_all(file, bytes)) continue;
            run_input(bytes, file.string(), timeout_s);
            corpus.push_back(std::move(bytes));
        }
    }
    if (corpus.empty()) {
        dprintf(report_fd, "%s: no inputs to replay\n", program.c_str());
        return 2;
    }

    // 2. Known faults, each in a child.
    int pending_count = 0, pending_mended = 0;
    for (const fs::path& where : pending) {
        for (const fs::path& file : input_files(where)) {
            ++pending_count;
            const bool ok = run_pending(file, timeout_s);
            if (ok) ++pending_mended;
            dprintf(report_fd, "%s: known fault %s: %s\n", program.c_str(), file.filename().c_str(),
                    ok ? "passes now (move it to the regressions)" : "still fails");
        }
    }

    // 3. Mutations, from a fixed seed: the same sequence on every run.
    splitmix64 rng{seed};
    const auto start = std::chrono::steady_clock::now();
    long done = 0;
    std::string input;
    for (; done < iterations; ++done) {
        if ((done & 15) == 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds)
            break;
        input = corpus[rng.below(corpus.size())];
        const std::size_t steps = 1 + rng.below(4);
        for (std::size_t m = 0; m < steps; ++m) mutate_once(input, corpus, rng);
        if (input.size() > max_len && !rng.one_in(8)) input.resize(max_len);
        run_input(input, "mutation " + std::to_string(done + 1) + " of seed " + std::to_string(seed), timeout_s);
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    dprintf(report_fd, "%s: replayed %zu inputs, %d known faults (%d pass now), ran %ld mutated inputs in %.1f s\n",
            program.c_str(), corpus.size(), pending_count, pending_mended, done, took);
    return 0;
}
