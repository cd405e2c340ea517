// The instruction files of a PEST-format control file and the reading of the
// model's output files by them.
#include "calibration/instruction_files.hpp"
#include "core/base/console.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zavro {

namespace {

bool valid_slot(int slot) { return slot >= 0 && slot <= 2; }

bool number_character(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'E' || c == 'e';
}

// Reads a whole file as bytes; false when it cannot be opened.
bool read_whole_file(const std::string& name, std::string& text) {
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) return false;
    text = rest_of_file(file);
    const bool read_error = std::ferror(file) != 0;
    std::fclose(file);
    return !read_error;
}

// One pass of an instruction file over its model output file. The output is
// held whole in memory; `pos_` is the byte offset the next read starts at,
// so every step back or forth of the instructions is a plain move of it.
class instruction_reader {
public:
    instruction_reader(control_data& data, const instruction_entry& entry, std::FILE* instructions, int slot)
        : data_(data), entry_(entry), ins_(instructions), slot_(slot) {}

    int run() {
        std::rewind(ins_);
        if (!read_whole_file(entry_.model_output_file, out_)) {
            print_error("Error: cannot open the model output file %s of the instruction file %s\n",
                        entry_.model_output_file.c_str(), entry_.instruction_file.c_str());
            return 1;
        }
        std::string header;
        marker_ = static_cast<unsigned char>(read_header_line(ins_, header) ? header_marker(header, 'i') : 0);
        if (marker_ == 0) {
            print_error("Error: not a PEST instruction file, in file %s, line 1: pif or jif, a blank and the "
                        "marker character\n",
                        entry_.instruction_file.c_str());
            return 1;
        }
        line_ = 2;
        for (;;) {
            at_line_ = line_;
            const int c = get();
            if (c == EOF) return 0;
            int status = 0;
            if (c == marker_)
                status = search();
            else if (c == '\n')
                pos_ = line_end(pos_);
            else if (c == 'l')
                status = line_advance();
            else if (c == 't')
                status = tab();
            else if (c == 'w')
                whitespace();
            else if (c == '!')
                status = non_fixed_observation();
            else if (c == '[')
                status = fixed_observation();
            else if (c == '(')
                status = semi_fixed_observation();
            if (status != 0) return status;
        }
    }

private:
    control_data& data_;
    const instruction_entry& entry_;
    std::unordered_map<std::string, int> names_;  // observation name -> first index
    std::FILE* ins_;
    int slot_;
    int marker_ = 0;  // the marker as getc gives it; 0 before the header is read
    int line_ = 1;     // instruction line of the next character
    int at_line_ = 1;  // instruction line where the current instruction began
    std::string out_;
    std::size_t pos_ = 0;

    int get() {
        const int c = std::getc(ins_);
        if (c == '\n') ++line_;
        return c;
    }

    // The offset just after the line end of the output line holding `p`.
    std::size_t line_end(std::size_t p) const {
        const std::size_t end = out_.find('\n', p);
        return end == std::string::npos ? out_.size() : end + 1;
    }

    // Prints "Error: <what>, in file <instruction file>, line <n>: <expected>".
    int refuse(const std::string& what, const std::string& expected) const {
        print_error("Error: %s, in file %s, line %d: %s\n", what.c_str(), entry_.instruction_file.c_str(), at_line_,
                    expected.c_str());
        return 1;
    }

    // The text up to the closing character `close` on the same instruction
    // line; false when the line or the file ends first.
    bool text_until(int close, std::string& text) {
        text.clear();
        for (;;) {
            const int c = get();
            if (c == close) return true;
            if (c == '\n' || c == EOF) return false;
            text.push_back(static_cast<char>(c));
        }
    }

    // The decimal count after l or t; a blank that ends it is part of the
    // instruction, any other character is left for the next one. -1 when no
    // digit follows the letter.
    long long count(std::string& written) {
        long long n = -1;
        int c = get();
        while (c >= '0' && c <= '9') {
            written.push_back(static_cast<char>(c));
            n = std::min<long long>((n < 0 ? 0 : n) * 10 + (c - '0'), INT_MAX);
            c = get();
        }
        if (c == '\n') --line_;
        if (c != ' ' && c != EOF) std::ungetc(c, ins_);
        return n;
    }

    // The first observation named `name` as written, in lower case or in
    // upper case; 0 when none is. The names are indexed once per reading, so
    // a file of n observations is read in time proportional to n, not n^2.
    int observation_index(const std::string& name) {
        if (names_.empty()) {
            const int count = listed_count(data_.NOBS, data_.observations.size());
            names_.reserve(static_cast<std::size_t>(count));
            for (int k = 1; k <= count; ++k) names_.emplace(data_.observations[k].OBSNME, k);  // keeps the first
        }
        int first = 0;
        for (const std::string& form : {name, case_form(name, false), case_form(name, true)}) {
            const auto found = names_.find(form);
            if (found != names_.end() && (first == 0 || found->second < first)) first = found->second;
        }
        return first;
    }

