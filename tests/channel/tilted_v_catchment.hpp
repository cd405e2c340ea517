// The tilted V-catchment of the hydrology benchmark literature, written as a
// project for the real executable: two impermeable planes of 800 m x 1000 m
// with a cross slope of 0.05 (Manning n 0.015) drain into a channel of
// 1000 m with a slope of 0.02 (n 0.15). Grid of 20 m cells: 40 plane columns
// on each side of the channel column 41, 50 rows; the whole catchment, the
// channel cells included, falls 0.02 along the channel towards row 50.
#pragma once

#include <cstdio>
#include <string>

#include "support/test_support.hpp"

namespace channel_test {

struct tilted_v_options {
    int links = 1;              // 1: one link; 2: the channel cut in two at row 25
    int total_minutes = 180;    // run length
    int hydrograph_minutes = 1; // hydrograph interval
    std::string extra_cards;    // appended to the project file
};

inline constexpr int tilted_v_rows = 50;
inline constexpr int tilted_v_cols = 81;
inline constexpr int tilted_v_channel_col = 41;
inline constexpr double tilted_v_cell = 20.0;  // m

// Ground elevation (m) at the centre of a cell.
inline double tilted_v_ground(int row, int col) {
    const int off = col > tilted_v_channel_col ? col - tilted_v_channel_col : tilted_v_channel_col - col;
    return 100.0 + 0.02 * (1000.0 - (row - 0.5) * tilted_v_cell) + 0.05 * tilted_v_cell * off;
}

inline std::string fixed3(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// Writes mask.asc, elev.asc, v.chn, v.gst and v.prj (summary v.sum, outlet
// hydrograph v.otl) into `dir`.
inline void write_tilted_v(const zavro_test::temp_dir& dir, const tilted_v_options& o = {}) {
    const std::string header = "north: 1000.0\nsouth: 0.0\neast: 1620.0\nwest: 0.0\nrows: 50\ncols: 81\n";
    std::string mask = header, elev = header;
    for (int r = 1; r <= tilted_v_rows; ++r) {
        for (int c = 1; c <= tilted_v_cols; ++c) {
            const char* sep = c == tilted_v_cols ? "\n" : " ";
            mask += std::string("1") + sep;
            elev += fixed3(tilted_v_ground(r, c)) + sep;
        }
    }
    zavro_test::write_file(dir / "mask.asc", mask);
    zavro_test::write_file(dir / "elev.asc", elev);

    // A rectangular channel 20 m wide (a trapezoid of side slope 0), its bed
    // 1 m below the valley ground. Input node k of the whole channel lies on
    // the upper edge of row k, so the computational nodes between them lie at
    // the cell centres.
    auto bed_at_edge = [](int k) { return 100.0 + 0.02 * (1000.0 - (k - 1) * tilted_v_cell) - 1.0; };
    auto link_text = [&](int link, int first_edge, int last_edge) {
        std::string t = "LINK " + std::to_string(link) + "\nTRAPEZOID\nDX 20\nNODES " +
                        std::to_string(last_edge - first_edge + 1) + "\nMANNINGS_N 0.15\n";
        for (int k = first_edge; k <= last_edge; ++k) {
            t += "NODE " + std::to_string(k - first_edge + 1) + "\nELEV " + fixed3(bed_at_edge(k)) + "\n";
            if (k == first_edge) t += "XSEC\nBOTTOM_WIDTH 20\nBANKFULL_DEPTH 1\nSIDE_SLOPE 0\n";
        }
        return t;
    };
    std::string chn = "ZAVRO_CHAN\nALPHA 1\nBETA 1\nTHETA 1\n";
    std::string gst = "GRIDSTREAMFILE\nSTREAMCELLS 50\n";
    if (o.links == 1) {
        chn += "LINKS 1\nMAXNODES 51\nCONNECT 1 0 0\n" + link_text(1, 1, 51);
        for (int r = 1; r <= tilted_v_rows; ++r)
            gst += "CELLIJ " + std::to_string(r) + " 41\nNUMNODES 1\nLINKNODE 1 " + std::to_string(r) + " 1.0\n";
    } else {
        chn += "LINKS 2\nMAXNODES 26\nCONNECT 1 2 0\nCONNECT 2 0 1 1\n" + link_text(1, 1, 26) + link_text(2, 26, 51);
        for (int r = 1; r <= tilted_v_rows; ++r)
            gst += "CELLIJ " + std::to_string(r) + " 41\nNUMNODES 1\nLINKNODE " + (r <= 25 ? "1 " : "2 ") +
                   std::to_string(r <= 25 ? r : r - 25) + " 1.0\n";
    }
    zavro_test::write_file(dir / "v.chn", chn);
    zavro_test::write_file(dir / "v.gst", gst);

    // 10.8 mm/h for 90 minutes; no infiltration card: impermeable.
    zavro_test::write_file(dir / "v.prj", "ZAVROPROJECT\n"
                                          "WATERSHED_MASK   mask.asc\n"
                                          "ELEVATION        elev.asc\n"
                                          "ROWS             50\n"
                                          "COLS             81\n"
                                          "GRIDSIZE         20\n"
                                          "TOT_TIME         " + std::to_string(o.total_minutes) + "\n"
                                          "TIMESTEP         10\n"
                                          "OUTROW           50\n"
                                          "OUTCOL           41\n"
                                          "OUTSLOPE         0.02\n"
                                          "HYD_FREQ         " + std::to_string(o.hydrograph_minutes) + "\n"
                                          "MAP_FREQ         " + std::to_string(o.total_minutes) + "\n"
                                          "START_DATE       2000 1 1\n"
                                          "START_TIME       0 0\n"
                                          "MANNING_N        0.015\n"
                                          "OVERTYPE         explicit\n"
                                          "PRECIP_UNIF\n"
                                          "RAIN_INTENSITY   10.8\n"
                                          "RAIN_DURATION    90\n"
                                          "SUMMARY          v.sum\n"
                                          "OUTLET_HYDRO     v.otl\n"
                                          "CHAN_EXPLIC\n"
                                          "CHANNEL_INPUT    v.chn\n"
                                          "STREAM_CELL      v.gst\n"
                                          "QUIET\n" + o.extra_cards);
}

}  // namespace channel_test
