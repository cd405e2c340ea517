// The stream-bed and lake-bed seepage of a run: every stream node and lake
// cell with the bed law of groundwater/stream_aquifer.hpp, and the run's
// totals of both directions.
#pragma once

namespace zavro {

struct channel_state;
struct run_state;

// Seepage width of node j of link i at depth d, m, by the link's section
// form (below the first table level the first width scales with the 5/3
// power of the depth); 0 for a link of no section form. Returns -1 when the
// node's break-point table lies beyond the tables read.
double seepage_width(const channel_state& c, int j, int i, double d);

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

}  // namespace zavro
