// Fuzz target of the hourly weather readers: the input is one weather file,
// read as a station file, a surface-airways file and a SAMSON file in turn,
// each as a run reads it: the counting pass, then the records one by one (at
// most the number the counting pass found, and never more than a year of
// hours).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/base/error_state.hpp"
#include "fuzz/fuzz_support.hpp"
#include "hydromet/hmet_reader.hpp"
#include "hydromet/hmet_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zavro;
    zavro_fuzz::input_scope scope(data, size, "weather.txt");
    constexpr int most_records = 24 * 366;
    for (hmet_format format : {hmet_format::station, hmet_format::surface_airways, hmet_format::samson}) {
        error_state = error_record{};
        hmet_reader reader;
        hmet_record record;
        record.hmet_call_count = 1;
        if (!open_hmet_input(reader, format, scope.path("weather.txt"))) continue;
        const hmet_watershed shed;
        const int counted = read_hmet_data(reader, record, shed);
        ++record.hmet_call_count;
        for (int i = 0; i < counted && i < most_records && error_state.fatal == 0; ++i) {
            if (read_hmet_data(reader, record, shed) < 0) break;
            ++record.hmet_call_count;
        }
    }
    error_state = error_record{};
    return 0;
}
