// Pieces of the hourly weather step of long-term runs.
#include "simulation/hydromet_step.hpp"

#include "core/error_state.hpp"
#include "core/julian_date.hpp"

namespace zavro {

int catch_up_hmet_data(hmet_reader& reader, hmet_record& record, const hmet_watershed& shed, double t,
                       double tolerance) {
    // Every read advances the file, so the loop ends with the data at the latest.
    for (;;) {
        const int result = read_hmet_data(reader, record, shed);
        ++record.hmet_call_count;
        if (result == -1 || error_state.code != 0) return -1;
        const hmet_date& d = record.hmet_start_date;
        if (julian_date(d.year, d.month, d.day, d.hour, 0, 0.0) >= t - tolerance) return result;
    }
}

}  // namespace zavro