    void store(int k, double value) {
        if (!valid_slot(slot_)) return;
        data_.observations[k].simulated[slot_] = value;
        data_.observations[k].simulated_read[slot_] = 1;
    }

    int unknown_observation(const std::string& name) const {
        return refuse("no observation is named " + name, "the name of an observation of the control file");
    }

    int search() {
        std::string text;
        const std::string marker(1, static_cast<char>(marker_));
        if (!text_until(marker_, text))
            return refuse("search " + marker + text + " has no closing marker",
                          "the text between two " + marker + " on one line");
        for (std::size_t p = pos_; p < out_.size();) {
            const std::size_t end = line_end(p);
            const std::size_t hit = std::string_view(out_).substr(p, end - p).find(text);
            if (hit != std::string_view::npos) {
                pos_ = p + hit + text.size();
                return 0;
            }
            p = end;
        }
        return refuse("search " + marker + text + marker + " finds nothing in the model output file " +
                          entry_.model_output_file,
                      "a later line of the output holding \"" + text + "\"");
    }

    int line_advance() {
        std::string written = "l";
        const long long n = count(written);
        if (n < 1) return refuse("line advance " + written + " reads no line", "l and a count of at least 1");
        std::size_t start = pos_;
        for (long long k = 0; k < n; ++k) {
            if (pos_ >= out_.size())
                return refuse("line advance " + written + " passes the end of the model output file " +
                                  entry_.model_output_file,
                              std::to_string(n - k) + " more line(s) in the output");
            start = pos_;
            pos_ = line_end(pos_);
        }
        pos_ = start;
        return 0;
    }

    int tab() {
        std::string written = "t";
        const long long n = count(written);
        if (n < 0) return refuse("tab t without a count", "t and the number of characters to pass over");
        pos_ = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(pos_) + n,
                                                            static_cast<long long>(out_.size())));
        return 0;
    }

    void whitespace() {
        while (pos_ < out_.size() && out_[pos_] != ' ') ++pos_;
        while (pos_ < out_.size() && out_[pos_] == ' ') ++pos_;
    }

    int non_fixed_observation() {
        std::string name;
        if (!text_until('!', name))
            return refuse("observation !" + name + " has no closing !", "the name between two ! on one line");
        const int k = observation_index(name);
        if (k == 0) return unknown_observation(name);
        while (pos_ < out_.size() && out_[pos_] == ' ') ++pos_;
        const std::size_t start = pos_;
        while (pos_ < out_.size() && number_character(out_[pos_])) ++pos_;
        const std::string run = out_.substr(start, pos_ - start);
        // A value the model could not write ("nan", "-inf", "=", a cut
        // exponent) is no number: read as 0 it would pass for a simulated
        // value and steer the search.
        char* end = nullptr;
        const double value = std::strtod(run.c_str(), &end);
        if (run.empty() || *end != '\0') {
            const std::size_t line_end = std::min(out_.find('\n', start), out_.size());
            return refuse("no number after the blanks for the observation " + name + " in the model output file " +
                              entry_.model_output_file + " (found \"" + out_.substr(start, line_end - start) + "\")",
                          "a number after the blanks");
        }
        store(k, value);
        return 0;
    }

    int fixed_observation() {
        std::string name;
        if (!text_until(']', name))
            return refuse("observation [" + name + " has no closing ]", "[name]first:last on one line");
        std::string first_text;
        if (!text_until(':', first_text))
            return refuse("fixed observation [" + name + "]" + first_text + " has no columns",
                          "[name]first:last on one line");
        char* stop = nullptr;
        const long first = std::strtol(first_text.c_str(), &stop, 10);
        if (first_text.empty() || *stop != '\0')
            return refuse("fixed observation [" + name + "]" + first_text + ": has no first column",
                          "[name]first:last with whole numbers");
        // The last column: its digits, then the character that ends it,
        // which belongs to the instruction (a line end included).
        std::string last_text;
        int c = get();
        while (c != EOF && number_character(static_cast<char>(c))) {
            last_text += static_cast<char>(c);
            c = get();
        }
        const long last = std::strtol(last_text.c_str(), &stop, 10);
        if (last_text.empty() || *stop != '\0' || first < 1 || last < first)
            return refuse("fixed observation [" + name + "]" + first_text + ":" + last_text +
                              " does not give its columns",
                          "[name]first:last with whole numbers, 1 <= first <= last");
        const int k = observation_index(name);
        if (k == 0) return unknown_observation(name);

        // Columns count from the start of the current line, as the format
        // means them (after a line advance that is the current position), and
        // the value is read from exactly the columns first..last: a number in
        // the columns next to them never runs into it.
        const std::size_t line_start = pos_ == 0 ? 0 : out_.rfind('\n', pos_ - 1) + 1;  // npos + 1 is 0
        const std::size_t line_end = std::min(out_.find('\n', pos_), out_.size());
        const std::size_t from = std::min(line_start + static_cast<std::size_t>(first) - 1, line_end);
        const std::size_t to = std::min(line_start + static_cast<std::size_t>(last), line_end);
        const std::string field = out_.substr(from, to - from);
        const std::size_t lead = field.find_first_not_of(" \t\r");
        const std::size_t tail = field.find_last_not_of(" \t\r");
        std::string number = lead == std::string::npos ? "" : field.substr(lead, tail - lead + 1);
        // A field written with a D exponent holds the same number as with E.
        for (char& ch : number)
            if (ch == 'D' || ch == 'd') ch = 'E';
        char* end = nullptr;
        const double value = std::strtod(number.c_str(), &end);
        if (number.empty() || *end != '\0')
            return refuse("no number in columns " + first_text + " to " + last_text + " for the fixed observation " +
                              name + " in the model output file " + entry_.model_output_file + " (found \"" +
                              field + "\")",
                          "a number that fills the columns " + first_text + ":" + last_text);
        store(k, value);
        pos_ = to;
        // The line end that closed the columns is still the instruction
        // line's end: the rest of the output line is read, whatever it holds.
        if (c == '\n') pos_ = line_end < out_.size() ? line_end + 1 : out_.size();
        return 0;
    }

    int semi_fixed_observation() const {
        std::printf("Semi-fixed observations are currently not supported with the calibration toolbox.\n");
        std::printf("Modify the instruction file(s) accordingly and rerun the toolbox.\n");
        return 1;
    }
};

}  // namespace

