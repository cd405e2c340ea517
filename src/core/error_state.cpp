#include "core/error_state.hpp"

#include <cstdio>
#include <mutex>

#include "core/file_handle.hpp"
#include "core/run_warning_sink.hpp"

namespace zavro {

error_record error_state;
file_handle* error_log_file = nullptr;

namespace {

struct coded_message {
    int code;
    std::string_view text;
};

constexpr coded_message coded_messages[] = {
#define ZAVRO_ERROR(code, text) {code, text},
#include "core/error_messages.inc"
#undef ZAVRO_ERROR
};

constexpr int warning_codes[] = {14, 16, 17, 39, 41, 55, 95, 96, 160, 161, 182, 200, 204, 205, 207, 235, 236, 237, 238, 245, 246, 275};

std::string_view message_template(int code) {
    for (const coded_message& m : coded_messages)
        if (m.code == code) return m.text;
    return {};
}

// One report at a time. Parallel loops note their failures (first_failure)
// and report after the loop; the lock keeps any other report whole.
std::recursive_mutex report_mutex;

}  // namespace

void error_record::set_what(std::string_view text) {
    what.assign(text.substr(0, error_what_capacity));
}

void error_record::set_file(std::string_view text) {
    file.assign(text.substr(0, error_file_capacity));
}

bool is_warning_code(int code) {
    for (int w : warning_codes)
        if (w == code) return true;
    return false;
}

std::string error_message_text(const error_record& record) {
    const std::string_view pattern = message_template(record.code);
    std::string text;
    text.reserve(pattern.size() + record.file.size() + record.what.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{') {
            const std::size_t close = pattern.find('}', i);
            const std::string_view field = pattern.substr(i + 1, close - i - 1);
            if (field == "what")
                text += record.what;
            else if (field == "file")
                text += record.file;
            else if (field == "row")
                text += std::to_string(record.row);
            else if (field == "col")
                text += std::to_string(record.col);
            i = close;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

void emit_error_text(file_handle* log, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (log != nullptr && log->is_open()) std::fwrite(text.data(), 1, text.size(), log->file);
}

void report_error(error_record& record) {
    std::lock_guard<std::recursive_mutex> lock(report_mutex);
    if (record.code <= 0) {
        record.code = 0;
        return;
    }
    emit_error_text(error_log_file, "\n");
    record.fatal = 1;
    const std::string message = error_message_text(record);
    emit_error_text(error_log_file, message);
    if (!record.reason.empty()) emit_error_text(error_log_file, "  (Reason: " + record.reason + ")\n");
    record.reason.clear();
    if (is_warning_code(record.code)) {
        record.fatal = 0;
        // A warning also stands in the next event summary's warnings.
        const std::size_t text_start = message.find_first_not_of('\n');
        if (text_start != std::string::npos) keep_run_warning(message.substr(text_start));
    }
    record.code = 0;
}

void store_error(int code, std::string_view what, std::string_view file, int row, int col) {
    error_state.set_what(what);
    error_state.set_file(file);
    error_state.reason.clear();
    error_state.row = row;
    error_state.col = col;
    error_state.code = code;
}

void raise_error(int code, std::string_view what, std::string_view file, int row, int col) {
    std::lock_guard<std::recursive_mutex> lock(report_mutex);
    store_error(code, what, file, row, col);
    report_error(error_state);
}

void fail_with_message(std::string_view text) {
    std::lock_guard<std::recursive_mutex> lock(report_mutex);
    emit_error_text(error_log_file, text);
    error_state.code = code_message_printed;
}

void stop_with_message(std::string_view text) {
    std::lock_guard<std::recursive_mutex> lock(report_mutex);
    fail_with_message(text);
    report_error(error_state);
}

void fail_not_available(std::string_view feature) {
    std::string text = "Error: ";
    text += feature;
    text += " is not available yet in this version of ZAVRO.\n";
    fail_with_message(text);
}

void stop_not_available(std::string_view feature) {
    std::lock_guard<std::recursive_mutex> lock(report_mutex);
    fail_not_available(feature);
    report_error(error_state);
}

}  // namespace zavro
