// The aquifer fixture (tests/fixtures/groundwater, a 3 x 4 grid of 30 m
// cells) and the soil that the runs with infiltration lay over it.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace aquifer_fixture {

inline const std::filesystem::path folder = std::filesystem::path(ZAVRO_FIXTURES) / "groundwater";

inline const std::string grid_header = "north: 90.0\nsouth: 0.0\neast: 120.0\nwest: 0.0\nrows: 3\ncols: 4\n";

// One loam (Green-Ampt, starting moisture 0.15) over every cell: the index
// map maps/soils.idx and the mapping table soils.cmt in `dir`.
inline void write_loam_soil(const zavro_test::temp_dir& dir) {
    zavro_test::write_file(dir / "maps/soils.idx", grid_header + "1 1 1 1\n1 1 1 1\n1 1 1 1\n");
    zavro_test::write_file(dir / "soils.cmt",
                           "ZAVRO_INDEX_MAP_TABLES  soil of the aquifer test\n"
                           "INDEX_MAP maps/soils.idx \"Soils\"\n"
                           "GREEN_AMPT_INFILTRATION \"Soils\"\n"
                           "NUM_IDS 1\n"
                           "ID    DESCRIPTION                                                                     "
                           "KS_CM/H HC_CM POROSITY PORE_INDEX RESIDUAL FIELD_CAP WILTING\n"
                           "     1 loam                                                                           "
                           "0.36 11.0 0.45 0.25 0.05 0.30 0.10\n"
                           "GREEN_AMPT_INITIAL_SOIL_MOISTURE \"Soils\"\n"
                           "NUM_IDS 1\n"
                           "ID    DESCRIPTION                                                                     "
                           "MOISTURE\n"
                           "     1 loam                                                                           "
                           "0.15\n");
}

// The project text with the line starting with `card` replaced by
// `replacement` (removed when empty); appended when no line starts with it.
inline std::string with_card(std::string project, const std::string& card, const std::string& replacement) {
    const std::size_t at = project.find("\n" + card);
    if (at == std::string::npos) return project + replacement + (replacement.empty() ? "" : "\n");
    const std::size_t end = project.find('\n', at + 1);
    project.replace(at + 1, end - at, replacement.empty() ? "" : replacement + "\n");
    return project;
}

// The aquifer's own balance (storage change = what the solves applied + what
// the held heads gave, to the printed cent) and the run's overall balance,
// from the run summary `summary`.
inline void expect_aquifer_and_overall_balances_close(const std::string& summary) {
    using zavro_test::value_after;
    const double start = value_after(summary, "GW volume start =");
    const double end = value_after(summary, "GW volume end =");
    const double inputs = value_after(summary, "Total inputs to groundwater=");
    const double boundary = value_after(summary, "Flux across head boundaries=");
    EXPECT_NEAR(end - start, inputs + boundary, 0.015) << summary;
    EXPECT_NEAR(value_after(summary, "Mass Balance error ="), 0.0, 1e-9);
    EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6) << summary;
}

}  // namespace aquifer_fixture
