// The water a run starts with carries its concentration, through the
// executable. A tracer at one concentration in the rain, in the water the
// run starts with (the wetland pools of examples/lake_wetland, an overland
// hotstart) and in the channels and the pond must keep that concentration
// in every wet cell of the maps (the pond's cells showing the pond's), in
// every series and in the pond, at any step; every constituent book closes
// with the initial water counted in it. A pond over an aquifer
// (tests/fixtures/lake_aquifer) that loses water through its bed, or gains
// it, exchanges mass at the pond's and at the aquifer's concentration. An
// overland lake carries its water's mass and what runs into it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

using zavro_test::dataset_frames;

namespace fs = std::filesystem;

// The number after `label` in `text`, past the leader dots of the event
// summary's lines; NaN when the label is missing.
double value_after(const std::string& text, const std::string& label, std::size_t from = 0) {
    const std::size_t at = text.find(label, from);
    if (at == std::string::npos) return std::nan("");
    std::size_t k = at + label.size();
    while (k < text.size() && (text[k] == ' ' || text[k] == '.')) ++k;
    return std::strtod(text.c_str() + k, nullptr);
}

// Every such number after `label`, in order.
std::vector<double> values_after(const std::string& text, const std::string& label) {
    std::vector<double> values;
    for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1))
        values.push_back(value_after(text, label, at));
    return values;
}

// Every value of a series file after its first column (time), row by row.
std::vector<double> series_values(const std::string& text) {
    std::vector<double> values;
    for (const std::string& line : zavro_test::lines_of(text)) {
        std::istringstream in(line);
        double t = 0, v = 0;
        in >> t;
        while (in >> v) values.push_back(v);
    }
    return values;
}

// The concentration of every node of a link-node series file.
std::vector<double> node_values(const std::string& text) {
    std::vector<double> values;
    for (const auto& frame : zavro_test::link_one_frames(text)) values.insert(values.end(), frame.begin(), frame.end());
    return values;
}

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string tracer_table(const std::string& head, double rain, double groundwater, double initial) {
    return head +
           "CONTAMINANT_TRANSPORT\nNUM_CONTAM 1\n\"Tracer\" \"Soils\" \"tracer.out\"\n" +
           "PRECIP_CONC " + number(rain) + "\n" +
           "PARTITION 0.0\nNUM_IDS 1\n"
           "ID    DESCRIPTION                                                                  DISP DECAY UPTAKE LOAD "
           "GWC INIT KD MAX\n" +
           "     1 valley                                                                         0.05 0 0 0 " +
           number(groundwater) + " " + number(initial) + " 0 0\n";
}

// Replaces the line of `project` that starts with `card` by `line`.
std::string with_card(std::string project, const std::string& card, const std::string& line) {
    const std::size_t at = project.find("\n" + card);
    if (at == std::string::npos) return project + line + "\n";
    const std::size_t end = project.find('\n', at + 1);
    return project.replace(at + 1, end - at - 1, line);
}

constexpr double tracer = 1000.0;  // g/m3 = kg/m3 / 1000

