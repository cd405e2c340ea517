// The restart file and the stop file of a Levenberg-Marquardt search.
#include "calibration/restart_files.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "calibration/toolbox_files.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/console.hpp"

namespace zavro {

namespace {

// The items of the file, in the order they are written and read. One
// description serves both directions, so the two cannot drift apart.
struct restart_items {
    std::FILE* out = nullptr;  // set when writing

    // Reading: the lines of the file and the current one.
    std::vector<std::string> lines;
    std::size_t next = 0;
    std::size_t line_number = 0;  // 1-based: the line read last, or wanted past the end
    std::string failure;  // what could not be read, empty while all is well

    bool writing() const { return out != nullptr; }

    void fail(const char* item, const std::string& why = {}) {
        if (failure.empty())
            failure = std::string(item) + " (line " + std::to_string(line_number) + ")" + why;
    }
    static std::string not_finite(double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", value);
        return std::string(": ") + text + " is not a finite number";
    }

    // The blank- or tab-separated words of the next line; false at the end.
    bool next_words(std::vector<std::string>& words) {
        words.clear();
        line_number = next + 1;
        if (next >= lines.size()) return false;
        const std::string& line = lines[next++];
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == '\t' || line[i] == ' ')) ++i;
            const std::size_t start = i;
            while (i < line.size() && line[i] != '\t' && line[i] != ' ') ++i;
            if (i > start) words.push_back(line.substr(start, i - start));
        }
        return true;
    }

    static bool parse(const std::string& word, double& value) {
        errno = 0;
        char* end = nullptr;
        value = std::strtod(word.c_str(), &end);
        return end != word.c_str() && *end == '\0';
    }

    static bool parse(const std::string& word, int& value) {
        errno = 0;
        char* end = nullptr;
        const long v = std::strtol(word.c_str(), &end, 10);
        if (end == word.c_str() || *end != '\0' || errno == ERANGE || v < -2147483647L || v > 2147483647L)
            return false;
        value = static_cast<int>(v);
        return true;
    }

    static void print(std::FILE* file, int value) { std::fprintf(file, "%d\n", value); }
    static void print(std::FILE* file, double value) { std::fprintf(file, "%.17g\n", value); }

    // One value on a line of its own, within [lo, hi].
    template <class T>
    void scalar(T& value, const char* item, T lo = std::numeric_limits<T>::lowest(),
                T hi = std::numeric_limits<T>::max()) {
        if (writing()) return print(out, value);
        std::vector<std::string> words;
        T v{};
        if (!failure.empty()) return;
        if (!next_words(words) || words.size() != 1 || !parse(words[0], v) || v < lo || v > hi) return fail(item);
        value = v;
    }
    void integer(int& value, const char* item, int lo = 0, int hi = std::numeric_limits<int>::max()) {
        scalar(value, item, lo, hi);
    }
    // A saved search holds finite numbers only: "inf" or "nan" is a damaged
    // file, from which the search would go on with values it never ran.
    void real(double& value, const char* item) {
        if (!writing() && !failure.empty()) return;
        constexpr double infinity = std::numeric_limits<double>::infinity();
        double v = value;
        scalar(v, item, -infinity, infinity);
        if (!writing() && failure.empty() && !std::isfinite(v)) return fail(item, not_finite(v));
        value = v;
    }

    // Entries 1..last of a 1-based list, one per line. A list the state does
    // not hold that far (a pass number the history was not sized for, after
    // an earlier item was refused) is a damaged file, never read past its end.
    void reals(std::vector<double>& values, int last, const char* item) {
        if (!writing() && last >= static_cast<int>(values.size())) return fail(item);
        for (int k = 1; k <= last && (writing() || failure.empty()); ++k) real(values[k], item);
    }

    // Rows 1..rows of a matrix, each line holding its `columns` elements.
    void rows(toolbox_matrix& m, int rows, int columns, const char* item) {
        for (int r = 1; r <= rows; ++r) {
            if (writing()) {
                for (int c = 1; c <= columns; ++c) std::fprintf(out, "%.17g\t", m[r][c]);
                std::fputc('\n', out);
                continue;
            }
            std::vector<std::string> words;
            if (!failure.empty()) return;
            if (!next_words(words) || static_cast<int>(words.size()) != columns) return fail(item);
            for (int c = 1; c <= columns; ++c)
                if (!parse(words[static_cast<std::size_t>(c - 1)], m[r][c])) return fail(item);
                else if (!std::isfinite(m[r][c])) return fail(item, not_finite(m[r][c]));
        }
    }
};

