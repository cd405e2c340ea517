// One-based vectors, matrices and cubes.
#include "core/base/one_based.hpp"
#include "core/base/console.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <omp.h>
#include <string>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace zavro {

namespace detail {

void print_size_zero_error() { print_error("Error: Attempting to allocate array of size 0\n"); }

void print_named_allocation_error(std::string_view name) {
    const std::string text(name);
    print_error("Error allocating memory for variable %s\n", text.c_str());
}

namespace {

// From this size on (512 KB) a block starts on a huge page: below it the page
// faults are few and the alignment would waste more than it saves. Made in a
// batch, such blocks share huge pages: the sixteen node matrices of the soil
// columns of a few thousand cells (some 650 KB each) otherwise cost 2,600
// faults at set-up. Such a block is mapped fresh from the system, whose pages
// arrive zeroed.
constexpr std::size_t huge_page = std::size_t{1} << 21;
constexpr std::size_t large_bytes = std::size_t{1} << 19;
constexpr std::size_t page = 4096;

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#define ZAVRO_FRESH_PAGES 1
#endif

// Whole small pages. A block starts on a huge page, or, made in a batch,
// right after the batch's previous block, so every huge page it covers whole
// can be one; a stretch that only partly covers one stays on small pages,
// which the resident size counts only as far as they are used (a last, partly
// used huge page would count whole: some 0.4 MB on each array of a million
// values). In a batch, that stretch is the last of the batch's blocks only.
std::size_t mapped_bytes(std::size_t bytes) { return (bytes + page - 1) & ~(page - 1); }

bool is_large(std::size_t bytes) { return bytes >= large_bytes; }

// True when the pages of a block are better mapped by every worker thread.
bool place_in_parallel(std::size_t bytes) {
    return is_large(bytes) && omp_get_max_threads() >= 2 && !omp_in_parallel();
}

// Zeroes a block page by page, each worker thread its own stretch.
void zero_in_parallel(unsigned char* bytes_at, std::size_t bytes) {
    const std::size_t pieces = (bytes + page - 1) / page;
#pragma omp parallel for schedule(static)
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        const std::size_t from = piece * page;
        std::memset(bytes_at + from, 0, std::min(page, bytes - from));
    }
}

// Blocks waiting for the open batch of this thread to map them.
struct pending_block {
    unsigned char* at;
    std::size_t bytes;
};
thread_local block_batch* open_batch = nullptr;
thread_local std::vector<pending_block> pending_blocks;

#if defined(ZAVRO_FRESH_PAGES)
// A fresh mapping of `bytes` (whole small pages) that starts on a huge page:
// a huge page more is mapped and what lies outside the aligned stretch given
// back. Null when the system refuses.
unsigned char* map_on_huge_page(std::size_t bytes) {
    const std::size_t span = bytes + huge_page;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto* const base = static_cast<unsigned char*>(mapped);
    const auto at = reinterpret_cast<std::uintptr_t>(base);
    auto* const aligned = base + (((at + huge_page - 1) & ~(huge_page - 1)) - at);
    if (aligned > base) munmap(base, static_cast<std::size_t>(aligned - base));
    const std::size_t tail = static_cast<std::size_t>(base + span - (aligned + bytes));
    if (tail > 0) munmap(aligned + bytes, tail);
    return aligned;
}

// The open batch's stretch of address space, from which its blocks are cut
// one after another: the partly used last huge page of one block is the first
// of the next, so the blocks of a batch are mapped on huge pages nearly
// whole (a million-value array alone ends on some 470 small pages, each a
// fault of its own). The stretch is mapped, not used: only what the blocks
// cover is ever touched, and what the batch leaves is given back at its close.
struct batch_stretch {
    unsigned char* next = nullptr;
    unsigned char* end = nullptr;
};
thread_local batch_stretch open_stretch;
constexpr std::size_t stretch_bytes = std::size_t{64} << 20;

// Gives back the part of the open stretch that no block took.
void close_stretch() {
    if (open_stretch.next != nullptr && open_stretch.next < open_stretch.end)
        munmap(open_stretch.next, static_cast<std::size_t>(open_stretch.end - open_stretch.next));
    open_stretch = {};
}

// A block of `bytes` (whole small pages) cut from the open stretch, or from a
// new one when the rest is too short; null when the system refuses.
unsigned char* cut_from_stretch(std::size_t bytes) {
    if (open_stretch.next == nullptr || bytes > static_cast<std::size_t>(open_stretch.end - open_stretch.next)) {
        close_stretch();
        const std::size_t size = std::max(stretch_bytes, (bytes + huge_page - 1) & ~(huge_page - 1));
        unsigned char* const at = map_on_huge_page(size);
        if (at == nullptr) return nullptr;
#if defined(MADV_HUGEPAGE)
        madvise(at, size, MADV_HUGEPAGE);  // only a hint: nothing changes where huge pages are off
#endif
        open_stretch = {at, at + size};
    }
    unsigned char* const block = open_stretch.next;
    open_stretch.next += bytes;
    return block;
}
#endif

// Maps the pages of the pending blocks, each huge page by one thread, as if
// written; a kernel without that request leaves them to their first writer.
// Blocks that follow one another (cut from one stretch) share the huge page
// between them: they are joined first and then cut at the huge pages.
void map_pending_blocks() {
    if (pending_blocks.empty()) return;  // a batch that made no large block forks no threads
#if defined(ZAVRO_FRESH_PAGES) && defined(MADV_POPULATE_WRITE)
    std::vector<std::pair<unsigned char*, unsigned char*>> ranges;  // [from, to) on whole small pages
    for (const pending_block& b : pending_blocks) ranges.emplace_back(b.at, b.at + mapped_bytes(b.bytes));
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<unsigned char*, std::size_t>> pieces;
    for (std::size_t r = 0; r < ranges.size();) {
        unsigned char* from = ranges[r].first;
        unsigned char* to = ranges[r].second;
        for (++r; r < ranges.size() && ranges[r].first == to; ++r) to = ranges[r].second;
        while (from < to) {
            const auto next_huge = (reinterpret_cast<std::uintptr_t>(from) + huge_page) & ~(huge_page - 1);
            unsigned char* const end = std::min(to, from + (next_huge - reinterpret_cast<std::uintptr_t>(from)));
            pieces.emplace_back(from, static_cast<std::size_t>(end - from));
            from = end;
        }
    }
    const long count = static_cast<long>(pieces.size());
#pragma omp parallel for schedule(static, 1)
    for (long k = 0; k < count; ++k) madvise(pieces[k].first, pieces[k].second, MADV_POPULATE_WRITE);
#endif
    pending_blocks.clear();
}

}  // namespace

