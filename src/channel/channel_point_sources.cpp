// Channel point sources: inflows at chosen channel nodes, each with one value per transported constituent.
#include "channel/channel_point_sources.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/julian_date.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/word_stream.hpp"

namespace zavro {

namespace {

// Words a keyword search looks at before it gives up.
constexpr int word_limit = 10000;
// Keywords are compared on this many characters.
constexpr std::size_t keyword_length = 5;

enum class read_result { ok, end_of_file, bad };

// Reads words and numbers off the point-source stream, counting lines so
// that a message can name the line of the value it refuses.
class word_reader : public word_stream {
public:
    explicit word_reader(channel_point_state& p) : word_stream(p.chan_point_input_file.file, p.chan_point_line),
                                                   name_(p.chan_point_input_file.name) {}

    // The next number; a word that is not wholly a finite number is refused
    // with a message naming the line and `what` was expected.
    read_result number(double& value, const char* what) {
        std::string text;
        if (!word(text)) return read_result::end_of_file;
        return parse_double(text, value) ? read_result::ok : refuse(text, what);
    }

    read_result integer(int& value, const char* what) {
        std::string text;
        if (!word(text)) return read_result::end_of_file;
        return parse_int(text, value) ? read_result::ok : refuse(text, what);
    }

    const std::string& file_name() const { return name_; }

private:
    read_result refuse(const std::string& text, const char* what);

