// The PEST-format control file of the parameter-estimation toolbox, and the replacement-parameter list "zavro.in"
// written from it.
#include "calibration/pest_control_file.hpp"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <new>
#include <set>
#include <variant>
#include <vector>

#include "calibration/case_names.hpp"
#include "core/base/replace_params.hpp"
#include "core/base/console.hpp"
#include "core/base/number_rules.hpp"

namespace zavro {

namespace {

// Where one value goes, the name the messages give it, and an optional test
// of the stored value (empty when it passes, else what is wrong with it).
struct field {
    const char* name;
    std::variant<int*, double*, std::string*> target;
    std::function<std::string()> check = {};
};

const std::vector<std::string> pest_modes = {"estimation", "prediction", "regularisation", "regularization"};
const std::vector<std::string> forcen_words = {"always_2", "always_3", "switch"};
const std::vector<std::string> dermthd_words = {"parabolic", "outside_pts", "best_fit"};
const std::vector<std::string> partrans_words = {"none", "log", "fixed", "tied"};
const std::vector<std::string> restart_words = {"restart", "norestart"};
const std::vector<std::string> parchglim_words = {"relative", "factor"};

// A number as the messages show it.
std::string number_word(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// Lists longer than this are shown by their first names only.
constexpr std::size_t listed_names = 20;

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i > start) words.push_back(text.substr(start, i - start));
    }
    return words;
}

// The whole word must be the number: "1.5" is no integer and "2.0*k1" no real.
bool parse_integer(const std::string& word, int& value) {
    errno = 0;
    char* end = nullptr;
    long number = std::strtol(word.c_str(), &end, 10);
    if (end == word.c_str() || *end != '\0' || errno == ERANGE || number < INT_MIN || number > INT_MAX) {
        return false;
    }
    value = static_cast<int>(number);
    return true;
}

bool parse_real(const std::string& word, double& value) {
    char* end = nullptr;
    double number = std::strtod(word.c_str(), &end);
    if (end == word.c_str() || *end != '\0' || !std::isfinite(number)) return false;
    value = number;
    return true;
}

std::string quoted(const std::string& word) { return "\"" + word + "\""; }

// A word refused as a number, in quotes; a comma between digits is named.
std::string refused_number(const std::string& word) {
    if (!has_decimal_comma(word)) return quoted(word);
    return quoted(word) + " (" + std::string(decimal_comma_advice) + ")";
}

std::string list_names(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < listed_names; ++i) {
        if (i > 0) text += ' ';
        text += names[i];
    }
    if (names.size() > listed_names) text += " ...";
    return text.empty() ? "none" : text;
}

bool among(const std::string& word, const std::vector<std::string>& words) {
    for (const std::string& w : words) {
        if (w == word) return true;
    }
    return false;
}

std::string field_names(const std::vector<field>& fields) {
    std::string text;
    for (const field& f : fields) {
        if (!text.empty()) text += ' ';
        text += f.name;
    }
    return text;
}

