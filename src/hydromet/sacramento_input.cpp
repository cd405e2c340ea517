// The Sacramento parameter file: a header line and one card per line, the
// store contents given as fractions of their capacities.
#include <cstdio>
#include <string>

#include "core/error_state.hpp"
#include "core/file_handle.hpp"
#include "core/line_reader.hpp"
#include "hydromet/conceptual_models.hpp"
#include "hydromet/parameter_cards.hpp"
#include "hydromet/topographic_index.hpp"

namespace zavro {

namespace {

constexpr int counted_cards = 17;

// Above 1 becomes `high`, then below 0 becomes `low`; each change is warned.
void limit(double& value, double high, double low, const char* warning) {
    bool changed = false;
    if (value > 1.0) value = high, changed = true;
    if (value < 0.0) value = low, changed = true;
    if (changed) std::fputs(warning, stderr);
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

    const parameter_card cards[] = {{"uztwm", &b.uztwm}, {"uzfwm", &b.uzfwm}, {"uzk", &b.uzk},     {"zperc", &b.zperc},
                                    {"rexp", &b.rexp},   {"lztwm", &b.lztwm}, {"lzfsm", &b.lzfsm}, {"lzfpm", &b.lzfpm},
                                    {"lzsk", &b.lzsk},   {"lzpk", &b.lzpk},   {"pfree", &b.pfree}, {"uztwc", &b.uztwc},
                                    {"uzfwc", &b.uzfwc}, {"lztwc", &b.lztwc}, {"lzfsc", &b.lzfsc}, {"lzfpc", &b.lzfpc},
                                    {"saved", &b.saved}};
    // The basin cards name the one basin there is.
    const parameter_card_count read =
        read_parameter_cards(file, cards, counted_cards, [&](std::string_view word, std::string& rest) {
            if (word == "num_basins") next_int(rest, num_basins);
        });
    if (read.refused) return;
    if (read.counted < counted_cards) {
        std::printf("Premature end-of-file in the Sacramento parameter input file.\n"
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
    limit(b.uzk, 0.5, 0.05, "WARNING:uzk changed!\n");
    limit(b.lzsk, 0.5, 0.05, "WARNING:lzsk changed!\n");
    limit(b.lzpk, 0.5, 0.05, "WARNING:lzpk changed!\n");
    if (b.saved > b.lzfpc) {
        b.saved = b.lzfpc;
        std::fputs("WARNING:saved changed!\n", stderr);
    }
    b.base_percolation = b.lzpk * b.lzfpm + b.lzsk * b.lzfsm;
    if (topo_index) compute_topo_index(elevation, mask, topo_dex, map_rows, map_cols, gridsize);
}

}  // namespace zavro
