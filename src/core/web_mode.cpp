#include "core/web_mode.hpp"

#include <unistd.h>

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

void write_escaped(std::string_view text) {
    const std::string escaped = escape_markup(text);
    std::fwrite(escaped.data(), 1, escaped.size(), stdout);
}

// Everything the request prints between the opening and the closing goes to
// this temporary file (standard output's descriptor points at it), so that
// the closing can write it escaped whichever routine printed it.
std::FILE* held_output = nullptr;
int reply_descriptor = -1;

// False when the output cannot be held; standard output is then unchanged.
bool hold_output() {
    std::fflush(stdout);
    held_output = std::tmpfile();
    if (held_output == nullptr) return false;
    reply_descriptor = ::dup(STDOUT_FILENO);
    if (reply_descriptor >= 0 && ::dup2(::fileno(held_output), STDOUT_FILENO) >= 0) return true;
    if (reply_descriptor >= 0) ::close(reply_descriptor);
    reply_descriptor = -1;
    std::fclose(held_output);
    held_output = nullptr;
    return false;
}

void release_output() {
    if (held_output == nullptr) return;
    std::fflush(stdout);
    ::dup2(reply_descriptor, STDOUT_FILENO);
    ::close(reply_descriptor);
    reply_descriptor = -1;
    std::rewind(held_output);
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, held_output)) > 0) write_escaped({buffer, got});
    std::fclose(held_output);
    held_output = nullptr;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool is_web_program(std::string_view program_path) {
    const std::size_t slash = program_path.find_last_of("/\\");
    const std::string_view base = slash == std::string_view::npos ? program_path : program_path.substr(slash + 1);
    return base.find("web") != std::string_view::npos;
}

std::string escape_markup(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

bool is_web_project_path(std::string_view path) {
    if (path.empty() || path.front() == '-' || is_separator(path.front())) return false;
    if (path.size() > 1 && path[1] == ':') return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !is_separator(path[end])) ++end;
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

bool web_arguments_allowed(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            std::printf("Error: a web request cannot choose a run mode or a run count (%s). Nothing was run.\n",
                        argv[i]);
            return false;
        }
    }
    if (argc > 2) {
        std::printf("Error: a web request names one project file only. Nothing was run.\n");
        return false;
    }
    if (argc == 2 && !is_web_project_path(argv[1])) {
        std::printf("Error: a web request can only run a project in the program's folder (%s). Nothing was run.\n",
                    argv[1]);
        return false;
    }
    return true;
}

bool write_cgi_opening() {
    // The frame is HTML, so it is sent as HTML; everything taken from the
    // request or printed by the run is escaped.
    std::fputs("Content-Type:text/html; charset=iso-8859-1\r\n\n", stdout);
    std::printf("<title>ZAVRO Test Case</title><body><P> Web version of ZAVRO (%2.1lf%c) with SCE "
                "starting...</P><P>",
                zavro_version, zavro_version_letter);
    const long length = form_length();
    if (length < 0) {
        std::fputs("<P>Error in invocation - wrong FORM probably.", stdout);
    } else {
        // At most `length` bytes of one line, echoed as read, escaped.
        std::string form;
        while (static_cast<long>(form.size()) < length) {
            const int c = std::getchar();
            if (c == EOF) break;
            form += static_cast<char>(c);
            if (c == '\n') break;
        }
        write_escaped(form);
    }
    if (hold_output()) return true;
    std::fputs("<P>Error: the reply cannot be prepared on this server. Nothing was run.", stdout);
    return false;
}

void write_cgi_closing() {
    release_output();
    std::fputs("</P></body>\n", stdout);
}

}  // namespace zavro
