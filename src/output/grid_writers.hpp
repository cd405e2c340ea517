// Writers that put one gridded map into an already open file: the ASCII grid
// (one file per frame), one frame of an ASCII or binary dataset and the
// dataset headers (a stream's record writes the end card: core/base/map_stream.hpp).
//
// Every writer walks the grid row by row from row 1, column 1; one running
// index into the value array (1-based by cell number) advances only at
// active cells, so the values of cell 1, 2, 3, ... land on the active
// positions in row-major order. A value array that does not exist reads as 0.
// Text is formatted into a fixed buffer and handed to the stream in large
// pieces: a frame allocates nothing.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "core/base/one_based.hpp"

namespace zavro {

class file_handle;

// The no-data value of the ASCII grid header; inactive cells carry exactly
// this text, so GIS tools and ZAVRO's own map reader see them as no data.
inline constexpr std::string_view ascii_grid_nodata = "-9999.99";

// Dataset cards of the binary form.
inline constexpr int binary_dataset_version = 3000;
// Bytes the binary header gives the dataset name.
inline constexpr int binary_dataset_name_bytes = 40;

// The values a map writes: one per active cell, element i at data[i] for the
// cells 1..count; cells past `count` (or without any data) read as 0.
struct cell_values {
    const double* data = nullptr;
    int count = 0;

    cell_values() = default;
    cell_values(const double* values, int n) : data(values), count(n) {}
    cell_values(const vec1& values) : data(values.data()), count(values.size()) {}
};

// ncols/nrows/xllcenter/yllcenter/cellsize/NODATA_value header, then one row
// of "%6.4lf " values per grid row ("-9999.99 " for an inactive cell).
void write_ascii_grid(std::FILE* file, const imatrix1& mask, double north, double south, double east, double west,
                      int rows, int cols, cell_values values, double cell_size);

// One dataset frame: the time card, one active flag per grid position, one
// value per grid position (0 for an inactive one).
void write_dataset_step(std::FILE* file, double time, int rows, int cols, const imatrix1& mask, cell_values values,
                        bool binary);

// Open `path` for writing ("wb" or "w") and write the dataset header; false
// when the file does not open.
bool write_binary_dataset_header(std::string& path, file_handle& file, int id, std::string_view name, int rows,
                                 int cols);
bool write_ascii_dataset_header(std::string& path, file_handle& file, int id, std::string_view name, int rows,
                                int cols);

}  // namespace zavro
