// Words and numbers off an open text stream, for the input files that are read word by word rather than line by
// line.
#include "core/base/word_stream.hpp"

#include "core/base/number_rules.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace zavro {

bool word_stream::word(std::string& out, std::size_t width) {
    out.clear();
    int c = std::getc(file_);
    while (c != EOF && std::isspace(c)) {
        if (c == '\n') ++line_;
        c = std::getc(file_);
    }
    if (c == EOF) return false;
    word_line_ = line_;
    while (c != EOF && !std::isspace(c)) {
        out += static_cast<char>(c);
        if (width != 0 && out.size() == width) return true;
        c = std::getc(file_);
    }
    if (c != EOF) std::ungetc(c, file_);
    return true;
}

bool word_stream::rest_of_line(std::string& out) {
    out.clear();
    int c = std::getc(file_);
    if (c == EOF) return false;
    while (c != EOF && c != '\n') {
        out += static_cast<char>(c);
        c = std::getc(file_);
    }
    if (c == '\n') ++line_;
    if (!out.empty() && out.back() == '\r') out.pop_back();
    return true;
}

void word_stream::skip_rest_of_word() {
    int c;
    while ((c = std::getc(file_)) != EOF)
        if (std::isspace(c)) {
            std::ungetc(c, file_);
            return;
        }
}

bool word_stream::parse_int(const std::string& text, int& value) {
    return read_whole_number(text, value) == number_fault::none;
}

bool word_stream::parse_double(const std::string& text, double& value) {
    return read_finite_number(text, value) == number_fault::none;
}

}  // namespace zavro
