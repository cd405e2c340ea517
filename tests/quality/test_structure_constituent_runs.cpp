// A tracer carried through hydraulic structures, through the program: the
// bundled culvert-and-weir and pond examples with rain at 1000 g/m3 on clean,
// dry ground, a stream that starts at that concentration (and, for the pond,
// a lake that does too), run at 1, 5, 10 and 30 s side by side. A structure
// stores no water, so at its location the concentration series must show
// the water it passes (1000 g/m3 within 0.5 %, never 0 while it flows) and
// the mass series what it carries: the same grams per second that leave the
// node above it, and the structure's discharge times 1000 g/m3.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;

constexpr double tracer = 1000.0;  // g/m3 of the rain, the stream and the pond at the start

const fs::path examples = fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples";

// The rows of a location series: time, then one value per location.
std::vector<std::vector<double>> series_rows(const std::string& text) { return zavro_test::number_rows(text); }

// Uniform index map of a 9 x 3 grid over the example's own mask header.
std::string uniform_index_map(const fs::path& mask) {
    const std::vector<std::string> lines = zavro_test::lines_of(zavro_test::read_file(mask));
    std::string map;
    for (std::size_t k = 0; k < 6; ++k) map += lines[k] + "\n";
    for (int r = 0; r < 9; ++r) map += "1 1 1\n";
    return map;
}

const char* const tracer_table =
    "ZAVRO_INDEX_MAP_TABLES  a tracer everywhere\n"
    "INDEX_MAP maps/tracer.idx \"All\"\n"
    "CONTAMINANT_TRANSPORT\n"
    "NUM_CONTAM 1\n"
    "\"Tracer\" \"All\" \"tracer\"\n"
    "PRECIP_CONC 1000.0\n"
    "PARTITION 0.0\n"
    "NUM_IDS 1\n"
    "ID    DESCRIPTION                                                                  DISP DECAY UPTAKE LOAD GWC "
    "INIT KD MAX\n"
    "     1 all                                                                            0.05 0 0 0 0 0 0 0\n";

struct example_case {
    const char* name;
    const char* locations_card;  // its IN_HYD_LOCATION file, rewritten below
    const char* hydrograph;      // its OUT_HYD_LOCATION file
    const char* locations;       // count, then link and node of each location
    std::vector<int> structures;  // 1-based columns of the structure locations
    // pairs (structure column, column of the last node of the link above it)
    std::vector<std::pair<int, int>> fed_by;
};

}  // namespace

TEST(structure_constituent_runs, a_structure_location_reports_the_water_and_mass_it_passes) {
    const example_case cases[] = {
        // link 1 node 3 (last node above the culvert), the culvert (link 2,
        // both nodes), link 3 node 3 (above the weir), the weir (link 4), link 5
        {"culvert_weir", "structures.loc", "structures.hyd", "6\n1 3\n2 1\n2 2\n3 3\n4 1\n5 1\n", {2, 3, 5},
         {{2, 1}, {3, 1}, {5, 4}}},
        // link 1 node 3 (into the pond), the pond's weir (link 3), link 4 node 1
        {"lake_wetland", "lake_points.loc", "lake_points.hyd", "3\n1 3\n3 1\n4 1\n", {2}, {}},
    };
    const int steps[] = {1, 5, 10, 30};
    for (const example_case& ex : cases) {
        SCOPED_TRACE(ex.name);
        zavro_test::temp_dir dirs[4];
        std::string command = "(";
        for (int i = 0; i < 4; ++i) {
            fs::copy(examples / ex.name, dirs[i].path(), fs::copy_options::recursive);
            zavro_test::write_file(dirs[i] / "maps" / "tracer.idx", uniform_index_map(dirs[i] / "maps" / "mask.asc"));
            zavro_test::write_file(dirs[i] / "tracer.cmt", tracer_table);
            zavro_test::write_file(dirs[i] / ex.locations_card, ex.locations);
            std::string project;
            for (const std::string& line : zavro_test::lines_of(zavro_test::read_file(dirs[i] / "storm.prj"))) {
                // The marsh's own water starts clean: it has no place in a uniform tracer.
                if (line.rfind("MAPPING_TABLE", 0) == 0) continue;
                if (line.rfind("TIMESTEP", 0) == 0) project += "TIMESTEP " + std::to_string(steps[i]) + "\n";
                else project += line + "\n";
            }
            project += "MAPPING_TABLE tracer.cmt\nOV_CON_TRANS\nCHAN_CON_TRANS\nINIT_CHAN_CONC 1000.0\n"
                       "OUT_CON_LOCATION con.loc\nOUT_MASS_LOCATION mass.loc\n";
            zavro_test::write_file(dirs[i] / "storm.prj", project);
            command += " (cd '" + dirs[i].str() + "' && " ZAVRO_EXE " storm.prj > run.log 2>&1; echo $? > status) &";
        }
        ASSERT_EQ(zavro_test::run_command(command + " wait )").status, 0);

        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(testing::Message() << "TIMESTEP " << steps[i]);
            ASSERT_EQ(zavro_test::read_file(dirs[i] / "status"), "0\n") << zavro_test::read_file(dirs[i] / "run.log");
            const auto flow = series_rows(zavro_test::read_file(dirs[i] / ex.hydrograph));
            const auto conc = series_rows(zavro_test::read_file(dirs[i] / "con.loc"));
            const auto mass = series_rows(zavro_test::read_file(dirs[i] / "mass.loc"));
            ASSERT_EQ(conc.size(), flow.size());
            ASSERT_EQ(mass.size(), flow.size());
            int flowing = 0;
            for (std::size_t r = 1; r < flow.size(); ++r) {
                ASSERT_EQ(conc[r].size(), flow[r].size());
                for (std::size_t k = 1; k < conc[r].size(); ++k) {
                    if (conc[r][k] == 0.0) continue;  // a dry node
                    EXPECT_NEAR(conc[r][k], tracer, 5e-3 * tracer) << "minute " << flow[r][0] << " column " << k;
                }
                for (const int k : ex.structures) {
                    if (flow[r][k] < 1e-4) continue;
                    ++flowing;
                    EXPECT_NEAR(conc[r][k], tracer, 5e-3 * tracer) << "minute " << flow[r][0] << " column " << k;
                    EXPECT_GT(mass[r][k], 0.0) << "minute " << flow[r][0] << " column " << k;
                }
                // What passes a structure is what left the node above it.
                for (const auto& [k, above] : ex.fed_by)
                    EXPECT_EQ(mass[r][k], mass[r][above]) << "minute " << flow[r][0] << " column " << k;
                // The pond's weir, whose flow changes slowly: its discharge
                // at the output time times the pond's tracer.
                if (ex.fed_by.empty() && flow[r][2] > 1e-3) {
                    EXPECT_NEAR(mass[r][2], flow[r][2] * tracer, 5e-3 * flow[r][2] * tracer)
                        << "minute " << flow[r][0];
                }
            }
            EXPECT_GT(flowing, 60);
        }
    }
}
