// The logical tests of the analyzers.
#include "output/logical_ops.hpp"

#include <cstdio>
#include <utility>

#include "core/base/console.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/julian_date.hpp"

namespace zavro {

namespace {

bool compare(int kind, double value, double threshold) {
    switch (kind) {
    case test_less: return value < threshold;
    case test_greater: return value > threshold;
    case test_equal: return value == threshold;  // exact: the user asks for a stored value
    case test_less_equal: return value <= threshold;
    case test_greater_equal: return value >= threshold;
    default: return false;
    }
}

const char* label_format(int kind) {
    switch (kind) {
    case test_less: return "< %4.6lf";
    case test_greater: return "> %4.6lf";
    case test_equal: return "== %4.6lf";
    case test_less_equal: return "<= %4.6lf";
    default: return ">= %4.6lf";
    }
}

// The phrase of the first event bit of `mask` with the time text.
std::string event_phrase(int mask, const std::string& time) {
    if (mask & 1) return time;
    if (mask & 2) return "the beginning of an event at " + time;
    if (mask & 4) return "the end of an event at " + time;
    if (mask & 8) return "the beginning of the simulation at " + time;
    if (mask & 16) return "the end of simulation at " + time;
    if (mask & 32) return "the program crash point at " + time;
    return time;
}

// Writes to the file and/or the console as the actions ask; the same text on both.
class report_sink {
public:
    report_sink(int actions, file_handle& out)
        : file_(((actions & action_file) != 0 && out.is_open()) ? out.file : nullptr),
          console_((actions & action_console) != 0) {}
    void put(const std::string& text) const {
        if (file_ != nullptr) std::fputs(text.c_str(), file_);
        if (console_) print_out("%s", text.c_str());
    }

private:
    std::FILE* file_;
    bool console_;
};

std::string format(const char* fmt, auto... args) {
    char buffer[256];
    const int n = std::snprintf(buffer, sizeof buffer, fmt, args...);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(n));
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), fmt, args...);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

}  // namespace

void logical_OP::bind(int links, const int* nx, int stride, const double* model_time, std::string array_name) {
    links_ = links;
    nx_ = nx;
    stride_ = stride > 0 ? stride : 1;
    model_time_ = model_time;
    array_name_ = std::move(array_name);
    const std::size_t slots = static_cast<std::size_t>(stride_) * static_cast<std::size_t>(links_ + 1);
    results_.assign(slots, 0);
    values_.assign(slots, 0.0);
    readable_.assign(slots, 0);
    double unused = 0;
    for (int l = 1; l <= links_; ++l)
        for (int j = 1; j <= nx_[l]; ++j)
            if (j < stride_) readable_[flat(l, j)] = value_at(l, j, unused) ? 1 : 0;
}

void logical_OP::take_values() {
    for (int l = 1; l <= links_; ++l)
        for (int j = 1; j <= nx_[l] && j < stride_; ++j)
            if (readable_[flat(l, j)] != 0) value_at(l, j, values_[flat(l, j)]);
}

bool logical_OP::run_test(int kind, double threshold) {
    if (kind < test_less || kind > test_greater_equal) return false;
    take_values();
    bool any = false;
    for (int l = 1; l <= links_; ++l)
        for (int j = 1; j <= nx_[l] && j < stride_; ++j) {
            const std::size_t k = flat(l, j);
            if (readable_[k] == 0) continue;
            results_[k] = compare(kind, values_[k], threshold) ? 1 : 0;
            any = any || results_[k] != 0;
        }
    label_ = format(label_format(kind), threshold);
    test_time_ = *model_time_;
    return any;
}

void logical_OP::report(int actions, int event_mask, file_handle& out) {
    const bool logic = (actions & action_logic_report) != 0;
    if (!logic) {
        test_time_ = *model_time_;
        take_values();
    }
    const report_sink sink(actions, out);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0;
    calendar_from_julian(test_time_, year, month, day, hour, minute, seconds);
    const std::string when = event_phrase(event_mask, format("%02d-%02d-%4d, %d:%d:%2.0lf", month, day, year, hour,
                                                              minute, seconds));
    if (logic)
        sink.put(format("\n\nResults for logic test of the 2D stream array %s at %s.  Nodes with values %s:\n",
                        array_name_.c_str(), when.c_str(), label_.c_str()));
    else
        sink.put(format("\n\nValues in the 2D stream array %s at %s: \n", array_name_.c_str(), when.c_str()));

    int passing = 0, total = 0;
    std::string text;
    for (int l = 1; l <= links_; ++l) {
        text.clear();
        if (actions & action_per_link) text += format("%4d:", l);
        for (int j = 1; j <= nx_[l] && j < stride_; ++j) {
            const std::size_t k = flat(l, j);
            if (readable_[k] == 0) continue;
            const bool pass = results_[k] != 0;
            if (actions & action_list_passing) {
                if (pass) {
                    text += format("Link %3d, Node %3d", l, j);
                    text += (actions & action_values) ? format(":  %14.6lf\n", values_[k]) : std::string("\n");
                }
            } else if (actions & (action_logic_report | action_values)) {
                text += format(pass ? "[T, %6.4lf]" : "[F, %6.4lf]", values_[k]);
            } else {
                text += pass ? "T" : "F";
            }
            // Every passing node counts, whichever way the nodes are listed.
            if (pass) ++passing;
            ++total;
        }
        if (actions & action_per_link) text += "\n";
        sink.put(text);
    }
    if (logic) sink.put(format("====> %d out of %d nodes passed the logic test.\n", passing, total));
}

void st1d_logical_OP::set_target(const double* values, std::size_t count, int links, const int* nx, int stride,
                                 const double* model_time, std::string array_name) {
    values_ = values;
    count_ = values != nullptr ? count : 0;
    bind(links, nx, stride, model_time, std::move(array_name));
}

bool st1d_logical_OP::value_at(int link, int node, double& value) const {
    const std::size_t k = static_cast<std::size_t>(link) * static_cast<std::size_t>(stride()) +
                          static_cast<std::size_t>(node);
    if (k >= count_) return false;
    value = values_[k];
    return true;
}

void st2d_logical_OP::set_target(const double* const* table, int rows, int links, const int* nx, int stride,
                                 const double* model_time, std::string array_name) {
    table_ = table;
    rows_ = table != nullptr ? rows : -1;
    bind(links, nx, stride, model_time, std::move(array_name));
}

void st2d_logical_OP::set_modifier(int modifier, const double* const* second) {
    modifier_ = modifier;
    second_ = second;
}

bool st2d_logical_OP::value_at(int link, int node, double& value) const {
    if (node > rows_) return false;
    double v = table_[node][link];
    if (second_ != nullptr) {
        const double w = second_[node][link];
        switch (modifier_) {
        case modifier_add: v += w; break;
        case modifier_subtract: v -= w; break;
        case modifier_multiply: v *= w; break;
        case modifier_divide: v = w != 0 ? v / w : 9999.99; break;
        default: break;
        }
    }
    value = v;
    return true;
}

}  // namespace zavro
