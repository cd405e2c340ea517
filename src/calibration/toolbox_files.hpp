// What the template and instruction files of a toolbox run share: the table
// of their open streams, their header line and the case forms of the names
// they mark.
#pragma once

#include <array>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

namespace zavro {

// Entry i holds the stream of file i (1 to 25, the most a control file may
// pair); entry 0 is never used. The front end owns the table. The toolbox
// opens these files as plain streams under the names the control file gives
// (relative to the working folder), without the model's path rules. Closing
// an entry empties it, so every stream is closed once; the destructor closes
// whatever a failed run left open.
struct toolbox_file_table {
    static constexpr int max_files = 25;
    std::array<std::FILE*, max_files + 1> files{};

    toolbox_file_table() = default;
    toolbox_file_table(const toolbox_file_table&) = delete;
    toolbox_file_table& operator=(const toolbox_file_table&) = delete;
    ~toolbox_file_table() {
        for (int i = 0; i <= max_files; ++i) close(i);
    }

    void close(int i) {
        if (files[i] != nullptr) std::fclose(files[i]);
        files[i] = nullptr;
    }
};

// Reads the first line of `file` whole, without its line feed (a carriage
// return before it stays). False when the file holds no character.
inline bool read_header_line(std::FILE* file, std::string& line) {
    line.clear();
    int c = 0;
    while ((c = std::getc(file)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    return c != EOF || !line.empty();
}

// Reads the rest of `file` whole.
inline std::string rest_of_file(std::FILE* file) {
    std::string text;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

// The marker of a header line "pXf M" or "jXf M", where X is `kind` ('t' for
// a template, 'i' for an instruction file): its fifth character. 0 when the
// line does not begin so, or has no fifth character other than white space.
inline char header_marker(std::string_view line, char kind) {
    if (line.size() < 5 || (line[0] != 'p' && line[0] != 'j') || line[1] != kind || line[2] != 'f') return 0;
    const char marker = line[4];
    return std::isspace(static_cast<unsigned char>(marker)) ? 0 : marker;
}

// `name` with every letter in lower case (`upper` false) or upper case.
inline std::string case_form(std::string_view name, bool upper) {
    std::string out(name);
    for (char& c : out)
        c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                    : std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace zavro
