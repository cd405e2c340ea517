#include "input/project_card_table.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <unordered_map>

#include "core/line_reader.hpp"
#include "core/process_context.hpp"

namespace zavro {

namespace {

constexpr card_descriptor card_table[] = {
#define ZAVRO_CARD(code, keyword, kind, field) ZAVRO_CARD_ENTRY_##kind(code, keyword, field),
#define ZAVRO_CARD_ENTRY_name(code, keyword, field) \
    {keyword, code, card_kind::name, &card_values::field##_path}
#define ZAVRO_CARD_ENTRY_name_given(code, keyword, field) \
    {keyword, code, card_kind::name_given, &card_values::field##_path, &card_values::field##_given}
#define ZAVRO_CARD_ENTRY_name_if_value(code, keyword, field) \
    {keyword, code, card_kind::name_if_value, &card_values::field##_path, &card_values::field##_given}
#define ZAVRO_CARD_ENTRY_flag(code, keyword, field) \
    {keyword, code, card_kind::flag, nullptr, &card_values::field}
#define ZAVRO_CARD_ENTRY_integer(code, keyword, field) \
    {keyword, code, card_kind::integer, nullptr, nullptr, &card_values::field}
#define ZAVRO_CARD_ENTRY_integer_given(code, keyword, field) \
    {keyword, code, card_kind::integer_given, nullptr, &card_values::field##_given, &card_values::field}
#define ZAVRO_CARD_ENTRY_real(code, keyword, field) \
    {keyword, code, card_kind::real, nullptr, nullptr, nullptr, &card_values::field}
#define ZAVRO_CARD_ENTRY_real_given(code, keyword, field) \
    {keyword, code, card_kind::real_given, nullptr, &card_values::field##_given, nullptr, &card_values::field}
#define ZAVRO_CARD_ENTRY_special(code, keyword, field) {keyword, code, card_kind::special}
#define ZAVRO_CARD_ENTRY_ignored(code, keyword, field) {keyword, code, card_kind::ignored}
#define ZAVRO_CARD_ENTRY_comment(code, keyword, field) {keyword, code, card_kind::comment}
#define ZAVRO_CARD_ENTRY_alias(code, keyword, field) {keyword, code, card_kind::alias}
#include "input/project_cards.inc"
#undef ZAVRO_CARD
};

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

int lookup_project_card(std::string& line, int optimizer_quiet) {
    std::string token;
    if (!next_token(line, token)) return card_none;
    std::transform(token.begin(), token.end(), token.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (token[0] == '#') return card_none;
    const card_descriptor* card = find_project_card(token);
    if (card == nullptr) {
        if (process_context.rank == 0 && optimizer_quiet != 1)
            std::printf("Warning: unknown card found in the project file: %s\n", token.c_str());
        return card_none;
    }
    return card->code;
}

void store_card_value(const card_descriptor& card, std::string& line, card_values& values) {
    std::string token;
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
        next_int(line, values.*card.integer);
        break;
    case card_kind::integer_given:
        next_int(line, values.*card.integer);
        values.*card.flag = 1;
        break;
    case card_kind::real:
        next_double(line, values.*card.real);
        break;
    case card_kind::real_given:
        next_double(line, values.*card.real);
        values.*card.flag = 1;
        break;
    case card_kind::special:
    case card_kind::ignored:
    case card_kind::comment:
    case card_kind::alias:
        break;
    }
}

namespace {

constexpr card_file card_file_table[] = {
#define ZAVRO_CARD(code, keyword, kind, field)
#define ZAVRO_CARD_FILE(field, role, suffixes) {card_##field, card_file_role::role, suffixes},
#include "input/project_cards.inc"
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