std::string plural(std::size_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

std::string of_count(const char* item, int index, int count) {
    return std::string(item) + " " + std::to_string(index) + " of " + std::to_string(count);
}

class control_file_parser {
public:
    control_file_parser(std::istream& in, std::string file) : in_(in), file_(std::move(file)) {}

    int parse(control_data& data, std::string& replacement_list);

private:
    std::istream& in_;
    std::string file_;
    int line_ = 0;                    // number of the line in `words_`
    std::vector<std::string> words_;  // words of the current line
    std::string text_;                // the current line, without its line end
    bool pushed_back_ = false;

    // The next line that holds a word; false at the end of the file.
    bool next_line() {
        if (pushed_back_) {
            pushed_back_ = false;
            return true;
        }
        std::string raw;
        while (std::getline(in_, raw)) {
            ++line_;
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            words_ = split_words(raw);
            if (!words_.empty()) {
                text_ = raw;
                return true;
            }
        }
        words_.clear();
        text_.clear();
        return false;
    }
    void push_back() { pushed_back_ = true; }

    int fail(const std::string& section, int line, const std::string& what) const {
        print_error("Error: %s, in file %s, line %d: %s\n", section.c_str(), file_.c_str(), line, what.c_str());
        return 1;
    }
    int fail_here(const std::string& section, const std::string& what) const { return fail(section, line_, what); }
    int fail_at_end(const std::string& section, const std::string& expected) const {
        return fail(section, line_ + 1, "the file ends before " + expected);
    }

    bool is_header() const { return !words_.empty() && words_[0][0] == '*'; }
    // The section name of a header line: the words after its '*' in lower
    // case, one blank between them.
    std::string header_name() const {
        std::string name;
        for (const std::string& word : split_words(text_.substr(text_.find('*') + 1))) {
            if (!name.empty()) name += ' ';
            for (char c : word) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return name;
    }
    bool is_header(const std::string& name) const { return is_header() && header_name() == name; }

    int expect_header(const std::string& section) {
        const std::string header = quoted("* " + section);
        if (!next_line()) return fail_at_end(section, "the section header " + header);
        if (!is_header(section)) {
            return fail_here(section, "expected the section header " + header + ", found " + quoted(text_));
        }
        return 0;
    }

    int store(const std::string& section, const field& f, const std::string& word) const {
        if (int* const* integer = std::get_if<int*>(&f.target)) {
            if (!parse_integer(word, **integer)) {
                return fail_here(section, std::string(f.name) + " must be an integer, found " + refused_number(word));
            }
        } else if (double* const* real = std::get_if<double*>(&f.target)) {
            if (!parse_real(word, **real)) {
                return fail_here(section, std::string(f.name) + " must be a real number, found " + refused_number(word));
            }
        } else {
            *std::get<std::string*>(f.target) = word;
        }
        return 0;
    }

    // Reads the next line as exactly the values `fields`; `item` names what
    // the line is ("parameter 2 of 5"; empty for a control-data line).
    int read_line_fields(const std::string& section, const std::string& item, const std::vector<field>& fields) {
        const std::string expected =
            plural(fields.size(), "value") + (item.empty() ? "" : " for " + item) + " (" + field_names(fields) + ")";
        if (!next_line()) return fail_at_end(section, expected);
        if (is_header() || words_.size() != fields.size()) {
            const std::string found = is_header() ? "the section header " + quoted(text_)
                                                  : plural(words_.size(), "value") + ": " + quoted(text_);
            return fail_here(section, "expected " + expected + ", found " + found);
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (store(section, fields[i], words_[i]) != 0) return 1;
        }
        return 0;
    }

    // Reads exactly the values `fields` from the lines up to the next section
    // header or the end of the file, whatever their line breaks. Each value is
    // stored and tested as it is met, so a message names the line it is on.
    int read_free_values(const std::string& section, const std::vector<field>& fields) {
        // A long block is described by the value where it went wrong, not by
        // every name.
        constexpr std::size_t named_in_full = 8;
        auto expected = [&](std::size_t at) {
            std::string what = std::to_string(fields.size()) + " values (";
            if (fields.size() <= named_in_full) return what + field_names(fields) + ")";
            if (at < fields.size()) return what + "the next being " + fields[at].name + ")";
            return what + "the last being " + fields.back().name + ")";
        };
        std::size_t count = 0;
        while (next_line()) {
            if (is_header()) {
                push_back();
                break;
            }
            // The rest of the line that completes the values is skipped (a
            // remark may follow them there); a further line of values is not.
            for (const std::string& word : words_) {
                if (count == fields.size() && &word != &words_.front()) break;
                if (count == fields.size()) {
                    return fail_here(section, "expected " + expected(count) + " after the section header, found more: " +
                                                  quoted(word));
                }
                const field& f = fields[count];
                if (store(section, f, word) != 0) return 1;
                if (f.check) {
                    const std::string fault = f.check();
                    if (!fault.empty()) return fail_here(section, fault);
                }
                ++count;
            }
        }
        if (count == fields.size()) return 0;
        const std::string got = std::to_string(count) + " of the " + expected(count);
        if (pushed_back_) return fail_here(section, "the section header " + quoted(text_) + " comes after " + got);
        return fail(section, line_ + 1, "the file ends after " + got);
    }

    int check_word(const std::string& section, const char* name, const std::string& word,
                   const std::vector<std::string>& allowed) const {
        if (among(word, allowed)) return 0;
        return fail_here(section,
                         std::string(name) + " must be one of " + list_names(allowed) + ", found " + quoted(word));
    }

    static std::function<std::string()> not_negative(const char* name, const int& count) {
        return [name, &count] {
            return count >= 0 ? std::string() : std::string(name) + " must not be negative, found " + std::to_string(count);
        };
    }

    // Names are kept by their lower-case form (`seen` maps it to the name as
    // first written): templates and instruction files find a name whatever
    // its case, so two names that differ only in case would be one.
    int check_unique(const std::string& section, const char* what, const std::string& name,
                     std::map<std::string, std::string>& seen) const {
        std::string key = name;
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto [at, added] = seen.emplace(key, name);
        if (added) return 0;
        if (at->second == name) return fail_here(section, std::string(what) + " " + quoted(name) + " is given twice");
        return fail_here(section, std::string(what) + " " + quoted(name) + " and " + quoted(at->second) +
                                      " differ only in case, which templates and instruction files do not tell "
                                      "apart");
    }

    // A weight squares into the objective with the residual: beyond this it
    // would make the objective overflow to infinity, and a negative weight
    // would reward a misfit.
    static constexpr double largest_weight = 1e100;
    int check_weight(const std::string& section, const observation_entry& e) const {
        if (e.WEIGHT >= 0.0 && e.WEIGHT <= largest_weight) return 0;
        char value[32];
        std::snprintf(value, sizeof value, "%g", e.WEIGHT);
        return fail_here(section, "the observation " + e.OBSNME + " has the WEIGHT " + value +
                                      "; a weight lies from 0 to 1e100");
    }

    int check_group(const std::string& section, const std::string& owner, const char* group_kind,
                    const std::string& group, const std::vector<std::string>& groups) const {
        if (among(group, groups)) return 0;
        return fail_here(section, owner + " names the group " + quoted(group) + ", which is not among the " +
                                      group_kind + " (" + list_names(groups) + ")");
    }

    int read_control_data(control_data& data);
    int read_parameters(control_data& data, std::string& replacement_list);
    int read_prior_item(const control_data& data, int index, prior_entry& item,
                        const std::vector<std::string>& parameter_names,
                        const std::vector<std::string>& observation_groups);
};

// The 40 control-data values, read as one stream: line breaks among them do
// not matter. The count, checked up to the next section header, is what tells
// a file in the standard layout (which has fewer) from this toolbox's.
int control_file_parser::read_control_data(control_data& data) {
    auto pest_mode = [this, &data] {
        data.pestmode_line = line_;
        if (among(data.PESTMODE, pest_modes)) return std::string();
        return "PESTMODE must be one of " + list_names(pest_modes) + ", found " + quoted(data.PESTMODE);
    };
    // The driver compares RSTFLE whole with "restart": another word would
    // silently mean no restart.
    auto restart_word = [&data] {
        if (among(data.RSTFLE, restart_words)) return std::string();
        return "RSTFLE must be one of " + list_names(restart_words) + ", found " + quoted(data.RSTFLE);
    };
    // The search starts from lambda and multiplies or divides it by RLAMFAC:
    // a negative lambda is no Marquardt lambda, and a factor of 1 or less
    // would never change it.
    auto first_lambda = [&data] {
        if (data.RLAMBDA1 >= 0.0) return std::string();
        return "RLAMBDA1 (the first Marquardt lambda) must be 0 or more, found " + number_word(data.RLAMBDA1);
    };
    auto lambda_factor = [&data] {
        if (data.RLAMFAC > 1.0) return std::string();
        return "RLAMFAC (the factor that changes lambda) must be above 1, found " + number_word(data.RLAMFAC);
    };
    // -1 makes one Jacobian at the start, 0 the initial run only; below -1
    // a count of iterations means nothing.
    auto iterations = [&data] {
        if (data.NOPTMAX >= -1) return std::string();
        return "NOPTMAX (the most iterations) must be -1 (the Jacobian only), 0 (the initial run only) or more, "
               "found " +
               std::to_string(data.NOPTMAX);
    };
    // Every iteration tries at least one lambda.
    auto lambdas = [&data] {
        if (data.NUMLAM >= 1) return std::string();
        return "NUMLAM must be at least 1 (the lambdas tried per iteration), found " + std::to_string(data.NUMLAM);
    };
    return read_free_values("control data",
                            {{"RSTFLE", &data.RSTFLE, restart_word},
                             {"PESTMODE", &data.PESTMODE, pest_mode},
                             {"NPAR", &data.NPAR, not_negative("NPAR", data.NPAR)},
                             {"NOBS", &data.NOBS, not_negative("NOBS", data.NOBS)},
                             {"NPARGP", &data.NPARGP, not_negative("NPARGP", data.NPARGP)},
                             {"NPRIOR", &data.NPRIOR, not_negative("NPRIOR", data.NPRIOR)},
                             {"NOBSGP", &data.NOBSGP, not_negative("NOBSGP", data.NOBSGP)},
                             {"NTPLFLE", &data.NTPLFLE, not_negative("NTPLFLE", data.NTPLFLE)},
                             {"NINSFLE", &data.NINSFLE, not_negative("NINSFLE", data.NINSFLE)},
                             {"PRECIS", &data.PRECIS},
                             {"DPOINT", &data.DPOINT},
                             {"integer 1 after DPOINT", &data.unused_integers[0]},
                             {"integer 2 after DPOINT", &data.unused_integers[1]},
                             {"integer 3 after DPOINT", &data.unused_integers[2]},
                             {"RLAMBDA1", &data.RLAMBDA1, first_lambda},
                             {"RLAMFAC", &data.RLAMFAC, lambda_factor},
                             {"PHIRATSUF", &data.PHIRATSUF},
                             {"PHIREDLAM", &data.PHIREDLAM},
                             {"NUMLAM", &data.NUMLAM, lambdas},
                             {"RELPARMAX", &data.RELPARMAX},
                             {"FACPARMAX", &data.FACPARMAX},
                             {"FACORIG", &data.FACORIG},
                             {"the integer before PHIREDSWH", &data.unused_integer},
                             {"PHIREDSWH", &data.PHIREDSWH},
                             {"the word after PHIREDSWH", &data.unused_word},
                             {"NOPTMAX", &data.NOPTMAX, iterations},
                             {"PHIREDSTP", &data.PHIREDSTP},
                             {"NPHISTP", &data.NPHISTP},
                             {"NPHINORED", &data.NPHINORED},
                             {"RELPARSTP", &data.RELPARSTP},
                             {"NRELPAR", &data.NRELPAR},
                             {"ICOV", &data.ICOV},
                             {"ICOR", &data.ICOR},
                             {"IEIG", &data.IEIG},
                             {"lm_method", &data.lm_method},
                             {"slm_full_update", &data.slm_full_update},
                             {"slm_full_update_ratio", &data.slm_full_update_ratio},
                             {"slm_cyclic_columns", &data.slm_cyclic_columns},
                             {"endpoint_distance", &data.endpoint_distance},
                             {"project_file", &data.project_file}});
}

int control_file_parser::read_parameters(control_data& data, std::string& replacement_list) {
    std::vector<std::string> group_names;
    for (int g = 1; g <= data.NPARGP; ++g) group_names.push_back(data.groups[g].PARGPNME);

    std::string section = "parameter data";
    if (expect_header(section) != 0) return 1;
    std::map<std::string, std::string> seen;
    data.parameters.assign(1, parameter_entry{});
    for (int p = 1; p <= data.NPAR; ++p) {
        parameter_entry& e = data.parameters.emplace_back();
        if (read_line_fields(section, of_count("parameter", p, data.NPAR),
                             {{"PARNME", &e.PARNME},
                              {"PARTRANS", &e.PARTRANS},
                              {"PARCHGLIM", &e.PARCHGLIM},
                              {"PARVAL1", &e.PARVAL1},
                              {"PARLBND", &e.PARLBND},
                              {"PARUBND", &e.PARUBND},
                              {"PARGP", &e.PARGP},
                              {"SCALE", &e.SCALE},
                              {"OFFSET", &e.OFFSET},
                              {"DERCOM", &e.DERCOM}}) != 0) {
            return 1;
        }
        if (check_unique(section, "the parameter", e.PARNME, seen) != 0) return 1;
        // The model takes the name back from the replacement list, whose
        // entries hold at most this many characters between the brackets.
        const std::size_t longest_name = replace_name_capacity - 2;
        if (e.PARNME.size() > longest_name || e.PARNME.find_first_of("[]") != std::string::npos) {
            return fail_here(section, "the parameter name " + quoted(e.PARNME) +
                                          " cannot be a replacement name: at most " + std::to_string(longest_name) +
                                          " characters and no brackets");
        }
        if (check_word(section, "PARTRANS", e.PARTRANS, partrans_words) != 0) return 1;
        if (check_word(section, "PARCHGLIM", e.PARCHGLIM, parchglim_words) != 0) return 1;
        // Its logarithm is estimated: the value and both bounds lie above 0.
        if (e.PARTRANS == "log" && !(e.PARVAL1 > 0.0 && e.PARLBND > 0.0 && e.PARUBND > 0.0))
            return fail_here(section, "the log-transformed parameter " + e.PARNME + " has PARVAL1 " +
                                          number_word(e.PARVAL1) + ", PARLBND " + number_word(e.PARLBND) +
                                          " and PARUBND " + number_word(e.PARUBND) + "; all three must lie above 0");
        if (!(e.PARVAL1 >= e.PARLBND && e.PARVAL1 <= e.PARUBND))
            return fail_here(section, "the parameter " + e.PARNME + " has PARVAL1 " + number_word(e.PARVAL1) +
                                          ", outside its bounds PARLBND " + number_word(e.PARLBND) + " to PARUBND " +
                                          number_word(e.PARUBND));
        if (e.SCALE == 0.0)
            return fail_here(section, "the parameter " + e.PARNME + " has the SCALE 0; a scale is not 0");
        // Only adjustable parameters take derivatives: a fixed or tied one may
        // name a group that is not listed (often "none").
        const bool adjustable = is_adjustable_parameter(e);
        if (adjustable &&
            check_group(section, "the parameter " + e.PARNME, "parameter groups", e.PARGP, group_names) != 0) {
            return 1;
        }
        if (p == 1) replacement_list = std::to_string(data.NPAR) + "\n";
        replacement_list += "[" + e.PARNME + "] \"%.9e\"\n";
    }

    for (int p = 1; p <= data.NPAR; ++p) {
        parameter_entry& e = data.parameters[p];
        if (e.PARTRANS != "log") continue;  // its value and bounds lie above 0: checked as read
        e.PARVAL1 = std::log10(e.PARVAL1);
        e.PARLBND = std::log10(e.PARLBND);
        e.PARUBND = std::log10(e.PARUBND);
    }

    // One tie line per tied parameter, in their order; a parent must be a
    // parameter that follows no other itself.
    std::vector<std::string> parent_names;
    for (int p = 1; p <= data.NPAR; ++p) {
        if (data.parameters[p].PARTRANS != "tied") parent_names.push_back(data.parameters[p].PARNME);
    }
    for (int p = 1; p <= data.NPAR; ++p) {
        parameter_entry& e = data.parameters[p];
        if (e.PARTRANS != "tied") continue;
        if (read_line_fields(section, "the tie line of parameter " + e.PARNME,
                             {{"PARNME", &e.tied_name}, {"PARTIED", &e.PARTIED}}) != 0) {
            return 1;
        }
        if (e.tied_name != e.PARNME) {
            return fail_here(section, "expected the tie line of parameter " + e.PARNME +
                                          " (tie lines follow the order of the tied parameters), found the tie "
                                          "line of " +
                                          quoted(e.tied_name));
        }
        if (!among(e.PARTIED, parent_names)) {
            return fail_here(section, "the tied parameter " + e.PARNME + " names the parent " + quoted(e.PARTIED) +
                                          ", which is not among the parameters that are not tied (" +
                                          list_names(parent_names) + ")");
        }
    }

    for (int p = 1; p <= data.NPAR; ++p) {
        parameter_entry& e = data.parameters[p];
        e.at_upper = e.PARVAL1 == e.PARUBND ? 1 : 0;
        e.at_lower = e.PARVAL1 == e.PARLBND ? 1 : 0;
    }
    return 0;
}

// One item, on one line: PILBL factor * name [+|- factor * name ...] = PIVAL
// WEIGHT OBGNME, each "*", "+", "-" and "=" a word of its own; a name may be
// written log(name).
int control_file_parser::read_prior_item(const control_data& data, int index, prior_entry& item,
                                         const std::vector<std::string>& parameter_names,
                                         const std::vector<std::string>& observation_groups) {
    const std::string section = "prior information";
    const std::string what = of_count("prior information item", index, data.NPRIOR);
    if (!next_line()) return fail_at_end(section, what);
    if (is_header()) return fail_here(section, "expected " + what + ", found the section header " + quoted(text_));
    auto refuse = [&](const std::string& reason) {
        print_error("Error reading prior information, in file %s, line %d: %s\n", file_.c_str(), line_, reason.c_str());
        return 1;
    };
    if (words_[0] == "&") return refuse("each item sits on one line; continuation lines are not read");

    std::size_t w = 0;
    auto next_word = [&]() -> const std::string* { return w < words_.size() ? &words_[w++] : nullptr; };
    auto shown = [](const std::string* word) {
        return word == nullptr ? std::string("the end of the line") : quoted(*word);
    };

    item.PILBL = *next_word();
    item.factors.assign(1, 0.0);
    item.term_names.assign(1, std::string());
    std::string sign = "+";
    for (int term = 1;; ++term) {
        const std::string number = std::to_string(term);
        const std::string* word = next_word();
        double factor = 0.0;
        if (word == nullptr || !parse_real(*word, factor)) {
            return refuse("term " + number + " must begin with a real factor followed by the word \"*\", found " +
                          shown(word));
        }
        if (sign == "-") factor = -factor;
        word = next_word();
        if (word == nullptr || *word != "*") {
            return refuse("the factor of term " + number + " must be followed by the word \"*\", found " + shown(word));
        }
        word = next_word();
        if (word == nullptr) return refuse("the line ends where the parameter of term " + number + " is expected");
        std::string name = *word;
        if (name.size() > 5 && name.starts_with("log(") && name.back() == ')') name = name.substr(4, name.size() - 5);
        if (!among(name, parameter_names)) {
            return fail_here(section, "term " + number + " of item " + item.PILBL + " names the parameter " +
                                          quoted(name) + ", which is not among the parameters (" +
                                          list_names(parameter_names) + ")");
        }
        item.factors.push_back(factor);
        item.term_names.push_back(name);
        word = next_word();
        if (word == nullptr || (*word != "+" && *word != "-" && *word != "=")) {
            return refuse("term " + number + " must be followed by the word \"+\", \"-\" or \"=\", found " +
                          shown(word));
        }
        sign = *word;
        if (sign == "=") break;
    }
    item.term_count = static_cast<int>(item.factors.size()) - 1;

    const std::size_t rest = words_.size() - w;
    if (rest != 3) {
        return refuse("expected the 3 values PIVAL WEIGHT OBGNME after \"=\", found " + std::to_string(rest));
    }
    if (!parse_real(words_[w], item.PIVAL)) return refuse("PIVAL must be a real number, found " + refused_number(words_[w]));
    if (!parse_real(words_[w + 1], item.WEIGHT)) {
        return refuse("WEIGHT must be a real number, found " + refused_number(words_[w + 1]));
    }
    item.OBGNME = words_[w + 2];
    return check_group(section, "the prior information item " + item.PILBL, "observation groups", item.OBGNME,
                       observation_groups);
}

int control_file_parser::parse(control_data& data, std::string& replacement_list) {
    std::string first;
    if (!std::getline(in_, first)) return fail("control data", 1, "the file is empty");
    line_ = 1;
    if (!first.empty() && first.back() == '\r') first.pop_back();
    data.first_line = first;
    if (expect_header("control data") != 0) return 1;
    data.second_line = text_;
    if (read_control_data(data) != 0) return 1;

    // An optional singular value decomposition section; its values are not used.
    const std::string svd = "singular value decomposition";
    if (next_line()) {
        bool has_svd = is_header(svd);
        if (has_svd && read_free_values(svd, {{"SVDMODE", &data.SVDMODE},
                                              {"MAXSING", &data.MAXSING},
                                              {"EIGTHRESH", &data.EIGTHRESH},
                                              {"EIGWRITE", &data.EIGWRITE}}) != 0) {
            return 1;
        }
        if (!has_svd) push_back();
    }

    std::string section = "parameter groups";
    if (expect_header(section) != 0) return 1;
    std::map<std::string, std::string> seen;
    data.groups.assign(1, parameter_group_entry{});
    for (int g = 1; g <= data.NPARGP; ++g) {
        parameter_group_entry& e = data.groups.emplace_back();
        if (read_line_fields(section, of_count("parameter group", g, data.NPARGP),
                             {{"PARGPNME", &e.PARGPNME},
                              {"INCTYP", &e.INCTYP},
                              {"DERINC", &e.DERINC},
                              {"DERINCLB", &e.DERINCLB},
                              {"FORCEN", &e.FORCEN},
                              {"DERINCMUL", &e.DERINCMUL},
                              {"DERMTHD", &e.DERMTHD}}) != 0 ||
            check_unique(section, "the parameter group", e.PARGPNME, seen) != 0 ||
            check_word(section, "FORCEN", e.FORCEN, forcen_words) != 0 ||
            check_word(section, "DERMTHD", e.DERMTHD, dermthd_words) != 0) {
            return 1;
        }
    }

    if (read_parameters(data, replacement_list) != 0) return 1;

    section = "observation groups";
    if (expect_header(section) != 0) return 1;
    seen.clear();
    std::vector<std::string> observation_groups;
    data.observation_groups.assign(1, observation_group_entry{});
    for (int g = 1; g <= data.NOBSGP; ++g) {
        observation_group_entry& e = data.observation_groups.emplace_back();
        if (read_line_fields(section, of_count("observation group", g, data.NOBSGP), {{"OBGNME", &e.OBGNME}}) != 0 ||
            check_unique(section, "the observation group", e.OBGNME, seen) != 0) {
            return 1;
        }
        observation_groups.push_back(e.OBGNME);
    }

    section = "observation data";
    if (expect_header(section) != 0) return 1;
    seen.clear();
    data.observations.assign(1, observation_entry{});
    for (int o = 1; o <= data.NOBS; ++o) {
        observation_entry& e = data.observations.emplace_back();
        if (read_line_fields(
                section, of_count("observation", o, data.NOBS),
                {{"OBSNME", &e.OBSNME}, {"OBSVAL", &e.OBSVAL}, {"WEIGHT", &e.WEIGHT}, {"OBGNME", &e.OBGNME}}) != 0 ||
            check_unique(section, "the observation", e.OBSNME, seen) != 0 || check_weight(section, e) != 0 ||
            check_group(section, "the observation " + e.OBSNME, "observation groups", e.OBGNME, observation_groups) !=
                0) {
            return 1;
        }
    }

    section = "model command line";
    if (expect_header(section) != 0 ||
        read_line_fields(section, "",
                         {{"pre_batch_file", &data.pre_batch_file}, {"post_batch_file", &data.post_batch_file}}) != 0) {
        return 1;
    }

    section = "model input/output";
    if (expect_header(section) != 0) return 1;
    data.templates.assign(1, template_entry{});
    for (int t = 1; t <= data.NTPLFLE; ++t) {
        template_entry& e = data.templates.emplace_back();
        if (read_line_fields(section, of_count("template pair", t, data.NTPLFLE),
                             {{"template file", &e.template_file}, {"model input file", &e.model_input_file}}) != 0) {
            return 1;
        }
    }
    data.instructions.assign(1, instruction_entry{});
    for (int i = 1; i <= data.NINSFLE; ++i) {
        instruction_entry& e = data.instructions.emplace_back();
        if (read_line_fields(
                section, of_count("instruction pair", i, data.NINSFLE),
                {{"instruction file", &e.instruction_file}, {"model output file", &e.model_output_file}}) != 0) {
            return 1;
        }
    }

    // The header stands even without items.
    section = "prior information";
    if (expect_header(section) != 0) return 1;
    std::vector<std::string> parameter_names;
    for (int p = 1; p <= data.NPAR; ++p) parameter_names.push_back(data.parameters[p].PARNME);
    data.prior.assign(1, prior_entry{});
    for (int k = 1; k <= data.NPRIOR; ++k) {
        if (read_prior_item(data, k, data.prior.emplace_back(), parameter_names, observation_groups) != 0) return 1;
    }

    // The regularisation values may end the file; regularisation mode needs them.
    section = "regularisation";
    const bool regularisation_mode = data.PESTMODE == "regularisation" || data.PESTMODE == "regularization";
    if (!next_line()) {
        if (!regularisation_mode) return 0;
        return fail_at_end(section, "the section header \"* regularisation\" (PESTMODE is " + data.PESTMODE + ")");
    }
    if (!is_header("regularisation") && !is_header("regularization")) {
        return fail_here(
            section, "expected the section header \"* regularisation\" or the end of the file, found " + quoted(text_));
    }
    if (read_free_values(section, {{"PHIMLIM", &data.PHIMLIM},
                                   {"PHIMACCEPT", &data.PHIMACCEPT},
                                   {"FRACPHIM", &data.FRACPHIM},
                                   {"WFINIT", &data.WFINIT},
                                   {"WFMIN", &data.WFMIN},
                                   {"WFMAX", &data.WFMAX},
                                   {"WFFAC", &data.WFFAC},
                                   {"WFTOL", &data.WFTOL}}) != 0) {
        return 1;
    }
    data.regularisation_weight_factor = data.WFINIT;
    if (next_line()) return fail_here(section, "expected the end of the file, found " + quoted(text_));
    return 0;
}

}  // namespace

std::string control_file_name(const std::string& control_argument) {
    if (control_argument.find('.', file_name_start(control_argument)) != std::string::npos) return control_argument;
    return control_argument + ".pst";
}

int read_pest_control_file(control_data& data, const std::string& control_argument,
                           const std::string& replacement_list_path,
                           const std::function<bool(const control_data&)>& may_write) {
    data = control_data{};
    // Nothing is written before the control file has been read whole: a
    // missing or refused control file leaves the folder as it was.
    const std::string name = control_file_name(control_argument);
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "Cannot open %s \n", name.c_str());
        return 1;
    }

    control_data parsed;
    std::string replacement_list;
    control_file_parser parser(in, name);
    try {
        if (parser.parse(parsed, replacement_list) != 0) return 1;
    } catch (const std::bad_alloc&) {
        std::printf("Not enough memory to allocate buffer\n");
        return 1;
    }

    if (may_write && !may_write(parsed)) return 1;

    // Written beside the list and renamed over it, so that a failed write
    // leaves the earlier list whole.
    const std::string temporary = replacement_list_path + ".tmp";
    std::ofstream list(temporary, std::ios::trunc | std::ios::binary);
    list << replacement_list;
    list.close();
    if (!list || std::rename(temporary.c_str(), replacement_list_path.c_str()) != 0) {
        std::remove(temporary.c_str());
        print_error("Error: cannot write the replacement parameter list %s\n", replacement_list_path.c_str());
        return 1;
    }
    data = std::move(parsed);
    return 0;
}

}  // namespace zavro
