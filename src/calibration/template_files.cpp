// The template files of a PEST-format control file: header, markers and the
// parameters they mark.
#include "calibration/template_files.hpp"
#include "core/base/console.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

namespace zavro {

namespace {

// The templates of the record that the table can hold; a count above 25 is
// refused by the opening before any template is touched.
int template_count(const control_data& data) {
    return std::min(listed_count(data.NTPLFLE, data.templates.size()), toolbox_file_table::max_files);
}

// The index of the parameter named `name`, taken in lower case and, failing
// that, in upper case (a name in mixed case in the control file therefore
// never matches); 0 when none has it.
int marked_parameter(const control_data& data, const std::string& name) {
    const int count = listed_count(data.NPAR, data.parameters.size());
    for (const bool upper : {false, true}) {
        const std::string form = case_form(name, upper);
        for (int p = 1; p <= count; ++p)
            if (data.parameters[p].PARNME == form) return p;
    }
    return 0;
}

}  // namespace

int open_template_files(control_data& data, toolbox_file_table& template_files) {
    if (data.NTPLFLE > toolbox_file_table::max_files) {
        std::printf("\n");
        std::printf("Currently, slm_mub does not support more than 25 template files.\n");
        std::printf("Please modify and recompile the code to accomodate the unusually large number of template files.\n");
        std::printf("\n");
        return 1;
    }
    return open_listed_files(template_files, data.templates, data.NTPLFLE, &template_entry::template_file, "rb",
                             "template");
}

int read_template_files(control_data& data, toolbox_file_table& template_files) {
    for (int i = 1; i <= template_count(data); ++i) {
        template_entry& entry = data.templates[i];
        std::FILE* file = template_files.files[i];
        if (file == nullptr) {
            print_error("Error: the template file %s is not open\n", entry.template_file.c_str());
            return 1;
        }
        std::rewind(file);
        std::string header;
        const char marker = read_header_line(file, header) ? header_marker(header, 't') : 0;
        if (marker == 0) {
            std::printf("\n");
            std::printf("%s is not a valid PEST template file.\n", entry.template_file.c_str());
            std::printf("\n");
            return 1;
        }

        // Positions are byte offsets from the start of the file (binary
        // stream); each marker is recorded once, so a lone last marker stays
        // unpaired.
        const long body_start = std::ftell(file);
        const std::string body = rest_of_file(file);
        entry.marker_positions.assign(1, 0L);
        for (std::size_t k = 0; k < body.size(); ++k)
            if (body[k] == marker) entry.marker_positions.push_back(body_start + static_cast<long>(k) + 1);

        const int markers = static_cast<int>(entry.marker_positions.size()) - 1;
        // The line (1 the header) of the character at `offset` of the body.
        const auto line_of = [&body](long offset) {
            return 2 + static_cast<int>(std::count(body.begin(), body.begin() + offset, '\n'));
        };
        // A marker left open, or one naming no parameter of the control file,
        // would leave its text in the model's input unreplaced: the search
        // is refused before its first model run.
        const auto refuse = [&entry](int line, const std::string& why) {
            print_error("\nError: line %d of the template file %s %s.\n\n", line, entry.template_file.c_str(),
                        why.c_str());
            return 1;
        };
        // Markers pair in the order they stand; a stray one shifts every pair
        // after it, so the first pair that spans a line end points at it
        // (an odd count alone would point at the last marker instead).
        entry.marker_pairs = markers / 2;
        entry.marker_parameters.assign(entry.marker_pairs + 1, 0);
        for (int k = 1; k <= entry.marker_pairs; ++k) {
            // The name is every character between the two markers but the
            // blanks (tabs stay).
            const long open = entry.marker_positions[2 * k - 1] - 1 - body_start;
            const long close = entry.marker_positions[2 * k] - 1 - body_start;
            std::string name;
            for (long c = open + 1; c < close; ++c)
                if (body[c] != ' ') name.push_back(body[c]);
            if (name.find('\n') != std::string::npos)
                return refuse(line_of(open), "opens a parameter marker that it does not close on that line");
            entry.marker_parameters[k] = marked_parameter(data, name);
            if (entry.marker_parameters[k] == 0)
                return refuse(line_of(open), "marks the parameter \"" + name +
                                                 "\", which the control file does not list (names match in lower "
                                                 "or upper case)");
        }
        if (markers % 2 != 0)
            return refuse(line_of(entry.marker_positions[markers] - 1 - body_start),
                          "opens a parameter marker that it does not close");
    }
    return 0;
}

int close_template_files(control_data& data, toolbox_file_table& template_files) {
    for (int i = 1; i <= std::min(data.NTPLFLE, toolbox_file_table::max_files); ++i) template_files.close(i);
    return 0;
}

}  // namespace zavro