// examples/lake_wetland in `dir` with the tracer everywhere, its maps every
// 10 minutes, the pond's inflow and the reach below the weir every minute.
void write_wetland_pond(const zavro_test::temp_dir& dir, int timestep, bool hotstart) {
    fs::copy(fs::path(ZAVRO_FIXTURES) / ".." / ".." / "examples" / "lake_wetland", dir.path(),
             fs::copy_options::recursive);
    fs::copy_file(fs::path(ZAVRO_FIXTURES) / "pond_runs" / "soils.idx", dir / "soils.idx");
    std::string table = zavro_test::read_file(dir / "wetland.cmt");
    table.insert(table.find("WETLAND_PROPERTIES"), "INDEX_MAP soils.idx \"Soils\"\n");
    zavro_test::write_file(dir / "wetland.cmt", tracer_table(table, tracer, 0.0, tracer));
    std::string project = zavro_test::read_file(dir / "storm.prj");
    project = with_card(project, "TIMESTEP", "TIMESTEP " + std::to_string(timestep));
    project = with_card(project, "MAP_FREQ", "MAP_FREQ 10");
    project += "OV_CON_TRANS\nCHAN_CON_TRANS\nINIT_CHAN_CONC 1000\nOUT_CON_LOCATION pond.con\n"
               "MAP_TYPE 1\nDEPTH depth.dat\nALL_CONTAM_OUTPUT\n";
    if (hotstart) {
        // 1 cm on every cell; the pond's cells hold the pond's water.
        std::string grid = "north: 90.0\nsouth: 0.0\neast: 30.0\nwest: 0.0\nrows: 9\ncols: 3\n";
        for (int r = 0; r < 9; ++r) grid += "0.01 0.01 0.01\n";
        zavro_test::write_file(dir / "start.asc", grid);
        project += "OV_INIT_DEPTH start.asc\n";
    }
    zavro_test::write_file(dir / "storm.prj", project);
}

// Every constituent book of the summary closes: those of the event and those
// of the run, overland, in the channels, in the lakes and over the watershed.
void expect_books_close(const std::string& summary, std::size_t books = 10) {
    const std::vector<double> errors = values_after(summary, "balance error");
    EXPECT_GE(errors.size(), books);
    for (const double e : errors) EXPECT_NEAR(e, 0.0, 1e-3) << summary;
    EXPECT_NEAR(value_after(summary, "mass conservation error:"), 0.0, 1e-6);
}

TEST(initial_water_constituent_runs, wetland_pools_and_hotstart_water_carry_the_initial_concentration) {
    struct run_case {
        bool hotstart;
        int timestep;           // s
        double initial_volume;  // m3 on the surface at the start, outside the pond
    } cases[] = {{false, 1, 4.0}, {false, 5, 4.0}, {false, 10, 4.0}, {false, 30, 4.0},
                 {true, 1, 22.0}, {true, 5, 22.0}, {true, 10, 22.0}, {true, 30, 22.0}};
    for (const run_case& rc : cases) {
        SCOPED_TRACE(testing::Message() << (rc.hotstart ? "hotstart" : "wetland pools") << ", TIMESTEP "
                                        << rc.timestep);
        zavro_test::temp_dir dir;
        write_wetland_pond(dir, rc.timestep, rc.hotstart);
        const auto r = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " storm.prj 2>&1");
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string summary = zavro_test::read_file(dir / "storm.sum");

        // The initial water (the four 1 cm pools of the marsh; with the
        // hotstart 1 cm on the 22 cells outside the pond) and its mass.
        EXPECT_NEAR(value_after(summary, "initial volume of overland flow:"), rc.initial_volume, 0.05);
        EXPECT_NEAR(value_after(summary, "Initial Dissolved Mass on Overland"), rc.initial_volume, 0.005);
        EXPECT_NEAR(value_after(summary, "Initial Dissolved mass on ov"), rc.initial_volume, 0.005);
        EXPECT_NEAR(value_after(summary, "Total initial mass"), rc.initial_volume + 150.0, 0.005);
        expect_books_close(summary);
        EXPECT_NEAR(value_after(summary, "Final Conc in lake (mg/L) 1 ="), tracer, 0.005 * tracer);

        // Every wet cell of every frame, the pond's showing the pond's water.
        const auto depths = dataset_frames(zavro_test::read_file(dir / "depth.dat"));
        const auto concs = dataset_frames(zavro_test::read_file(dir / "tracer.out.conc"));
        ASSERT_EQ(depths.size(), concs.size());
        int wet = 0, pond = 0;
        for (std::size_t f = 0; f < depths.size(); ++f)
            for (std::size_t k = 0; k < depths[f].size(); ++k) {
                if (depths[f][k] < 0.001) continue;
                ++wet;
                if (depths[f][k] > 0.2) ++pond;  // the marsh and the slopes hold centimetres
                EXPECT_NEAR(concs[f][k], tracer, 0.005 * tracer) << "frame " << f << " cell " << k + 1;
            }
        EXPECT_GE(pond, 3 * static_cast<int>(depths.size()));
        EXPECT_GT(wet, pond + 10);
        // The pond's inflow and the reach below its weir, every minute, and
        // every wet channel node of the series.
        int flowing = 0;
        for (const double c : series_values(zavro_test::read_file(dir / "pond.con")))
            if (c != 0.0) {
                ++flowing;
                EXPECT_NEAR(c, tracer, 0.005 * tracer);
            }
        EXPECT_GT(flowing, 100);
        int wet_nodes = 0;
        for (const double c : node_values(zavro_test::read_file(dir / "tracer.out.chan.conc"))) {
            if (c == 0.0) continue;  // a dry node
            ++wet_nodes;
            EXPECT_NEAR(c, tracer, 0.005 * tracer);
        }
        EXPECT_GT(wet_nodes, 10);
    }
}

