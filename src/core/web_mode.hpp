// Web mode: the program answers a CGI request when its own file name
// contains "web".
#pragma once

#include <string_view>

namespace zavro {

// True when the base name of the program (not its folder) contains "web".
bool is_web_program(std::string_view program_path);

// The CGI opening: content-type line, HTML title and body opening, and the
// echo of the form data (at most 1024 bytes, length from CONTENT_LENGTH).
void write_cgi_opening();

// The closing text of every web-mode response.
void write_cgi_closing();

}  // namespace zavro
