// The dot-leader value line of the summary file.
#include "output/summary_lines.hpp"

#include <string>

namespace zavro {

void write_summary_value_line(std::FILE* file, std::string_view label, double value, int field_width,
                              const char* format, char fill, int point_column, int extra_newlines) {
    if (file == nullptr) return;
    std::string line(label);
    line += ' ';
    const int label_length = static_cast<int>(label.size());
    if (label_length < field_width - 1) line.append(static_cast<std::size_t>(field_width - 1 - label_length), fill);

    // The value's text, sized by a first measuring call: no length is assumed.
    const int length = std::snprintf(nullptr, 0, format, value);
    std::string number(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) std::snprintf(number.data(), number.size() + 1, format, value);

    const std::size_t point = number.find('.');
    const int p = static_cast<int>(point == std::string::npos ? number.size() : point);
    const int blanks = p <= point_column ? point_column - p + 1 : 1;
    line.append(static_cast<std::size_t>(blanks), ' ');
    line += number;
    line.append(static_cast<std::size_t>(extra_newlines > 0 ? extra_newlines + 1 : 1), '\n');
    std::fwrite(line.data(), 1, line.size(), file);
}

}  // namespace zavro
