// The card records that the project-file reader zeroes, defaults and fills
// card by card: the copy of the card values into the working fields, made
// from the card table so that no card of a home is left out.
#include "core/state/project_cards.hpp"

namespace zavro {

// One card's fields, by its kind; a value with a given-flag only when given.
#define ZAVRO_COPY_name(field) working.field##_path = cards.field##_path;
#define ZAVRO_COPY_name_given(field)              \
    working.field##_given = cards.field##_given;  \
    working.field##_path = cards.field##_path;
#define ZAVRO_COPY_name_if_value(field) ZAVRO_COPY_name_given(field)
#define ZAVRO_COPY_flag(field) working.field = cards.field;
#define ZAVRO_COPY_integer(field) working.field = cards.field;
#define ZAVRO_COPY_integer_given(field)          \
    working.field##_given = cards.field##_given; \
    if (cards.field##_given) working.field = cards.field;
#define ZAVRO_COPY_real(field) ZAVRO_COPY_integer(field)
#define ZAVRO_COPY_real_given(field) ZAVRO_COPY_integer_given(field)
#define ZAVRO_COPY_special(field)
#define ZAVRO_COPY_ignored(field)
#define ZAVRO_COPY_comment(field)
#define ZAVRO_COPY_alias(field)

#define ZAVRO_COPY_WHEN_copied(wanted, kind, field) \
    if (wanted == card_home::copied) { ZAVRO_COPY_##kind(field) }
#define ZAVRO_COPY_WHEN_channel(wanted, kind, field) \
    if (wanted == card_home::channel) { ZAVRO_COPY_##kind(field) }
#define ZAVRO_COPY_WHEN_groundwater(wanted, kind, field) \
    if (wanted == card_home::groundwater) { ZAVRO_COPY_##kind(field) }
#define ZAVRO_COPY_WHEN_sediment(wanted, kind, field) \
    if (wanted == card_home::sediment) { ZAVRO_COPY_##kind(field) }
#define ZAVRO_COPY_WHEN_derived(wanted, kind, field)
#define ZAVRO_COPY_WHEN_record(wanted, kind, field)
#define ZAVRO_COPY_WHEN_at_reading(wanted, kind, field)
#define ZAVRO_COPY_WHEN_no_effect(wanted, kind, field)
#define ZAVRO_COPY_WHEN_none(wanted, kind, field)

void copy_card_home(card_home home, card_working_values& working, const card_values& cards) {
#define ZAVRO_CARD(code, keyword, kind, field, where) ZAVRO_COPY_WHEN_##where(home, kind, field)
#include "core/state/project_cards.inc"
#undef ZAVRO_CARD
}

}  // namespace zavro