block_batch::block_batch() : outer_(open_batch) { open_batch = this; }

block_batch::~block_batch() {
    open_batch = outer_;
    if (outer_ != nullptr) return;
#if defined(ZAVRO_FRESH_PAGES)
    close_stretch();
#endif
    map_pending_blocks();
}

void* allocate_block(std::size_t bytes) {
    void* block = nullptr;
    if (is_large(bytes)) {
        const std::size_t rounded = mapped_bytes(bytes);
#if defined(ZAVRO_FRESH_PAGES)
        if (open_batch != nullptr) {
            block = cut_from_stretch(rounded);
            if (block == nullptr) throw std::bad_alloc();
            return block;
        }
        block = map_on_huge_page(rounded);
#else
        if (posix_memalign(&block, huge_page, rounded) != 0) block = nullptr;
#endif
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        // Only a hint: nothing changes where huge pages are off.
        if (block != nullptr) madvise(block, rounded, MADV_HUGEPAGE);
#endif
    } else {
        block = std::malloc(bytes == 0 ? 1 : bytes);
    }
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void free_block(void* block, std::size_t bytes) {
#if defined(ZAVRO_FRESH_PAGES)
    if (block != nullptr && is_large(bytes)) {
        // A block freed before its batch closes is not mapped.
        std::erase_if(pending_blocks, [block](const pending_block& b) { return b.at == block; });
        munmap(block, mapped_bytes(bytes));
        return;
    }
#endif
    (void)bytes;
    std::free(block);
}

void zero_block(void* block, std::size_t bytes) {
    auto* bytes_at = static_cast<unsigned char*>(block);
#if defined(ZAVRO_FRESH_PAGES)
    // Fresh pages are zero already: only where they are to be mapped in
    // parallel is each touched, by writing the zero it holds.
    if (is_large(bytes)) {
        place_block(block, bytes);
        return;
    }
#endif
    if (place_in_parallel(bytes)) zero_in_parallel(bytes_at, bytes);
    else std::memset(bytes_at, 0, bytes);
}

void place_block(void* block, std::size_t bytes) {
    auto* bytes_at = static_cast<unsigned char*>(block);
#if defined(ZAVRO_FRESH_PAGES)
    // Mapped by request, not by touching: the small pages past the last huge
    // page then cost no fault each, also on one thread.
    if (!is_large(bytes) || omp_in_parallel()) return;
    pending_blocks.push_back({bytes_at, bytes});
    if (open_batch == nullptr) map_pending_blocks();
#else
    if (place_in_parallel(bytes)) zero_in_parallel(bytes_at, bytes);
#endif
}

}  // namespace detail

