// Spare worker slots handed between the processes of a multistart's searches:
// a take never waits, a slot handed back by another process can be taken,
// and a process that dies holding slots leaves the others fewer, not stuck.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "calibration/worker_tokens.hpp"

namespace {

// Takes slots until none is spare; counts them.
int take_all(zavro::worker_tokens& tokens) {
    int taken = 0;
    while (tokens.take()) ++taken;
    return taken;
}

}  // namespace

TEST(worker_tokens, holds_the_spare_slots_given_and_never_waits_for_one) {
    zavro::worker_tokens tokens;
    ASSERT_TRUE(tokens.open(3));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(take_all(tokens), 3);
    EXPECT_FALSE(tokens.take());  // empty: no wait
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    tokens.give_back(2);
    EXPECT_EQ(take_all(tokens), 2);

    zavro::worker_tokens none;
    ASSERT_TRUE(none.open(0));
    EXPECT_FALSE(none.take());
    zavro::worker_tokens unopened;  // no pipe: no slot is ever spare
    EXPECT_FALSE(unopened.take());
    unopened.give_back(1);
    EXPECT_FALSE(unopened.take());
}

// A search's process takes slots and hands them back as it ends; one killed
// while it holds slots takes them with it, and the others go on without them.
TEST(worker_tokens, slots_pass_between_processes_and_a_killed_holder_loses_only_its_own) {
    zavro::worker_tokens tokens;
    ASSERT_TRUE(tokens.open(2));

    const pid_t returner = ::fork();
    ASSERT_GE(returner, 0);
    if (returner == 0) {
        const bool took = tokens.take() && tokens.take();
        tokens.give_back(took ? 2 : 0);
        ::_exit(took ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(returner, &status, 0), returner);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(take_all(tokens), 2);
    tokens.give_back(2);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const char took = tokens.take() ? '1' : '0';
        (void)!::write(ready[1], &took, 1);
        ::pause();
        ::_exit(0);
    }
    char took = 0;
    ASSERT_EQ(::read(ready[0], &took, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ASSERT_EQ(took, '1');
    ::kill(holder, SIGKILL);
    ASSERT_EQ(::waitpid(holder, &status, 0), holder);
    EXPECT_EQ(take_all(tokens), 1);
    EXPECT_FALSE(tokens.take());
}
