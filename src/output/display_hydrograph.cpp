// The hydrograph file of the display system, written at the end of a run from the outlet hydrograph and the series
// at the hydrograph locations.
#include "output/display_hydrograph.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/base/console.hpp"
#include "core/base/julian_date.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "core/state/run_state.hpp"

namespace zavro {

namespace {

// Reads up to `count` numbers of `line` after skipping `skip` of them; the
// numbers not found stay as they are.
int read_numbers(const std::string& line, int skip, double* out, int count) {
    const char* p = line.c_str();
    int found = 0;
    for (int k = 0; k < skip + count; ++k) {
        char* stop = nullptr;
        const double v = std::strtod(p, &stop);
        if (stop == p) break;
        p = stop;
        if (k >= skip) out[found++] = v;
    }
    return found;
}

}  // namespace

void write_vek_hydrograph_file(file_handle& outlet, std::FILE* out, file_handle& locations,
                               std::span<const std::string> location_lines, long start_date, long start_time,
                               long interval, long outlet_lines) {
    if (out == nullptr) return;
    const long n = locations.is_open() ? static_cast<long>(location_lines.size()) : 0;
    std::fputs("KELDARO_VEK_HYDROGRAPH_FILE\n", out);
    for (long value : {n, start_date, start_time, interval, outlet_lines}) std::fprintf(out, "%ld\n", value);
    for (long j = 0; j < n; ++j) std::fprintf(out, "%s\n", location_lines[static_cast<std::size_t>(j)].c_str());

    std::string line;
    for (long i = 1; i <= outlet_lines; ++i) {
        if (!outlet.is_open() || read_line(outlet, line) == 0) break;
        double time_and_q[2] = {0.0, 0.0};
        if (read_numbers(line, 0, time_and_q, 2) < 2) continue;
        std::fprintf(out, "%11.4lf", time_and_q[1]);
        std::fputs(i % 10 == 0 ? "\n" : " ", out);
    }
    if (n == 0) return;

    // Location values by output time, m x n.
    std::vector<double> table(static_cast<std::size_t>(outlet_lines * n), 0.0);
    for (long i = 0; i < outlet_lines; ++i) {
        if (read_line(locations, line) == 0) break;
        read_numbers(line, 1, table.data() + i * n, static_cast<int>(n));
    }
    for (long j = 0; j < n; ++j) {
        std::fputs("\n", out);
        for (long i = 1; i <= outlet_lines; ++i) {
            std::fprintf(out, "%11.4lf", table[static_cast<std::size_t>((i - 1) * n + j)]);
            std::fputs(i % 10 == 0 ? "\n" : " ", out);
        }
    }
}

void write_vek_hydrograph_output(run_state& s) {
    if (!s.vek_hydro_given) return;
    // The series are read back while their writing handles are still open.
    if (s.outlet_hydro_file.is_open()) std::fflush(s.outlet_hydro_file.file);
    if (s.out_hyd_location_file.is_open()) std::fflush(s.out_hyd_location_file.file);

    file_handle outlet, locations, out;
    const auto refuse = [](const std::string& what, const std::string& name) {
        stop_with_message(format_text("Error: the hydrograph file for the display system cannot be written: %s "
                                      "%s cannot be opened\n",
                                      what.c_str(), name.c_str()));
    };
    const std::string outlet_name = s.outlet_hydro_file.is_open() ? s.outlet_hydro_file.name : s.outlet_hydro_path;
    if (!outlet.open(outlet_name, "r")) return refuse("the outlet hydrograph", outlet_name);

    std::vector<std::string> location_lines;
    const bool with_locations = s.in_hyd_location_given && s.out_hyd_location_file.is_open();
    if (with_locations) {
        const std::string name = s.out_hyd_location_file.name;
        if (!locations.open(name, "r")) return refuse("the hydrograph location series", name);
        // One line per location: its channel link and node.
        for (int i = 1; i <= s.num_hyd_locations; ++i)
            location_lines.push_back(format_text("%d %d", s.hlink[i], s.hnode[i]));
    }
    std::string out_name = s.vek_hydro_path;
    if (!out.open(out_name, "w")) return refuse("the file", s.vek_hydro_path);

    // The run's start (with rain gages the first record of the precipitation
    // file, not START_DATE): the hydrograph's times count from it.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0;
    calendar_from_julian(s.start_time_days, year, month, day, hour, minute, seconds);
    const long start_date = year * 10000L + month * 100L + day;
    const long start_time = hour * 100L + minute;
    write_vek_hydrograph_file(outlet, out.file, locations, location_lines, start_date, start_time,
                              s.ascii_output_interval, s.outlet_line_count);
}

}  // namespace zavro
