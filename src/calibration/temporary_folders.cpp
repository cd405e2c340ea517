// The folders of a calibration's own in the temporary folder, and the removal
// of those that a process killed outright left behind.
#include "calibration/temporary_folders.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace zavro {

namespace {

namespace fs = std::filesystem;

constexpr const char* owner_lock_name = "owner.lock";

std::string temporary_base() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// The process number in a name "zavro-<kind>-<pid>-XXXXXX", or 0 when the
// name is not of that form.
long pid_in_name(const std::string& name, const std::string& head) {
    if (name.compare(0, head.size(), head) != 0) return 0;
    std::size_t at = head.size();
    long pid = 0;
    const std::size_t digits_start = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9' && at - digits_start < 10)
        pid = pid * 10 + (name[at++] - '0');
    if (at == digits_start || at >= name.size() || name[at] != '-' || name.size() - at - 1 != 6) return 0;
    return pid;
}

// Whether the process that made `folder` (number `pid`) has ended.
bool owner_has_ended(const std::string& folder, long pid) {
    const int descriptor = ::open((folder + "/" + owner_lock_name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor >= 0) {
        const bool free = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
        ::close(descriptor);  // gives back the lock just taken
        return free;
    }
    // Made but not yet locked, or made by a process killed in between: the
    // process number decides.
    return errno == ENOENT && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

int remove_ended_temporary_folders(const std::string& base) {
    std::vector<std::string> ended;
    std::error_code failure;
    for (fs::directory_iterator it(base, failure), end; !failure && it != end; it.increment(failure)) {
        const std::string name = it->path().filename().string();
        long pid = 0;
        for (const char* kind : temporary_folder_kinds)
            if (pid <= 0) pid = pid_in_name(name, std::string("zavro-") + kind + "-");
        if (pid <= 0 || pid == static_cast<long>(::getpid())) continue;
        struct stat info {};
        const std::string folder = it->path().string();
        if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
        if (owner_has_ended(folder, pid)) ended.push_back(folder);
    }
    int removed = 0;
    for (const std::string& folder : ended) {
        std::error_code gone;
        if (fs::remove_all(folder, gone) > 0 && !gone) ++removed;
    }
    return removed;
}

temporary_folder::~temporary_folder() {
    if (lock_ >= 0) ::close(lock_);
}

bool temporary_folder::make(const char* kind) {
    const std::string base = temporary_base();
    const int removed = remove_ended_temporary_folders(base);
    if (removed > 0)
        std::printf("Removed %d folder%s that calibrations which ended without clearing them left in %s.\n",
                    removed, removed == 1 ? "" : "s", base.c_str());
    std::string pattern = base + "/zavro-" + kind + "-" + std::to_string(static_cast<long>(::getpid())) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    // The lock is taken under another name and then given its own, so that
    // no one ever finds owner.lock unlocked while this process lives.
    const std::string taking = pattern + "/owner.taking", lock = pattern + "/" + owner_lock_name;
    const int descriptor = ::open(taking.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0 || ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 || ::rename(taking.c_str(), lock.c_str()) != 0) {
        const int reason = errno;
        if (descriptor >= 0) ::close(descriptor);
        ::unlink(taking.c_str());
        ::rmdir(pattern.c_str());
        errno = reason;
        return false;
    }
    path_ = pattern;
    lock_ = descriptor;
    return true;
}

void temporary_folder::remove(bool whole) {
    if (path_.empty()) return;
    ::unlink((path_ + "/" + owner_lock_name).c_str());
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
    std::error_code failure;
    if (whole) fs::remove_all(path_, failure);
    else ::rmdir(path_.c_str());
    path_.clear();
}

}  // namespace zavro
