// One-based vectors, matrices and cubes: the plain heap arrays behind the
// model's grids, tables and per-link values.
//
// Index 0 of every dimension exists, model data lives at indices 1..n.
// A matrix is one contiguous block of (rows + 1) x (cols + 1) elements, row
// after row, with a table of rows + 1 row pointers into it; a cube adds a
// plane table into its row table. So m[i][j] costs two loads and no checks,
// and a whole matrix is zeroed or filled in one pass over its block.
//
// The owning types are move-only. A default-constructed one is null (holds no
// array); `release()` frees the array and leaves the variable null. Sizes are
// 32-bit signed counts: a shape whose element count does not fit in an int is
// refused like a zero dimension.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zavro {

namespace detail {

// Prints "Error: Attempting to allocate array of size 0\n".
void print_size_zero_error();
// Prints "Error allocating memory for variable %s\n" with `name`.
void print_named_allocation_error(std::string_view name);
// Zeroes the `bytes` bytes of a block just made by allocate_block. A large
// block comes zeroed from the system where it can (Linux): its pages are
// only touched (and so mapped) by every worker thread, each its own stretch,
// which a grid of a million cells otherwise pays for on one thread; elsewhere
// the workers zero it that way.
void zero_block(void* block, std::size_t bytes);
// The element block of a one-based array: a large block starts on a huge
// page (2 MB), or in a batch right after the batch's previous block, and is
// advised to take huge pages before it is first touched, since a grid of a
// million cells otherwise pays one page fault per 4 KB of every array.
// Throws std::bad_alloc as new[] does; free with free_block.
void* allocate_block(std::size_t bytes);
void free_block(void* block, std::size_t bytes);  // `bytes`: as allocated
// Maps the pages of a large block, its huge pages spread over the worker
// threads (where the kernel takes the request to map pages as if written;
// elsewhere by touching them from every worker thread, each its own stretch,
// and not on one thread); does nothing for a small block or inside a
// parallel region. For blocks whose owner writes
// every element right after (a std::vector fills its elements on one thread,
// and the kernel's zeroing of the pages it maps then runs on that one thread).
void place_block(void* block, std::size_t bytes);

// Large blocks made while a batch is open on the calling thread are mapped
// together when the outermost batch closes: one parallel pass over the huge
// pages of all of them, spread evenly over the worker threads, in place of a
// pass per block whose few pages keep most threads idle. Their contents are
// kept (the pages are mapped as if written, not written). Open a batch only
// around a stretch that makes blocks without filling them: a block written
// inside the batch is mapped by that one thread. Outside Linux, and under the
// sanitizer, blocks are mapped when made, as without a batch.
class block_batch {
public:
    block_batch();
    ~block_batch();
    block_batch(const block_batch&) = delete;
    block_batch& operator=(const block_batch&) = delete;

private:
    block_batch* outer_;
};

template <class T>
T* allocate_elements(std::size_t count) {
    return static_cast<T*>(allocate_block(count * sizeof(T)));
}

}  // namespace detail

// A standard allocator over the blocks of the one-based arrays, for the
// std::vector work arrays of a grid: the same huge pages, the same faults.
template <class T>
struct block_allocator {
    using value_type = T;
    block_allocator() = default;
    template <class U>
    block_allocator(const block_allocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        T* block = detail::allocate_elements<T>(n);
        detail::place_block(block, n * sizeof(T));
        return block;
    }
    void deallocate(T* block, std::size_t n) noexcept { detail::free_block(block, n * sizeof(T)); }
    template <class U>
    bool operator==(const block_allocator<U>&) const noexcept { return true; }
};

template <class T>
using block_vector = std::vector<T, block_allocator<T>>;

