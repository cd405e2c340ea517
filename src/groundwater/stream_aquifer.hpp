// Seepage through the beds of stream channels and channel lakes.
//
// A stream node exchanges water with the aquifer cell it lies in through a
// bed of conductivity Krb (m/h, as the channel file gives it) and thickness
// Mrb (m) over a width P (m), the top width of the section at the depth that
// is wet (2 d z + b for a trapezoid, the table's top width for a surveyed
// section): per metre of channel
//     E = Krb / 3600 / Mrb * (h - w) * P      (m2/s, positive into the channel)
// with h the groundwater head and w the water surface, or a loss of the
// whole depth y as head (-y Krb/3600/Mrb P) while the water table lies below
// the bed or there is none. The node's exchange `qriv` is the sum of its
// grid-stream entries' E weighted by their share of the node's length.
#pragma once

namespace zavro {

// Water depths, m, above which a bed counts as wet: without a water table,
// and with one.
inline constexpr double bed_wet_without_water_table = 1e-16;
inline constexpr double bed_wet_with_water_table = 1e-6;

// What the bed of one node sees, elevations in m.
struct bed_node {
    double bed = 0;     // bed elevation z
    double depth = 0;   // water depth y
    double ground = 0;  // ground of the node's cell G
    double head = 0;    // groundwater head h of the cell
    double bottom = 0;  // aquifer bottom b under the cell
};

// The depth that sets the seepage width: the water depth, or the head above
// the bed where the water table stands above the water surface.
double seepage_width_depth(const bed_node& n, bool water_table);

// Exchange per metre of channel, m2/s, positive into the channel.
// `krb` in m/h, `mrb` in m, `width` in m.
double bed_exchange_per_metre(const bed_node& n, double krb, double mrb, double width, bool water_table);

// Lake-bed seepage of one lake cell per metre of cell width, m2/s, positive
// from the aquifer into the lake: the cell's volume rate is this times the
// grid size, Darcy's K / M (h - L) over the cell's area. With the head h
// above the ground (and an aquifer over 1 cm thick) the lake follows the
// head; otherwise the ponded depth L - G drives a loss. `conductivity` in
// m/s, `bed_thickness` in m (as the MLAKE card gives it); `solved_lake_cell`
// is false for a cell the aquifer does not exchange through (not coded 7
// while the aquifer is simulated).
double lake_bed_seepage(double lake_surface, double ground, double head, double bottom, double conductivity,
                        double bed_thickness, double gridsize, bool water_table, bool solved_lake_cell);

}  // namespace zavro