// Nitrate at 5 g/m3 in the rain and in the water the run starts with (the
// marsh pools and a 1 cm hotstart), and a pond that starts without any: the
// nitrate map shows the rain's 5 g/m3 on the wet ground and the pond's own
// concentration, that of its books, on the pond's cells.
TEST(initial_water_constituent_runs, the_nutrient_map_shows_the_pond_on_its_cells) {
    zavro_test::temp_dir dir;
    write_wetland_pond(dir, 5, true);
    for (const char* name : {"env.aqe", "reaches.smp"})
        fs::copy_file(fs::path(ZAVRO_FIXTURES) / "pond_runs" / name, dir / name);
    std::string table = zavro_test::read_file(dir / "wetland.cmt");
    table = table.substr(0, table.find("CONTAMINANT_TRANSPORT")) +
            "KRL_N \"Soils\"\nNUM_IDS 1\nPRECIP_CONC 0 5 0 0\n"
            "ID    DESCRIPTION                                                                     NO2 NO3 NH4 ON\n"
            "     1 valley                                                                         0 5 0 0\n";
    zavro_test::write_file(dir / "wetland.cmt", table);
    std::string project = zavro_test::read_file(dir / "storm.prj");
    project.erase(project.find("OV_CON_TRANS\n"), 13);
    project.erase(project.find("ALL_CONTAM_OUTPUT\n"), 18);
    zavro_test::write_file(dir / "storm.prj", project + "NUTRIENTS\nAQ_ENV env.aqe\nWATER_TEMP 20\nCHAN_PH 8\n"
                                                        "OV_INIT_NO3\nOUT_OV_NO3 no3\n");
    const auto r = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " storm.prj 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string summary = zavro_test::read_file(dir / "storm.sum");
    const std::string nitrate = summary.substr(summary.find("Overland Contaminant Transport Summary for Nitrate"));
    EXPECT_NEAR(value_after(nitrate, "Initial Dissolved Mass on Overland"), 22.0 * 5.0 / 1000.0, 0.005);
    const std::string lakes = summary.substr(summary.find("Lake Contaminant Transport Summary for Constituent     2"));
    const double pond = value_after(lakes, "Final Conc in lake 1 =");
    EXPECT_GT(pond, 1.0);
    EXPECT_LT(pond, 4.0);

    const auto depths = dataset_frames(zavro_test::read_file(dir / "depth.dat"));
    const auto concs = dataset_frames(zavro_test::read_file(dir / "no3.conc"));
    ASSERT_EQ(depths.size(), concs.size());
    ASSERT_FALSE(depths.empty());
    int pond_cells = 0;
    for (std::size_t k = 0; k < depths.back().size(); ++k) {
        const double depth = depths.back()[k], conc = concs.back()[k];
        if (depth > 0.15) {  // the pond's cells
            ++pond_cells;
            EXPECT_NEAR(conc, pond, 0.005) << "cell " << k + 1;
        } else if (depth > 0.001) {
            EXPECT_NEAR(conc, 5.0, 0.005 * 5.0) << "cell " << k + 1;
        }
    }
    EXPECT_GE(pond_cells, 5);
}

