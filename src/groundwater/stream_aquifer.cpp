// Stream-bed and lake-bed seepage between the channels and the aquifer: the
// exchange of one bed.
#include "groundwater/stream_aquifer.hpp"

#include <cmath>

namespace zavro {

namespace {

constexpr double thin_aquifer = 0.01;  // m: an aquifer this thin gives no water
constexpr double seconds_per_hour = 3600.0;

}  // namespace

double seepage_width_depth(const bed_node& n, bool water_table) {
    if (!water_table) return n.depth;
    if (n.head <= n.bed) return n.depth > bed_wet_with_water_table ? n.depth : 0.0;
    if (n.head > n.bed + n.depth) return n.head - n.bed;
    return n.depth;
}

double bed_exchange_per_metre(const bed_node& n, double krb, double mrb, double width, bool water_table) {
    const double conductance = krb / seconds_per_hour / mrb * width;  // m2/s per m of head
    const double y = n.depth;
    if (!water_table) return y > bed_wet_without_water_table ? -y * conductance : 0.0;
    const double w = n.bed + y;
    if (n.head <= n.bed) return y > bed_wet_with_water_table ? -y * conductance : 0.0;
    if (n.head > w && n.head - n.bottom < thin_aquifer) return 0.0;
    // A water table between the ground and the stream surface neither feeds
    // nor drains the stream.
    if (n.head < n.ground || n.head >= w) return conductance * (n.head - w);
    return 0.0;
}

double lake_bed_seepage(double lake_surface, double ground, double head, double bottom, double conductivity,
                        double bed_thickness, double gridsize, bool water_table, bool solved_lake_cell) {
    const double rate = conductivity / bed_thickness * gridsize;  // m2/s per m of head
    const double ponded = lake_surface - ground;
    if (!water_table) return ponded > bed_wet_without_water_table ? -ponded * rate : 0.0;
    if (!solved_lake_cell) return 0.0;
    if (head > ground && head - bottom > thin_aquifer) return (head - lake_surface) * rate;
    return bottom < lake_surface && ponded > bed_wet_without_water_table ? -ponded * rate : 0.0;
}

}  // namespace zavro
