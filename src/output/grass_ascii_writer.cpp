// The GRASS ASCII raster: the map form of the end-of-run files and of the maps exchanged with a co-run model.
#include "output/grass_ascii_writer.hpp"

namespace zavro {

void write_grass_ascii_map(std::FILE* file, const imatrix1& mask, double north, double south, double east,
                           double west, int rows, int cols, const vec1& values) {
    std::fprintf(file, "north: %9.2lf\n", north);
    std::fprintf(file, "south: %9.2lf\n", south);
    std::fprintf(file, "east: %9.2lf\n", east);
    std::fprintf(file, "west: %9.2lf\n", west);
    std::fprintf(file, "rows: %5d\n", rows);
    std::fprintf(file, "cols: %5d\n", cols);
    int cell = 0;  // the running index advances only at active cells
    for (int i = 1; i <= rows; ++i) {
        for (int j = 1; j <= cols; ++j) {
            double value = 0.0;
            if (mask[i][j] != 0) {
                ++cell;
                if (cell <= values.size()) value = values[cell];
            }
            std::fprintf(file, "%lf ", value);
        }
        std::fputc('\n', file);
    }
}

}  // namespace zavro
