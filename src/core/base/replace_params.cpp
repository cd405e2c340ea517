// Replacement parameters: bracketed names in input lines replaced by their current values.
#include "core/base/replace_params.hpp"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "core/base/console.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"

namespace zavro {

std::vector<replace_param> replace_list;
int replace_active = 0;
int replace_line = 0;
bool replace_values_line_given = false;
std::string replace_values_line;
int replace_count = 0;

namespace {

// Field width and precision digits allowed in a format: enough for any value
// that fits in an input line, and no request for a field of a billion blanks.
constexpr std::size_t max_width_digits = 3;

void print_improper_line(std::string_view line) {
    std::string text(line);
    print_error("Error: Improperly formatted line in the replacement parameter file\nline:%s\n",
                text.c_str());
}

void print_improper_format(std::string_view line) {
    print_improper_line(line);
    print_error("---> The format must be a C-style format in quotes, such as \"%%4.2lf\"\n");
}

struct format_check {
    bool valid = false;
    int type = replace_type_integer;
    bool long_integer = false;
};

// Accepts exactly one conversion %[flags][width][.precision][l]{d,f,e,E,g,G,s}
// (no 'l' with s, no '*'), besides any number of "%%". The exponent forms keep
// the digits of values far below 1 that %f would print as 0. The format comes
// from the user's file and is handed to snprintf only after this check.
format_check check_format(std::string_view format) {
    format_check result;
    int conversions = 0;
    auto digits_at = [&](std::size_t& i) {
        std::size_t start = i;
        while (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) ++i;
        return i - start;
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        ++i;
        if (i < format.size() && format[i] == '%') continue;
        while (i < format.size() && std::string_view("-+ #0").find(format[i]) != std::string_view::npos) ++i;
        if (digits_at(i) > max_width_digits) return result;
        if (i < format.size() && format[i] == '.') {
            ++i;
            if (digits_at(i) > max_width_digits) return result;
        }
        bool long_modifier = false;
        if (i < format.size() && format[i] == 'l') {
            long_modifier = true;
            ++i;
        }
        if (i == format.size()) return result;
        switch (format[i]) {
            case 'd':
                result.type = replace_type_integer;
                result.long_integer = long_modifier;
                break;
            case 'f':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
                result.type = replace_type_real;
                break;
            case 's':
                if (long_modifier) return result;
                result.type = replace_type_text;
                break;
            default:
                return result;
        }
        ++conversions;
    }
    result.valid = conversions == 1;
    return result;
}

template <typename Value>
std::string print_value(const char* format, Value value) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int length = std::snprintf(nullptr, 0, format, value);
    if (length <= 0) return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, format, value);
#pragma GCC diagnostic pop
    return text;
}

// The value of an entry printed with its (checked) format, with the argument
// type the format names.
std::string format_replace_value(const replace_param& entry) {
    const char* format = entry.format.c_str();
    switch (entry.type) {
        case replace_type_integer:
            if (entry.long_integer) return print_value(format, static_cast<long>(entry.integer_value));
            return print_value(format, entry.integer_value);
        case replace_type_real:
            return print_value(format, entry.real_value);
        default:
            return print_value(format, entry.text_value.c_str());
    }
}

// Reads the count at the head of the parameter file as "%d\n" would: white
// space, a number, then all white space after it (blank lines included).
bool read_parameter_count(std::FILE* file, int& count) {
    int c = std::getc(file);
    while (c != EOF && std::isspace(c)) c = std::getc(file);
    std::string digits;
    if (c == '+' || c == '-') {
        digits.push_back(static_cast<char>(c));
        c = std::getc(file);
    }
    std::size_t sign_length = digits.size();
    while (c != EOF && std::isdigit(c)) {
        digits.push_back(static_cast<char>(c));
        c = std::getc(file);
    }
    while (c != EOF && std::isspace(c)) c = std::getc(file);
    if (c != EOF) std::ungetc(c, file);
    if (digits.size() == sign_length) return false;
    long value = std::strtol(digits.c_str(), nullptr, 10);
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    count = static_cast<int>(value);
    return true;
}

}  // namespace

int parse_replace_param_line(std::string_view line) {
    std::size_t open = line.rfind('[');
    std::size_t close = line.rfind(']');
    if (line.empty() || open == std::string_view::npos || close == std::string_view::npos || close < open) {
        print_improper_line(line);
        return -1;
    }
    std::string name(line.substr(open, close - open + 1));
    if (name.size() > replace_name_capacity) {
        print_improper_line(line);
        return -1;
    }
    std::string rest(line.substr(close + 1));
    std::string format;
    next_token(rest, format);
    if (format.size() > replace_format_capacity) {
        print_improper_format(line);
        return -1;
    }
    format_check check = check_format(format);
    if (!check.valid) {
        print_improper_format(line);
        return -1;
    }
    replace_param entry;
    entry.name = std::move(name);
    entry.format = std::move(format);
    entry.type = check.type;
    entry.long_integer = check.long_integer;
    replace_list.push_back(std::move(entry));
    return 0;
}

