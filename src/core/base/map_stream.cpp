// The record of one gridded map stream: the end of its dataset, written when
// the stream ends or its holder destroys it.
#include "core/base/map_stream.hpp"

#include <cstdint>

namespace zavro {

void write_dataset_end_card(std::FILE* file, bool binary) {
    if (file == nullptr) return;
    if (binary) {
        const std::int32_t card = binary_dataset_end_card;
        std::fwrite(&card, sizeof(card), 1, file);
    } else {
        std::fputs("ENDDS\n", file);
    }
}

void map_output::end() {
    if (ended || !file.is_open()) return;
    if (format_code == map_format_ascii_dataset || format_code == map_format_binary_dataset)
        write_dataset_end_card(file.file, format_code == map_format_binary_dataset);
    ended = true;
}

}  // namespace zavro
