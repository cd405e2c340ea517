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

struct channel_state;
struct run_state;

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

// Seepage width of node j of link i at depth d, m, by the link's section
// form (below the first table level the first width scales with the 5/3
// power of the depth); 0 for a link of no section form. Returns -1 when the
// node's break-point table lies beyond the tables read.
double seepage_width(const channel_state& c, int j, int i, double d);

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

// True when the channel lakes exchange water through their beds: the
// channel input file gives some lake a bed thickness (MLAKE) and the lake
// arrays are in place.
bool lake_bed_seepage_on(const run_state& s);

// Fills `lake_gw_flux` for the current lake levels and heads: for every cell
// of a lake with a bed thickness, `lake_bed_seepage` with the cell's soil
// conductivity; 0 elsewhere. With the aquifer simulated only the cells it
// knows as lake cells (code 7) exchange.
void compute_lake_bed_seepage(run_state& s);

// Fills `lake_gw_flux` when lake-bed seepage is on, then `qriv` (per node)
// and `gst_qriv` (per grid-stream entry) for the current depths and heads
// when "stream_loss" is on. Returns, for the streams, 1 when some node gains
// water from the aquifer, else 2 when some wet node loses water, else 0; -1
// after a stop on a break-point table beyond those read.
int compute_stream_aquifer_exchange(run_state& s);

// Books one cell's bed exchange `volume` (m3, positive from the aquifer into
// the channels) into the run's totals of both directions.
void book_bed_exchange(run_state& s, double volume);

// Books one cell's lake-bed exchange `volume` (m3, positive from the aquifer
// into the lake) into the run's totals of both directions.
void book_lake_bed_exchange(run_state& s, double volume);

// Bed seepage the channels and channel lakes exchanged since the aquifer's
// last solve: their volumes hold it already, the aquifer's books not yet
// (it books it when it takes it). m3, each direction >= 0, split per cell by
// the sign of the cell's net exchange as the aquifer will book it. All 0
// without a simulated aquifer, which books the exchange in the step it moves.
struct seepage_in_transit {
    double to_channels = 0;     // aquifer to streams
    double from_channels = 0;   // streams to aquifer
    double to_lakes = 0;        // aquifer to channel lakes
    double from_lakes = 0;      // channel lakes to aquifer
};
seepage_in_transit seepage_waiting_for_aquifer(const run_state& s);

}  // namespace zavro
