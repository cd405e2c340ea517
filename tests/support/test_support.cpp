#include "support/test_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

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

capture_output::capture_output(int fd) : fd_(fd) {
    std::fflush(nullptr);
    char name[] = "/tmp/zavro_capture_XXXXXX";
    int tmp = mkstemp(name);
    if (tmp < 0) throw std::runtime_error("mkstemp failed");
    file_ = name;
    saved_fd_ = dup(fd_);
    dup2(tmp, fd_);
    close(tmp);
}

std::string capture_output::finish() {
    if (done_) return {};
    done_ = true;
    std::fflush(nullptr);
    dup2(saved_fd_, fd_);
    close(saved_fd_);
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

}  // namespace zavro_test
