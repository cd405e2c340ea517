// The contaminant map pairs: one concentration and one mass dataset per
// contaminant, named by the contaminant table's output name, each showing its
// own constituent's values under that constituent's number and id.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "output/output_steps.hpp"
#include "output_test_grid.hpp"
#include "quality/constituent_arrays.hpp"

namespace {

using namespace output_test;
namespace fs = std::filesystem;

class ConstituentMaps : public OutputTest {
protected:
    // Constituents of the given kinds; constituent c holds c x 10 + the cell
    // number as concentration and 100 times that as mass.
    void make_constituents(const std::vector<int>& types, const std::vector<std::string>& output_names) {
        s.num_constituents = static_cast<int>(types.size());
        s.constituent_type.grow(s.num_constituents);
        s.constituent_conc.add_zeroed_rows(s.num_constituents, s.num_cells);
        s.constituent_mass.add_zeroed_rows(s.num_constituents, s.num_cells);
        for (int c = 1; c <= s.num_constituents; ++c) {
            s.constituent_type[c] = types[static_cast<std::size_t>(c - 1)];
            for (int cell = 1; cell <= s.num_cells; ++cell) {
                s.constituent_conc.rows[c][cell] = 10.0 * c + cell;
                s.constituent_mass.rows[c][cell] = 100.0 * (10.0 * c + cell);
            }
        }
        s.contam_output_names.assign(1, "");
        for (const std::string& name : output_names) s.contam_output_names.push_back(path(name));
    }

    static bool ends_with(const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }

    // Header of an ASCII dataset as far as its NAME line.
    static std::string header(int id, const std::string& name) {
        return "DATASET\nOBJTYPE grid2d\nBEGSCL\nOBJID " + std::to_string(id) + "\nND 12\nNC 12\nNAME " + name + "\n";
    }
};

// Per contaminant: its output name, constituent number, and the ids of its
// concentration and mass datasets.
struct expected_pair {
    const char* file;
    int constituent, conc_id, mass_id;
};

class ConstituentMapPairs : public ConstituentMaps {
protected:
    void check(const std::vector<int>& types, const std::vector<std::string>& output_names,
               const std::vector<expected_pair>& pairs) {
        make_constituents(types, output_names);
        s.map_datasets = 1;
        setup_constituent_map_outputs(s);
        ASSERT_EQ(error_state.code, 0);
        EXPECT_EQ(s.num_contaminant_outputs, static_cast<int>(pairs.size()));
        ASSERT_EQ(s.contaminant_map_outputs.size(), 2 * pairs.size());
        s.elapsed_time = 5.0;
        write_output_maps(s);  // step count 0 with a map interval of 360 steps: no frame
        s.step_count = 1;
        write_output_maps(s);
        s.contaminant_map_outputs.clear();  // ends every dataset

        for (const expected_pair& p : pairs) {
            SCOPED_TRACE(p.file);
            const std::string conc = zavro_test::read_file(dir / (std::string(p.file) + ".conc"));
            const std::string mass = zavro_test::read_file(dir / (std::string(p.file) + ".mass"));
            const std::string number = format_text("%02d", p.constituent);
            EXPECT_EQ(conc.substr(0, conc.find("TS 1")), header(p.conc_id, "conc_" + number));
            EXPECT_EQ(mass.substr(0, mass.find("TS 1")), header(p.mass_id, "mass_" + number));
            // One frame: cell 1 follows the last of the 12 flags, cell 11 comes last.
            const double first = 10.0 * p.constituent + 1, last = 10.0 * p.constituent + 11;
            EXPECT_NE(conc.find(format_text("0\n1\n1\n1\n1\n1\n1\n%.6f\n", first)), std::string::npos) << conc;
            EXPECT_EQ(conc.find("TS 1", conc.find("TS 1") + 1), std::string::npos);
            EXPECT_TRUE(ends_with(conc, format_text("\n%.6f\nENDDS\n", last))) << conc;
            EXPECT_TRUE(ends_with(mass, format_text("\n%.6f\nENDDS\n", 100.0 * last))) << mass;
        }
    }
};

// Contaminants first, as the set-up numbers them: ids 5000 + (c - 1) x 3.
TEST_F(ConstituentMapPairs, two_contaminants_before_a_nutrient_species) {
    check({constituent_contaminant, constituent_contaminant, constituent_krl_water}, {"atrazine.out", "bromide.out"},
          {{"atrazine.out", 1, 5000, 5001}, {"bromide.out", 2, 5003, 5004}});
}

// Only the third constituent is a contaminant: one pair, and it shows
// constituent 3, not the nutrient species that is constituent 1.
TEST_F(ConstituentMapPairs, a_contaminant_after_two_nutrient_species_shows_its_own_values) {
    check({constituent_krl_water, constituent_krl_soil_only, constituent_contaminant}, {"third.out"},
          {{"third.out", 3, 5006, 5007}});
}

}  // namespace
