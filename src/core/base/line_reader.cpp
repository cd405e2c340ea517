// Line reading and tokenising shared by every text input reader.
#include "core/base/line_reader.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/replace_params.hpp"

namespace zavro {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '\n'; }

std::size_t skip_separators(const std::string& line, std::size_t i) {
    while (i < line.size() && is_separator(line[i])) ++i;
    return i;
}

// White space as the formatted reads see it in the "C" locale.
bool is_scan_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Finds the next numeric token: its start and end in `line`. False when the
// line has no token or the token is white space only; the line is then left
// for the caller as it was.
bool find_number_token(const std::string& line, std::size_t& start, std::size_t& end) {
    start = skip_separators(line, 0);
    if (start == line.size()) return false;
    end = start;
    while (end < line.size() && !is_separator(line[end])) ++end;
    for (std::size_t i = start; i < end; ++i) {
        if (!is_scan_space(line[i])) return true;
    }
    return false;
}

void consume_token(std::string& line, std::size_t end) { line.erase(0, skip_separators(line, end)); }

}  // namespace

bool skip_byte_order_mark(std::FILE* stream) {
    if (stream == nullptr || std::ftell(stream) != 0) return false;
    unsigned char bytes[3] = {};
    const std::size_t got = std::fread(bytes, 1, 3, stream);
    if (got == 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) return true;
    std::fseek(stream, 0, SEEK_SET);  // also clears an end-of-file met on a short file
    return false;
}

namespace {

// A line past `max_input_line_length` stops the run: no input of a model
// has lines that long, and reading on would hold the whole of a file that
// never ends a line in memory. The stream is left at its end.
void refuse_long_line(file_handle& file, long line_start) {
    const int number = line_number_at(file, line_start);
    std::fseek(file.file, 0, SEEK_END);
    fail_with_message(format_text("Error: line %d of %s is longer than %zu bytes, more than any input of ZAVRO "
                                  "holds (is it a text file?). The file is not read.\n",
                                  number, file.name.c_str(), max_input_line_length));
    error_state.fatal = 1;
}

}  // namespace

int line_number_at(file_handle& file, long position) {
    if (file.file == nullptr || position < 0) return 0;
    const long saved = std::ftell(file.file);
    if (saved < 0 || std::fseek(file.file, 0, SEEK_SET) != 0) return 0;
    int line = 1;
    for (long p = 0; p < position; ++p) {
        const int c = std::getc(file.file);
        if (c == EOF) break;
        if (c == '\n') ++line;
    }
    std::fseek(file.file, saved, SEEK_SET);
    return line;
}

int read_line_unexpanded(file_handle& file, std::string& line) {
    std::FILE* const stream = file.file;
    if (stream == nullptr || std::feof(stream)) return 0;
    ::flockfile(stream);
    int c = getc_unlocked(stream);
    if (c == EOF) {
        ::funlockfile(stream);
        return 0;
    }
    line.clear();
    // The characters gather in a block on the stack and go to the line a
    // block at a time.
    char block[4096];
    std::size_t used = 0, length = 0;
    bool too_long = false;
    for (; c != EOF; c = getc_unlocked(stream)) {
        if (length == max_input_line_length) {
            too_long = true;
            break;
        }
        block[used++] = static_cast<char>(c);
        ++length;
        if (c == '\n') break;
        if (used == sizeof block) {
            line.append(block, used);
            used = 0;
        }
    }
    line.append(block, used);
    ::funlockfile(stream);
    if (too_long) {
        refuse_long_line(file, std::ftell(stream) - static_cast<long>(length) - 1);
        line.clear();
        return 0;
    }
    // The mark is looked for only in a line that begins with its bytes, so
    // the position is asked for once per file at most.
    if (line.starts_with(utf8_byte_order_mark) && std::ftell(stream) == static_cast<long>(length))
        line.erase(0, utf8_byte_order_mark.size());
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    return 1;
}

int read_line(file_handle& file, std::string& line) {
    if (read_line_unexpanded(file, line) == 0) return 0;
    if (replace_active) replace_pairs_in_line(line);
    return 1;
}