    const std::string& name_;
};

// Prints the problem with the file, stores code 4000 and reports it.
void format_error(const std::string& reason) {
    stop_with_message("There is a problem with your channel source input file.  ZAVRO cannot\n" + reason + "\n\n");
}

read_result word_reader::refuse(const std::string& text, const char* what) {
    format_error(format_text("read line %d of %s: \"%s\" stands where %s was expected.  Check the format of your "
                             "channel source file",
                             word_line(), name_.c_str(), text.c_str(), what));
    return read_result::bad;
}

// True when the first five characters of `word`, lower-cased, are `keyword`.
bool begins_with(std::string word, std::string_view keyword) {
    word.resize(std::min(word.size(), keyword_length));
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word.compare(0, keyword.size(), keyword) == 0;
}

// Reads words until one begins with `keyword`, counting them in `count`.
// ok: found; end_of_file; bad: `word_limit` words without it.
read_result find_keyword(word_reader& in, std::string_view keyword, int& count) {
    std::string word;
    while (count < word_limit) {
        if (!in.word(word, keyword_length)) return read_result::end_of_file;
        ++count;
        if (begins_with(word, keyword)) {
            in.skip_rest_of_word();  // NUMPTS is NUMPT, POINTS is POINT
            return read_result::ok;
        }
    }
    return read_result::bad;
}

int result_of(read_result r) { return r == read_result::end_of_file ? -1 : 0; }

// The values of one point: its flow and one value per constituent.
read_result read_point_values(word_reader& in, channel_point_state& p, int slot, int num_constituents) {
    read_result r = in.number(p.chan_point_flow[slot], "a point flow");
    for (int c = 1; c <= num_constituents && r == read_result::ok; ++c)
        r = in.number(p.chan_point_conc[c][slot], "a constituent value");
    return r;
}

// Reads a change line "INPUT year month day hour minute" into the date
// fields: 1 when read, 0 after a reported format error, -1 at the end of the
// file. `previous` is the Julian date of the change just served, or a
// negative value for the first change.
int read_change_date(word_reader& in, channel_point_state& p, double previous) {
    int date[5] = {0, 0, 0, 0, 0};
    auto end_of_file = [&]() {
        std::printf("\n last year %d last month %d last day %d last hour %d last minute %d \n", date[0], date[1],
                    date[2], date[3], date[4]);
        return -1;
    };
    std::string word;
    if (!in.word(word)) return end_of_file();
    // A change line without INPUT would leave the date of the change just
    // served, and no later change would ever fall due.
    if (!begins_with(word, "input")) {
        format_error(format_text("read line %d of %s: a timed change must begin with INPUT, not \"%s\".  Check the "
                                 "format of your channel source file",
                                 in.word_line(), in.file_name().c_str(), word.c_str()));
        return 0;
    }
    const int line = in.word_line();
    const char* names[5] = {"the year", "the month", "the day", "the hour", "the minute"};
    for (int k = 0; k < 5; ++k) {
        const read_result r = in.integer(date[k], names[k]);
        if (r == read_result::end_of_file) return end_of_file();
        if (r == read_result::bad) return 0;
    }
    const int year = date[0] < 100 ? date[0] + 1900 : date[0];
    const bool is_date = date[1] >= 1 && date[1] <= 12 && date[2] >= 1 && date[2] <= days_in_month(year, date[1]) &&
                         date[3] >= 0 && date[3] <= 24 && date[4] >= 0 && date[4] <= 59;
    if (!is_date) {
        format_error(format_text("use line %d of %s: INPUT %d %d %d %d %d is no date (year month day hour minute).  "
                                 "Check the format of your channel source file",
                                 line, in.file_name().c_str(), date[0], date[1], date[2], date[3], date[4]));
        return 0;
    }
    // Changes are served in file order as the clock reaches them: one dated
    // no later than the change before it would never fall due.
    if (previous >= 0 && !(julian_date(year, date[1], date[2], date[3], date[4], 0.0) > previous)) {
        format_error(format_text("use line %d of %s: the timed change dated %d %d %d %d %d is not later than the "
                                 "change before it.  Check the format of your channel source file",
                                 line, in.file_name().c_str(), date[0], date[1], date[2], date[3], date[4]));
        return 0;
    }
    p.chan_point_year = year;
    p.chan_point_month = date[1];
    p.chan_point_day = date[2];
    p.chan_point_hour = date[3];
    p.chan_point_minute = date[4];
    return 1;
}

}  // namespace

int read_chan_point_input(channel_point_state& p, const channel_network_view& network, int num_constituents) {
    std::FILE* const f = p.chan_point_input_file.file;
    if (f == nullptr) return -1;
    p.chan_point_line = 1;
    skip_byte_order_mark(f);
    word_reader in(p);
    const int stride = network.maxnodes_plus_one();
    const int slots = network.link_node_slots();

    int count = 0;
    read_result r = find_keyword(in, "numpt", count);
    if (r == read_result::bad) {
        format_error("find the first card.  Check the format of your channel source file");
        return 0;
    }
    if (r == read_result::end_of_file) return -1;
    int n = 0;
    if ((r = in.integer(n, "the number of points")) != read_result::ok) return result_of(r);
    if (n < 0 || n > slots) {
        format_error(format_text("use line %d of %s: NUMPT %d; the channel network has room for 0 to %d points.  "
                                 "Check the format of your channel source file",
                                 in.word_line(), in.file_name().c_str(), n, slots));
        return 0;
    }
    p.chan_point_count = n;
    alloc_double_vector(p.chan_point_flow, slots, "chan_point_flow");
    alloc_int_vector(p.chan_point_address, n, "chan_point_address");
    if (num_constituents >= 1)
        alloc_double_matrix_named(num_constituents, slots, p.chan_point_conc, "chan_point_conc");

    count = 0;  // the POINT searches share one limit
    for (int k = 1; k <= n; ++k) {
        r = find_keyword(in, "point", count);
        if (r == read_result::bad) {
            format_error("find the point source location card.  Check the format of your channel source file");
            return 0;
        }
        if (r == read_result::end_of_file) return -1;
        const int card_line = in.word_line();
        int node = 0, link = 0;
        if ((r = in.integer(node, "a node number")) != read_result::ok) return result_of(r);
        if ((r = in.integer(link, "a link number")) != read_result::ok) return result_of(r);
        // The slot must be a routed node of the network: a flow put anywhere
        // else would never reach the channels.
        if (link < 1 || link > network.links) {
            format_error(format_text("use line %d of %s: its POINT card names link %d; the channel network has links "
                                     "1 to %d.  Check the format of your channel source file",
                                     card_line, in.file_name().c_str(), link, network.links));
            return 0;
        }
        if (node < 1 || node > network.nx[link]) {
            format_error(format_text("use line %d of %s: its POINT card names node %d of link %d; that link has "
                                     "computational nodes 1 to %d.  Check the format of your channel source file",
                                     card_line, in.file_name().c_str(), node, link, network.nx[link]));
            return 0;
        }
        const int slot = node + link * stride;
        for (int q = 1; q < k; ++q)
            if (p.chan_point_address[q] == slot) {
                format_error(format_text("use line %d of %s: its POINT card names node %d of link %d, which point %d "
                                         "names already; a later change would overwrite one flow with the other.  "
                                         "Check the format of your channel source file",
                                         card_line, in.file_name().c_str(), node, link, q));
                return 0;
            }
        p.chan_point_address[k] = slot;
        if ((r = read_point_values(in, p, slot, num_constituents)) != read_result::ok) return result_of(r);
    }

    count = 0;
    r = find_keyword(in, "nrpds", count);
    if (r == read_result::bad) {
        format_error("find the number of timed changes to your point inputs.  Check the format of your channel "
                     "source file");
        return -1;
    }
    if (r == read_result::end_of_file) {
        p.chan_point_changes = 0;
        return 0;
    }
    int m = 0;
    if ((r = in.integer(m, "the number of timed changes")) != read_result::ok) return result_of(r);
    p.chan_point_changes = m;
    if (m <= 0) return 0;
    return read_change_date(in, p, -1.0);
}

int read_chan_point_input_step(channel_point_state& p, int num_constituents) {
    if (p.chan_point_input_file.file == nullptr) return -1;
    word_reader in(p);
    for (int k = 1; k <= p.chan_point_count; ++k) {
        const read_result r = read_point_values(in, p, p.chan_point_address[k], num_constituents);
        if (r != read_result::ok) return result_of(r);
    }
    if (p.chan_point_changes_read >= p.chan_point_changes) return 0;
    const double served =
        julian_date(p.chan_point_year, p.chan_point_month, p.chan_point_day, p.chan_point_hour, p.chan_point_minute,
                    0.0);
    return read_change_date(in, p, served);
}

void take_due_channel_point_changes(channel_point_state& p, double current_time, double time_tolerance,
                                    int num_constituents) {
    while (p.chan_point_input_on && p.chan_point_next_time > 0 &&
           p.chan_point_next_time - current_time < time_tolerance) {
        ++p.chan_point_changes_read;
        const int result = read_chan_point_input_step(p, num_constituents);
        if (result == 1) {
            p.chan_point_next_time = julian_date(p.chan_point_year, p.chan_point_month, p.chan_point_day,
                                                 p.chan_point_hour, p.chan_point_minute, 0.0);
        } else if (result == 0) {
            p.chan_point_next_time = 0;  // the last change: its values stay in force
        } else {
            p.chan_point_next_time = 0;
            stop_with_message("Unexpected end of file in chan point input data file.\n"
                              "Check the format of the data file.\nProgram terminated.");
        }
    }
}

}  // namespace zavro
