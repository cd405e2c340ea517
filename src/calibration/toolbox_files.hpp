// What the template and instruction files of a toolbox run share: the table
// of their open streams, their header line and the case forms of the names
// they mark.
#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/console.hpp"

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

// The entries 1..`count` that a 1-based list of `size` slots truly holds.
inline int listed_count(int count, std::size_t size) {
    return std::max(0, std::min(count, static_cast<int>(size) - 1));
}

// Opens files 1 to `count` of the 1-based list `entries` into the table, the
// name of file i being entries[i].*name, in `mode`. Returns 1 after a
// message naming the file ("<kind> file") when the list holds fewer entries
// or a file cannot be opened; the files opened before are then closed again.
template <class Entry>
int open_listed_files(toolbox_file_table& table, const std::vector<Entry>& entries, int count,
                      std::string Entry::*name, const char* mode, const char* kind) {
    if (listed_count(count, entries.size()) < count) {
        print_error("Error: %d %s files are counted but %d are listed\n", count, kind,
                    listed_count(count, entries.size()));
        return 1;
    }
    for (int i = 1; i <= count; ++i) {
        table.close(i);
        table.files[i] = std::fopen((entries[i].*name).c_str(), mode);
        if (table.files[i] == nullptr) {
            print_error("Error: cannot open the %s file %s\n", kind, (entries[i].*name).c_str());
            for (int k = 1; k < i; ++k) table.close(k);
            return 1;
        }
    }
    return 0;
}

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