// Writes or reads every item of the file through `items`. The state must be
// sized for the record's counts.
void transfer(restart_items& items, control_data& data, lm_driver_state& state) {
    const int rows = data.NOBS + data.NPRIOR;
    const int columns = data.adjustable_count;
    const int observations = listed_count(data.NOBS, data.observations.size());
    const int parameters = listed_count(data.NPAR, data.parameters.size());
    const int groups = listed_count(data.NOBSGP, data.observation_groups.size());
    // The pass number after the last pass of this control file's search.
    // (NOPTMAX may be the largest int: the bound is taken without overflow.)
    const int history = static_cast<int>(std::min<long long>(std::max(data.NOPTMAX, 0) + 1LL, INT_MAX));

    items.integer(data.lm_method, "lm_method", 0, 1);
    items.integer(data.slm_full_update, "slm_full_update", 0, 1);
    items.real(data.slm_full_update_ratio, "slm_full_update_ratio");
    items.integer(data.slm_cyclic_columns, "slm_cyclic_columns");
    items.real(data.phi_ratio, "phi_ratio");
    items.rows(state.jacobian, rows, columns, "the Jacobian");
    items.rows(state.best_jacobian, rows, columns, "the best Jacobian");
    items.integer(state.iteration, "the pass number", 0, history);
    if (!items.writing() && items.failure.empty()) {
        // The history has one line per pass: a pass number beyond the lines
        // left is a damaged file, and sizes nothing.
        if (static_cast<std::size_t>(state.iteration) > items.lines.size() - items.next)
            items.fail("the pass number");
        else
            reserve_phi_pass(state, state.iteration);
    }
    items.real(state.phi, "phi");
    items.real(state.phi_start, "the starting phi");
    items.reals(state.phi_history, std::min(state.iteration, history), "the phi history");
    items.reals(state.best_parameters, parameters, "the best parameters");
    items.reals(state.best_simulated, observations, "the best simulated values");
    items.real(state.phi_best, "the best phi");
    items.integer(state.best_iteration, "the best pass", 0);
    items.integer(state.three_point, "the three-point switch", 0, 1);
    for (int o = 1; o <= observations; ++o) items.real(data.observations[o].simulated[0], "simulated slot 0");
    for (int o = 1; o <= observations; ++o) items.real(data.observations[o].simulated[1], "simulated slot 1");
    for (int j = 1; j <= parameters; ++j) items.real(data.parameters[j].PARVAL1, "the parameter values");
    for (int g = 1; g <= groups; ++g) items.real(data.observation_groups[g].group_phi, "the group phi");
    items.real(data.RLAMBDA1, "the lambda");
    items.real(state.max_relative_change, "the largest relative change");
    items.integer(state.relpar_count, "the relative-change count", 0);
    items.real(state.last_relative_change, "the last relative change");
    items.reals(state.start_parameters, columns, "the starting parameters");
    items.integer(state.model_calls, "the model calls", 0);
    items.integer(state.cyclic_position, "the cyclic position", 0, data.NPAR);
}

bool state_is_sized(const control_data& data, const lm_driver_state& state) {
    const int rows = data.NOBS + data.NPRIOR;
    const int columns = data.adjustable_count;
    return state.jacobian.covers(rows, columns) && state.best_jacobian.covers(rows, columns) &&
           static_cast<int>(state.best_parameters.size()) > data.NPAR &&
           static_cast<int>(state.best_simulated.size()) > data.NOBS &&
           static_cast<int>(state.start_parameters.size()) > columns && !state.phi_history.empty();
}

}  // namespace

int write_restart_file(const control_data& data, const lm_driver_state& state, const case_file_names& names) {
    const std::string& name = names.restart_file;
    if (!state_is_sized(data, state)) {
        print_error("Error: the search state is not sized for the control file; the restart file %s is not "
                    "written\n",
                    name.c_str());
        return 1;
    }
    std::string temporary;
    restart_items items;
    items.out = open_temporary_beside(name, "wb", temporary);
    if (items.out == nullptr) {
        print_error("Error: cannot create the restart file %s: %s\n", name.c_str(), std::strerror(errno));
        return 1;
    }
    // The items are only read through `transfer` while writing.
    transfer(items, const_cast<control_data&>(data), const_cast<lm_driver_state&>(state));
    const int failure = replace_with_temporary(items.out, temporary, name);
    if (failure != 0) {
        print_error("Error: cannot write the restart file %s: %s\n", name.c_str(), std::strerror(failure));
        return 1;
    }
    return 0;
}

int read_restart_file(control_data& data, lm_driver_state& state, const case_file_names& names) {
    const std::string& name = names.restart_file;
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        const int open_error = errno;
        print_error("\n\nError opening the restart file.\n");
        print_error("Possibly previous run was not halted prematurely.\n\n");
        print_error("Error: cannot open the restart file %s\n", name.c_str());
        // The search writes its restart file at the end of each pass: one
        // stopped inside its first pass has none, and cannot be continued.
        if (open_error == ENOENT)
            print_error("The search left no restart file: it stopped before its first pass ended (or ran "
                        "without restarts). Start it again without /r.\n");
        return 1;
    }
    const std::string text = rest_of_file(file);
    std::fclose(file);
    if (!state_is_sized(data, state)) {
        print_error("Error: the search state is not sized for the control file; the restart file %s is not "
                    "read\n",
                    name.c_str());
        return 1;
    }

    restart_items items;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        items.lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Read into copies: a refused file changes nothing.
    control_data read_data = data;
    lm_driver_state read_state = state;
    transfer(items, read_data, read_state);
    if (items.failure.empty() && items.next != items.lines.size()) items.failure = "lines after the last item";
    if (!items.failure.empty()) {
        print_error("Error: the restart file %s is damaged, truncated or does not belong to this control file: "
                    "cannot read %s\n",
                    name.c_str(), items.failure.c_str());
        return 1;
    }
    // A zero starting phi leaves the saved ratio.
    if (read_state.phi_start != 0.0) read_data.phi_ratio = read_state.phi / read_state.phi_start;
    data = std::move(read_data);
    state = std::move(read_state);
    return 0;
}

int check_stop_file() {
    std::FILE* file = std::fopen("pest.stp", "r");
    if (file == nullptr) return 0;
    int value = 999;
    if (std::fscanf(file, "%d", &value) != 1) value = 999;
    std::fclose(file);
    switch (value) {
    case 1: break;
    case 2:
        std::printf("\n\nThe toolbox does not currently support\n");
        std::printf("ceasing execution with a full parameter statistics printout.\n\n");
        break;
    case 3: std::printf("\n\nThe toolbox does not currently support pausing execution.\n\n"); break;
    default: std::remove("pest.stp"); return 0;
    }
    std::fflush(stdout);
    return stop_requested;
}

}  // namespace zavro