// The same bits from one thread and from three.
TEST(initial_water_constituent_runs, thread_counts_give_the_same_bytes) {
    std::string outputs[2][3];
    const char* threads[2] = {"1", "3"};
    const char* names[3] = {"storm.sum", "tracer.out.conc", "pond.con"};
    for (int t = 0; t < 2; ++t) {
        zavro_test::temp_dir dir;
        write_wetland_pond(dir, 5, true);
        const auto r = zavro_test::run_command("cd " + dir.str() + " && OMP_NUM_THREADS=" + threads[t] +
                                               " " ZAVRO_EXE " storm.prj 2>&1");
        ASSERT_EQ(r.status, 0) << r.output;
        for (int k = 0; k < 3; ++k) outputs[t][k] = zavro_test::read_file(dir / names[k]);
    }
    for (int k = 0; k < 3; ++k) {
        std::string a = outputs[0][k], b = outputs[1][k];
        if (k == 0) {  // the summary ends with the run's clock time
            a = a.substr(0, a.rfind("Run time"));
            b = b.substr(0, b.rfind("Run time"));
        }
        EXPECT_TRUE(a == b) << names[k];
    }
}

// The pond of tests/fixtures/lake_aquifer, 2 g/m3 of tracer in the rain, on
// the ground and in the channels, over an aquifer at `aquifer` g/m3 whose
// water table (1.5 m below the ground) lets the pond lose water through its
// bed, or (under the pond at 99.4 m, above its level) gain it.
void write_aquifer_pond(const zavro_test::temp_dir& dir, int timestep, bool gaining, double aquifer) {
    fs::copy(fs::path(ZAVRO_FIXTURES) / "lake_aquifer", dir.path(), fs::copy_options::recursive);
    zavro_test::write_file(dir / "soils.cmt",
                           tracer_table(zavro_test::read_file(dir / "soils.cmt"), 2.0, aquifer, 2.0));
    std::string project = zavro_test::read_file(dir / "lake.prj");
    project = with_card(project, "TIMESTEP", "TIMESTEP " + std::to_string(timestep));
    zavro_test::write_file(dir / "lake.prj", project + "OV_CON_TRANS\nCHAN_CON_TRANS\nINIT_CHAN_CONC 2.0\n");
    if (gaining) {
        std::vector<std::string> lines = zavro_test::lines_of(zavro_test::read_file(dir / "maps" / "water_table.asc"));
        std::string grid;
        for (std::size_t k = 0; k < lines.size(); ++k)
            grid += (k >= 9 && k <= 11 ? std::string("99.4 99.4 99.4") : lines[k]) + "\n";  // rows 4 to 6
        zavro_test::write_file(dir / "maps" / "water_table.asc", grid);
    }
}