int remove_prefix(std::string& text, std::size_t n) {
    if (text.empty()) return -1;
    // n - 1 wraps for n = 0, which empties the text like any n past the end.
    if (n - 1 < text.size()) {
        text.erase(0, n);
    } else {
        text.clear();
    }
    return 0;
}

void trim_enclosing_quotes(std::string& text) {
    if (!text.empty() && text.front() == '"') text.erase(0, 1);
    if (!text.empty() && text.back() == '"') text.pop_back();
}

int next_token(std::string& line, std::string& token) {
    token.clear();
    std::size_t i = skip_separators(line, 0);
    if (i == line.size()) return 0;
    bool quoted = false;
    if (line[i] == '"') {
        line[i] = ' ';
        quoted = true;
        ++i;
    }
    std::size_t start = i;
    if (quoted) {
        while (i < line.size() && line[i] != '"') ++i;
        token.assign(line, start, i - start);
        if (i < line.size()) {
            line[i] = ' ';  // the closing quote
            ++i;
        }
    } else {
        while (i < line.size() && !is_separator(line[i])) ++i;
        token.assign(line, start, i - start);
    }
    // An empty quoted token: both quotes are blanks now, so the next call
    // goes on after them.
    if (token.empty()) return 0;
    consume_token(line, i);
    return 1;
}

int next_number_token(std::string& line, std::string& token) {
    const std::size_t start = skip_separators(line, 0);
    if (start == line.size() || line[start] == '"') return next_token(line, token);
    const auto digit = [&line](std::size_t i) {
        return i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    };
    std::size_t end = start;
    while (end < line.size() && (!is_separator(line[end]) || (line[end] == ',' && end > start && digit(end - 1) &&
                                                              digit(end + 1))))
        ++end;
    token.assign(line, start, end - start);
    consume_token(line, end);
    return 1;
}

bool words_remain(const std::string& line, std::string& word) {
    std::string rest = line;
    if (!next_token(rest, word) || word[0] == '#') {
        word.clear();
        return false;
    }
    return true;
}

int next_double(std::string& line, double& value) {
    value = 0.0;
    std::size_t start = 0;
    std::size_t end = 0;
    if (!find_number_token(line, start, end)) return 0;
    std::string text = line.substr(start, end - start);
    char* stop = nullptr;
    double read = std::strtod(text.c_str(), &stop);
    if (stop != text.c_str()) value = read;
    consume_token(line, end);
    return 1;
}

int next_int(std::string& line, int& value) {
    value = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    if (!find_number_token(line, start, end)) return 0;
    std::string text = line.substr(start, end - start);
    char* stop = nullptr;
    long read = std::strtol(text.c_str(), &stop, 10);
    if (stop != text.c_str()) {
        if (read > INT_MAX) read = INT_MAX;
        if (read < INT_MIN) read = INT_MIN;
        value = static_cast<int>(read);
    }
    consume_token(line, end);
    return 1;
}

std::size_t skip_first_word(std::string_view text) {
    auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\0'; };
    int words = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_blank(text[i]) && (i == 0 || is_blank(text[i - 1]))) {
            ++words;
            if (words == 2) return i;
        }
    }
    return text.empty() ? 0 : text.size() - 1;
}

int card_matches(std::string_view line, std::string_view keyword) {
    std::string line_copy(line);
    std::string keyword_copy(keyword);
    std::string line_token;
    std::string keyword_token;
    next_token(line_copy, line_token);
    next_token(keyword_copy, keyword_token);
    if (line_token.size() != keyword_token.size()) return 0;
    for (std::size_t i = 0; i < line_token.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(line_token[i])) !=
            std::tolower(static_cast<unsigned char>(keyword_token[i])))
            return 0;
    }
    return 1;
}

bool leading_int(std::string_view text, int& value) {
    const std::string copy(text);
    const char* start = copy.c_str();
    char* stop = nullptr;
    errno = 0;
    const long read = std::strtol(start, &stop, 10);
    if (stop == start || errno == ERANGE || read < INT_MIN || read > INT_MAX) return false;
    value = static_cast<int>(read);
    return true;
}

bool leading_double(std::string_view text, double& value) {
    const std::string copy(text);
    const char* start = copy.c_str();
    char* stop = nullptr;
    const double read = std::strtod(start, &stop);
    if (stop == start) return false;
    value = read;
    return true;
}

}  // namespace zavro
