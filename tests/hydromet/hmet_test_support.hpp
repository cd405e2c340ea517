// Shared set-up of the weather reader tests: a fresh error record and path
// settings around each test, and the counting pass followed by record reads.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "hydromet/hmet_reader.hpp"
#include "support/test_support.hpp"

namespace hmet_test {

inline std::string fixture(const std::string& name) {
    return std::string(ZAVRO_FIXTURES) + "/hydromet/" + name;
}

struct reader_test : ::testing::Test {
    void SetUp() override {
        zavro::error_state = zavro::error_record{};
        zavro::reset_path_settings();
    }
    void TearDown() override {
        zavro::error_state = zavro::error_record{};
        zavro::reset_path_settings();
    }
};

// Opens `path` as `format` and runs the counting pass; the record's call
// counter then stands at 2, ready for the first record.
inline int open_and_count(zavro::hmet_reader& reader, zavro::hmet_record& record, zavro::hmet_format format,
                          const std::string& path, const zavro::hmet_watershed& shed = {},
                          const std::string& orog = {}) {
    record.hmet_call_count = 1;
    record.hmet_repaired_points = 0;
    if (!zavro::open_hmet_input(reader, format, path, orog)) return -99;
    if (!orog.empty() && !zavro::read_orographic_header(reader, record)) return -98;
    const int counted = zavro::read_hmet_data(reader, record, shed);
    ++record.hmet_call_count;
    return counted;
}

// One record read as the hourly step does it.
inline int next_record(zavro::hmet_reader& reader, zavro::hmet_record& record,
                       const zavro::hmet_watershed& shed = {}) {
    const int result = zavro::read_hmet_data(reader, record, shed);
    ++record.hmet_call_count;
    return result;
}

}  // namespace hmet_test
