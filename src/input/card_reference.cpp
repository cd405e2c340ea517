// The user's reference of the project-file cards (docs/cards.md), made from the card table, its value ranges, the
// defaults the project reader leaves and the per-card text of project_card_notes.inc.
#include "input/card_reference.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "core/base/console.hpp"
#include "input/unbuilt_outputs.hpp"
#include "input/project_card_table.hpp"
#include "core/state/project_cards.hpp"
#include "input/project_reader.hpp"

namespace zavro {

namespace {

struct process_note {
    std::string_view id;
    std::string_view title;
    std::string_view intro;
};

struct card_note {
    int code;
    std::string_view process;
    std::string_view value;  // unit, or the values of a card read by its own rule
    std::string_view fallback;  // the default, when the reader leaves none to show
    std::string_view purpose;
    std::string_view needs;
    std::string_view excludes;
};

struct unit_note {
    int code;
    std::string_view unit;      // the unit of the value, or "none" and why
    std::string_view accepted;  // what is accepted beyond the card table's ranges
};

enum class status_kind { unavailable, partly, no_effect };

struct status_note {
    int code;
    status_kind kind;
    std::string_view what;
};

constexpr process_note processes[] = {
#define ZAVRO_CARD_PROCESS(id, title, intro) {id, title, intro},
#include "input/project_card_notes.inc"
#undef ZAVRO_CARD_PROCESS
};

constexpr card_note notes[] = {
#define ZAVRO_CARD_NOTE(field, process, value, fallback, purpose, needs, excludes) \
    {card_##field, process, value, fallback, purpose, needs, excludes},
#include "input/project_card_notes.inc"
#undef ZAVRO_CARD_NOTE
};

constexpr unit_note units[] = {
#define ZAVRO_CARD_UNIT(field, unit, accepted) {card_##field, unit, accepted},
#include "input/project_card_units.inc"
#undef ZAVRO_CARD_UNIT
};

constexpr status_note statuses[] = {
#define ZAVRO_CARD_UNAVAILABLE(field, what) {card_##field, status_kind::unavailable, what},
#define ZAVRO_CARD_PARTLY(field, what) {card_##field, status_kind::partly, what},
#define ZAVRO_CARD_NO_EFFECT(field, what) {card_##field, status_kind::no_effect, what},
#include "input/project_card_notes.inc"
#undef ZAVRO_CARD_UNAVAILABLE
#undef ZAVRO_CARD_PARTLY
#undef ZAVRO_CARD_NO_EFFECT
};

// Every note names a process of the list, and no card has two notes.
constexpr bool notes_are_sound() {
    for (std::size_t i = 0; i < std::size(notes); ++i) {
        bool known = false;
        for (const process_note& p : processes) known = known || p.id == notes[i].process;
        if (!known) return false;
        for (std::size_t j = 0; j < i; ++j)
            if (notes[j].code == notes[i].code) return false;
    }
    return true;
}
static_assert(notes_are_sound(), "a card note names an unknown process or repeats a card");

constexpr bool units_are_single() {
    for (std::size_t i = 0; i < std::size(units); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (units[j].code == units[i].code) return false;
    return true;
}
static_assert(units_are_single(), "a card has two unit lines");

// The section of docs/processes.md that gives the equations of a process.
std::string_view process_anchor(std::string_view id) {
    constexpr std::string_view with_equations[][2] = {
        {"rain", "rain"},           {"infiltration", "infiltration"}, {"overland", "overland"},
        {"channel", "channels"},    {"lakes", "lakes"},               {"et", "et"},
        {"groundwater", "groundwater"}, {"drains", "drains"},         {"conceptual", "conceptual"},
        {"snow", "snow"},           {"sediment", "sediment"},         {"contaminants", "contaminants"},
        {"nutrients", "nutrients"},
    };
    for (const auto& entry : with_equations)
        if (entry[0] == id) return entry[1];
    return {};
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

const card_note* note_of(int code) {
    for (const card_note& n : notes)
        if (n.code == code) return &n;
    return nullptr;
}

const unit_note* unit_of(int code) {
    for (const unit_note& u : units)
        if (u.code == code) return &u;
    return nullptr;
}

std::string number(double value) { return format_text("%.15g", value); }

// The card records as the reader leaves them after a project with no card.
struct reader_defaults {
    project_input cards;
    run_parameters parameters;
    rain_input rain;
    reader_defaults() {
        const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                           ("zavro_card_defaults_" + std::to_string(::getpid()) + ".prj");
        if (std::FILE* f = std::fopen(path.c_str(), "w")) {
            std::fputs("ZAVROPROJECT\n", f);
            std::fclose(f);
            read_project_file(path.string(), cards, parameters, rain, 1);
        }
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

std::string_view kind_text(card_kind kind) {
    switch (kind) {
    case card_kind::name:
    case card_kind::name_given:
    case card_kind::name_if_value: return "file name";
    case card_kind::flag: return "switch (no value)";
    case card_kind::integer:
    case card_kind::integer_given: return "integer";
    case card_kind::real:
    case card_kind::real_given: return "real number";
    case card_kind::special: return "read by a rule of its own";
    case card_kind::ignored: return "accepted and ignored";
    case card_kind::comment: return "no card";
    case card_kind::alias: return "another keyword";
    }
    return "";
}

// "what: low to high" for every value of the card that has a range.
std::string range_text(int code) {
    std::string text;
    for (int position = 1;; ++position) {
        const card_value_range r = card_value_limits(code, position);
        if (std::isinf(r.low) && std::isinf(r.high)) break;
        if (!text.empty()) text += "; ";
        text += std::string(r.what) + " ";
        if (std::isinf(r.low)) text += "at most " + number(r.high);
        else if (std::isinf(r.high)) text += "at least " + number(r.low);
        else text += number(r.low) + " to " + number(r.high);
    }
    return text;
}

// The unit line: the card's own, or "none" for a switch and an ignored card.
std::string unit_text(const card_descriptor& card, const std::string& value) {
    if (const unit_note* u = unit_of(card.code)) return std::string(u->unit);
    if (value.starts_with("switch")) return "none (a switch)";
    if (card.kind == card_kind::ignored) return "none (the card is ignored)";
    return "";
}

// The accepted line: the card table's ranges, then what the reader and the
// set-up add; a number without either takes the value rule of its kind.
std::string accepted_text(const card_descriptor& card) {
    std::string text = range_text(card.code);
    const unit_note* u = unit_of(card.code);
    if (u != nullptr && !u->accepted.empty()) text += (text.empty() ? "" : "; ") + std::string(u->accepted);
    if (!text.empty()) return text;
    switch (card.kind) {
    case card_kind::integer:
    case card_kind::integer_given: return "any whole number";
    case card_kind::real:
    case card_kind::real_given: return "any finite number";
    default: return "";
    }
}

std::string default_text(const card_descriptor& card, const card_note* note, const reader_defaults& d) {
    if (note != nullptr && !note->fallback.empty()) return std::string(note->fallback);
    switch (card.kind) {
    case card_kind::name:
    case card_kind::name_given:
    case card_kind::name_if_value: return "none";
    case card_kind::flag: return "off";
    case card_kind::integer:
    case card_kind::integer_given: return number(d.cards.*card.integer);
    case card_kind::real:
    case card_kind::real_given: return number(d.cards.*card.real);
    default: return "-";
    }
}

std::string status_text(const card_descriptor& card) {
    for (const unbuilt_output_card& u : unbuilt_output_cards())
        if (u.code == card.code) return "not available yet: " + std::string(u.what) + " stops the run";
    for (const status_note& u : statuses) {
        if (u.code != card.code) continue;
        switch (u.kind) {
        case status_kind::unavailable: return "not available yet: " + std::string(u.what) + " stops the run";
        case status_kind::partly: return "available, except " + std::string(u.what);
        case status_kind::no_effect: return "read, but has no effect in this version: " + std::string(u.what);
        }
    }
    if (card.kind == card_kind::ignored) return "accepted, has no effect";
    return "available";
}

// Further keywords that stand for the card.
std::string aliases_of(const card_descriptor& card) {
    std::string text;
    for (const card_descriptor& other : project_card_table())
        if (other.kind == card_kind::alias && other.code == card.code) {
            if (!text.empty()) text += ", ";
            text += upper(other.keyword);
        }
    return text;
}

std::string cell(std::string text) {
    std::string out;
    for (char c : text) out += c == '|' ? std::string("\\|") : std::string(1, c);
    return out;
}

void write_card(std::string& doc, const card_descriptor& card, const card_note* note, const reader_defaults& d) {
    doc += "### " + upper(card.keyword) + "\n\n";
    if (note != nullptr && !note->purpose.empty()) doc += std::string(note->purpose) + "\n\n";
    const std::string aliases = aliases_of(card);
    if (!aliases.empty()) doc += "- Also written: " + aliases + "\n";
    std::string value(kind_text(card.kind));
    if (note != nullptr && !note->value.empty())
        value = card.kind == card_kind::special ? std::string(note->value) : value + ", " + std::string(note->value);
    doc += "- Value: " + value + "\n";
    const std::string unit = unit_text(card, value);
    if (!unit.empty()) doc += "- Unit: " + unit + "\n";
    const std::string range = accepted_text(card);
    if (!range.empty()) doc += "- Accepted: " + range + "\n";
    doc += "- Default: " + default_text(card, note, d) + "\n";
    if (note != nullptr && !note->needs.empty()) doc += "- Needs: " + std::string(note->needs) + "\n";
    if (note != nullptr && !note->excludes.empty()) doc += "- Excludes: " + std::string(note->excludes) + "\n";
    doc += "- Status: " + status_text(card) + "\n\n";
}

}  // namespace

std::string card_reference_document() {
    const reader_defaults defaults;
    std::string doc =
        "# Project-file cards\n\n"
        "<!-- Made by the card reference program; do not edit by hand. Regenerate with\n"
        "     cmake --build build/release --target zavro_card_reference && "
        "./build/release/tools/zavro_card_reference > docs/cards.md -->\n\n"
        "A project file starts with the line `ZAVROPROJECT`; every later line is one card: a keyword, "
        "written in any case, and its values, separated by blanks. A line whose first word starts with `#` "
        "is a comment; an unknown keyword is reported as a warning and skipped. When a card is given twice, "
        "the later one wins. A value outside a card's accepted range stops the reading with a message that "
        "names the card. A number is read whole or refused: it takes a point as its decimal mark and no "
        "thousands separator (`12,5` and `1,000` are refused, not read as 12 or 1), a card that takes a "
        "number must be given one (it never stands for 0), and a word after a card's values that the card "
        "does not take is refused (a comment after the values begins with `#`).\n\n"
        "Each card lists its value (kind), its unit (\"none\" for a switch, a count, a code, a word or a "
        "name, with the unit of the values in a file it names), what the reader and the set-up accept, the "
        "value the run uses when the card is absent, the cards it needs or excludes, and its status. A card "
        "whose status is \"not available yet\" is read, but the run stops at set-up with that message and "
        "exit status 1; nothing is skipped silently. The equations the values enter, with typical values, "
        "are in [processes.md](processes.md); the layouts of the files the cards name are in "
        "[files.md](files.md).\n\n";

    std::string skipped;
    for (const card_descriptor& card : project_card_table())
        if (card.code == card_none) skipped += (skipped.empty() ? "" : ", ") + upper(card.keyword);
    doc += "Lines that start with one of the words " + skipped + " are skipped as well.\n\n";
    doc += "## Contents\n\n";
    for (const process_note& p : processes) doc += "- [" + std::string(p.title) + "](#" + std::string(p.id) + ")\n";
    bool others = false;
    for (const card_descriptor& card : project_card_table())
        others = others || (card.kind != card_kind::alias && card.kind != card_kind::comment &&
                            note_of(card.code) == nullptr);
    doc += others ? "- [Other cards](#other)\n\n" : "\n";

    for (const process_note& p : processes) {
        doc += "<a id=\"" + std::string(p.id) + "\"></a>\n\n## " + std::string(p.title) + "\n\n";
        if (!p.intro.empty()) doc += std::string(p.intro) + "\n\n";
        if (const std::string_view a = process_anchor(p.id); !a.empty())
            doc += "The equations of this section: [processes.md](processes.md#" + std::string(a) + ").\n\n";
        for (const card_note& n : notes)
            if (n.process == p.id) write_card(doc, *project_card_by_code(n.code), &n, defaults);
    }

    if (!others) return doc;
    doc += "<a id=\"other\"></a>\n\n## Other cards\n\n"
           "The cards of the further processes (drains and pipes, conceptual soil and groundwater stores, "
           "snow, sediments, contaminants and nutrients, calibration, nested models) and the remaining cards "
           "of the processes above, in the order of their codes, with what the reader takes from them.\n\n"
           "| Keyword | Value | Accepted | Default | Status |\n"
           "|---|---|---|---|---|\n";
    for (const card_descriptor& card : project_card_table()) {
        if (card.kind == card_kind::alias || card.kind == card_kind::comment || note_of(card.code) != nullptr)
            continue;
        std::string keyword = upper(card.keyword);
        const std::string aliases = aliases_of(card);
        if (!aliases.empty()) keyword += " (also " + aliases + ")";
        doc += "| " + cell(keyword) + " | " + cell(std::string(kind_text(card.kind))) + " | " +
               cell(range_text(card.code)) + " | " + cell(default_text(card, nullptr, defaults)) + " | " +
               cell(status_text(card)) + " |\n";
    }
    return doc;
}

}  // namespace zavro
