// Records of bytes between the processes of a calibration.
#include "calibration/process_records.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "calibration/toolbox_files.hpp"

namespace zavro {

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

bool record_reader::take(void* data, std::size_t size) {
    if (bytes_.size() - at_ < size) return false;
    std::memcpy(data, bytes_.data() + at_, size);
    at_ += size;
    return true;
}

bool record_reader::text(std::string& value) {
    std::int64_t size = 0;
    if (!integer(size) || size < 0 || static_cast<std::uint64_t>(size) > bytes_.size() - at_) return false;
    value.assign(bytes_, at_, static_cast<std::size_t>(size));
    at_ += static_cast<std::size_t>(size);
    return true;
}

bool record_reader::doubles(std::vector<double>& values) {
    std::int64_t size = 0;
    if (!integer(size) || size < 0 || static_cast<std::uint64_t>(size) > (bytes_.size() - at_) / sizeof(double))
        return false;
    values.resize(static_cast<std::size_t>(size));
    return size == 0 || take(values.data(), values.size() * sizeof(double));
}

std::string how_it_ended(int status) {
    if (WIFSIGNALED(status)) {
        const char* name = sigabbrev_np(WTERMSIG(status));
        return std::string("signal ") + (name != nullptr ? std::string("SIG") + name : std::to_string(WTERMSIG(status)));
    }
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    return "an unknown cause";
}

bool copy_onto(const std::string& from, std::FILE* to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) return errno == ENOENT;
    char buffer[65536];
    bool ok = true;
    std::size_t got = 0;
    while (ok && (got = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = std::fwrite(buffer, 1, got, to) == got;
    ok = ok && std::ferror(in) == 0;
    std::fclose(in);
    return ok && std::fflush(to) == 0;
}

bool copy_whole_file(const std::string& from, const std::string& to, const char* mode) {
    std::FILE* probe = std::fopen(from.c_str(), "rb");
    if (probe == nullptr) return false;
    std::fclose(probe);
    std::FILE* out = std::fopen(to.c_str(), mode);
    if (out == nullptr) return false;
    const bool ok = copy_onto(from, out);
    return std::fclose(out) == 0 && ok;
}

std::string whole_file(const std::string& name) {
    std::string text;
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) return text;
    text = rest_of_file(file);
    std::fclose(file);
    return text;
}

int send_descriptor_to_file(const std::string& name, int descriptor) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return errno != 0 ? errno : EIO;
    const int moved = ::dup2(fd, descriptor) < 0 ? errno : 0;
    ::close(fd);
    return moved;
}

}  // namespace zavro
