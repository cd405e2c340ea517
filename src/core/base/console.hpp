// The console printer of the reports that the "super_quiet" card silences.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace zavro {

// Set by the project-file reader when the "super_quiet" card is read; it
// silences the console printer for the rest of that run. The single-run
// driver clears it at the start and at the end of every run, so that a quiet
// run silences neither the next run of a batch or calibration nor the front
// end's own lines.
extern bool console_quiet;

// printf to standard output unless `console_quiet` is set. Returns the number
// of characters written, 0 while quiet. The format must be a literal text of
// the program, never text read from a file.
[[gnu::format(printf, 1, 2)]] int print_out(const char* format, ...);

// printf to standard error, for a message that stops or refuses a run (or
// one of its parts): standard output is flushed first, so that a console
// that shows both streams keeps the order. Never silenced: SUPER_QUIET quiets
// progress, not failures. The format must be a literal text of the program.
[[gnu::format(printf, 1, 2)]] int print_error(const char* format, ...);

// printf into a string, for messages composed before they are printed. The
// format must be a literal text of the program.
[[gnu::format(printf, 1, 2)]] std::string format_text(const char* format, ...);

// Wall-clock seconds as a person reads them: "0:07", "12:40", "1:02:03".
std::string clock_text(double seconds);

// What a run shows of its progress besides the per-step lines: under QUIET
// or SUPER_QUIET, or when standard output goes to a file, a line on standard
// error now and then, with the share of the run done, the model time, the
// time taken and an estimate of the time left. At most one line for every
// `share_step` of the run, and none sooner than `min_gap_s` after the
// previous line (or after the main loop began), so that a short run prints
// nothing and a long one a few dozen lines at most. The lines go to the
// console only, never to a file of the run.
class run_progress {
public:
    static constexpr double share_step = 0.05;  // a line at most every 5 % of the run
    static constexpr double min_gap_s = 2.0;    // wall-clock seconds between lines, at least

    // `shown`: whether the view prints at all. `start_days` and `end_days`:
    // the model time when the loop begins and when the run is expected to
    // end (Julian days); a run whose end is not known before (end not after
    // start) shows nothing. `loop_start_s`: the wall clock when the loop
    // begins, in the seconds of the clock that `after_pass` is given.
    run_progress(bool shown, double start_days, double end_days, double loop_start_s, std::FILE* stream = stderr);

    // After a pass: `now_days` the model time, `wall_s` the wall clock (s),
    // then the model time's calendar date as the line shows it. True when a
    // line was printed. Allocates nothing unless it prints.
    bool after_pass(double now_days, double wall_s, int year, int month, int day, int hour, int minute);

    // Whether the view prints at all: a caller skips reading the clock when not.
    bool shown() const { return shown_; }

private:
    bool shown_;
    double start_days_, end_days_;
    double loop_start_s_;
    double last_line_s_;
    double next_share_ = share_step;  // the share of the run at which a line is next due
    std::FILE* stream_;
};

// How many runs a calibration plans: exactly `count`, or about `count` (a
// search that stops at a limit after the loop it is in); 0 when unknown.
struct planned_runs {
    int count = 0;
    bool exact = true;
};

// The line a calibration prints on standard error after each model run (its
// results on standard output stay as they are): the run's number of the
// runs planned, its objective (`cost`, when `scored`), the best so far
// (`best`, when `any_scored`), the time the calibration has taken and, when
// the plan is known, the time left as the runs so far took.
void print_calibration_run(int run, planned_runs plan, double cost, bool scored, double best, bool any_scored,
                           double taken_s);

// The time left after `done` of `count` steps that took `taken_s` seconds, as
// the console says it ("about 1:20 left"); empty when nothing is done or
// nothing is left.
std::string time_left_text(int done, int count, double taken_s);

// A calibration's best parameter set on standard error, one parameter a
// line under a heading: "  NAME  value".
void print_named_parameters(const std::string& heading, const std::vector<std::string>& names,
                            const std::vector<double>& values);

}  // namespace zavro
