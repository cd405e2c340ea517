// The values of a text map after its header, read by every worker thread.
//
// A map of a million cells is several megabytes of text; taken one character
// or one line at a time it costs a good part of a short run's set-up, on one
// thread while the others wait. Here the rest of the file is taken in one
// block (the file's own pages where they can be mapped) and its words are
// taken apart in parallel. For the integer maps the block path takes only
// plain integers; anything else, and every error, is left to the reader's own
// one-at-a-time path, so that each message and each stored value stays what
// it was. The real-valued maps read every value from the block.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace zavro {

// The rest of a file's stream in one block: the file's pages, mapped, or a
// copy of them.
class map_text_block {
public:
    map_text_block() = default;
    ~map_text_block();
    map_text_block(const map_text_block&) = delete;
    map_text_block& operator=(const map_text_block&) = delete;

    // Takes the rest of `stream`, from where it stands. False, with the
    // stream where it was, when the stream is not a file's (a pipe, memory)
    // or its rest cannot be measured or read.
    bool take(std::FILE* stream);
    // Puts the stream back where `take` found it (clearing an end of file).
    void give_back();
    // Leaves the stream just after the first `used` bytes of the block.
    void leave_after(std::size_t used);

    std::string_view text() const { return text_; }

private:
    std::FILE* stream_ = nullptr;
    long start_ = 0;
    std::string_view text_;
    void* mapped_ = nullptr;    // the file's pages, when mapped
    std::size_t mapped_size_ = 0;
    char* block_ = nullptr;     // else the rest, read into a block
    std::size_t capacity_ = 0;  // bytes allocated
};

namespace map_text {

// White space as the integer readers of the maps see it ("C" locale).
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline constexpr std::size_t none = static_cast<std::size_t>(-1);

// Texts shorter than this (bytes) are read as one piece.
inline constexpr std::size_t small_text = 16384;

// How many pieces `text` is read in: one per thread, one for a small text
// (read without forking).
inline int piece_count(std::string_view text) {
    return text.size() >= small_text ? std::max(1, omp_get_max_threads()) : 1;
}

// Pieces of the text for the threads, each starting at white space (or at the
// start), so that no word is cut: boundaries 0 = b0 <= b1 <= ... <= text size.
std::vector<std::size_t> piece_bounds(std::string_view text, int pieces);

// Words of a piece: how many start in it, and the in-piece number of the first
// that is not a plain integer (an optional sign and 1 to 9 digits), or -1.
struct piece_words {
    std::int64_t words = 0;
    std::int64_t first_odd = -1;
};
piece_words count_piece_words(std::string_view text, std::size_t from, std::size_t to);

// The value of a plain integer word.
inline int plain_value(const char* at, const char* end) {
    bool negative = false;
    if (*at == '+' || *at == '-') negative = *at++ == '-';
    int value = 0;
    for (; at < end; ++at) value = value * 10 + (*at - '0');
    return negative ? -value : value;
}

}  // namespace map_text

// Reads the first `count` white-space separated words of `text` as ints, in
// parallel, when every one of them is a plain integer (an optional sign and 1
// to 9 digits: what each integer reader of the maps reads alike). Calls
// store(index, value) for index 0 .. count - 1, each once, from several
// threads. Returns the offset just after the last of the words, or
// `map_text::none` (nothing stored) when the text holds fewer words or one of
// them is not plain.
template <class Store>
std::size_t read_plain_ints(std::string_view text, std::int64_t count, Store&& store) {
    if (count <= 0) return map_text::none;
    const int pieces = map_text::piece_count(text);
    const std::vector<std::size_t> bounds = map_text::piece_bounds(text, pieces);
    std::vector<map_text::piece_words> found(static_cast<std::size_t>(pieces));
#pragma omp parallel for schedule(static) if (pieces > 1)
    for (int p = 0; p < pieces; ++p)
        found[static_cast<std::size_t>(p)] = map_text::count_piece_words(text, bounds[p], bounds[p + 1]);

    // The index of each piece's first word; the values wanted must all be plain.
    std::vector<std::int64_t> first_index(static_cast<std::size_t>(pieces) + 1, 0);
    for (int p = 0; p < pieces; ++p) {
        const map_text::piece_words& w = found[static_cast<std::size_t>(p)];
        if (w.first_odd >= 0 && first_index[p] + w.first_odd < count) return map_text::none;
        first_index[p + 1] = first_index[p] + w.words;
    }
    if (first_index[pieces] < count) return map_text::none;

    std::size_t end_of_last = 0;
#pragma omp parallel for schedule(static) if (pieces > 1)
    for (int p = 0; p < pieces; ++p) {
        std::int64_t index = first_index[p];
        if (index >= count) continue;
        const char* at = text.data() + bounds[p];
        const char* const stop = text.data() + bounds[p + 1];
        while (index < count) {
            while (at < stop && map_text::is_space(*at)) ++at;
            if (at == stop) break;
            const char* const word = at;
            while (at < stop && !map_text::is_space(*at)) ++at;
            store(index, map_text::plain_value(word, at));
            if (++index == count) end_of_last = static_cast<std::size_t>(at - text.data());
        }
    }
    return end_of_last;
}

// The first `rows` lines of `text` as the line reader gives them: without the
// line feed and the one carriage return before it; a last line may lack its
// line feed. Returns the offset after the last of them (after its line feed),
// or `map_text::none` when the text holds fewer lines.
std::size_t split_map_lines(std::string_view text, int rows, std::vector<std::string_view>& lines);

}  // namespace zavro
