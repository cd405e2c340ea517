#include "support/test_support.hpp"

#include <cctype>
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

std::vector<std::string> temporaries_below(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename().string().find(".zavro-") != std::string::npos)
            found.push_back(entry.path().string());
    return found;
}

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

namespace {

// The number that starts at `at` after blanks and a dot leader ("label ....
// 12.5") or an "=" or ":" ("label = 12.5"); NaN when no number stands there,
// so that a label whose number the test cannot read fails the test instead of
// reading as 0.
double number_at(const std::string& text, std::size_t at) {
    const auto blank = [&text](std::size_t k) { return k < text.size() && (text[k] == ' ' || text[k] == '\t'); };
    while (blank(at)) ++at;
    if (text.compare(at, 2, "..") == 0)
        while (at < text.size() && (text[at] == '.' || blank(at))) ++at;
    else if (at < text.size() && (text[at] == '=' || text[at] == ':'))
        for (++at; blank(at);) ++at;
    const char* start = text.c_str() + at;
    char* stop = nullptr;
    const double value = std::strtod(start, &stop);
    return stop == start ? std::nan("") : value;
}

// The next place of `label` in `text` from `from` that ends a word (a
// label ending in a letter is not found inside "errors").
std::size_t find_label(const std::string& text, const std::string& label, std::size_t from) {
    const auto letter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (std::size_t at = text.find(label, from); at != std::string::npos; at = text.find(label, at + 1)) {
        const std::size_t end = at + label.size();
        if (label.empty() || !letter(label.back()) || end >= text.size() || !letter(text[end])) return at;
    }
    return std::string::npos;
}

}  // namespace

double value_after(const std::string& text, const std::string& label) {
    const std::size_t at = find_label(text, label, 0);
    if (at == std::string::npos) return std::nan("");
    return number_at(text, at + label.size());
}

std::vector<double> values_after(const std::string& text, const std::string& label) {
    std::vector<double> values;
    for (std::size_t at = find_label(text, label, 0); at != std::string::npos; at = find_label(text, label, at + 1))
        values.push_back(number_at(text, at + label.size()));
    return values;
}

std::vector<std::vector<double>> dataset_frames(const std::string& text) {
    std::vector<std::vector<double>> frames;
    std::istringstream in(text);
    std::string line;
    int cells = 0;
    while (std::getline(in, line)) {
        if (line.rfind("ND ", 0) == 0) cells = std::stoi(line.substr(3));
        if (line.rfind("TS ", 0) != 0) continue;
        std::vector<double> values;
        for (int k = 0; k < 2 * cells && std::getline(in, line); ++k)
            if (k >= cells) values.push_back(std::stod(line));  // the status flags come first
        frames.push_back(values);
    }
    return frames;
}

std::vector<std::vector<double>> number_rows(const std::string& text) {
    std::vector<std::vector<double>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<double> row;
        for (double v = 0; words >> v;) row.push_back(v);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

std::vector<std::vector<double>> link_one_frames(const std::string& text) {
    std::vector<std::vector<double>> frames;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        if (word != "TS") continue;
        int frame = 0, nodes = 0;
        in >> frame >> nodes;
        std::vector<double> values(static_cast<std::size_t>(nodes > 0 ? nodes : 0));
        for (double& v : values) {
            int flag = 0;
            in >> flag >> v;
        }
        frames.push_back(values);
    }
    return frames;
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