int read_replace_params(std::string_view path, int* refused_lines) {
    if (refused_lines != nullptr) *refused_lines = 0;
    free_replace_params();
    file_handle file;
    if (!file.open(path, "r")) {
        print_error("Error: unable to open the replace parameter file.\n");
        return -1;
    }
    int count = 0;
    skip_byte_order_mark(file.file);
    if (!read_parameter_count(file.file, count)) {
        print_error("Error: unable to read the number of parameters in the parameter list file\n");
        file.close();
        return -1;
    }
    if (count < 0) {
        print_error("Error: the parameter list file %s gives the number of parameters %d, which cannot be "
                    "negative.\n",
                    file.name.c_str(), count);
        return -1;
    }
    std::string line;
    for (int i = 0; i < count; ++i) {
        if (std::feof(file.file) || read_line_unexpanded(file, line) == 0) {
            print_error("Error: unexpected end of parameter list file after %d parameters. Expecting %d\n", i,
                        count);
            file.close();
            return -1;
        }
        // A refused line has been reported; it still counts as one of the lines.
        if (parse_replace_param_line(line) != 0 && refused_lines != nullptr) ++*refused_lines;
    }
    file.close();
    return 0;
}

int read_replace_vals(std::string_view path) {
    file_handle file;
    if (!replace_values_line_given && !file.open(path, "r")) {
        std::string name(path);
        print_error("Error: unable to open the value file %s", name.c_str());
        return -1;
    }
    // Line k + 1; a file with fewer lines gives its last line, an empty file
    // an empty line.
    std::string line;
    if (replace_values_line_given) line = replace_values_line;
    for (long i = 0; !replace_values_line_given && i <= static_cast<long>(replace_line); ++i) {
        if (read_line_unexpanded(file, line) == 0) break;
    }
    for (replace_param& entry : replace_list) {
        switch (entry.type) {
            case replace_type_integer:
                next_int(line, entry.integer_value);
                break;
            case replace_type_real:
                next_double(line, entry.real_value);
                break;
            default:
                next_token(line, entry.text_value);
                if (entry.text_value.size() > replace_text_capacity) entry.text_value.resize(replace_text_capacity);
                break;
        }
        entry.used = false;
    }
    replace_count = 0;
    file.close();
    replace_active = 1;
    return 0;
}

int replace_pair(std::string& line, std::size_t position) {
    if (position >= line.size()) return 0;
    for (replace_param& entry : replace_list) {
        if (line.compare(position, entry.name.size(), entry.name) != 0) continue;
        line.replace(position, entry.name.size(), format_replace_value(entry));
        ++replace_count;
        entry.used = true;
        return 1;
    }
    return 0;
}

void replace_pairs_in_line(std::string& line) {
    if (line.find('[') == std::string::npos) return;
    const std::string original = line;
    int replacements = 0;
    // The scan goes on just after the '[' that was replaced, that is inside
    // the inserted value, so a value holding a bracketed name is expanded too.
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '[') continue;
        if (replace_pair(line, i) == 0) {
            print_error("Error: unable to match replace pair: %s\n", line.c_str());
            continue;
        }
        ++replacements;
        if (replacements > max_replacements_per_line || line.size() > original.size() + max_expansion_growth) {
            print_error("Error: replacement parameters in line expand without end: %s\n", original.c_str());
            line = original;
            return;
        }
    }
}

void report_replace_values(file_handle& summary, int optimizer_quiet) {
    bool to_console = optimizer_quiet != 1;
    if (summary.is_open()) std::fprintf(summary.file, "\nUsing replacement values:\n");
    if (to_console) print_out("\nUsing replacement values:\n");
    for (const replace_param& entry : replace_list) {
        std::string value = format_replace_value(entry);
        if (summary.is_open()) std::fprintf(summary.file, "  %-14s = %s\n", entry.name.c_str(), value.c_str());
        if (to_console) print_out(" %-14s = %s\n", entry.name.c_str(), value.c_str());
    }
    if (summary.is_open()) std::fprintf(summary.file, "\n");
    if (to_console) print_out("\n");
}

void report_replace_usage(file_handle& summary, int optimizer_quiet) {
    bool to_console = optimizer_quiet != 1;
    if (summary.is_open()) {
        std::fprintf(summary.file, "\nTotal times a value was replaced: %d\n\n", replace_count);
        std::fprintf(summary.file, "\nWas replacement value used?:\n");
    }
    if (to_console) {
        print_out("\nTotal times a value was replaced: %d\n\n", replace_count);
        print_out("\nWas replacement value used?:\n");
    }
    for (const replace_param& entry : replace_list) {
        const char* answer = entry.used ? "Yes\n" : "No\n";
        if (summary.is_open()) std::fprintf(summary.file, "  %-14s = %s", entry.name.c_str(), answer);
        if (to_console) print_out(" %-14s = %s", entry.name.c_str(), answer);
    }
    if (summary.is_open()) std::fprintf(summary.file, "\n");
    if (to_console) print_out("\n");
    replace_count = 0;
}

void free_replace_params() { replace_list.clear(); }

}  // namespace zavro
