// The trajectory-repulsion global search ("-tr"): one model run at each of N
// random start points, then local searches from the best of them, each
// later one from the unused start point farthest from the paths of the
// earlier searches; a local search that runs into an earlier path ends
// there. The global search ends after the permitted number of searches or
// when successive searches no longer improve the best objective function.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "calibration/control_data.hpp"
#include "calibration/toolbox_numerics.hpp"

namespace zavro {

// The six values of "tr.in".
struct trajectory_input {
    std::string seed_option;          // "Y": write the sample seeds, "N": read them, else neither
    std::uint32_t seed = 0;           // seed of the sample seed sequence
    int samples = 0;                  // N, the pre-inversion runs (at least 1)
    int max_searches = 0;             // local searches at most (at least 1)
    int unimproved_limit = 0;         // successive searches without improvement that end the search
    double negligible_fraction = 0.0; // relative improvement judged negligible (not negative)
};

// Reads and checks `file_name`. Returns 0, or 1 after a message naming the
// file and the value that is missing or out of range.
int read_trajectory_input(const std::string& file_name, trajectory_input& input);

// What the two stops of the global search look at.
struct search_progress {
    bool has_best = false;    // some search has ended with a finite objective function
    double best_total = 0.0;  // the lowest total objective function of the searches
    int best_search = 0;      // the search that gave it
    int unimproved = 0;       // successive searches without a worthwhile improvement
};

// Books the total objective function of search `search` (+infinity for a
// search that failed): a search improves when its total lies below
// (1 - negligible_fraction) times the best so far, or when it is the first
// with a finite total; any other search raises the count of searches
// without improvement. The best total follows every strictly lower total,
// an improvement judged negligible included.
void book_search_result(search_progress& progress, int search, double total, double negligible_fraction);

// The start sample of a later search: among the first `candidates` samples
// of `order` that are not `used` as a start yet, the sample that, with some
// recorded point (columns 1..point_count of `points`), has the largest
// normalised squared distance, summed over the parameters that are neither
// fixed nor tied and whose bounds differ; the earlier candidate wins a tie.
// `starts` holds sample i in column i, `totals[i]` its total objective
// function. A sample whose run failed (+infinity) is taken only when no
// candidate that ran is left. point_count is at least 1. Returns the sample
// number, or 0 when every candidate was used.
int choose_trajectory_start(const control_data& data, const toolbox_matrix& starts,
                            const std::vector<double>& totals, const std::vector<int>& order, int candidates,
                            const std::vector<char>& used, const toolbox_matrix& points, int point_count);

}  // namespace zavro
