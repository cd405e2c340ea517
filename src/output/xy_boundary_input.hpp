// Readers of the boundary files that a nested model receives from its parent,
// called by the project reader for the XYBDYINPUT cards.
#pragma once

#include <string>
#include <string_view>

namespace zavro {

struct project_input;

// Overland depth or groundwater head points with one series per point.
void read_xy_boundary_file(project_input& cards, const std::string& path, std::string_view kind_word,
                           std::string_view header_keyword, bool point_ids_on_one_line);
// Stream boundary hydrographs.
void read_xy_stream_boundary_file(project_input& cards, const std::string& path);
// Stream boundary points tied to channel nodes and named time series.
void read_xy_stream_ts_boundary_file(project_input& cards, const std::string& path);

}  // namespace zavro
