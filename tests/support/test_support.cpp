#include "support/test_support.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zavro_test {

namespace fs = std::filesystem;

temp_dir::temp_dir() : saved_cwd_(fs::current_path()) {
    std::string pattern = (fs::temp_directory_path() / "zavro_test_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

temp_dir::~temp_dir() {
    std::error_code ec;
    fs::current_path(saved_cwd_, ec);
    fs::remove_all(path_, ec);
}

capture_output::capture_output(int fd) : fd_(fd == both_streams ? 1 : fd) {
    std::fflush(nullptr);
    char name[] = "/tmp/zavro_capture_XXXXXX";
    int tmp = mkstemp(name);
    if (tmp < 0) throw std::runtime_error("mkstemp failed");
    file_ = name;
    saved_fd_ = dup(fd_);
    dup2(tmp, fd_);
    // Both descriptors share one file offset: neither writes over the other.
    if (fd == both_streams) {
        saved_err_ = dup(2);
        dup2(tmp, 2);
    }
    close(tmp);
}

std::string capture_output::finish() {
    if (done_) return {};
    done_ = true;
    std::fflush(nullptr);
    dup2(saved_fd_, fd_);
    close(saved_fd_);
    if (saved_err_ >= 0) {
        dup2(saved_err_, 2);
        close(saved_err_);
    }
    std::string text = read_file(file_);
    std::remove(file_.c_str());
    return text;
}

capture_output::~capture_output() { finish(); }

command_result run_command(const std::string& command) {
    command_result result;
    std::string full = command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

file_snapshot snapshot_files(const fs::path& folder) {
    file_snapshot files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).generic_string()] = read_file(entry.path());
    return files;
}

std::vector<std::string> changed_files(const file_snapshot& before, const fs::path& folder) {
    std::vector<std::string> changed;
    for (const auto& [name, contents] : before) {
        const fs::path path = folder / name;
        if (!fs::is_regular_file(path) || read_file(path) != contents) changed.push_back(name);
    }
    return changed;
}

double grid_value(const std::string& grid, int row, int col) {
    const std::vector<std::string> lines = lines_of(grid);
    std::istringstream values(lines.at(static_cast<std::size_t>(5 + row)));
    double v = 0;
    for (int c = 0; c < col; ++c) values >> v;
    return v;
}

double value_after(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return std::nan("");
    return std::strtod(text.c_str() + at + label.size(), nullptr);
}

std::vector<double> values_after(const std::string& text, const std::string& label) {
    std::vector<double> values;
    for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1))
        values.push_back(std::strtod(text.c_str() + at + label.size(), nullptr));
    return values;
}

int expect_event_balances_close(const std::string& summary, double tolerance) {
    const std::string in_label = "Mass input + original mass:", out_label = "Mass output + final mass:";
    int events = 0;
    std::size_t in_at = summary.find(in_label);
    for (; in_at != std::string::npos; in_at = summary.find(in_label, in_at + 1)) {
        const std::size_t out_at = summary.find(out_label, in_at);
        EXPECT_NE(out_at, std::string::npos) << "event " << events + 1 << " has no output total";
        if (out_at == std::string::npos) break;
        ++events;
        const double in = std::strtod(summary.c_str() + in_at + in_label.size(), nullptr);
        const double out = std::strtod(summary.c_str() + out_at + out_label.size(), nullptr);
        std::printf("event %d: in %.6f m3, out %.6f m3, error %.3g m3\n", events, in, out, in - out);
        EXPECT_NEAR(in, out, tolerance) << "event " << events;
    }
    return events;
}

void expect_batch_matches_fresh_run(const std::filesystem::path& batch, const std::filesystem::path& fresh,
                                    const std::string& project, const std::vector<std::string>& names) {
    const auto b = run_command("cd '" + batch.string() + "' && " ZAVRO_EXE " -b2 " + project + " 2>&1");
    ASSERT_EQ(b.status, 0) << b.output;
    const auto f = run_command("cd '" + fresh.string() + "' && " ZAVRO_EXE " " + project + " 2>&1");
    ASSERT_EQ(f.status, 0) << f.output;
    for (const std::string& name : names) {
        const std::string first = read_file(batch / ("0000_" + name));
        ASSERT_FALSE(first.empty()) << name;
        EXPECT_EQ(read_file(batch / ("0001_" + name)), first) << name;
        EXPECT_EQ(read_file(fresh / name), first) << name;
    }
}

}  // namespace zavro_test
