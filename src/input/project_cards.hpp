// The card records that the project-file reader zeroes, defaults and fills
// card by card. The model never reads them directly: the values are copied
// into the working fields of the run state when the project is applied.
#pragma once

#include <string>

namespace zavro {

// The cards and the file names they give.
struct project_input {
    int analyzers_given = 0;  // the "analyzers" card appeared
    std::string analyzers;    // analyzer definition file named by the card
};

// The grid, clock and method values.
struct run_parameters {
    int project_not_opened = 0;  // set by the reader when the project file cannot be opened
    double latitude = 32.0;      // basin centroid, degrees north
    double longitude = -90.0;    // basin centroid, degrees east
};

// The precipitation source.
struct rain_input {
    int gage_interpolation = 1;  // 1 nearest gage, 0 inverse distance
};

}  // namespace zavro
