// The values of a text map after its header, read by every worker thread.
#include "input/map_text_block.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/base/one_based.hpp"

namespace zavro {

map_text_block::~map_text_block() {
    if (mapped_ != nullptr) munmap(mapped_, mapped_size_);
    if (block_ != nullptr) detail::free_block(block_, capacity_);
}

bool map_text_block::take(std::FILE* stream) {
    if (stream == nullptr) return false;
    const long start = std::ftell(stream);
    struct stat about {};
    if (start < 0 || fstat(fileno(stream), &about) != 0 || !S_ISREG(about.st_mode)) return false;
    stream_ = stream;
    start_ = start;
    const auto size = static_cast<std::size_t>(about.st_size);
    const std::size_t rest = size > static_cast<std::size_t>(start) ? size - static_cast<std::size_t>(start) : 0;
    // The file's own pages, shared with the system's file cache: nothing is
    // copied into fresh memory, which on a virtual machine costs more than
    // the reading. The rest of the last page reads as zeros, where a number
    // read at the very end stops; a file that ends on a page boundary has no
    // such byte and is read into a block instead.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    if (rest > 0 && page > 0 && size % page != 0) {
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fileno(stream), 0);
        if (mapped != MAP_FAILED) {
            mapped_ = mapped;
            mapped_size_ = size;
            text_ = {static_cast<const char*>(mapped) + start, rest};
            return true;
        }
    }
    // One spare byte: the block is never empty.
    capacity_ = rest + 1;
    block_ = static_cast<char*>(detail::allocate_block(capacity_));
    const std::size_t got = rest > 0 ? std::fread(block_, 1, rest, stream) : 0;
    block_[got] = '\0';  // a number read at the very end stops here, as in a line
    if (got < rest && std::ferror(stream) != 0) {
        give_back();
        return false;
    }
    text_ = {block_, got};
    return true;
}

void map_text_block::give_back() {
    if (stream_ == nullptr) return;
    std::clearerr(stream_);
    std::fseek(stream_, start_, SEEK_SET);
}

void map_text_block::leave_after(std::size_t used) {
    if (stream_ == nullptr) return;
    std::clearerr(stream_);
    std::fseek(stream_, start_ + static_cast<long>(used), SEEK_SET);
}

namespace map_text {

std::vector<std::size_t> piece_bounds(std::string_view text, int pieces) {
    std::vector<std::size_t> bounds(static_cast<std::size_t>(pieces) + 1, text.size());
    bounds[0] = 0;
    for (int p = 1; p < pieces; ++p) {
        std::size_t at = std::max(bounds[p - 1], text.size() / static_cast<std::size_t>(pieces) * p);
        while (at < text.size() && !is_space(text[at])) ++at;
        bounds[p] = at;
    }
    return bounds;
}

piece_words count_piece_words(std::string_view text, std::size_t from, std::size_t to) {
    piece_words found;
    std::size_t at = from;
    while (true) {
        while (at < to && is_space(text[at])) ++at;
        if (at == to) return found;
        const std::size_t word = at;
        while (at < to && !is_space(text[at])) ++at;
        std::size_t digits_from = word;
        if (text[word] == '+' || text[word] == '-') ++digits_from;
        bool plain = at > digits_from && at - digits_from <= 9;
        for (std::size_t k = digits_from; plain && k < at; ++k) plain = text[k] >= '0' && text[k] <= '9';
        if (!plain && found.first_odd < 0) found.first_odd = found.words;
        ++found.words;
    }
}

}  // namespace map_text

std::size_t split_map_lines(std::string_view text, int rows, std::vector<std::string_view>& lines) {
    lines.clear();
    if (rows <= 0) return map_text::none;
    // The line feeds, each piece of a large text searched by its own thread
    // (the first touch of a mapped file's pages is dear on one thread).
    const int pieces = map_text::piece_count(text);
    const std::vector<std::size_t> bounds = map_text::piece_bounds(text, pieces);
    std::vector<std::vector<std::size_t>> feeds(static_cast<std::size_t>(pieces));
#pragma omp parallel for schedule(static) if (pieces > 1)
    for (int p = 0; p < pieces; ++p) {
        std::size_t at = bounds[p];
        const std::size_t end = bounds[p + 1];
        std::vector<std::size_t>& found = feeds[static_cast<std::size_t>(p)];
        while (at < end && found.size() < static_cast<std::size_t>(rows)) {
            const void* feed = std::memchr(text.data() + at, '\n', end - at);
            if (feed == nullptr) break;
            at = static_cast<std::size_t>(static_cast<const char*>(feed) - text.data());
            found.push_back(at++);
        }
    }
    lines.reserve(static_cast<std::size_t>(rows));
    std::size_t at = 0;
    for (const std::vector<std::size_t>& found : feeds)
        for (std::size_t end : found) {
            if (static_cast<int>(lines.size()) == rows) return at;
            std::size_t length = end - at;
            if (length > 0 && text[end - 1] == '\r') --length;
            lines.emplace_back(text.data() + at, length);
            at = end + 1;
        }
    if (static_cast<int>(lines.size()) == rows) return at;
    // A last line without its line feed.
    if (at >= text.size() || static_cast<int>(lines.size()) + 1 < rows) return map_text::none;
    lines.emplace_back(text.data() + at, text.size() - at);
    return text.size();
}

}  // namespace zavro
