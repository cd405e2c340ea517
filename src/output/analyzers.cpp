// Analyzers: watchers of one channel array each, defined in the analyzer definition file (ANALYZERS card).
#include "output/analyzers.hpp"

#include <cctype>
#include <algorithm>

#include "core/base/console.hpp"
#include "core/base/error_state.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/number_rules.hpp"
#include "core/state/run_state.hpp"
#include "output/output_steps.hpp"

namespace zavro {

namespace {

std::string lower_case(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

bool analyzer::refuse(const std::string& text) const {
    fail_with_message(text + where_);
    return false;
}

int parse_analyzer_type(std::string& line) {
    std::string token;
    next_token(line, token);
    if (token.starts_with("2DG")) return analyzer_2dg;
    if (token.starts_with("1DS")) return analyzer_1ds;
    if (token.starts_with("2DS")) return analyzer_2ds;
    if (token.starts_with("KRL_OV")) return analyzer_krl_ov;
    if (token.starts_with("KRL_ST")) return analyzer_krl_st;
    if (token.starts_with("KRL_SL")) return analyzer_krl_sl;
    return analyzer_unknown;
}

int parse_analyzer_op(std::string& line) {
    std::string token;
    next_token(line, token);
    if (token.starts_with("==")) return test_equal;
    if (token.starts_with("<=")) return test_less_equal;
    if (token.starts_with(">=")) return test_greater_equal;
    if (token.starts_with("<")) return test_less;
    if (token.starts_with(">")) return test_greater;
    if (token.starts_with("+")) return modifier_add;
    if (token.starts_with("-")) return modifier_subtract;
    if (token.starts_with("*")) return modifier_multiply;
    if (token.starts_with("\\")) return modifier_divide;
    return modifier_none;
}

bool analyzer::setup(run_state& s, std::string& line, std::string_view where) {
    where_ = where;
    std::string array_name, token;
    next_token(line, array_name);
    model_time_ = &s.current_time;
    if (!create_op(s, array_name)) return false;

    next_token(line, token);
    for (char c : token) {
        switch (c) {
        case 't': event_bits_ |= 1; break;
        case 'E': event_bits_ |= 2; break;
        case 'e': event_bits_ |= 4; break;
        case 'S': event_bits_ |= 8; break;
        case 's': event_bits_ |= 16; break;
        case 'c': event_bits_ |= 32; break;
        default: break;
        }
    }
    operator_kind_ = parse_analyzer_op(line);
    if (next_token(line, token) == 0)
        return refuse(format_text("Error: the analyzer of %s has no threshold.\n", array_name.c_str()));
    // A threshold that is not a finite number would make every test false
    // (or true) without a word.
    if (read_finite_number(token, threshold_) != number_fault::none)
        return refuse(format_text("Error: the analyzer of %s has the threshold \"%s\", which is not a finite "
                                  "number.\n",
                                  array_name.c_str(), token.c_str()));
    next_token(line, token);
    for (char c : token) {
        switch (c) {
        case 't': action_bits_ = (action_bits_ | action_list_passing) & ~action_per_link; break;
        case 'v': action_bits_ = (action_bits_ | action_per_link) & ~action_list_passing; break;
        case 's': action_bits_ |= action_console; break;
        case 'f': action_bits_ |= action_file; break;
        case 'c': action_bits_ |= action_logic_report; break;
        case 'd': action_bits_ |= action_values; break;
        default: break;
        }
    }
    if (event_bits_ & 1) {
        int seconds = 0;
        next_token(line, token);
        if (read_whole_number(token, seconds, positive_whole) != number_fault::none)
            return refuse(format_text("Error: the timed analyzer of %s needs an interval of 1 s or more; "
                                      "%s was given.\n",
                                      array_name.c_str(), token.empty() ? "none" : ("\"" + token + "\"").c_str()));
        interval_ = seconds / 86400.0;
        last_report_time_ = s.current_time - interval_;
        next_report_time_ = s.current_time;
    }
    if (action_bits_ & action_file) {
        std::string name;
        if (next_token(line, name) == 0)
            return refuse(format_text("Error: the analyzer of %s writes to a file but names none.\n",
                                      array_name.c_str()));
        if (!output_.open(name, "w"))
            return refuse(format_text("Error: unable to open the analyzer output file %s.\n", name.c_str()));
    }
    return true;
}

void analyzer::update(int mask) {
    const int e = event_bits_ & mask;
    if ((e & 1) != 0 && *model_time_ >= next_report_time_) {
        last_report_time_ = *model_time_;
        next_report_time_ = *model_time_ + interval_;
        evaluate(mask);
    } else if ((e & (2 | 4 | 8 | 16 | 32)) != 0) {
        evaluate(mask);
    }
}

void analyzer::evaluate(int mask) {
    if (!op_) return;
    // The arithmetic kinds test nothing and report nothing.
    if (operator_kind_ < test_less || operator_kind_ > test_greater_equal) return;
    op_->run_test(operator_kind_, threshold_);
    op_->report(action_bits_, mask, output_);
    if (output_.is_open()) std::fflush(output_.file);
}

bool stanalyzer_1dst::create_op(run_state& s, const std::string& array_name) {
    std::string words = array_name;
    for (char& c : words)
        if (c == '_') c = ' ';
    std::string kind;
    int c = 0;
    next_token(words, kind);
    next_int(words, c);
    if (s.num_constituents == 0)
        return refuse("Error: Setting up 1DS analyzer when no constituents are being modeled.\n");
    if (c < 1 || c > s.num_constituents)
        return refuse(format_text("Error: 1DS Analyzer for %s with index %d is out of range. Range for index is %d "
                                  "to %d.\n", kind.c_str(), c, 1, s.num_constituents));
    // Per-node arrays at the flat node index link x (MAXNODES + 1) + node.
    const double* values = nullptr;
    std::size_t count = 0;
    auto row_of = [&](const array2d<double>& table) {
        values = table.row(c);
        count = values != nullptr ? static_cast<std::size_t>(table.row_length) + 1 : 0;
    };
    if (kind == "conc") row_of(s.chan_node_conc);
    else if (kind == "mass") row_of(s.chan_node_mass);
    else if (kind == "pointconc") {
        if (!s.chan_point_conc.empty() && c <= s.chan_point_conc.rows()) {
            values = s.chan_point_conc[c];
            count = static_cast<std::size_t>(s.chan_point_conc.cols()) + 1;
        }
    } else if (kind == "qlatconc") {
        // The array exists, but no process fills it: an analyzer on it would
        // watch zeros and report them as the stream's state.
        return refuse("Error: the 1DS analyzer array qlatconc (the concentration of the lateral inflow) is "
                      "refused: no process of ZAVRO fills it, so the analyzer would only ever see 0. The array "
                      "qlatmass holds the lateral-inflow mass waiting for each node's next channel step.\n");
    } else if (kind == "qlatmass") row_of(s.chan_qlat_mass);
    else if (kind == "gwmass") row_of(s.chan_gw_mass);
    else if (kind == "krlsource") row_of(s.chan_krl_source);
    else return refuse(format_text("Error: unable to find 1DS array [%s]\n", kind.c_str()));
    if (values == nullptr || s.links < 1)
        return refuse(format_text("Error: the 1DS array [%s] of constituent %d is not kept in this run "
                                  "(no channel constituent transport or no such channel input).\n",
                                  kind.c_str(), c));
    auto op = std::make_unique<st1d_logical_OP>();
    op->set_target(values, count, s.links, s.nx.data(), s.maxnodes_plus_one, model_time_, array_name);
    op_ = std::move(op);
    return true;
}

bool stanalyzer_2dst::create_op(run_state& s, const std::string& array_name) {
    const std::string name = lower_case(array_name);
    if (s.links < 1 || s.yp.empty())
        return refuse("Error: Setting up 2DS analyzer when the project has no channel network.\n");
    const matrix1* table = nullptr;
    const matrix1* second = nullptr;
    if (name.starts_with("depth")) {
        table = &s.yp;  // water surface less the bed: the depth
        second = &s.bel;
    } else if (name.starts_with("area")) {
        table = &s.area;
    } else if (name.starts_with("flow")) {
        table = &s.qp;
    } else {
        return refuse(format_text("Error: unable to find 2DS array [%s]\n", array_name.c_str()));
    }
    int rows = table->rows();
    if (table->empty() || table->cols() < s.links || (second != nullptr && second->cols() < s.links))
        return refuse(format_text("Error: the 2DS array [%s] is not kept in this run.\n", array_name.c_str()));
    if (second != nullptr) rows = std::min(rows, second->rows());
    auto op = std::make_unique<st2d_logical_OP>();
    if (second != nullptr) op->set_modifier(modifier_subtract, second->row_table());
    op->set_target(table->row_table(), rows, s.links, s.nx.data(), s.maxnodes_plus_one, model_time_, array_name);
    op_ = std::move(op);
    return true;
}

void read_analyzer_file(run_state& s, const std::string& path) {
    s.analyzer_list.clear();
    file_handle file;
    if (!file.open(path, "r")) {
        fail_with_message(format_text("Error: unable to open the analyzer definition file %s (ANALYZERS card).\n",
                                      path.c_str()));
        return;
    }
    std::string line;
    for (int number = 1; read_line(file, line) != 0; ++number) {
        if (!line.empty() && line[0] == '#') continue;
        const int type = parse_analyzer_type(line);
        std::unique_ptr<analyzer> made;
        if (type == analyzer_1ds) made = std::make_unique<stanalyzer_1dst>();
        else if (type == analyzer_2ds) made = std::make_unique<stanalyzer_2dst>();
        else continue;  // no analyzer of this type
        if (!made->setup(s, line, format_text("  (Line %d.  File: %s)\n", number, path.c_str()))) {
            // A refused line leaves no analyzer that could report half a definition.
            s.analyzer_list.clear();
            return;
        }
        s.analyzer_list.push_back(adopt_handed(std::move(made)));
    }
    print_out("Set up %d analyzers...\n", static_cast<int>(s.analyzer_list.size()));
}

std::vector<analyzer_output_file> analyzer_output_files(const std::string& path) {
    std::vector<analyzer_output_file> outputs;
    file_handle file;
    if (!file.open(path, "r")) return outputs;
    std::string line, array_name, events, threshold, actions, name;
    for (int number = 1; read_line(file, line) != 0; ++number) {
        if (!line.empty() && line[0] == '#') continue;
        const int type = parse_analyzer_type(line);
        if (type != analyzer_1ds && type != analyzer_2ds) continue;
        next_token(line, array_name);
        next_token(line, events);
        parse_analyzer_op(line);
        next_token(line, threshold);
        next_token(line, actions);
        if (events.find('t') != std::string::npos) {
            int seconds = 0;
            next_int(line, seconds);
        }
        if (actions.find('f') != std::string::npos && next_token(line, name) != 0)
            outputs.push_back({name, number});
    }
    return outputs;
}

void update_analyzers(run_state& s, int event_mask) {
    for (const auto& a : s.analyzer_list) a->update(event_mask);
}

}  // namespace zavro
