// The console printer of the reports that the "super_quiet" card silences.
#include "core/base/console.hpp"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace zavro {

bool console_quiet = false;

int print_out(const char* format, ...) {
    if (console_quiet) return 0;
    std::va_list values;
    va_start(values, format);
    int written = std::vprintf(format, values);
    va_end(values);
    return written;
}

int print_error(const char* format, ...) {
    std::fflush(stdout);
    std::va_list values;
    va_start(values, format);
    int written = std::vfprintf(stderr, format, values);
    va_end(values);
    return written;
}

std::string format_text(const char* format, ...) {
    std::va_list values;
    va_start(values, format);
    std::va_list again;
    va_copy(again, values);
    const int length = std::vsnprintf(nullptr, 0, format, values);
    va_end(values);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

std::string clock_text(double seconds) {
    if (!(seconds >= 0)) seconds = 0;
    const long whole = std::lround(seconds);
    const long hours = whole / 3600, minutes = whole / 60 % 60, rest = whole % 60;
    return hours > 0 ? format_text("%ld:%02ld:%02ld", hours, minutes, rest) : format_text("%ld:%02ld", minutes, rest);
}

run_progress::run_progress(bool shown, double start_days, double end_days, double loop_start_s, std::FILE* stream)
    : shown_(shown && end_days > start_days),
      start_days_(start_days),
      end_days_(end_days),
      loop_start_s_(loop_start_s),
      last_line_s_(loop_start_s),
      stream_(stream) {}

bool run_progress::after_pass(double now_days, double wall_s, int year, int month, int day, int hour, int minute) {
    if (!shown_) return false;
    const double share = (now_days - start_days_) / (end_days_ - start_days_);
    // The last mark is short of the end: the run's own end lines follow.
    if (!(share >= next_share_ - 1e-12) || share >= 1.0) return false;
    // Marks passed while the previous line was too recent are not made up.
    next_share_ = (std::floor(share / share_step + 1e-9) + 1) * share_step;
    if (wall_s - last_line_s_ < min_gap_s) return false;
    last_line_s_ = wall_s;
    const double taken = wall_s - loop_start_s_;
    const double left = taken * (1 - share) / share;
    // Standard output first, so that a console that shows both keeps the order.
    std::fflush(stdout);
    std::fprintf(stream_, "progress %3d%%  model time %2.2d/%2.2d/%4d %2.2d:%2.2d  %s taken, about %s left\n",
                 static_cast<int>(std::floor(share * 100 + 1e-9)), month, day, year, hour, minute,
                 clock_text(taken).c_str(), clock_text(left).c_str());
    std::fflush(stream_);
    return true;
}

std::string time_left_text(int done, int count, double taken_s) {
    if (done < 1 || count <= done || !(taken_s >= 0)) return {};
    return ", about " + clock_text(taken_s / done * (count - done)) + " left";
}

void print_calibration_run(int run, planned_runs plan, double cost, bool scored, double best, bool any_scored,
                           double taken_s) {
    const std::string objective = scored ? format_text("%.6g", cost) : std::string("not scored");
    const std::string best_text = any_scored ? format_text("%.6g", best) : std::string("none yet");
    const std::string of = plan.count < 1 ? std::string()
                           : plan.exact   ? format_text(" of %d", plan.count)
                                          : format_text(" of about %d", plan.count);
    // Standard output first, so that a console that shows both keeps the order.
    std::fflush(stdout);
    std::fprintf(stderr, "calibration run %d%s: objective %s, best so far %s, %s taken%s\n", run, of.c_str(),
                 objective.c_str(), best_text.c_str(), clock_text(taken_s).c_str(),
                 time_left_text(run, plan.count, taken_s).c_str());
    std::fflush(stderr);
}

void print_named_parameters(const std::string& heading, const std::vector<std::string>& names,
                            const std::vector<double>& values) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", heading.c_str());
    std::size_t width = 0;
    for (const std::string& name : names) width = std::max(width, name.size());
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
        std::fprintf(stderr, "  %-*s  %.10g\n", static_cast<int>(width), names[i].c_str(), values[i]);
    std::fflush(stderr);
}

}  // namespace zavro
