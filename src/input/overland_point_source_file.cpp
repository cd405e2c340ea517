// Reader of the overland point-source file.
#include "input/overland_point_source_file.hpp"

#include <cmath>
#include <fstream>
#include <sstream>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"

namespace zavro {

namespace {

bool refuse(const std::string& path, int line, const std::string& what, vec1& rates) {
    for (int i = 1; i <= rates.size(); ++i) rates[i] = 0;
    raise_error(297, what, path, line);
    return false;
}

}  // namespace

bool read_overland_point_sources(const std::string& path, const imatrix1& mask, int rows, int cols, int num_cells,
                                 vec1& rates) {
    alloc_double_vector(rates, num_cells, "ov_point_rates");
    // The name is the project's: it is found by the path rules, as every
    // other file the project names.
    std::string place;
    if (!locate_file_name(path, "r", place)) place = path;
    std::ifstream in(place);
    if (!in) {
        raise_error(4, "overland point source", path, 0, 0, "ov_point_source");
        return false;
    }
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        if (const auto hash = text.find('#'); hash != std::string::npos) text.erase(hash);
        std::istringstream words(text);
        std::string first;
        if (!(words >> first)) continue;  // blank or comment
        words.clear();
        words.str(text);
        double row = 0, col = 0, rate = 0;
        std::string extra;
        if (!(words >> row >> col >> rate) || (words >> extra))
            return refuse(path, line, "no \"row col rate\" of an overland point source", rates);
        if (row != std::floor(row) || col != std::floor(col))
            return refuse(path, line, "a row or column that is not a whole number", rates);
        if (!std::isfinite(rate) || rate < 0)
            return refuse(path, line, "a point-source rate that is not a number of 0 m3/s or more", rates);
        if (row < 1 || row > rows || col < 1 || col > cols)
            return refuse(path, line, "a position outside the grid", rates);
        const int cell = mask[static_cast<int>(row)][static_cast<int>(col)];
        if (cell < 1 || cell > num_cells) return refuse(path, line, "a position outside the watershed", rates);
        rates[cell] += rate;
    }
    return true;
}

}  // namespace zavro
