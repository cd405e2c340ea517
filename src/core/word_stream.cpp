#include "core/word_stream.hpp"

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
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

bool word_stream::parse_double(const std::string& text, double& value) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return false;
    value = v;
    return true;
}

}  // namespace zavro
