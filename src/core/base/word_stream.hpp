// Words and numbers off an open text stream, for the input files that are
// read word by word rather than line by line. The stream counts its lines so
// that a message can name the line of the value it refuses.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace zavro {

class word_stream {
public:
    // `line` is the line the stream stands on; it moves on as line feeds are
    // read, and stays with its owner between readers of the same file.
    word_stream(std::FILE* file, int& line) : file_(file), line_(line) {}
    explicit word_stream(std::FILE* file) : file_(file), line_(own_line_) {}

    // The next word (a run of characters that are not white space), cut after
    // `width` characters when `width` is not 0; the rest stays for the next
    // read. False at the end of the file.
    bool word(std::string& out, std::size_t width = 0);
    // The rest of the current line without its line feed and the carriage
    // return before it. False at the end of the file with nothing read.
    bool rest_of_line(std::string& out);
    // Passes over what is left of a word whose first characters were read.
    void skip_rest_of_word();

    int line() const { return line_; }            // the line the stream stands on
    int word_line() const { return word_line_; }  // the line of the last word read

    // A whole word as a whole number or as a finite number, by the rules of
    // core/number_rules.hpp.
    static bool parse_int(const std::string& text, int& value);
    static bool parse_double(const std::string& text, double& value);

private:
    std::FILE* file_;
    int own_line_ = 1;
    int& line_;
    int word_line_ = 0;
};

}  // namespace zavro
