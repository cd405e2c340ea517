// The readers of the boundary files that a nested model receives from its
// parent, called by the project reader for the XYBDYINPUT cards. Each point
// gets one series of the process-wide list; the series live until the run's
// teardown, as the record that points to them does.
#include "output/xy_boundary_input.hpp"

#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "core/file_handle.hpp"
#include "core/line_reader.hpp"
#include "input/project_cards.hpp"
#include "input/time_series.hpp"
#include "output/run_warnings.hpp"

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

// The members go in reverse order: the entries first, then the points, each
// array reporting a range error by name.
void xy_input_deleter::operator()(xy_input* record) const { delete record; }

namespace {

xy_input& record_of(project_input& cards) {
    if (!cards.xy_io) cards.xy_io.reset(new xy_input());
    return *cards.xy_io;
}

// The numbers of the point line (ids) or of the X and Y lines (coordinates),
// after their labels: `labels` tokens are dropped first. Missing numbers read
// as 0 (a cell 0 is refused at set-up).
template <class T>
std::vector<T> read_point_line(file_handle& file, int count, int labels) {
    std::vector<T> values(static_cast<std::size_t>(count), T{});
    std::string line, word;
    if (!read_line(file, line)) return values;
    for (int k = 0; k < labels; ++k) next_token(line, word);
    for (T& v : values) {
        if constexpr (std::is_same_v<T, int>)
            next_int(line, v);
        else
            next_double(line, v);
    }
    return values;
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

// The point count of the second line; 0 when it holds none.
int read_point_count(file_handle& file) {
    std::string line;
    int count = 0;
    if (!read_line(file, line) || !leading_int(line, count)) return 0;
    return count;
}

// The first token of `line`, case-sensitive or not, equals `keyword`.
bool header_matches(std::string line, std::string_view keyword, bool any_case) {
    if (any_case) return card_matches(line, keyword) == 1;
    std::string word;
    next_token(line, word);
    return word == keyword;
}

}  // namespace

void read_xy_boundary_file(project_input& cards, const std::string& path, std::string_view kind_word,
                           std::string_view header_keyword, bool point_ids_on_one_line) {
    const std::string kind(kind_word), keyword(header_keyword);
    file_handle file;
    if (path.empty() || !file.open(path, "r")) {
        std::printf("Error: unable to open %s xy boundary input file.\n", kind.c_str());
        return;
    }
    // The whole first token: "XY_GW_HEAD_INTERP" is not a head file by cell.
    std::string line;
    if (!read_line(file, line) || !header_matches(line, keyword, false)) {
        std::printf("Error: file used for %s xy boundary input file is not of appropriate type. File header does "
                    "not match %s.\n",
                    kind.c_str(), keyword.c_str());
        return;
    }
    const int count = read_point_count(file);
    if (count < 1) {
        const std::string text = "Warning: No points in " + kind + " xy boundary input file.\n";
        std::fputs(text.c_str(), stdout);
        keep_run_warning(text);
        return;
    }
    std::vector<int> cells;
    std::vector<double> xs, ys;
    if (point_ids_on_one_line) {
        cells = read_point_line<int>(file, count, 2);  // after "DATE" and "TIME"
    } else {
        xs = read_point_line<double>(file, count, 1);
        ys = read_point_line<double>(file, count, 1);
    }
    const std::vector<const time_series*> series = read_point_series(file, count, keyword);
    if (series.empty()) return;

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
    if (!points->grow(count)) return;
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
}

void read_xy_stream_boundary_file(project_input& cards, const std::string& path) {
    const std::string keyword = "XY_STREAM_HYDROGRAPHS";
    file_handle file;
    if (path.empty() || !file.open(path, "r")) {
        std::printf("Error: unable to open stream xy boundary input file.\n");
        return;
    }
    std::string line;
    if (!read_line(file, line) || !header_matches(line, keyword, true)) {
        std::printf("Error: file used for stream xy boundary input file is not of appropriate type. File header "
                    "does not match XY_STREAM_HYDROGRAPHS.\n");
        return;
    }
    const int count = read_point_count(file);
    if (count < 1) {
        const std::string text = "Warning: No points in the stream xy boundary input file.\n";
        std::fputs(text.c_str(), stdout);
        keep_run_warning(text);
        return;
    }
    const std::vector<double> xs = read_point_line<double>(file, count, 1);
    const std::vector<double> ys = read_point_line<double>(file, count, 1);
    const std::vector<const time_series*> series = read_point_series(file, count, keyword);
    if (series.empty()) return;
    xy_input& xy = record_of(cards);
    const int first = xy.stpts.count;
    if (!xy.stpts.grow(count)) return;
    for (int k = 0; k < count; ++k) {
        xy_stream_point& p = xy.stpts[first + k + 1];
        p.x = xs[static_cast<std::size_t>(k)];
        p.y = ys[static_cast<std::size_t>(k)];
        p.series = series[static_cast<std::size_t>(k)];
    }
    xy.st_count += count;
}

void read_xy_stream_ts_boundary_file(project_input& cards, const std::string& path) {
    file_handle file;
    if (path.empty() || !file.open(path, "r")) {
        std::printf("Error: unable to open stream xy boundary input file.\n");
        return;
    }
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
    if (lines.empty() || kind_of(lines.front()) != header) {
        std::printf("Error: incorrectly formatted header for stream xy time series boundary input file.\n");
        return;
    }
    int blocks = 0;
    for (const std::string& line : lines)
        if (kind_of(line) == block) ++blocks;
    xy_input& xy = record_of(cards);
    int current = xy.stpts.count + 1;
    const int last = xy.stpts.count + blocks;
    if (!xy.stpts.grow(blocks)) return;
    std::string word;
    for (std::string line : lines) {
        const line_kind kind = kind_of(line);
        if (kind == end_ts) {
            ++current;
            continue;
        }
        if (current > last || (kind != xy_line && kind != linknode && kind != timeseries)) continue;
        xy_stream_point& p = xy.stpts[current];
        next_token(line, word);  // the keyword
        if (kind == xy_line) {
            next_double(line, p.x);
            next_double(line, p.y);
        } else if (kind == linknode) {
            next_int(line, p.link);
            next_int(line, p.node);
            p.tied = 1;
        } else {
            next_token(line, word);
            trim_enclosing_quotes(word);
            p.series = word.empty() ? nullptr : time_series_find(word);
            if (p.series == nullptr) {
                std::printf("Error!!! unable to find time series [%s] for the xy boundary stream time series file.\n",
                            word.c_str());
                std::printf("         Perhaps the related TIME_SERIES_FILE card in the project file is below the "
                            "XYBDYINPUT_STTIMESERIES card?\n");
            }
        }
    }
}

}  // namespace zavro
