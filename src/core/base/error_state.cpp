// The process-wide error record and the coded error reporter.
#include "core/base/error_state.hpp"

#include <cstdio>
#include <mutex>

#include "core/base/file_handle.hpp"
#include "core/base/run_warning_sink.hpp"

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
#include "core/base/error_messages.inc"
#undef ZAVRO_ERROR
};

struct message_card_entry {
    int code;
    std::string_view card;
};

// error_message_cards.inc: the card of each set-up message that concerns one card.
constexpr message_card_entry message_cards[] = {
#define ZAVRO_MESSAGE_CARD(code, card) {code, card},
#include "core/base/error_message_cards.inc"
#undef ZAVRO_MESSAGE_CARD
};

card_line_finder card_finder = nullptr;  // see set_card_line_finder

constexpr int warning_codes[] = {14, 16, 17, 39, 41, 55, 95, 96, 160, 161, 182, 200, 204, 205, 207, 235, 236, 237, 238, 245, 246, 275, 323};

std::string_view message_template(int code) {
    for (const coded_message& m : coded_messages)
        if (m.code == code) return m.text;
    return {};
}

// One report at a time. Parallel loops note their failures (first_failure)
// and report after the loop; the lock keeps any other report whole.
std::recursive_mutex report_mutex;

}  // namespace

void set_card_line_finder(card_line_finder finder) { card_finder = finder; }

std::string card_line_text(std::string_view keyword) {
    if (card_finder == nullptr || keyword.empty()) return {};
    return card_finder(keyword);
}

std::string_view message_card(int code) {
    for (const message_card_entry& m : message_cards)
        if (m.code == code) return m.card;
    return {};
}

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

namespace {

void emit_text(std::FILE* console, file_handle* log, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), console);
    if (log != nullptr && log->is_open()) std::fwrite(text.data(), 1, text.size(), log->file);
}

}  // namespace

void emit_error_text(file_handle* log, std::string_view text) {
    std::fflush(stdout);
    emit_text(stderr, log, text);
}

void emit_warning_text(file_handle* log, std::string_view text) { emit_text(stdout, log, text); }

void report_error(error_record& record) {
    std::lock_guard<std::recursive_mutex> lock(report_mutex);
    if (record.code <= 0) {
        record.code = 0;
        return;
    }
    // A warning lets the run go on: it stays with the run's progress on
    // standard output; everything else stops the run and goes to standard error.
    const bool warning = is_warning_code(record.code);
    const auto emit = warning ? emit_warning_text : emit_error_text;
    emit(error_log_file, "\n");
    record.fatal = 1;
    std::string message = error_message_text(record);
    const bool coded = !message.empty();
    if (!record.reason.empty()) message += "  (Reason: " + record.reason + ")\n";
    if (coded) {
        // The card the message concerns, last; the table may say that it is
        // the card the message names ({what}).
        std::string_view card = record.card.empty() ? message_card(record.code) : std::string_view(record.card);
        if (card == "{what}") card = record.what;
        message += card_line_text(card);
    }
    emit(error_log_file, message);
    record.reason.clear();
    record.card.clear();
    if (warning) {
        record.fatal = 0;
        // A warning also stands in the next event summary's warnings.
        const std::size_t text_start = message.find_first_not_of('\n');
        if (text_start != std::string::npos) keep_run_warning(message.substr(text_start));
    }
    record.code = 0;
}

void store_error(int code, std::string_view what, std::string_view file, int row, int col, std::string_view card) {
    error_state.set_what(what);
    error_state.set_file(file);
    error_state.reason.clear();
    error_state.card = card;
    error_state.row = row;
    error_state.col = col;
    error_state.code = code;
}

void raise_error(int code, std::string_view what, std::string_view file, int row, int col, std::string_view card) {
    std::lock_guard<std::recursive_mutex> lock(report_mutex);
    store_error(code, what, file, row, col, card);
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

}  // namespace zavro
