// The hydrograph file of the display system, written at the end of a run from
// the outlet hydrograph and the series at the hydrograph locations.
#pragma once

#include <span>
#include <string>

namespace zavro {

class file_handle;
struct run_state;

// Writes the keyword line, the five header numbers (location count, start
// date yyyymmdd, start time hhmm, hydrograph interval in steps, outlet line
// count m), one description line per location, the m outlet discharges ten
// to a line, then one block of m values per location. `outlet` and
// `locations` are open for reading at their first line; `locations` holds one
// data line per output time (the time, then one value per location) and may
// be closed when there are no locations. Lines past the end of a file are
// missing: outlet discharges are then left out, location values read 0.
void write_vek_hydrograph_file(file_handle& outlet, std::FILE* out, file_handle& locations,
                               std::span<const std::string> location_lines, long start_date, long start_time,
                               long interval, long outlet_lines);

// The run's hydrograph file for the "vek_hydro" card, at the normal end of a
// run: flushes the series it reads back, reads them from their start and
// writes the file. A file that does not open stops the run with its name.
void write_vek_hydrograph_output(run_state& state);

}  // namespace zavro
