// The keyword table of the project file.
#include "input/project_card_table.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <vector>

#include "core/base/console.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/number_rules.hpp"
#include "core/base/process_context.hpp"
#include "core/base/run_warning_sink.hpp"

namespace zavro {

namespace {

constexpr card_descriptor card_table[] = {
#define ZAVRO_CARD(code, keyword, kind, field, home) ZAVRO_CARD_ENTRY_##kind(code, keyword, field, card_home::home),
#define ZAVRO_CARD_ENTRY_name(code, keyword, field, home) \
    {keyword, code, card_kind::name, home, &card_values::field##_path}
#define ZAVRO_CARD_ENTRY_name_given(code, keyword, field, home) \
    {keyword, code, card_kind::name_given, home, &card_values::field##_path, &card_values::field##_given}
#define ZAVRO_CARD_ENTRY_name_if_value(code, keyword, field, home) \
    {keyword, code, card_kind::name_if_value, home, &card_values::field##_path, &card_values::field##_given}
#define ZAVRO_CARD_ENTRY_flag(code, keyword, field, home) \
    {keyword, code, card_kind::flag, home, nullptr, &card_values::field}
#define ZAVRO_CARD_ENTRY_integer(code, keyword, field, home) \
    {keyword, code, card_kind::integer, home, nullptr, nullptr, &card_values::field}
#define ZAVRO_CARD_ENTRY_integer_given(code, keyword, field, home) \
    {keyword, code, card_kind::integer_given, home, nullptr, &card_values::field##_given, &card_values::field}
#define ZAVRO_CARD_ENTRY_real(code, keyword, field, home) \
    {keyword, code, card_kind::real, home, nullptr, nullptr, nullptr, &card_values::field}
#define ZAVRO_CARD_ENTRY_real_given(code, keyword, field, home) \
    {keyword, code, card_kind::real_given, home, nullptr, &card_values::field##_given, nullptr, &card_values::field}
#define ZAVRO_CARD_ENTRY_special(code, keyword, field, home) {keyword, code, card_kind::special, home}
#define ZAVRO_CARD_ENTRY_ignored(code, keyword, field, home) {keyword, code, card_kind::ignored, home}
#define ZAVRO_CARD_ENTRY_comment(code, keyword, field, home) {keyword, code, card_kind::comment, home}
#define ZAVRO_CARD_ENTRY_alias(code, keyword, field, home) {keyword, code, card_kind::alias, home}
#include "core/state/project_cards.inc"
#undef ZAVRO_CARD
};

constexpr double no_limit = std::numeric_limits<double>::infinity();

struct card_range_rule {
    std::string_view keyword;
    int position;
    card_value_range range;
};

constexpr card_range_rule card_range_rules[] = {
#define ZAVRO_CARD_RANGE(keyword, position, low, high, what) {keyword, position, {low, high, what}},
#include "core/state/project_cards.inc"
#undef ZAVRO_CARD_RANGE
};

constexpr card_value_range any_value{-no_limit, no_limit, "value"};

// Every range names the first keyword of a card that reads numbers.
constexpr bool ranges_name_numeric_cards() {
    for (const card_range_rule& rule : card_range_rules) {
        bool found = false;
        for (const card_descriptor& card : card_table)
            if (card.keyword == rule.keyword && card.kind != card_kind::alias && card.kind != card_kind::name &&
                card.kind != card_kind::flag)
                found = true;
        if (!found || rule.position < 1 || !(rule.range.low <= rule.range.high || rule.range.low == no_limit))
            return false;
    }
    return true;
}
static_assert(ranges_name_numeric_cards(), "a value range names no numeric card of the table");

struct card_index {
    std::unordered_map<std::string_view, const card_descriptor*> by_keyword;
    std::array<const card_descriptor*, project_card_count> by_code{};

    card_index() {
        for (const card_descriptor& card : card_table)
            if (card.kind != card_kind::alias) by_code[static_cast<std::size_t>(card.code)] = &card;
        for (const card_descriptor& card : card_table)
            by_keyword.emplace(card.keyword, by_code[static_cast<std::size_t>(card.code)]);
    }
};

const card_index& index() {
    static const card_index built;
    return built;
}

}  // namespace

std::span<const card_descriptor> project_card_table() { return card_table; }

const card_descriptor* find_project_card(std::string_view keyword) {
    const auto& map = index().by_keyword;
    const auto it = map.find(keyword);
    return it == map.end() ? nullptr : it->second;
}

const card_descriptor* project_card_by_code(int code) {
    if (code < 0 || code >= project_card_count) return nullptr;
    return index().by_code[static_cast<std::size_t>(code)];
}

std::string_view project_card_keyword(int code) {
    const card_descriptor* card = project_card_by_code(code);
    return card == nullptr ? std::string_view{} : card->keyword;
}

std::string nearest_project_card(std::string_view word) {
    // Edit distance by one row of the usual table.
    const auto distance = [](std::string_view a, std::string_view b) {
        std::vector<std::size_t> row(b.size() + 1);
        for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i) {
            std::size_t diagonal = row[0];
            row[0] = i;
            for (std::size_t j = 1; j <= b.size(); ++j) {
                const std::size_t above = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        return row[b.size()];
    };
    std::string_view best;
    std::size_t best_distance = std::numeric_limits<std::size_t>::max();
    for (const card_descriptor& card : card_table) {
        if (card.kind == card_kind::comment) continue;
        const std::size_t d = distance(word, card.keyword);
        if (d < best_distance) {
            best_distance = d;
            best = card.keyword;
        }
    }
    std::string upper(best);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

int lookup_project_card(std::string& line, int optimizer_quiet, int line_number, std::string_view file) {
    std::string token;
    if (!next_token(line, token)) return card_none;
    std::transform(token.begin(), token.end(), token.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (token[0] == '#') return card_none;
    const card_descriptor* card = find_project_card(token);
    if (card == nullptr) {
        if (process_context.rank == 0 && optimizer_quiet != 1) {
            std::string text = "Warning: unknown card found in the project file: " + token + "\n";
            if (line_number > 0)
                text += "  (line " + std::to_string(line_number) + " of " + std::string(file) +
                        "; the nearest known card is " + nearest_project_card(token) +
                        "; the run goes on without this line)\n";
            std::fputs(text.c_str(), stdout);
            keep_run_warning(text);
        }
        return card_none;
    }
    return card->code;
}

card_value_range card_value_limits(int code, int position) {
    const card_descriptor* card = project_card_by_code(code);
    if (card == nullptr) return any_value;
    for (const card_range_rule& rule : card_range_rules)
        if (rule.keyword == card->keyword && rule.position == position) {
            card_value_range range = rule.range;
            // An open end is written as `no_limit` on either side.
            if (range.low == no_limit) range.low = -no_limit;
            return range;
        }
    return any_value;
}

namespace {

bool within(double value, const card_value_range& range) { return value >= range.low && value <= range.high; }

// The check of a value that was read (or stands as 0 for a missing one).
card_value_check range_checked(double value, bool given, std::string token, const card_value_range& range) {
    card_value_check check{card_value_fault::none, std::move(token), range};
    if (!within(value, range)) check.fault = given ? card_value_fault::out_of_range : card_value_fault::missing;
    return check;
}

}  // namespace

card_value_check read_card_integer(int code, int position, std::string& line, int& value) {
    value = 0;
    const card_value_range range = card_value_limits(code, position);
    std::string token;
    if (!next_number_token(line, token)) return {card_value_fault::missing, token, range};
    int read = 0;
    const number_fault fault = read_whole_number(token, read);
    if (fault == number_fault::decimal_comma) return {card_value_fault::decimal_comma, token, range};
    if (fault == number_fault::not_a_number || fault == number_fault::not_finite || fault == number_fault::not_whole)
        return {card_value_fault::not_an_integer, token, range};
    if (fault == number_fault::out_of_range) {
        // Report the narrower of the card's range and the int range.
        card_value_range limits = range;
        limits.low = std::fmax(limits.low, static_cast<double>(INT_MIN));
        limits.high = std::fmin(limits.high, static_cast<double>(INT_MAX));
        return {card_value_fault::out_of_range, token, limits};
    }
    card_value_check check = range_checked(static_cast<double>(read), true, token, range);
    if (!check) value = static_cast<int>(read);
    return check;
}

card_value_check read_card_real(int code, int position, std::string& line, double& value) {
    value = 0;
    const card_value_range range = card_value_limits(code, position);
    std::string token;
    if (!next_number_token(line, token)) return {card_value_fault::missing, token, range};
    if (has_decimal_comma(token)) return {card_value_fault::decimal_comma, token, range};
    char* stop = nullptr;
    const double read = std::strtod(token.c_str(), &stop);
    if (stop == token.c_str() || *stop != '\0') return {card_value_fault::not_a_number, token, range};
    if (!std::isfinite(read)) return {card_value_fault::not_finite, token, range};
    card_value_check check = range_checked(read, true, token, range);
    if (!check) value = read;
    return check;
}

std::string card_value_complaint(int code, const card_value_check& check) {
    std::string keyword(project_card_keyword(code));
    std::transform(keyword.begin(), keyword.end(), keyword.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const std::string what(check.range.what);
    const card_value_range& r = check.range;
    std::string why;
    switch (check.fault) {
    case card_value_fault::none: break;
    case card_value_fault::missing: why = format_text("the %s is missing", what.c_str()); break;
    case card_value_fault::not_a_number: why = format_text("\"%s\" is not a number", check.token.c_str()); break;
    case card_value_fault::not_an_integer: why = format_text("\"%s\" is not an integer", check.token.c_str()); break;
    case card_value_fault::not_finite: why = format_text("\"%s\" is not a finite number", check.token.c_str()); break;
    case card_value_fault::decimal_comma:
        why = format_text("\"%s\" is not a number: %s", check.token.c_str(), std::string(decimal_comma_advice).c_str());
        break;
    case card_value_fault::extra_words:
        why = format_text("the card takes %s, and \"%s\" is more than that (a comment begins with #)",
                          what.c_str(), check.token.c_str());
        break;
    case card_value_fault::out_of_range:
        if (std::isinf(r.low))
            why = format_text("the %s %s lies above %.15g", what.c_str(), check.token.c_str(), r.high);
        else if (std::isinf(r.high))
            why = format_text("the %s %s lies below %.15g", what.c_str(), check.token.c_str(), r.low);
        else
            why = format_text("the %s %s lies outside %.15g to %.15g", what.c_str(), check.token.c_str(), r.low,
                              r.high);
        break;
    }
    return "card " + keyword + ": " + why;
}

card_value_check store_card_value(const card_descriptor& card, std::string& line, card_values& values) {
    std::string token;
    card_value_check check;
    switch (card.kind) {
    case card_kind::name:
        next_token(line, token);
        values.*card.name = token;
        break;
    case card_kind::name_given:
        next_token(line, token);
        values.*card.name = token;
        values.*card.flag = 1;
        break;
    case card_kind::name_if_value:
        if (next_token(line, token)) {
            values.*card.name = token;
            values.*card.flag = 1;
        }
        break;
    case card_kind::flag:
        values.*card.flag = 1;
        break;
    case card_kind::integer:
        check = read_card_integer(card.code, 1, line, values.*card.integer);
        break;
    case card_kind::integer_given:
        check = read_card_integer(card.code, 1, line, values.*card.integer);
        values.*card.flag = 1;
        break;
    case card_kind::real:
        check = read_card_real(card.code, 1, line, values.*card.real);
        break;
    case card_kind::real_given:
        check = read_card_real(card.code, 1, line, values.*card.real);
        values.*card.flag = 1;
        break;
    case card_kind::special:
    case card_kind::ignored:
    case card_kind::comment:
    case card_kind::alias:
        return check;
    }
    if (!check) check = card_words_left(card.kind == card_kind::flag ? 0 : 1, card.kind == card_kind::name ||
                                                                                  card.kind == card_kind::name_given ||
                                                                                  card.kind == card_kind::name_if_value,
                                        line);
    return check;
}

card_value_check card_words_left(int values, bool name, const std::string& line) {
    std::string word;
    if (!words_remain(line, word)) return {};
    static constexpr std::string_view takes[] = {"no value", "one value", "two values", "three values",
                                                 "four values", "five values"};
    std::string_view what = name ? std::string_view("one name (a name with blanks goes in double quotes)")
                                 : takes[std::clamp(values, 0, 5)];
    return {card_value_fault::extra_words, word, {0, 0, what}};
}

namespace {

constexpr card_file card_file_table[] = {
#define ZAVRO_CARD(code, keyword, kind, field, home)
#define ZAVRO_CARD_FILE(field, role, suffixes) {card_##field, card_file_role::role, suffixes},
#include "core/state/project_cards.inc"
#undef ZAVRO_CARD_FILE
#undef ZAVRO_CARD
};

}  // namespace

std::span<const card_file> project_card_files() { return card_file_table; }

const card_file* project_card_file(int code) {
    for (const card_file& entry : card_file_table)
        if (entry.code == code) return &entry;
    return nullptr;
}

}  // namespace zavro
