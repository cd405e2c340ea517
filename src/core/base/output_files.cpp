// The record of the files a run writes, through which the run makes sure that nothing it says it wrote was lost,
// and that a run which stops in its set-up leaves the user's earlier results as they were.
#include "core/base/output_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <sys/stat.h>

namespace zavro {

run_outputs* active_run_outputs = nullptr;
written_name_observer observe_written_name = nullptr;
unfinished_output_observer observe_unfinished_output = nullptr;

run_outputs::~run_outputs() {
    if (active_run_outputs == this) active_run_outputs = nullptr;
}

void run_outputs::add(const std::shared_ptr<written_file>& file) { files_.push_back(file); }

void run_outputs::drop(const written_file* file) {
    files_.erase(std::remove_if(files_.begin(), files_.end(),
                                [file](const std::shared_ptr<written_file>& f) { return f.get() == file; }),
                 files_.end());
}

bool run_outputs::check() {
    // The errno of the failed write, for each stream's reason.
    const int seen = errno;
    for (const std::shared_ptr<written_file>& f : files_) {
        if (f->stream != nullptr && f->error == 0 && std::ferror(f->stream) != 0) {
            errno = seen;
            f->error = stream_failure_reason(f->stream);
        }
        // A file removed while it is written (its folder removed, say)
        // takes every write and keeps none of them.
        struct stat info {};
        if (f->stream != nullptr && f->error == 0 && ::fstat(::fileno(f->stream), &info) == 0 &&
            S_ISREG(info.st_mode) && info.st_nlink == 0)
            f->error = ENOENT;
        if (f->error != 0) report_unwritten_file(*f);
    }
    return !failed_;
}

bool run_outputs::flush_and_check() {
    for (const std::shared_ptr<written_file>& f : files_)
        if (f->stream != nullptr && f->error == 0 && std::ferror(f->stream) == 0 && std::fflush(f->stream) != 0)
            f->error = errno != 0 ? errno : EIO;
    return check();
}

bool run_outputs::commit_setup_outputs() {
    deferring_ = false;
    for (const std::shared_ptr<written_file>& f : files_) {
        if (f->kind != written_as::setup_output || f->temporary.empty()) continue;
        if (f->error == 0 && std::rename(f->temporary.c_str(), f->name.c_str()) != 0) {
            f->error = errno != 0 ? errno : EIO;
            std::remove(f->temporary.c_str());
        }
        forget_temporary(f->temporary);
        f->temporary.clear();
        f->kind = written_as::in_place;
        if (f->error != 0) report_unwritten_file(*f);
    }
    // The set-up outputs closed before the commit are settled now.
    files_.erase(std::remove_if(files_.begin(), files_.end(),
                                [](const std::shared_ptr<written_file>& f) { return f->stream == nullptr; }),
                 files_.end());
    return !failed_;
}

std::vector<std::string> run_outputs::abandon() {
    deferring_ = false;
    std::vector<std::string> open_outputs;
    for (const std::shared_ptr<written_file>& f : files_) {
        if (!f->temporary.empty()) {
            std::remove(f->temporary.c_str());
            forget_temporary(f->temporary);
            f->temporary.clear();
        } else if (f->stream != nullptr) {
            open_outputs.push_back(f->name);
        }
    }
    return open_outputs;
}

void run_outputs::end() {
    deferring_ = false;
    for (const std::shared_ptr<written_file>& f : files_) {
        if (f->stream != nullptr) continue;
        if (leave_nothing_ && !f->temporary.empty()) {
            std::remove(f->temporary.c_str());
            forget_temporary(f->temporary);
            f->temporary.clear();
        }
        settle_unfinished_file(*f);
    }
    files_.erase(std::remove_if(files_.begin(), files_.end(),
                                [](const std::shared_ptr<written_file>& f) { return f->stream == nullptr; }),
                 files_.end());
}

}  // namespace zavro
