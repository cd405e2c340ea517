#include "core/web_mode.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/command_line.hpp"

namespace zavro {

namespace {

constexpr long max_form_bytes = 1024;

// The form length: -1 when CONTENT_LENGTH is missing, not a whole decimal
// number, negative or larger than the form buffer.
long form_length() {
    const char* text = std::getenv("CONTENT_LENGTH");
    if (text == nullptr || *text == '\0') return -1;
    char* end = nullptr;
    errno = 0;
    const long length = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || length < 0 || length > max_form_bytes) return -1;
    return length;
}

}  // namespace

bool is_web_program(std::string_view program_path) {
    const std::size_t slash = program_path.find_last_of("/\\");
    const std::string_view base = slash == std::string_view::npos ? program_path : program_path.substr(slash + 1);
    return base.find("web") != std::string_view::npos;
}

void write_cgi_opening() {
    std::fputs("Content-Type:text/text;charset=iso-8859-1\r\n\n", stdout);
    std::printf("<title>ZAVRO Test Case</title><body><P> Web version of ZAVRO (%2.1lf%c) with SCE "
                "starting...</P><P>",
                zavro_version, zavro_version_letter);
    const long length = form_length();
    if (length < 0) {
        std::fputs("<P>Error in invocation - wrong FORM probably.", stdout);
        return;
    }
    // At most `length` bytes of one line, echoed exactly as read.
    std::string form;
    while (static_cast<long>(form.size()) < length) {
        const int c = std::getchar();
        if (c == EOF) break;
        form += static_cast<char>(c);
        if (c == '\n') break;
    }
    std::fwrite(form.data(), 1, form.size(), stdout);
}

void write_cgi_closing() { std::fputs("</P></body>\n", stdout); }

}  // namespace zavro