namespace {

template <class T>
one_based_matrix<T> make_matrix(int rows, int cols) {
    if (detail::one_based_count({rows, cols}) < 0) {
        detail::print_size_zero_error();
        return {};
    }
    return one_based_matrix<T>::uninitialised(rows, cols);
}

template <class T>
one_based_cube<T> make_cube(int planes, int rows, int cols) {
    if (detail::one_based_count({planes, rows, cols}) < 0) {
        detail::print_size_zero_error();
        return {};
    }
    return one_based_cube<T>::uninitialised(planes, rows, cols);
}

// Stores `made` in `out` and zeroes it, or names the variable when it is null.
template <class Array>
void store_zeroed(Array&& made, Array& out, std::string_view name) {
    out = std::move(made);
    if (out.empty()) {
        detail::print_named_allocation_error(name);
        return;
    }
    detail::zero_block(out.data(), static_cast<std::size_t>(out.element_count()) * sizeof(*out.data()));
}

// Vectors: n = 0 is "no data" and silent; a negative n (documented: -1) or an
// n whose n + 1 overflows is refused with the size-0 message.
template <class T>
bool make_vector(one_based_vector<T>& out, int n) {
    out.release();
    if (n == 0) return true;
    if (n < 0 || n == INT_MAX) {
        detail::print_size_zero_error();
        return false;
    }
    out = one_based_vector<T>::zeroed(n);
    return true;
}

// The channel reader's matrices announce a count that is not positive before
// the allocation is tried anyway.
void warn_stream_counts(int n, int m, std::string_view name) {
    if (n <= 0 || m <= 0) {
        detail::print_size_zero_error();
        detail::print_named_allocation_error(name);
    }
}

}  // namespace

matrix1 alloc_double_matrix(int rows, int cols) { return make_matrix<double>(rows, cols); }
imatrix1 alloc_int_matrix(int rows, int cols) { return make_matrix<int>(rows, cols); }
cmatrix1 alloc_char_matrix(int rows, int cols) { return make_matrix<char>(rows, cols); }
cube1 alloc_double_cube(int planes, int rows, int cols) { return make_cube<double>(planes, rows, cols); }
icube1 alloc_int_cube(int planes, int rows, int cols) { return make_cube<int>(planes, rows, cols); }

void alloc_double_matrix_named(int rows, int cols, matrix1& out, std::string_view name) {
    store_zeroed(alloc_double_matrix(rows, cols), out, name);
}

void alloc_int_matrix_named(imatrix1& out, int rows, int cols, std::string_view name) {
    store_zeroed(alloc_int_matrix(rows, cols), out, name);
}

void alloc_char_matrix_named(int rows, int cols, cmatrix1& out, std::string_view name) {
    store_zeroed(alloc_char_matrix(rows, cols), out, name);
}

void alloc_double_cube_named(int planes, int rows, int cols, cube1& out, std::string_view name) {
    store_zeroed(alloc_double_cube(planes, rows, cols), out, name);
}

void alloc_double_vector(vec1& out, int n, std::string_view /*name*/) { make_vector(out, n); }

void alloc_int_vector(ivec1& out, int n, std::string_view name) {
    if (!make_vector(out, n)) detail::print_named_allocation_error(name);
}

void alloc_lake_search(icube1& out, int planes, int cols) {
    store_zeroed(alloc_int_cube(planes, 3, cols), out, "lake_search");
}

void alloc_stream_pointsource(matrix1& out, int n, int m) {
    warn_stream_counts(n, m, "stream_pointsource");
    out = alloc_double_matrix(n == INT_MAX ? n : n + 1, m);
    if (!out.empty()) std::fill(out.data(), out.data() + out.element_count(), 0.0);
}

void alloc_stream_pumps(matrix1& out, int n, int m) {
    warn_stream_counts(n, m, "stream_pumps");
    out = alloc_double_matrix(n, m);
    if (!out.empty()) std::fill(out.data(), out.data() + out.element_count(), 0.0);
}

void fill_double_matrix(matrix1& m, int rows, int cols, double value) {
    if (m.empty()) return;
    rows = std::min(rows, m.rows());
    cols = std::min(cols, m.cols());
    if (rows < 0 || cols < 0) return;
    if (cols == m.cols()) {
        // Whole rows: one pass over the contiguous block.
        std::fill(m.data(), m.data() + static_cast<std::ptrdiff_t>(rows + 1) * (cols + 1), value);
        return;
    }
    for (int i = 0; i <= rows; ++i) std::fill(m[i], m[i] + cols + 1, value);
}

void fill_double_cube(cube1& c, int planes, int rows, int cols, double value) {
    if (c.empty()) return;
    planes = std::min(planes, c.planes());
    rows = std::min(rows, c.rows());
    cols = std::min(cols, c.cols());
    if (planes < 0 || rows < 0 || cols < 0) return;
    for (int i = 0; i <= planes; ++i)
        for (int j = 0; j <= rows; ++j) std::fill(c[i][j], c[i][j] + cols + 1, value);
}

}  // namespace zavro
