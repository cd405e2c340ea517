// Readers of the layered soil tables: the two Richards-equation tables
// (Brooks-Corey and Havercamp retention forms) and the MULTI_LAYER_SOIL table
// of the mapping table file, each with the index map that gives every cell its
// soil type, and the soil-layer input file that can replace the Richards
// tables. The Richards readers also derive the node counts of the vertical
// grid per soil type and per cell.
//
// Units: conductivities cm/h, capillary and bubbling heads cm, layer
// thicknesses and node spacings cm, water contents as fractions; ground and
// aquifer-bottom elevations and the aquifer cell height m.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/base/one_based.hpp"
#include "overland/soil_layer_record.hpp"

namespace zavro {

class file_handle;

using soil_layer_records = std::array<soil_layer_record, soil_layer_block_size>;

// The retention forms of the "richards_c_option" card.
inline constexpr int richards_option_brooks_corey = 1;
inline constexpr int richards_option_havercamp = 2;

// The file name of the index map of the Brooks-Corey (option 1) or Havercamp
// (option 2) table of the mapping table file; empty when there is none.
// Nothing is reported.
void find_richards_index_map(std::string_view mapping_file_name, int option, std::string& index_map_file);

// Finds the Richards table of `option` in the mapping table file, reads its
// index map into `soiltype` (cells 1..cells; the header goes to north ..
// map_cols; mask, rows and cols are the model grid's) and then the soil types
// with `read_richards_soil_layers`. Returns what that gives; -1 when the index
// map cannot be opened (code 132 with its name, reported) or a map or table
// failure was reported; 0 for an option other than 1 and 2.
int read_richards_mapping_table(std::string_view mapping_file_name, ivec1& num1, ivec1& num2, ivec1& num3,
                                int option, int cells, ivec1& numcells, const vec1& elevation, const vec1& bottom_elev,
                                double aquifer_delta_z, int water_table_given, ivec1& soiltype, int long_term,
                                double& north, double& south, double& east, double& west, int& map_rows,
                                int& map_cols, imatrix1& mask, int rows, int cols, ivec1& numtot,
                                soil_layer_records& soil_layer_block);

// Reads the Richards soil types from `file`: the table rows that follow a
// table's card line when from_mapping_table is 1, the soil-layer input file
// when 0 (in long-term runs each soil type then also gives albedo, vegetation
// height, transmission coefficient and canopy resistance, copied to the cells
// of that type). Fills the records, resizes num1..num3 to the largest soil
// type identifier + 1 and sets them (the last node of layers 1, 2 and 3 of
// each soil type), and sets numcells (and, with a water table, numtot) of
// cells 1..cells. Returns the largest numcells + 2 (2 without cells), or -1
// after a reported failure (code 4000): a soil type identifier outside
// 0..9,999, a node spacing that is not above 0, a cell whose soil type the
// table does not give, or a table that ends early.
int read_richards_soil_layers(file_handle& file, ivec1& num1, ivec1& num2, ivec1& num3, int option, int cells,
                              ivec1& numcells, const vec1& elevation, const vec1& bottom_elev, double aquifer_delta_z,
                              int water_table_given, const ivec1& soiltype, int long_term, vec1& albedo,
                              vec1& vheight, vec1& tcoeff, vec1& canopy, int from_mapping_table, ivec1& numtot,
                              soil_layer_records& soil_layer_block);

// Finds the MULTI_LAYER_SOIL table, reads its index map into `soiltype` and
// its soil types into the records. Returns the number of soil types; -1 when
// the index map cannot be opened (code 136 with its name, reported) or a map
// or table failure was reported.
int read_multi_layer_soil_parameters(std::string_view mapping_file_name, ivec1& soiltype,
                                     soil_layer_records& soil_layer_block, double& north, double& south, double& east,
                                     double& west, int& map_rows, int& map_cols, imatrix1& mask, int rows, int cols);

// Reads the MULTI_LAYER_SOIL soil types that follow the table's card line:
// per layer the conductivity, pore-size distribution index, capillary head,
// saturated water content, field capacity, wilting point, residual and
// initial water content, and the thickness of layers 1 and 2. Returns the
// number of soil types, or -1 after a reported failure (code 4000): a soil
// type identifier outside 0..9,999 or a table that ends early.
int read_multi_layer_soil_table(file_handle& file, soil_layer_records& soil_layer_block);

// One layer line of a multi-layer Green-Ampt soil type, from value `first`
// (0-based) on: conductivity (cm/h, 0 to 1e5), pore-size distribution index
// (0 to 100), capillary head (cm, 0 to 1e4), saturated, field-capacity,
// wilting-point, residual and initial water contents (0 to 1) and, for
// layers 1 and 2 (`layer` 0 and 1), the thickness (cm, 0 to 1e5). Blanks,
// tabs and commas part the values; each is read whole and within its range,
// none may be missing and none follow. Stores the values in layer `layer` of
// `soil` and gives the refusal, naming `kind` ("the soil layer input file"),
// `file`, `line_number` and the value, or empty when the line passes.
std::string read_multi_layer_values(std::string line, int first, int layer, soil_layer_record& soil, int id,
                                    std::string_view kind, std::string_view file, int line_number);

}  // namespace zavro
