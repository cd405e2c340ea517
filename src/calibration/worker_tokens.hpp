// Spare worker slots that processes making model runs side by side hand on
// to one another: a pipe made before they are forked holds one byte per
// spare slot. A process takes a byte, without waiting, before it starts a
// model run beyond its own share, and writes the byte back when that run's
// worker is no longer needed; a process that ends writes back all it took.
// Neither end ever waits: a process that dies holding bytes only leaves the
// others fewer spare slots, never a hang. Only the speed of the runs depends
// on the slots: which runs are made, and in which order their results are
// taken, do not.
#pragma once

namespace zavro {

class worker_tokens {
public:
    worker_tokens() = default;
    // Closes this process's ends of the pipe.
    ~worker_tokens();
    worker_tokens(const worker_tokens&) = delete;
    worker_tokens& operator=(const worker_tokens&) = delete;

    // Makes the pipe (its ends closed in the programs that processes forked
    // from this one start) and puts `spare` slots in it. False, with errno
    // set, when no pipe could be made: then no slot is ever spare.
    bool open(int spare);
    bool usable() const { return read_end_ >= 0; }

    // One spare slot, when there is one now; never waits.
    bool take();
    // Hands `count` slots back (taken before, or set free by an ended
    // process's share).
    void give_back(int count);

private:
    int read_end_ = -1;
    int write_end_ = -1;
};

}  // namespace zavro