TEST(initial_water_constituent_runs, a_pond_exchanges_its_mass_with_the_aquifer_below_it) {
    struct run_case {
        bool gaining;
        double aquifer;  // g/m3
        int timestep;    // s
    } cases[] = {{false, 2.0, 1}, {false, 2.0, 5}, {false, 2.0, 10}, {false, 2.0, 30},
                 {true, 2.0, 5},  {true, 2.0, 30}, {true, 5.0, 5}};
    for (const run_case& rc : cases) {
        SCOPED_TRACE(testing::Message() << (rc.gaining ? "gaining" : "losing") << " at " << rc.aquifer
                                        << " g/m3, TIMESTEP " << rc.timestep);
        zavro_test::temp_dir dir;
        write_aquifer_pond(dir, rc.timestep, rc.gaining, rc.aquifer);
        const auto r = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " lake.prj 2>&1");
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string summary = zavro_test::read_file(dir / "lake.sum");
        expect_books_close(summary);
        EXPECT_NEAR(value_after(summary, "Mass balance error of channel lakes ="), 0.0, 1e-6);

        // What crossed the bed, m3, and its mass in the lake's books, kg:
        // water out at the pond's 2 g/m3, water in at the aquifer's.
        const double in = value_after(summary, "Total flux from gw to lakes=");
        const double out = value_after(summary, "Total flux from lakes to gw=");
        EXPECT_GT(rc.gaining ? in : out, 20.0);
        EXPECT_EQ(rc.gaining ? out : in, 0.0);
        const std::string lakes = summary.substr(summary.find("Lake Contaminant Transport Summary for Constituent"));
        const double expected_kg = (in * rc.aquifer - out * 2.0) / 1000.0;
        EXPECT_NEAR(value_after(lakes, "Groundwater mass gain/loss"), expected_kg, 0.006);

        // The pond mixes what came: 150 m3 at 2 g/m3 and its rain, and the
        // aquifer's water at its own.
        const double conc = value_after(lakes, "Final Conc in lake 1 =");
        const double mass = value_after(lakes, "Final Mass in lake 1 =");  // kg
        if (rc.aquifer == 2.0) {
            EXPECT_NEAR(conc, 2.0, 0.005 * 2.0);
        } else {
            EXPECT_NEAR(mass, 0.30 + value_after(summary, "Volume precip to lakes=") * 2.0e-3 + in * 5.0e-3, 0.006);
        }
    }
}

