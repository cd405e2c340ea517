// The small keyed files that complete the grid description.
#include "input/lake_files.hpp"

#include <cctype>
#include <cstdio>
#include <vector>

#include "channel/card_word.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/line_reader.hpp"
#include "input/layered_soil.hpp"

namespace zavro {

namespace {

// Stores code 4000 after a message already printed and reports it at once.
bool stop_after_message() {
    raise_error(code_message_printed);
    return false;
}

// 1 when the first token of `line`, lower-cased, is a leading part of
// `keyword` (an empty first token is one).
bool header_token_fits(const std::string& line, std::string_view keyword) {
    std::string copy = line;
    std::string token;
    next_token(copy, token);
    if (token.size() > keyword.size()) return false;
    for (std::size_t i = 0; i < token.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(token[i])) != keyword[i]) return false;
    return true;
}

// The card test of the lake and low-spot files: the first word (blanks, tabs
// and line feeds separate words here; a comma does not) equals `word` without
// regard to case. On a match the word and the blanks before it are taken off.
int card_test(std::string& line, std::string_view word) {
    auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    std::size_t start = 0;
    while (start < line.size() && is_blank(line[start])) ++start;
    std::size_t end = start;
    while (end < line.size() && !is_blank(line[end])) ++end;
    if (end - start != word.size()) return 1;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(line[start + i])) != word[i]) return 1;
    line.erase(0, end);
    return 0;
}

const char* file_name_of(const file_handle& file) { return file.name.c_str(); }

}  // namespace

int lake_card_test(std::string& line) { return card_test(line, "LAKE"); }

int spot_card_test(std::string& line) { return card_test(line, "SPOT"); }

bool read_overland_lake_file(file_handle& file, int num_lakes, one_based_vector<overland_lake>& lakes,
                             number_range stages) {
    std::string line;
    read_line(file, line);  // an empty file reads as an empty first line
    if (!header_token_fits(line, "zavro_overland_lake_file")) {
        std::fprintf(stderr, "The overland lake input data file doesn't start with\n");
        std::fprintf(stderr, " ZAVRO_OVERLAND_LAKE_FILE card.\n");
        std::fprintf(stderr, "The file format is invalid.  Program terminated.\n");
        return stop_after_message();
    }

    if (read_line(file, line) == 0) {
        std::fprintf(stderr, "Premature end-of-file in the overland lake input data file.\n");
        std::fprintf(stderr, "No LAKE cards encountered before end of file.\n");
        std::fprintf(stderr, "Program terminated.\n");
        return stop_after_message();
    }

    int line_number = 2;
    int cards_read = 0;
    do {
        if (lake_card_test(line) == 0) {
            int lake = 0;
            double elevation = 0.0;
            double volume = 0.0;
            // Its words may be parted by commas ("LAKE 3 99.25,125.5").
            const value_place here{"the overland lake file", file.name, line_number, true};
            if (!take_whole_value(line, here, "the lake number of LAKE", lake) ||
                !take_finite_value(line, here, "the water-surface elevation of LAKE", elevation, stages) ||
                !take_finite_value(line, here, "the volume of LAKE", volume, not_negative))
                return false;
            if (lake < 1 || lake > num_lakes || lake > lakes.size()) {
                std::fprintf(stderr,
                             "Error: line %d of the overland lake input data file %s names lake %d;\n"
                             "the overland lake map numbers its lakes from 1 to %d.  Program terminated.\n",
                             line_number, file_name_of(file), lake, num_lakes);
                return stop_after_message();
            }
            lakes[lake].water_surface_elevation = elevation;
            lakes[lake].initial_water_surface_elevation = elevation;
            lakes[lake].volume = volume;
            ++cards_read;
            std::printf("%d   Elev: %.2lf   Volume: %.2lf\n", cards_read, elevation, volume);
        }
        ++line_number;
    } while (read_line(file, line) == 1);

    if (cards_read == num_lakes) return true;
    std::fprintf(stderr, "Incorrect number of LAKE cards in the overland lake input data file.\n");
    std::fprintf(stderr, "Expected %d LAKE cards, read %d\n", num_lakes, cards_read);
    std::fprintf(stderr, "Program terminated.\n");
    return stop_after_message();
}