// A block_allocator whose vectors leave the elements that resize() adds as
// the block holds them: for work arrays of a grid that their owner fills
// itself, spread over the worker threads, since a vector writes them on one
// thread. Elements given a value (assign, push_back) are written as usual.
template <class T>
struct unfilled_block_allocator : block_allocator<T> {
    template <class U>
    struct rebind {
        using other = unfilled_block_allocator<U>;
    };
    unfilled_block_allocator() = default;
    template <class U>
    unfilled_block_allocator(const unfilled_block_allocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T>
using unfilled_block_vector = std::vector<T, unfilled_block_allocator<T>>;

namespace detail {

// Element count of a shape whose every extent is `dimension` + 1, or -1 when
// a dimension is not positive or the count does not fit in a 32-bit int.
inline std::int64_t one_based_count(std::span<const int> dimensions) {
    std::int64_t total = 1;
    for (int dimension : dimensions) {
        if (dimension <= 0) return -1;
        total *= static_cast<std::int64_t>(dimension) + 1;
        if (total > INT_MAX) return -1;
    }
    return total;
}
inline std::int64_t one_based_count(std::initializer_list<int> dimensions) {
    return one_based_count(std::span<const int>(dimensions.begin(), dimensions.size()));
}

// The pointer a one-based array of `Rank` dimensions holds: the element block
// itself for a vector, the row table for a matrix, the plane table for a cube.
template <class T, int Rank>
struct one_based_top {
    using type = typename one_based_top<T, Rank - 1>::type*;
};
template <class T>
struct one_based_top<T, 1> {
    using type = T*;
};

// Points entry e of `table` (entries 0..entries-1) at `base` + e x `stride`.
template <class P>
void link_table(P* table, std::size_t entries, P base, int stride) {
    for (std::size_t e = 0; e < entries; ++e) table[e] = base + static_cast<std::ptrdiff_t>(e) * stride;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// One-based array of `Rank` (1..3) dimensions: one block of elements, every
// extent one longer than its dimension, and tables of pointers into it.
//
// - Vector of n (Rank 1): the block of n + 1 elements, element i at index i.
// - Matrix of rows x cols (Rank 2): a block of (rows + 1) x (cols + 1)
//   elements and a table of rows + 1 row pointers; row pointer i points at
//   element i x (cols + 1) of the block, so row pointer 0 is the start of the
//   block.
// - Cube of planes x rows x cols (Rank 3): a block of (planes + 1) x
//   (rows + 1) x (cols + 1) elements, a row table of (planes + 1) x (rows + 1)
//   row pointers and a plane table of planes + 1 pointers into the row table.
//   Plane i begins at row-table entry i x (rows + 1); row j of plane i points
//   at element (i x (rows + 1) + j) x (cols + 1) of the block.
template <class T, int Rank>
class one_based_array {
    static_assert(std::is_trivially_copyable_v<T>, "one-based arrays hold plain values");
    static_assert(Rank >= 1 && Rank <= 3, "one-based arrays have one to three dimensions");
    using top_type = typename detail::one_based_top<T, Rank>::type;

public:
    one_based_array() = default;
    ~one_based_array() { release(); }
    one_based_array(const one_based_array&) = delete;
    one_based_array& operator=(const one_based_array&) = delete;
    one_based_array(one_based_array&& other) noexcept
        : top_(std::exchange(other.top_, nullptr)), extent_(std::exchange(other.extent_, {})) {}
    one_based_array& operator=(one_based_array&& other) noexcept {
        if (this != &other) {
            release();
            top_ = std::exchange(other.top_, nullptr);
            extent_ = std::exchange(other.extent_, {});
        }
        return *this;
    }

    // A matrix or cube with elements not initialised, or null (printing
    // nothing) when a dimension is not positive or the element count does not
    // fit in an int.
    static one_based_array uninitialised(int rows, int cols)
        requires(Rank == 2)
    {
        return make({rows, cols});
    }
    static one_based_array uninitialised(int planes, int rows, int cols)
        requires(Rank == 3)
    {
        return make({planes, rows, cols});
    }

    // A vector or matrix with every element, index 0 of every dimension
    // included, zeroed, or null as above.
    static one_based_array zeroed(int n)
        requires(Rank == 1)
    {
        return zero(make({n}));
    }
    static one_based_array zeroed(int rows, int cols)
        requires(Rank == 2)
    {
        return zero(make({rows, cols}));
    }

    // Element i of a vector, row i of a matrix, plane i of a cube.
    T& operator[](std::ptrdiff_t i)
        requires(Rank == 1)
    {
        return top_[i];
    }
    const T& operator[](std::ptrdiff_t i) const
        requires(Rank == 1)
    {
        return top_[i];
    }
    T* operator[](std::ptrdiff_t i)
        requires(Rank == 2)
    {
        return top_[i];
    }
    const T* operator[](std::ptrdiff_t i) const
        requires(Rank == 2)
    {
        return top_[i];
    }
    T* const* operator[](std::ptrdiff_t i)
        requires(Rank == 3)
    {
        return top_[i];
    }
    const T* const* operator[](std::ptrdiff_t i) const
        requires(Rank == 3)
    {
        return top_[i];
    }

    // The row-pointer table of a matrix, the plane table of a cube (null for
    // a null array), for kernels that take it.
    T* const* row_table()
        requires(Rank == 2)
    {
        return top_;
    }
    const T* const* row_table() const
        requires(Rank == 2)
    {
        return top_;
    }
    T** const* plane_table()
        requires(Rank == 3)
    {
        return top_;
    }

    // The element block, every extent one longer than its dimension, the last
    // dimension running fastest; null for a null array.
    T* data() { return top_ ? block_of(top_) : nullptr; }
    const T* data() const { return top_ ? block_of(top_) : nullptr; }
    std::size_t element_count() const {
        if (!top_) return 0;
        std::size_t count = 1;
        for (int extent : extent_) count *= static_cast<std::size_t>(extent) + 1;
        return count;
    }

    int size() const  // n: the highest index of a vector
        requires(Rank == 1)
    {
        return extent_[0];
    }
    int planes() const
        requires(Rank == 3)
    {
        return extent_[0];
    }
    int rows() const
        requires(Rank >= 2)
    {
        return extent_[Rank - 2];
    }
    int cols() const
        requires(Rank >= 2)
    {
        return extent_[Rank - 1];
    }
    bool empty() const { return top_ == nullptr; }

    // Frees the block (through the first entry of every table), then the
    // tables from the innermost out; the array is null afterwards.
    void release() {
        if (top_ != nullptr) {
            detail::free_block(block_of(top_), element_count() * sizeof(T));
            if constexpr (Rank == 3) delete[] top_[0];
            if constexpr (Rank >= 2) delete[] top_;
        }
        top_ = nullptr;
        extent_ = {};
    }

private:
    static T* block_of(T* top) { return top; }
    static T* block_of(T** top) { return top[0]; }
    static T* block_of(T*** top) { return top[0][0]; }

    // The tables are made before the block, so that a block that cannot be
    // had leaves nothing behind.
    static one_based_array make(const std::array<int, Rank>& extent) {
        one_based_array made;
        const std::int64_t count = detail::one_based_count(extent);
        if (count < 0) return made;
        const auto slots = [&extent](int d) { return static_cast<std::size_t>(extent[d]) + 1; };
        if constexpr (Rank == 1) {
            made.top_ = detail::allocate_elements<T>(static_cast<std::size_t>(count));
        } else if constexpr (Rank == 2) {
            std::unique_ptr<T*[]> rows(new T*[slots(0)]);
            T* block = detail::allocate_elements<T>(static_cast<std::size_t>(count));
            detail::link_table(rows.get(), slots(0), block, extent[1] + 1);
            made.top_ = rows.release();
        } else {
            std::unique_ptr<T**[]> planes(new T**[slots(0)]);
            std::unique_ptr<T*[]> rows(new T*[slots(0) * slots(1)]);
            T* block = detail::allocate_elements<T>(static_cast<std::size_t>(count));
            detail::link_table(rows.get(), slots(0) * slots(1), block, extent[2] + 1);
            detail::link_table(planes.get(), slots(0), rows.get(), extent[1] + 1);
            rows.release();
            made.top_ = planes.release();
        }
        made.extent_ = extent;
        return made;
    }

    static one_based_array zero(one_based_array made) {
        if (!made.empty()) detail::zero_block(made.data(), made.element_count() * sizeof(T));
        return made;
    }

    top_type top_ = nullptr;
    std::array<int, Rank> extent_ = {};
};

template <class T>
using one_based_vector = one_based_array<T, 1>;
template <class T>
using one_based_matrix = one_based_array<T, 2>;
template <class T>
using one_based_cube = one_based_array<T, 3>;

// ---------------------------------------------------------------------------
// Pointer matrix of rows x cols: a table of rows + 1 entries whose entries
// 1..rows each point to a block of their own of cols + 1 pointer slots. Entry
// 0 of the table is null and has no block. P is the slot type (a pointer).
template <class P>
class one_based_pointer_matrix {
    static_assert(std::is_pointer_v<P>, "a pointer matrix holds pointer slots");

public:
    one_based_pointer_matrix() = default;
    ~one_based_pointer_matrix() { release(); }
    one_based_pointer_matrix(const one_based_pointer_matrix&) = delete;
    one_based_pointer_matrix& operator=(const one_based_pointer_matrix&) = delete;
    one_based_pointer_matrix(one_based_pointer_matrix&& other) noexcept
        : rows_table_(std::exchange(other.rows_table_, nullptr)),
          rows_(std::exchange(other.rows_, 0)),
          cols_(std::exchange(other.cols_, 0)) {}
    one_based_pointer_matrix& operator=(one_based_pointer_matrix&& other) noexcept {
        if (this != &other) {
            release();
            rows_table_ = std::exchange(other.rows_table_, nullptr);
            rows_ = std::exchange(other.rows_, 0);
            cols_ = std::exchange(other.cols_, 0);
        }
        return *this;
    }

    // Rows 1..rows, each with slots 0..cols all null. Null (printing nothing)
    // when a size is negative or cols + 1 or rows + 1 does not fit in an int.
    static one_based_pointer_matrix zeroed(int rows, int cols) {
        one_based_pointer_matrix made;
        if (rows < 0 || cols < 0 || rows == INT_MAX || cols == INT_MAX) return made;
        made.rows_table_ = new P*[static_cast<std::size_t>(rows) + 1]();
        made.rows_ = rows;
        made.cols_ = cols;
        // Rows are made one by one; `made` frees those already made if a later one throws.
        for (int i = 1; i <= rows; ++i) made.rows_table_[i] = new P[static_cast<std::size_t>(cols) + 1]();
        return made;
    }

    P* operator[](std::ptrdiff_t i) { return rows_table_[i]; }
    const P* operator[](std::ptrdiff_t i) const { return rows_table_[i]; }

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    bool empty() const { return rows_table_ == nullptr; }

    // Frees rows 1..rows one by one, then the table.
    void release() {
        if (rows_table_ != nullptr) {
            for (int i = 1; i <= rows_; ++i) delete[] rows_table_[i];
            delete[] rows_table_;
        }
        rows_table_ = nullptr;
        rows_ = 0;
        cols_ = 0;
    }

private:
    P** rows_table_ = nullptr;
    int rows_ = 0;
    int cols_ = 0;
};

using vec1 = one_based_vector<double>;
using ivec1 = one_based_vector<int>;
using cvec1 = one_based_vector<char>;
using matrix1 = one_based_matrix<double>;
using imatrix1 = one_based_matrix<int>;
using cmatrix1 = one_based_matrix<char>;
using cube1 = one_based_cube<double>;
using icube1 = one_based_cube<int>;

// ---------------------------------------------------------------------------
// Base allocators: elements not initialised. A dimension that is not positive,
// or a shape whose element count overflows an int, prints
// "Error: Attempting to allocate array of size 0\n" and gives a null array.
matrix1 alloc_double_matrix(int rows, int cols);
imatrix1 alloc_int_matrix(int rows, int cols);
cmatrix1 alloc_char_matrix(int rows, int cols);
cube1 alloc_double_cube(int planes, int rows, int cols);
icube1 alloc_int_cube(int planes, int rows, int cols);

// Named allocators: the base allocator's result is stored in `out` (whatever
// `out` held is freed); every element of the whole index range, 0 included,
// is zeroed, or, when no array was made, "Error allocating memory for variable
// %s\n" is printed with `name`. The argument orders are the established ones.
void alloc_double_matrix_named(int rows, int cols, matrix1& out, std::string_view name);
void alloc_int_matrix_named(imatrix1& out, int rows, int cols, std::string_view name);
void alloc_char_matrix_named(int rows, int cols, cmatrix1& out, std::string_view name);
void alloc_double_cube_named(int planes, int rows, int cols, cube1& out, std::string_view name);

// Vectors of n elements, zeroed. n = 0 gives null silently (no data). n = -1
// (and any other negative n, or an n whose n + 1 overflows) gives null with
// the size-0 message; the int vector then also prints the named message, the
// double vector never prints its name.
void alloc_double_vector(vec1& out, int n, std::string_view name);
void alloc_int_vector(ivec1& out, int n, std::string_view name);

// Arrays of the channel input reader.
// "lake_search": int cube [0..planes][0..3][0..cols], zeroed.
void alloc_lake_search(icube1& out, int planes, int cols);
// "stream_pointsource": double matrix [0..n+1][0..m] (one row more than
// asked), zeroed. A count that is not positive prints the size-0 and the named
// message first, and the allocation is still tried.
void alloc_stream_pointsource(matrix1& out, int n, int m);
// "stream_pumps": double matrix [0..n][0..m], zeroed; messages as above.
void alloc_stream_pumps(matrix1& out, int n, int m);

// The pointer matrix of rows x cols (slots null). No message for zero sizes;
// a negative size prints the size-0 message and gives null.
template <class P = void*>
one_based_pointer_matrix<P> alloc_pointer_matrix(int rows, int cols) {
    if (rows < 0 || cols < 0 || rows == INT_MAX || cols == INT_MAX) {
        detail::print_size_zero_error();
        return {};
    }
    return one_based_pointer_matrix<P>::zeroed(rows, cols);
}

// Every element [0..rows][0..cols] := value. The ranges are cut to the
// matrix's own shape; a null matrix is left alone.
void fill_double_matrix(matrix1& m, int rows, int cols, double value);
// Every element [0..planes][0..rows][0..cols] := value, cut to the cube's shape.
void fill_double_cube(cube1& c, int planes, int rows, int cols, double value);

// Free the array (nothing for a null one) and leave the variable null.
template <class T>
void free_matrix(one_based_matrix<T>& m) {
    m.release();
}
template <class T>
void free_cube(one_based_cube<T>& c) {
    c.release();
}

}  // namespace zavro
