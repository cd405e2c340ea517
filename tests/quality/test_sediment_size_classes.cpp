// Which size classes travel apart on the land. While the water crosses a
// cell a class settles by 1 - exp(-w dx / q) (w its settling velocity, dx
// the cell size, q the unit discharge leaving the cell), so classes travel
// apart only where w dx / q is small. On the ten 10 m cells of
// tests/fixtures/sediment (50 mm/h on a 100 m plane: q at most 100 m x 50
// mm/h = 1.39e-3 m2/s): clay of 0.002 mm (w = 3.6e-6 m/s at 20 deg C,
// w dx / q >= 0.026) mostly stays suspended and leaves far above its soil
// share; silt of 0.03 mm (w = 8.1e-4 m/s, w dx / q >= 5.8) and sand settle
// close to where they are lifted, so every class erodes in the ratio of its
// soil fraction whatever the sand's diameter, and what leaves is what
// escaped settling: more of the silt than of the sand, for their shares.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.hpp"

namespace fs = std::filesystem;

namespace {

struct class_totals {
    double eroded = 0, outlet = 0;  // m3
};

// Runs the sediment plane through the executable with the sand class's
// diameter `sand_mm` and returns the run totals of the three classes.
std::vector<class_totals> run_plane(const std::string& sand_mm) {
    zavro_test::temp_dir dir;
    fs::copy(fs::path(ZAVRO_FIXTURES) / "sediment", dir.path(), fs::copy_options::recursive);
    std::string table = zavro_test::read_file(dir / "sediment.cmt");
    const std::string sand = "2.65 0.5 0.0 sand.out";
    table.replace(table.find(sand), sand.size(), "2.65 " + sand_mm + " 0.0 sand.out");
    zavro_test::write_file(dir / "sediment.cmt", table);
    const auto r = zavro_test::run_command("cd " + dir.str() + " && " + ZAVRO_EXE + " plane.prj");
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string summary = zavro_test::read_file(dir / "plane.sum");
    const std::string totals = summary.substr(summary.rfind("Overland Sediment Summary"));
    std::vector<class_totals> classes(3);
    for (int k = 0; k < 3; ++k) {
        const std::string n = std::to_string(k + 1);
        classes[static_cast<std::size_t>(k)].eroded =
            zavro_test::value_after(totals, "Total sediment " + n + " eroded from surface:");
        classes[static_cast<std::size_t>(k)].outlet =
            zavro_test::value_after(totals, "Total sediment " + n + " routed through outlet");
    }
    return classes;
}

}  // namespace

TEST(sediment_size_classes, classes_erode_by_their_soil_share_and_the_finer_leave_more) {
    const double soil[3] = {0.2, 0.5, 0.3};  // clay, silt, sand
    for (const char* sand_mm : {"0.5", "2.0"}) {
        SCOPED_TRACE(sand_mm);
        const std::vector<class_totals> c = run_plane(sand_mm);
        const double eroded = c[0].eroded + c[1].eroded + c[2].eroded;
        ASSERT_GT(eroded, 0.0);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[static_cast<std::size_t>(k)].eroded / eroded, soil[k], 1e-6) << k;
        ASSERT_GT(c[2].outlet, 0.0);
        // The finer a class, the larger its share of what leaves.
        EXPECT_GT(c[1].outlet / c[2].outlet, soil[1] / soil[2]);
        EXPECT_GT(c[0].outlet / c[1].outlet, 5.0 * soil[0] / soil[1]);
    }
}
