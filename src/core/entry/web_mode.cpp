// Web mode: the program answers a CGI request when its own file name contains "web".
#include "core/entry/web_mode.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/base/file_handle.hpp"
#include "core/entry/command_line.hpp"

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

// The reply's status line comes first, but whether the request was refused
// or its run failed is known only at the end: the opening is kept here, and
// everything the request prints in between goes to temporary files (the
// descriptors of standard output and standard error point at them), so that
// the closing can write it escaped whichever routine printed it.
std::string opening_text;

struct held_stream {
    std::FILE* stream;       // stdout or stderr
    int descriptor;          // its descriptor
    std::FILE* held = nullptr;
    int reply = -1;          // the original descriptor, kept while held

    // False when the stream cannot be held; it is then unchanged.
    bool hold() {
        std::fflush(stream);
        held = std::tmpfile();
        if (held == nullptr) return false;
        reply = ::dup(descriptor);
        if (reply >= 0 && ::dup2(::fileno(held), descriptor) >= 0) return true;
        if (reply >= 0) ::close(reply);
        reply = -1;
        std::fclose(held);
        held = nullptr;
        return false;
    }

    // Gives the stream its descriptor back and returns what it held.
    std::string release() {
        if (held == nullptr) return {};
        std::fflush(stream);
        ::dup2(reply, descriptor);
        ::close(reply);
        reply = -1;
        std::rewind(held);
        std::string text;
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, held)) > 0) text.append(buffer, got);
        std::fclose(held);
        held = nullptr;
        return text;
    }
};

held_stream held_output{stdout, STDOUT_FILENO};
held_stream held_errors{stderr, STDERR_FILENO};
bool headers_sent = false;

void send_headers(web_outcome outcome) {
    if (headers_sent) return;
    headers_sent = true;
    // CGI: a "Status:" header sets the reply's HTTP status (200 without one).
    if (outcome == web_outcome::refused) std::fputs("Status: 400 Bad Request\r\n", stdout);
    if (outcome == web_outcome::failed) std::fputs("Status: 500 Internal Server Error\r\n", stdout);
    std::fputs("Content-Type:text/html; charset=iso-8859-1\r\n\n", stdout);
    std::fputs(opening_text.c_str(), stdout);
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
    // A folder link leads out of the program's folder as ".." does; no link
    // is followed, the project file's own included.
    std::string link;
    std::string target;
    std::string project(argc == 2 ? argv[1] : "");
    normalise_separators(project);
    if (argc == 2 && web_name_has_link(project, link, target)) {
        std::printf("Error: a web request can only run a project in the program's folder, and %s is a symbolic "
                    "link (to %s): no link is followed. Nothing was run.\n",
                    link.c_str(), target.c_str());
        return false;
    }
    return true;
}

bool write_cgi_opening() {
    // The frame is HTML, so it is sent as HTML; everything taken from the
    // request or printed by the run is escaped.
    char title[160];
    std::snprintf(title, sizeof title,
                  "<title>ZAVRO Test Case</title><body><P> Web version of ZAVRO (%.*s) with SCE "
                  "starting...</P><P>",
                  static_cast<int>(zavro_version.size()), zavro_version.data());
    opening_text = title;
    headers_sent = false;
    const long length = form_length();
    if (length < 0) {
        opening_text += "<P>Error in invocation - wrong FORM probably.";
    } else {
        // At most `length` bytes of one line, echoed as read, escaped.
        std::string form;
        while (static_cast<long>(form.size()) < length) {
            const int c = std::getchar();
            if (c == EOF) break;
            form += static_cast<char>(c);
            if (c == '\n') break;
        }
        opening_text += escape_markup(form);
    }
    if (held_output.hold()) {
        if (held_errors.hold()) return true;
        held_output.release();
    }
    send_headers(web_outcome::failed);
    std::fputs("<P>Error: the reply cannot be prepared on this server. Nothing was run.", stdout);
    return false;
}

void write_cgi_closing(web_outcome outcome) {
    const std::string printed = held_output.release();
    const std::string errors = held_errors.release();
    send_headers(outcome);
    write_escaped(printed);
    if (!errors.empty()) {
        // The error text goes into the reply and, as before, to the server's log.
        std::fputs("\nStandard error:\n", stdout);
        write_escaped(errors);
        std::fwrite(errors.data(), 1, errors.size(), stderr);
        std::fflush(stderr);
    }
    std::fputs("</P></body>\n", stdout);
}

}  // namespace zavro
