// The conceptual groundwater parameter file: a header line and seven cards,
// the contents given as fractions of the capacities.
#include <cstdio>
#include <string>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "hydromet/conceptual_models.hpp"
#include "hydromet/parameter_cards.hpp"
#include "hydromet/topographic_index.hpp"
#include "core/base/run_warning_sink.hpp"

namespace zavro {

namespace {

constexpr int counted_cards = 7;
constexpr double smallest_capacity_mm = 0.1;  // a store's least capacity: the step divides by it

}  // namespace

void read_conceptual_gw(file_handle& file, int&, conceptual_gw_stores& g, int, vec1& upslope_area,
                        const imatrix1& mask, const vec1& elevation, int map_rows, int map_cols, double gridsize) {
    std::string line, token;
    if (read_line(file, line) != 1 || next_token(line, token) != 1 || token.size() < 19 ||
        token.compare(0, 19, "ZAVRO_CONCEPTUAL_GW") != 0)
        return stop_on_stderr("The specified Sacramento model input parameter file does not\n"
                              "have the proper header: ZAVRO_CONCEPTUAL_GW \n"
                              "Program terminated in read_conceptual_gw\n");

    // Capacities (mm) are at most 5 m of water and rates (fraction of the
    // store per step) at most 1: a rate above 1 would drain more than a store
    // holds. A negative capacity or rate has no meaning and is refused with
    // its line, as is a capacity from 0 to 0.1 mm below (the step divides by
    // it). A content is the filled share of its store: above 1 it would start
    // the store above its capacity, below 0 it would hold less than nothing.
    constexpr number_range capacity{0.0, 5000.0};
    constexpr number_range rate{0.0, 1.0};
    constexpr number_range share{0.0, 1.0};
    const parameter_card cards[] = {{"slow_max", &g.slow_max, capacity},
                                    {"fast_max", &g.fast_max, capacity},
                                    {"slow_rate", &g.slow_rate, rate},
                                    {"fast_rate", &g.fast_rate, rate},
                                    {"slow_content", &g.slow_content, share},
                                    {"fast_content", &g.fast_content, share},
                                    {"underflow_percent", &g.underflow_percent}};
    const parameter_card_count read =
        read_parameter_cards(file, "the conceptual groundwater parameter file", cards, counted_cards);
    if (read.refused) return;
    if (read.counted < counted_cards) {
        print_error("Premature end-of-file in the Conceptual GW parameter input file.\n"
                    "The file should contain 9 parameters.  Only %d parameters read.\n"
                    "Program terminated in read_conceptual_gw.\n",
                    read.counted);
        return raise_error(4000);
    }
    if (read.duplicated)
        return stop_on_stderr("Duplicate cards read in Conceptual_GW parameter file.\n"
                              "There should be only 8 different cards in the file\n"
                              "with no duplicates.\n"
                              "Program terminated in read_conceptual_gw\n");

    for (const parameter_card& c : {cards[0], cards[1]})
        if (*c.field < smallest_capacity_mm)
            return stop_with_message(format_text("Error: The conceptual groundwater parameter file gives %s the "
                                                 "value %g; a store holds at least %g mm.\n  (File: %s)\n",
                                                 c.name, *c.field, smallest_capacity_mm, file.name.c_str()));
    if (g.underflow_percent > 1.0) {
        g.underflow_percent = 0.01;
        std::fputs("WARNING:underflow_percent changed!\n", stderr);
        keep_run_warning("WARNING:underflow_percent changed!\n");
    }
    g.slow_content *= g.slow_max;
    g.fast_content *= g.fast_max;
    compute_upslope_area(elevation, mask, upslope_area, map_rows, map_cols, gridsize);
}

}  // namespace zavro