// A bowl of 5 x 5 cells of 10 m whose centre holds an overland lake (10 m3
// at the start, below its level of 99.1 m) fills under 60 mm/h for an hour;
// the lake takes in the rings around it. Rain and lake at 1000 g/m3: the
// lake's water is overland water, so the overland books hold it, and they
// close; all the water, on the ground and in the lake, holds 1000 g/m3, and
// the maps show the lake's depth and concentration on the lake's cells.
TEST(initial_water_constituent_runs, an_overland_lake_carries_its_water_and_what_runs_into_it) {
    struct run_case {
        const char* overland;
        int timestep;   // s
        bool hotstart;  // 5 cm on every cell at the start; the lake's cell holds the lake's water
    } cases[] = {{"explicit", 1, false}, {"explicit", 5, false}, {"explicit", 10, false}, {"explicit", 30, false},
                 {"ade-pc", 5, false},   {"ade-pc", 30, false},  {"explicit", 10, true},  {"ade-pc", 10, true}};
    for (const run_case& rc : cases) {
        SCOPED_TRACE(testing::Message() << rc.overland << ", TIMESTEP " << rc.timestep
                                        << (rc.hotstart ? ", hotstart" : ""));
        zavro_test::temp_dir dir;
        const std::string head = "north: 50.0\nsouth: 0.0\neast: 50.0\nwest: 0.0\nrows: 5\ncols: 5\n";
        std::string ground = head;
        for (int row = 1; row <= 5; ++row)
            for (int col = 1; col <= 5; ++col)
                ground += number(99.0 + 0.2 * (std::abs(row - 3) + std::abs(col - 3))) + (col < 5 ? " " : "\n");
        fs::create_directories(dir / "maps");
        zavro_test::write_file(dir / "maps" / "ground.asc", ground);
        zavro_test::write_file(dir / "maps" / "mask.asc", head + "1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n1 1 1 1 1\n");
        zavro_test::write_file(dir / "maps" / "lake.asc", head + "0 0 0 0 0\n0 0 0 0 0\n0 0 1 0 0\n0 0 0 0 0\n0 0 0 0 0\n");
        zavro_test::write_file(dir / "bowl.olf", "ZAVRO_OVERLAND_LAKE_FILE\nLAKE 1 99.1 0.0\n");
        zavro_test::write_file(dir / "t.cmt", tracer_table("ZAVRO_INDEX_MAP_TABLES  tracer\nINDEX_MAP maps/mask.asc "
                                                           "\"Soils\"\n",
                                                           tracer, 0.0, tracer));
        zavro_test::write_file(dir / "bowl.prj",
                               "ZAVROPROJECT\nWATERSHED_MASK maps/mask.asc\nELEVATION maps/ground.asc\n"
                               "OVERLAND_LAKE_MAP maps/lake.asc\nOVERLAND_LAKE_FILE bowl.olf\nSUMMARY run.sum\n"
                               "OUTLET_HYDRO run.otl\nROWS 5\nCOLS 5\nGRIDSIZE 10.0\nTOT_TIME 180\nTIMESTEP " +
                                   std::to_string(rc.timestep) +
                                   "\nOUTROW 5\nOUTCOL 5\nOUTSLOPE 0.01\nHYD_FREQ 5\nMAP_FREQ 10\n"
                                   "START_DATE 2000 1 1\nSTART_TIME 0 0\nPRECIP_UNIF\nRAIN_INTENSITY 60.0\n"
                                   "RAIN_DURATION 60\nMANNING_N 0.035\nOVERTYPE " +
                                   rc.overland +
                                   "\nEVENT_MIN_Q 0\nMAPPING_TABLE t.cmt\nOV_CON_TRANS\nMAP_TYPE 1\n"
                                   "DEPTH depth.dat\nALL_CONTAM_OUTPUT\n" +
                                   (rc.hotstart ? "OV_INIT_DEPTH start.asc\n" : ""));
        zavro_test::write_file(dir / "start.asc", head + "0.05 0.05 0.05 0.05 0.05\n0.05 0.05 0.05 0.05 0.05\n"
                                                         "0.05 0.05 0.05 0.05 0.05\n0.05 0.05 0.05 0.05 0.05\n"
                                                         "0.05 0.05 0.05 0.05 0.05\n");
        const auto r = zavro_test::run_command("cd " + dir.str() + " && " ZAVRO_EXE " bowl.prj 2>&1");
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string summary = zavro_test::read_file(dir / "run.sum");
        expect_books_close(summary, 5);
        EXPECT_NEAR(value_after(summary, "Overall mass balance error ="), 0.0, 1e-6);
        // The lake's 10 m3 at the start, and at the end all the water left
        // on the surface and in the lake, at 2 g/m3.
        const double initial = 10.0 + (rc.hotstart ? 24 * 100.0 * 0.05 : 0.0);  // m3
        EXPECT_NEAR(value_after(summary, "Total initial mass"), initial * tracer / 1000.0, 0.005);
        const double lake = value_after(summary, "Final volume in overland lakes=");
        EXPECT_GT(lake, 30.0);
        const double water = value_after(summary, "Final volume on surface=") + lake;  // m3
        EXPECT_NEAR(value_after(summary, "Total final Mass"), water * tracer / 1000.0, 0.005 * water * tracer / 1000.0)
            << summary;
        EXPECT_NEAR(value_after(summary, "Infiltration"), 0.0, 1e-9);
        EXPECT_NEAR(value_after(summary, "Negative mass"), 0.0, 0.005);

        const auto depths = dataset_frames(zavro_test::read_file(dir / "depth.dat"));
        const auto concs = dataset_frames(zavro_test::read_file(dir / "tracer.out.conc"));
        ASSERT_EQ(depths.size(), concs.size());
        int wet = 0;
        for (std::size_t f = 0; f < depths.size(); ++f) {
            // The lake's cells show its water (its centre at least the 0.1 m
            // it starts with), and its concentration with it.
            ASSERT_EQ(depths[f].size(), 25u);
            EXPECT_GE(depths[f][12], 0.1 - 1e-4) << "frame " << f;
            for (std::size_t k = 0; k < depths[f].size(); ++k) {
                if (depths[f][k] < 0.001) continue;
                ++wet;
                EXPECT_NEAR(concs[f][k], tracer, 0.005 * tracer) << "frame " << f << " cell " << k + 1;
            }
        }
        EXPECT_GT(wet, 20);
    }
}

}  // namespace