bool read_lowspot_file(file_handle& file, std::string_view path, int grid_rows, int grid_cols, int& num_low_spots,
                       one_based_vector<low_spot>& spots, number_range crests) {
    const int path_length = static_cast<int>(path.size());
    std::string line;
    read_line(file, line);
    if (!header_token_fits(line, "lowspot")) {
        std::fprintf(stderr, "The lowspot input file: %.*s does not start with the LOWSPOT card.\n", path_length,
                     path.data());
        std::fprintf(stderr, "The file format is invalid.  Program terminated.\n");
        return stop_after_message();
    }

    // The SPOT cards with their line numbers, in file order.
    struct spot_card {
        std::string text;
        int line_number;
    };
    std::vector<spot_card> cards;
    for (int line_number = 2; read_line(file, line) == 1; ++line_number)
        if (spot_card_test(line) == 0) cards.push_back({line, line_number});
    if (cards.empty()) {
        std::fprintf(stderr, "Premature end-of-file in the lowspot input file.\n");
        std::fprintf(stderr, "No SPOT cards encountered before end of file.\n");
        std::fprintf(stderr, "Program terminated.\n");
        return stop_after_message();
    }

    one_based_vector<low_spot> read = one_based_vector<low_spot>::zeroed(static_cast<int>(cards.size()));
    for (std::size_t k = 0; k < cards.size(); ++k) {
        low_spot& spot = read[static_cast<std::ptrdiff_t>(k) + 1];
        std::string& text = cards[k].text;
        // Each value whole; the opening is a fraction of the grid size and
        // the crest lies near the ground of the grid.
        const value_place here{"the low-spot file", path, cards[k].line_number};
        if (!take_whole_value(text, here, "the row of SPOT", spot.row) ||
            !take_whole_value(text, here, "the column of SPOT", spot.column) ||
            !take_whole_value(text, here, "the side of SPOT", spot.side) ||
            !take_finite_value(text, here, "the width fraction of SPOT", spot.width_fraction, low_spot_widths) ||
            !take_finite_value(text, here, "the crest elevation of SPOT", spot.crest_elevation, crests) ||
            !refuse_words_left(text, here, "SPOT", "five values: row, column, side, width fraction and elevation"))
            return false;
        // The row and column index the cell grid and the side picks the
        // neighbour: neither may point off the grid.
        if (spot.row < 1 || spot.row > grid_rows || spot.column < 1 || spot.column > grid_cols) {
            std::fprintf(stderr,
                         "Error: the SPOT card on line %d of the lowspot input file %.*s is at row %d col %d,\n"
                         "outside the grid of %d rows and %d columns.  Program terminated.\n",
                         cards[k].line_number, path_length, path.data(), spot.row, spot.column, grid_rows, grid_cols);
            return stop_after_message();
        }
        if (spot.side != 1 && spot.side != 2 && spot.side != 4 && spot.side != 8) {
            std::fprintf(stderr,
                         "Error: the SPOT card on line %d of the lowspot input file %.*s gives the side %d;\n"
                         "the only possible sides are: 1- top, 2- right, 4- bottom, 8- left.  Program terminated.\n",
                         cards[k].line_number, path_length, path.data(), spot.side);
            return stop_after_message();
        }
    }
    spots = std::move(read);
    num_low_spots = static_cast<int>(cards.size());
    return true;
}

bool read_soil_layer_file(file_handle& file, std::array<soil_layer_record, soil_layer_block_size>& soil_layer_block) {
    std::string line;
    int line_number = 0;
    // Every line of a soil type must be there: a file that ends early would
    // leave soil types half-read.
    auto next_line = [&]() {
        if (read_line(file, line) == 0) {
            std::fprintf(stderr,
                         "Error: the soil layer input file %s ends after line %d, before its last soil type.\n"
                         "Program terminated.\n",
                         file_name_of(file), line_number);
            return false;
        }
        ++line_number;
        return true;
    };

    const std::string kind = "the soil layer input file";
    // A whole number alone on its line (a comment after # passes).
    auto only_number = [&](std::string_view quantity, int& value, number_range range) {
        const value_place here{kind, file.name, line_number, true};
        if (!take_whole_value(line, here, quantity, value, range)) return false;
        return refuse_words_left(line, here, quantity, "one value");
    };
    int num_soil_types = 0, unused = 0;
    if (!next_line()) return stop_after_message();
    if (!only_number("the number of soil types", num_soil_types, {0.0, static_cast<double>(soil_layer_block_size)}))
        return false;
    if (num_soil_types == 0) return true;
    if (!next_line()) return stop_after_message();
    if (!only_number("the number on line 2", unused, any_finite)) return false;

    for (int s = 0; s < num_soil_types; ++s) {
        if (!next_line()) return stop_after_message();
        // The identifier, then perhaps the soil's name.
        int id = 0;
        if (!take_whole_value(line, {kind, file.name, line_number, true}, "the soil type", id)) return false;
        if (id < 0 || id >= soil_layer_block_size) {
            std::fprintf(stderr,
                         "Error: line %d of the soil layer input file %s gives the soil type %d;\n"
                         "soil types run from 0 to %d.  Program terminated.\n",
                         line_number, file_name_of(file), id, soil_layer_block_size - 1);
            return stop_after_message();
        }
        soil_layer_record& soil = soil_layer_block[static_cast<std::size_t>(id)];
        for (int layer = 0; layer < 3; ++layer) {
            if (!next_line()) return stop_after_message();
            const std::string refused = read_multi_layer_values(line, 0, layer, soil, id, kind, file.name, line_number);
            if (!refused.empty()) {
                stop_with_message(refused);
                return false;
            }
        }
    }
    return true;
}

}  // namespace zavro
