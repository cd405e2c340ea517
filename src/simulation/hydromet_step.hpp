// Pieces of the hourly weather step of long-term runs.
#pragma once

#include "hydromet/hmet_reader.hpp"
#include "hydromet/hmet_record.hpp"

namespace zavro {

// A run that starts at its START_DATE skips the weather hours before it:
// reads records one after another (adding 1 to the record's call counter per
// read) until one dated no earlier than t - tolerance (Julian days) has been
// read. Returns that read's result, or -1 when the data end first or a read
// stores an error. The caller keeps the done-flag in its run's state
// (`hmet_catch_up_done`), so every run of a batch catches up for itself.
int catch_up_hmet_data(hmet_reader& reader, hmet_record& record, const hmet_watershed& shed, double t,
                       double tolerance);

}  // namespace zavro
