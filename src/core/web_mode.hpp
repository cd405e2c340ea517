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

// The CGI opening: content-type line, HTML title and body opening, and the
// escaped echo of the form data (at most 1024 bytes, length from
// CONTENT_LENGTH). From then on standard output is held back until
// `write_cgi_closing`, which writes it escaped. False (after a line saying
// so) when the output cannot be held back: nothing may run then.
bool write_cgi_opening();

// Writes what the request printed since the opening, escaped, then the
// closing text of every web-mode response.
void write_cgi_closing();

}  // namespace zavro