int open_instruction_files(control_data& data, toolbox_file_table& instruction_files) {
    if (data.NINSFLE > toolbox_file_table::max_files) {
        std::printf("\n");
        std::printf("Currently, the Toolbox does not support more than 25 instruction files.\n");
        std::printf("Please recompile the code to accomodate the unusually large number of instruction files.\n");
        std::printf("\n");
        return 1;
    }
    return open_listed_files(instruction_files, data.instructions, data.NINSFLE,
                             &instruction_entry::instruction_file, "r", "instruction");
}

int close_instruction_files(control_data& data, toolbox_file_table& instruction_files) {
    for (int i = 1; i <= std::min(data.NINSFLE, toolbox_file_table::max_files); ++i) instruction_files.close(i);
    return 0;
}

int read_instruction_file(control_data& data, int number, int slot, toolbox_file_table& instruction_files) {
    const int files = std::min(listed_count(data.NINSFLE, data.instructions.size()), toolbox_file_table::max_files);
    if (number < 1 || number > files) {
        print_error("Error: there is no instruction file %d; the control file pairs %d\n", number, files);
        return 1;
    }
    const instruction_entry& entry = data.instructions[number];
    if (instruction_files.files[number] == nullptr) {
        print_error("Error: the instruction file %s is not open\n", entry.instruction_file.c_str());
        return 1;
    }
    return instruction_reader(data, entry, instruction_files.files[number], slot).run();
}

void clear_observations_read(control_data& data, int slot) {
    if (!valid_slot(slot)) return;
    for (int k = 1; k <= listed_count(data.NOBS, data.observations.size()); ++k)
        data.observations[k].simulated_read[slot] = 0;
}

int check_observations_read(const control_data& data, int slot) {
    if (!valid_slot(slot)) {
        print_error("Error: there is no simulated-value slot %d; the slots are 0, 1 and 2\n", slot);
        return 1;
    }
    constexpr int names_shown = 10;
    const int observations = listed_count(data.NOBS, data.observations.size());
    int missing = 0;
    std::string names;
    for (int k = 1; k <= observations; ++k) {
        if (data.observations[k].simulated_read[slot] == 1) continue;
        if (++missing <= names_shown) names += (missing > 1 ? ", " : "") + data.observations[k].OBSNME;
    }
    if (missing == 0) return 0;
    if (missing > names_shown) names += " and " + std::to_string(missing - names_shown) + " more";
    print_error("Error: no instruction file read a value for %d of the %d observations: %s\n", missing, observations,
                names.c_str());
    return 1;
}

}  // namespace zavro
