// Spare worker slots passed between processes through a pipe.
#include "calibration/worker_tokens.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zavro {

worker_tokens::~worker_tokens() {
    if (read_end_ >= 0) ::close(read_end_);
    if (write_end_ >= 0) ::close(write_end_);
}

bool worker_tokens::open(int spare) {
    int ends[2] = {-1, -1};
    // Non-blocking both ways: a take finds the pipe empty rather than waits,
    // and a give-back never waits for a reader (a pipe holds far more bytes
    // than there can be workers).
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    read_end_ = ends[0];
    write_end_ = ends[1];
    give_back(spare);
    return true;
}

bool worker_tokens::take() {
    if (read_end_ < 0) return false;
    char token = 0;
    for (;;) {
        const ssize_t got = ::read(read_end_, &token, 1);
        if (got == 1) return true;
        if (got < 0 && errno == EINTR) continue;
        return false;  // none spare now (EAGAIN), or the pipe is unusable
    }
}

void worker_tokens::give_back(int count) {
    if (write_end_ < 0) return;
    const char tokens[64] = {};
    while (count > 0) {
        const ssize_t put = ::write(write_end_, tokens, static_cast<std::size_t>(count < 64 ? count : 64));
        if (put > 0) {
            count -= static_cast<int>(put);
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else {
            // A full pipe cannot be (it holds thousands of slots): a slot not
            // handed back costs speed, not results.
            return;
        }
    }
}

}  // namespace zavro
