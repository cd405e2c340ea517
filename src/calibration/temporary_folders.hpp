// The folders of a calibration's own in the temporary folder: where the
// console texts of its workers and the files of its searches side by side
// wait for their turn.
#pragma once

#include <string>

namespace zavro {

// A folder "zavro-<kind>-<pid>-XXXXXX" in TMPDIR (else /tmp), made by this
// process, which keeps the file "owner.lock" in it locked (flock) while it
// lives: a process killed outright drops the lock with its life. Before the
// folder is made, the folders that ended processes left there are removed
// (see remove_ended_temporary_folders).
class temporary_folder {
public:
    temporary_folder() = default;
    ~temporary_folder();  // gives the lock back; the folder stays unless removed
    temporary_folder(const temporary_folder&) = delete;
    temporary_folder& operator=(const temporary_folder&) = delete;

    // False, with errno, when the folder cannot be made.
    bool make(const char* kind);
    const std::string& path() const { return path_; }
    bool empty() const { return path_.empty(); }
    // Removes the folder: with whatever is in it (`whole`), else only when
    // nothing but its lock is left.
    void remove(bool whole);

private:
    std::string path_;
    int lock_ = -1;  // the open, locked owner.lock
};

// The kinds of these folders: a pool of workers, searches side by side.
inline constexpr const char* temporary_folder_kinds[] = {"workers", "searches"};

// Removes from `base` the folders "zavro-<kind>-<pid>-XXXXXX" (each kind
// above) of this user whose process has ended: their owner.lock is held by
// no process (or, when they have none, no process of that number lives). A
// folder of a live process, of another user, a link, or a name of another
// form is left alone. Returns how many were removed.
int remove_ended_temporary_folders(const std::string& base);

}  // namespace zavro
