// The Sacramento parameter file: a header line and one card per line, the
// store contents given as fractions of their capacities.
#include <cstdio>
#include <string>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "hydromet/conceptual_models.hpp"
#include "hydromet/parameter_cards.hpp"
#include "hydromet/topographic_index.hpp"
#include "core/base/run_warning_sink.hpp"
#include "core/base/console.hpp"

namespace zavro {

namespace {

constexpr int counted_cards = 17;

// Above 1 becomes `high`, then below 0 becomes `low`; each change is warned.
void limit(double& value, double high, double low, const char* warning) {
    bool changed = false;
    if (value > 1.0) value = high, changed = true;
    if (value < 0.0) value = low, changed = true;
    if (!changed) return;
    std::fputs(warning, stderr);
    keep_run_warning(warning);
}

}  // namespace

void read_sacramento_input(file_handle& file, int& num_basins, sacramento_basin& b, int topo_index, vec1& topo_dex,
                           const imatrix1& mask, const vec1& elevation, int map_rows, int map_cols, double gridsize) {
    std::string line, token;
    if (read_line(file, line) != 1 || next_token(line, token) != 1 || token.compare(0, 16, "ZAVRO_SACRAMENTO") != 0 ||
        token.size() < 16)
        return stop_on_stderr("The specified Sacramento model input parameter file does not\n"
                              "have the proper header: ZAVRO_SACRAMENTO \n"
                              "Program terminated in read_sacramento\n");

    // Capacities are positive (the step divides by them) and at most 5 m of
    // water. A drainage fraction is the share of a store that drains in one
    // step: below 0 it would fill the store from nothing, above 1 drain more
    // than it holds, so both are refused with their line. Contents outside
    // 0..1 are limited below.
    constexpr number_range capacity{0.1, 5000.0};
    constexpr number_range fraction{0.0, 1.0};
    int basin = 0;
    const parameter_card cards[] = {
        {"uztwm", &b.uztwm, capacity},       {"uzfwm", &b.uzfwm, capacity},
        {"uzk", &b.uzk, fraction},           {"zperc", &b.zperc, {0.0, 1000.0}},
        {"rexp", &b.rexp, {0.0, 10.0}},      {"lztwm", &b.lztwm, capacity},
        {"lzfsm", &b.lzfsm, capacity},       {"lzfpm", &b.lzfpm, capacity},
        {"lzsk", &b.lzsk, fraction},         {"lzpk", &b.lzpk, fraction},
        {"pfree", &b.pfree, {0.0, 1.0}},     {"uztwc", &b.uztwc},
        {"uzfwc", &b.uzfwc},                 {"lztwc", &b.lztwc},
        {"lzfsc", &b.lzfsc},                 {"lzfpc", &b.lzfpc},
        {"saved", &b.saved, {0.0, 5000.0}},
        // The model holds one basin; "basin" gives a number that is not used.
        {"num_basins", nullptr, {1.0, 1.0}, &num_basins, false},
        {"basin", nullptr, positive_whole, &basin, false}};
    const parameter_card_count read =
        read_parameter_cards(file, "the Sacramento parameter file", cards, counted_cards);
    if (read.refused) return;
    if (read.counted < counted_cards) {
        print_error("Premature end-of-file in the Sacramento parameter input file.\n"
                    "The file should contain 21 parameters.  Only %d parameters read.\n"
                    "Program terminated in read_sacramento_input.\n",
                    read.counted);
        return raise_error(4000);
    }
    if (read.duplicated)
        return stop_on_stderr("Duplicate cards read in Sacramento parameter file.\n"
                              "There should be only 21 different cards in the file\n"
                              "with no duplicates.\n"
                              "Program terminated in read_sacramento\n");

    limit(b.uztwc, 0.99, 0.01, "WARNING:uztwc changed!\n");
    limit(b.uzfwc, 0.99, 0.01, "WARNING:uzfwc changed!\n");
    limit(b.lztwc, 0.99, 0.01, "WARNING:lztwc changed!\n");
    limit(b.lzfsc, 0.99, 0.01, "WARNING:lzfsc changed!\n");
    limit(b.lzfpc, 0.99, 0.01, "WARNING:lzfpc changed!\n");
    b.uztwc *= b.uztwm;
    b.uzfwc *= b.uzfwm;
    b.lztwc *= b.lztwm;
    b.lzfsc *= b.lzfsm;
    b.lzfpc *= b.lzfpm;
    if (b.saved > b.lzfpc) {
        b.saved = b.lzfpc;
        std::fputs("WARNING:saved changed!\n", stderr);
        keep_run_warning("WARNING:saved changed!\n");
    }
    b.base_percolation = b.lzpk * b.lzfpm + b.lzsk * b.lzfsm;
    if (topo_index) compute_topo_index(elevation, mask, topo_dex, map_rows, map_cols, gridsize);
}

}  // namespace zavro
