// The readers of the boundary files that a nested model receives from its
// parent, called by the project reader for the XYBDYINPUT cards. Each point
// gets one series of the process-wide list; the series live until the run's
// teardown, as the record that points to them does.
#include "input/xy_boundary_input.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "core/base/file_handle.hpp"
#include "core/base/error_state.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/number_rules.hpp"
#include "core/base/console.hpp"
#include "core/state/project_cards.hpp"
#include "input/time_series_file.hpp"

namespace zavro {

xy_input::xy_input() {
    ovpts.set_name("xy_input::ovpts");
    gwpts.set_name("xy_input::gwpts");
    gw_interp_points.set_name("xy_input::gw_interp_points");
    gw_interp_points.zero_based = 1;
    stpts.set_name("xy_input::stpts");
    gwInterpPts.set_name("xy_input::gwInterpPts");
    gwInterpPts.zero_based = 1;
}

namespace {

xy_input& record_of(project_input& cards) {
    if (!cards.xy_io) cards.xy_io = make_handed<xy_input>();
    return *cards.xy_io;
}

// Refuses the file: `text` (the reader's own message) and the line that
// names the card and the file; code 4000 stops the run at set-up.
bool refuse(std::string_view card, const std::string& path, const std::string& text) {
    fail_with_message(text + format_text("The %s card names the file [%s]; the run stops.\n",
                                         std::string(card).c_str(), path.c_str()));
    return false;
}

// The numbers of the point line (ids) or of the X and Y lines (coordinates),
// after their labels: `labels` tokens are dropped first, then `count`
// values are taken, each a whole number (ids) or a finite number. Returns
// the refusal, empty when the line holds them all. Nothing is sized by the
// count before its values are there.
template <class T>
std::string read_point_line(file_handle& file, int& line_number, int count, int labels, std::vector<T>& values,
                            std::string_view quantity) {
    values.clear();
    std::string line, word;
    if (!read_line(file, line))
        return format_text("Error: the file ends before its line of %s.\n", std::string(quantity).c_str());
    ++line_number;
    for (int k = 0; k < labels; ++k) next_token(line, word);
    while (static_cast<int>(values.size()) < count && next_token(line, word) == 1) {
        T v{};
        number_fault fault;
        if constexpr (std::is_same_v<T, int>)
            fault = read_whole_number(word, v);
        else
            fault = read_finite_number(word, v);
        if (fault != number_fault::none)
            return number_refusal("the xy boundary input file", file.name, line_number, quantity, word, fault);
        values.push_back(v);
    }
    if (static_cast<int>(values.size()) < count)
        return format_text("Error: line %d of the xy boundary input file %s holds %d %s where its count line "
                           "declares %d points.\n",
                           line_number, file.name.c_str(), static_cast<int>(values.size()),
                           std::string(quantity).c_str(), count);
    return {};
}

// The series of the value rows: `count` new series named after `keyword`;
// empty when the rows were refused (code 4000 stored by the series reader).
std::vector<const time_series*> read_point_series(file_handle& file, int count, std::string_view keyword) {
    const std::size_t first = time_series_list.size();
    if (read_point_time_series(file, count, keyword) == nullptr) return {};
    std::vector<const time_series*> series;
    for (int k = 0; k < count; ++k) series.push_back(time_series_list[first + static_cast<std::size_t>(k)].get());
    return series;
}

// The point count of the second line: a whole number of 1 or more. The
// refusal names what the line holds (`no_points` when it gives none).
std::string read_point_count(file_handle& file, int& count, const std::string& no_points) {
    std::string line, word;
    if (!read_line(file, line)) return no_points;
    next_token(line, word);
    const number_fault fault = read_whole_number(word, count, positive_whole);
    if (fault == number_fault::none) return {};
    double value = 0;
    if (fault == number_fault::missing || (read_finite_number(word, value) == number_fault::none && value <= 0.0))
        return no_points;
    return number_refusal("the xy boundary input file", file.name, 2, "the point count", word, fault, positive_whole);
}

// The first token of `line`, case-sensitive or not, equals `keyword`.
bool header_matches(std::string line, std::string_view keyword, bool any_case) {
    if (any_case) return card_matches(line, keyword) == 1;
    std::string word;
    next_token(line, word);
    return word == keyword;
}

std::string unable_to_open(const std::string& kind, const std::string& path) {
    return format_text("Error: unable to open %s xy boundary input file.\n%s: %s.\n", kind.c_str(), path.c_str(),
                       std::strerror(errno));
}

}  // namespace

bool read_xy_boundary_file(project_input& cards, const std::string& path, std::string_view card,
                           std::string_view kind_word, std::string_view header_keyword, bool point_ids_on_one_line) {
    const std::string kind(kind_word), keyword(header_keyword);
    file_handle file;
    if (path.empty() || !file.open(path, "r")) return refuse(card, path, unable_to_open(kind, path));
    // The whole first token: "XY_GW_HEAD_INTERP" is not a head file by cell.
    std::string line;
    if (!read_line(file, line) || !header_matches(line, keyword, false))
        return refuse(card, path,
                      format_text("Error: file used for %s xy boundary input file is not of appropriate type. File "
                                  "header does not match %s.\n",
                                  kind.c_str(), keyword.c_str()));
    int count = 0;
    std::string refusal =
        read_point_count(file, count, format_text("Warning: No points in %s xy boundary input file.\n", kind.c_str()));
    if (!refusal.empty()) return refuse(card, path, refusal);
    int line_number = 2;
    std::vector<int> cells;
    std::vector<double> xs, ys;
    if (point_ids_on_one_line) {
        refusal = read_point_line(file, line_number, count, 2, cells, "cell numbers");  // after "DATE" and "TIME"
    } else {
        refusal = read_point_line(file, line_number, count, 1, xs, "X coordinates");
        if (refusal.empty()) refusal = read_point_line(file, line_number, count, 1, ys, "Y coordinates");
    }
    if (!refusal.empty()) return refuse(card, path, refusal);
    const std::vector<const time_series*> series = read_point_series(file, count, keyword);
    if (series.empty()) return refuse(card, path, "");

    xy_input& xy = record_of(cards);
    checked_array<xy_point>* points = &xy.gw_interp_points;
    int* counter = &xy.gw_interp_point_count;
    if (keyword == "XY_OV_DEPTH") {
        points = &xy.ovpts;
        counter = &xy.ov_count;
        xy.ov_path = file.name;
    } else if (point_ids_on_one_line) {
        points = &xy.gwpts;
        counter = &xy.gw_count;
        xy.gw_path = file.name;
    }
    // A second file of the same kind adds its points to the first file's.
    const int first = *counter;
    if (!points->grow(count)) return false;
    for (int k = 0; k < count; ++k) {
        xy_point& p = (*points)[first + k + (points->zero_based ? 0 : 1)];
        if (point_ids_on_one_line) {
            p.cell = cells[static_cast<std::size_t>(k)];
        } else {
            p.x = xs[static_cast<std::size_t>(k)];
            p.y = ys[static_cast<std::size_t>(k)];
        }
        p.series = series[static_cast<std::size_t>(k)];
    }
    *counter = first + count;
    return true;
}

bool read_xy_stream_boundary_file(project_input& cards, const std::string& path, std::string_view card) {
    const std::string keyword = "XY_STREAM_HYDROGRAPHS";
    file_handle file;
    if (path.empty() || !file.open(path, "r")) return refuse(card, path, unable_to_open("stream", path));
    std::string line;
    if (!read_line(file, line) || !header_matches(line, keyword, true))
        return refuse(card, path,
                      "Error: file used for stream xy boundary input file is not of appropriate type. File header "
                      "does not match XY_STREAM_HYDROGRAPHS.\n");
    int count = 0;
    std::string refusal =
        read_point_count(file, count, "Warning: No points in the stream xy boundary input file.\n");
    if (!refusal.empty()) return refuse(card, path, refusal);
    int line_number = 2;
    std::vector<double> xs, ys;
    refusal = read_point_line(file, line_number, count, 1, xs, "X coordinates");
    if (refusal.empty()) refusal = read_point_line(file, line_number, count, 1, ys, "Y coordinates");
    if (!refusal.empty()) return refuse(card, path, refusal);
    const std::vector<const time_series*> series = read_point_series(file, count, keyword);
    if (series.empty()) return refuse(card, path, "");
    xy_input& xy = record_of(cards);
    const int first = xy.stpts.count;
    if (!xy.stpts.grow(count)) return false;
    for (int k = 0; k < count; ++k) {
        xy_stream_point& p = xy.stpts[first + k + 1];
        p.x = xs[static_cast<std::size_t>(k)];
        p.y = ys[static_cast<std::size_t>(k)];
        p.series = series[static_cast<std::size_t>(k)];
    }
    xy.st_count += count;
    return true;
}

bool read_xy_stream_ts_boundary_file(project_input& cards, const std::string& path, std::string_view card) {
    file_handle file;
    if (path.empty() || !file.open(path, "r")) return refuse(card, path, unable_to_open("stream", path));
    enum line_kind { header, block, linknode, timeseries, xy_line, end_ts, other };
    const auto kind_of = [](const std::string& text) {
        static constexpr std::string_view keywords[] = {"ZAVRO_XY_ST_BDY_TS", "ZAVRO_TS", "LINKNODE",
                                                        "TIMESERIES",         "XY",       "END_TS"};
        for (int k = 0; k < 6; ++k)
            if (card_matches(text, keywords[k]) == 1 && !is_blank_line(text)) return static_cast<line_kind>(k);
        return other;
    };
    std::vector<std::string> lines;
    for (std::string line; read_line(file, line);) lines.push_back(line);
    if (lines.empty() || kind_of(lines.front()) != header)
        return refuse(card, path, "Error: incorrectly formatted header for stream xy time series boundary input "
                                  "file.\n");
    int blocks = 0;
    for (const std::string& line : lines)
        if (kind_of(line) == block) ++blocks;
    // The points are checked before any is kept.
    std::vector<xy_stream_point> points(static_cast<std::size_t>(blocks));
    int current = 0;
    std::string word;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        std::string line = lines[n];
        const int line_number = static_cast<int>(n) + 1;
        const line_kind kind = kind_of(line);
        if (kind == end_ts) {
            ++current;
            continue;
        }
        if (current >= blocks || (kind != xy_line && kind != linknode && kind != timeseries)) continue;
        xy_stream_point& p = points[static_cast<std::size_t>(current)];
        next_token(line, word);  // the keyword
        if (kind == xy_line) {
            for (double* v : {&p.x, &p.y}) {
                next_token(line, word);
                if (const number_fault fault = read_finite_number(word, *v); fault != number_fault::none)
                    return refuse(card, path,
                                  number_refusal("the stream xy time series boundary input file", file.name,
                                                 line_number, v == &p.x ? "X" : "Y", word, fault));
            }
        } else if (kind == linknode) {
            for (int* v : {&p.link, &p.node}) {
                next_token(line, word);
                if (const number_fault fault = read_whole_number(word, *v); fault != number_fault::none)
                    return refuse(card, path,
                                  number_refusal("the stream xy time series boundary input file", file.name,
                                                 line_number, v == &p.link ? "LINKNODE link" : "LINKNODE node",
                                                 word, fault));
            }
            p.tied = 1;
        } else {
            next_token(line, word);
            trim_enclosing_quotes(word);
            p.series = word.empty() ? nullptr : time_series_find(word);
            if (p.series == nullptr)
                return refuse(card, path,
                              format_text("Error!!! unable to find time series [%s] for the xy boundary stream time "
                                          "series file.\n         Perhaps the related TIME_SERIES_FILE card in the "
                                          "project file is below the XYBDYINPUT_STTIMESERIES card?\n",
                                          word.c_str()));
        }
    }
    xy_input& xy = record_of(cards);
    const int first = xy.stpts.count;
    if (!xy.stpts.grow(blocks)) return false;
    for (int k = 0; k < blocks; ++k) xy.stpts[first + k + 1] = points[static_cast<std::size_t>(k)];
    return true;
}

}  // namespace zavro
