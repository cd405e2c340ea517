// Web mode: the program answers a CGI request when its own file name
// contains "web".
#pragma once

#include <string>
#include <string_view>

namespace zavro {

// True when the base name of the program (not its folder) contains "web".
bool is_web_program(std::string_view program_path);

// `text` with &, < and > written as character references, so that request
// data and file names echoed into the HTML reply are shown, never run.
std::string escape_markup(std::string_view text);

// Whether a web request may name `path` as its project file: a relative path
// that cannot leave the working folder (which a web server sets to the
// program's folder). Refused: an empty name, a name beginning with '-', '/',
// '\' or a drive letter ("C:"), and any name with a ".." part between
// separators ('/' or '\'). Sub-folders of the working folder are allowed.
bool is_web_project_path(std::string_view path);

// In web mode the command line comes from the query of the request, so it
// may only name one project file (see `is_web_project_path`): an argument
// that selects a mode or a run count (a leading '-'), more than one argument
// or a path leaving the folder is refused with a line saying so. Returns
// whether the command line may be read.
bool web_arguments_allowed(int argc, char** argv);

// How a web request ended, for the reply's HTTP status: 200 when it ran,
// 400 when the request itself was refused, 500 when its run failed.
enum class web_outcome { ran, refused, failed };

// Prepares the CGI opening: content-type line, HTML title and body opening,
// and the escaped echo of the form data (at most 1024 bytes, length from
// CONTENT_LENGTH). From then on standard output and standard error are held
// back until `write_cgi_closing`, which sends the status and the opening and
// then writes them escaped. False (after the reply saying so, status 500)
// when the output cannot be held back: nothing may run then.
bool write_cgi_opening();

// Sends the status header for `outcome` (none for a request that ran), the
// opening, what the request printed since the opening and, after it, what
// it printed on standard error (copied to the server's log as well), both
// escaped; then the closing text of every web-mode response.
void write_cgi_closing(web_outcome outcome);

}  // namespace zavro
