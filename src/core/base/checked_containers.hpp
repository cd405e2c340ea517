// Growable containers whose sizes are found while the model is set up:
// per-constituent mass-balance values, output point lists, gage tables, the
// nutrient compartments, the partition tables.
//
// - checked_array<T>: a named 1-D array indexed from 1 (or from 0) that
//   records any access outside its range and reports it, by name, when it is
//   destroyed;
// - array2d<T>: a growable array of rows, each row a block of its own;
// - array3d: a growable array of planes of doubles.
//
// Each keeps a copy of its pointers and counts taken after its last
// structural change (its snapshot). An operation that changes the structure
// first compares the live fields with that copy and refuses to act, with a
// "Bad pointers" message, when they differ: a container whose pointers were
// overwritten or copied around behind its back is never grown or released
// through them. The fields are public on purpose: the owner names the arrays,
// kernels read the pointers directly, and the checks must be testable.
//
// Structural operations run outside parallel loops; element access is safe
// inside them.
#pragma once

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/base/one_based.hpp"
#include "core/base/console.hpp"

namespace zavro {

// Longest name of a checked_array and of an array3d (fixed name fields of
// 50 and 56 bytes with the terminator).
inline constexpr std::size_t checked_array_name_length = 49;
inline constexpr std::size_t array3d_name_length = 55;

namespace detail {

// A name as the messages print it: up to a NUL, cut to `limit` characters.
inline std::string printable_name(const std::string& name, std::size_t limit) {
    return std::string(name.c_str(), std::min(std::strlen(name.c_str()), limit));
}

// Records (output streams, file handles, point records) as opposed to plain
// numbers and pointers: rows of records are built by the record's constructor.
template <class T>
inline constexpr bool is_record_v = !std::is_arithmetic_v<T> && !std::is_pointer_v<T>;

}  // namespace detail

// ===========================================================================
template <class T>
class checked_array {
public:
    T* data_check = nullptr;              // `data` at the last structural change
    std::int32_t count_check = 0;         // `count` at the last structural change
    T* data = nullptr;                    // the element block: slots 0..count; null when empty
    std::int32_t count = 0;               // number of elements (the highest slot)
    mutable std::uint8_t range_error = 0; // set to 1 by any element access outside the range
    std::string name;                     // used in messages; at most 49 characters
    std::uint8_t zero_based = 0;          // 0: element i is slot i; 1: element i is slot i + 1

    // Plain numbers live in the blocks of the one-based grids: a table of a
    // million cells (the cell centres) then takes huge pages that arrive
    // zeroed instead of a page fault per 4 KB on one thread.
    static constexpr bool plain_elements = std::is_trivially_default_constructible_v<T> &&
                                           std::is_trivially_destructible_v<T>;
    // Slots 0..highest, value-initialised. Throws std::bad_alloc as new[] does.
    static T* zeroed_elements(std::int32_t highest) {
        const std::size_t slots = static_cast<std::size_t>(highest) + 1;
        if constexpr (plain_elements) {
            T* block = detail::allocate_elements<T>(slots);
            detail::zero_block(block, slots * sizeof(T));
            return block;
        } else {
            return new T[slots]();
        }
    }
    // Frees a block of slots 0..highest made by zeroed_elements; null is fine.
    static void free_elements(T* block, std::int32_t highest) {
        if (block == nullptr) return;
        if constexpr (plain_elements)
            detail::free_block(block, (static_cast<std::size_t>(highest) + 1) * sizeof(T));
        else
            delete[] block;
    }

    checked_array() = default;
    checked_array(const checked_array&) = delete;
    checked_array& operator=(const checked_array&) = delete;

    // Reports a recorded range error by name, then releases the block (each
    // element destroyed first). A block pointer that no longer matches the
    // snapshot is not the array's to release and is left alone.
    ~checked_array() {
        if (range_error != 0)
            print_error("Error: bad range addressed in array %s\n",
                        detail::printable_name(name, checked_array_name_length).c_str());
        if (data == data_check) free_elements(data, count_check);
        data = nullptr;
        data_check = nullptr;
    }

    void set_name(std::string_view text) { name.assign(text.substr(0, checked_array_name_length)); }

    // Element i. Outside slots 0..count (slot = i + zero_based) the access sets
    // `range_error` and lands on a spare element that reads as T{}; a write to
    // it is dropped. Slot 0 counts as inside the range.
    T& operator[](std::ptrdiff_t i) {
        const std::ptrdiff_t slot = i + zero_based;
        if (slot >= 0 && slot <= count && data != nullptr) [[likely]]
            return data[slot];
        return spare_for(slot);
    }
    const T& operator[](std::ptrdiff_t i) const {
        const std::ptrdiff_t slot = i + zero_based;
        if (slot >= 0 && slot <= count && data != nullptr) [[likely]]
            return data[slot];
        return spare_for(slot);
    }

    // True when the pointer and count still match the snapshot.
    bool verify() const { return data == data_check && count == count_check; }

    // Adds n elements (slots count + 1 .. count + n, value-initialised).
    // False, with nothing changed, when the pointers were changed behind the
    // array's back (message with the name), or when n is negative or the new
    // count does not fit in an int.
    bool grow(int n) {
        if (!verify()) {
            print_error("\n\nError!! Bad pointers found in array %s.\n\n",
                        detail::printable_name(name, checked_array_name_length).c_str());
            return false;
        }
        if (n < 0 || static_cast<std::int64_t>(count) + n >= INT_MAX) return false;
        const std::int32_t new_count = count + n;
        T* block = zeroed_elements(new_count);
        if (data != nullptr)
            for (std::int32_t k = 0; k <= count; ++k) block[k] = std::move(data[k]);
        free_elements(data, count);
        data = block;
        count = new_count;
        data_check = data;
        count_check = count;
        return true;
    }

    // grow(n), then the n new elements := value. Writes nothing when grow refused.
    bool grow_fill(int n, const T& value)
        requires std::is_copy_assignable_v<T>
    {
        const std::int32_t old_count = count;
        if (!grow(n)) return false;
        for (std::int32_t k = old_count + 1; k <= old_count + n; ++k) data[k] = value;
        return true;
    }

    // The array's assignment: slots 1..min(count, other.count) are taken from
    // `other`; slot 0, this array's size, name and flags stay as they are.
    // Elements that cannot be copied (file handles) are moved: each stream
    // then has one owner and is closed once.
    checked_array& copy_values(checked_array& other) {
        if (&other == this || data == nullptr || other.data == nullptr) return *this;
        const std::int32_t common = std::min(count, other.count);
        for (std::int32_t k = 1; k <= common; ++k) {
            if constexpr (std::is_copy_assignable_v<T>)
                data[k] = other.data[k];
            else
                data[k] = std::move(other.data[k]);
        }
        return *this;
    }
    checked_array& copy_values(const checked_array& other)
        requires std::is_copy_assignable_v<T>
    {
        if (&other == this || data == nullptr || other.data == nullptr) return *this;
        const std::int32_t common = std::min(count, other.count);
        for (std::int32_t k = 1; k <= common; ++k) data[k] = other.data[k];
        return *this;
    }

private:
    // Out of line and cold so that the in-range access stays two compares and a load.
    [[gnu::cold, gnu::noinline]] T& spare_for(std::ptrdiff_t slot) const {
        // Only ever stores 1, so concurrent accesses agree; atomic so that
        // they are not a data race either.
        if (slot < 0 || slot > count) std::atomic_ref<std::uint8_t>(range_error).store(1, std::memory_order_relaxed);
        // One spare per thread, reset on every use so it always reads as T{}.
        thread_local T spare{};
        spare = T{};
        return spare;
    }
};

// ===========================================================================
template <class T>
class array2d {
public:
    static constexpr bool holds_records = detail::is_record_v<T>;

    T** rows_check = nullptr;       // `rows` at the last snapshot
    T** row_snapshot = nullptr;     // copies of the row pointers 0..count at the last snapshot
    std::int32_t count_check = 0;   // `count` at the last snapshot
    std::int32_t row_length = 0;    // elements per row (slots 0..row_length, data in 1..row_length); 0 until set
    std::int32_t count = 0;         // number of rows (rows 1..count)
    T** rows = nullptr;             // row pointers 0..count; entry 0 is null
    std::uint8_t* owned = nullptr;  // per row, 1 when the array allocated the row and releases it
    std::int32_t adopt = 0;         // while 1, append_rows neither verifies nor leaves the rows to the caller

    array2d() = default;
    array2d(const array2d&) = delete;
    array2d& operator=(const array2d&) = delete;

    // Releases the owned rows (records destroyed one by one) and the tables,
    // only when the pointers still match the snapshot; otherwise the 2D
    // message is printed and nothing is released.
    ~array2d() {
        if (!verify()) return;
        if (rows != nullptr && owned != nullptr)
            for (std::int32_t k = 1; k <= count; ++k)
                if (owned[k] != 0) delete[] rows[k];
        delete[] rows;
        delete[] owned;
        delete[] row_snapshot;
    }

    // Row i (1..count), or null.
    T* row(std::ptrdiff_t i) const { return (rows != nullptr && i >= 1 && i <= count) ? rows[i] : nullptr; }

    // Adds max(n, 0) owned rows of row_length + 1 value-initialised elements.
    // `length` sets the array's row length only while that is 0 (and it is
    // positive); a row length still 0 afterwards becomes 1. Rows always have
    // the established length.
    bool add_rows(int n, int length = -1)
        requires(!holds_records)
    {
        if (!verify()) return false;
        n = std::max(n, 0);
        if (!fits(n)) return false;
        if (row_length == 0 && length > 0 && length < INT_MAX) row_length = length;
        if (row_length == 0) row_length = 1;
        extend(n, [this](int) { return std::pair<T*, bool>(new T[static_cast<std::size_t>(row_length) + 1](), true); });
        return true;
    }

    // Record rows: max(n, 0) owned rows of row_length + 1 records built by the
    // record's constructor; a row length of 0 becomes 2.
    bool add_rows(int n)
        requires holds_records
    {
        if (!verify()) return false;
        n = std::max(n, 0);
        if (!fits(n)) return false;
        if (row_length <= 0) row_length = 2;
        extend(n, [this](int) { return std::pair<T*, bool>(new T[static_cast<std::size_t>(row_length) + 1](), true); });
        return true;
    }

    // add_rows(n, or 1 when n <= 0, length), then elements 1..L of each new
    // row := value; L is `length` (-1: the established row length), never
    // more than the established row length.
    bool add_filled_rows(int n, const T& value, int length)
        requires(!holds_records)
    {
        const int added = n <= 0 ? 1 : n;
        if (!add_rows(added, length)) return false;
        const int filled = length < 0 ? row_length : std::min(length, row_length);
        for (std::int32_t k = count - added + 1; k <= count; ++k) std::fill(rows[k] + 1, rows[k] + 1 + filled, value);
        return true;
    }

    // add_filled_rows with the value 0.
    bool add_zeroed_rows(int n, int length)
        requires std::is_arithmetic_v<T>
    {
        return add_filled_rows(n, T{0}, length);
    }

    // Appends the caller's rows, entries 1..m of `supplied` (m = n, or 1 when
    // n < 1). They stay the caller's (never released by the array) unless
    // `adopt` is 1, when they become owned and the verification is skipped.
    // `length` sets the row length only while the array's is 0.
    bool append_rows(int n, T* const* supplied, int length)
        requires(!holds_records)
    {
        if (adopt == 0 && !verify()) return false;
        const int appended = n < 1 ? 1 : n;
        if (supplied == nullptr || !fits(appended)) return false;
        if (row_length == 0 && length > 0) row_length = length;
        const bool take = adopt == 1;
        extend(appended, [supplied, take](int k) { return std::pair<T*, bool>(supplied[k], take); });
        return true;
    }

    // Grows to at least `rows_wanted` rows of at least `length` elements; never
    // shrinks. An empty array just gets add_rows(rows_wanted, length). Longer
    // rows keep their values and get `value` in the new elements; new rows
    // have the established length, filled with `value`. Every row is owned
    // afterwards (a widened caller row is replaced, not released).
    bool resize(int rows_wanted, int length, const T& value)
        requires(!holds_records)
    {
        if (!verify()) return false;
        if (count == 0) return add_rows(rows_wanted, length);
        if (rows_wanted > count && !fits(rows_wanted - count)) return false;
        if (length > row_length && length < INT_MAX) {
            for (std::int32_t k = 1; k <= count; ++k) {
                T* wider = new T[static_cast<std::size_t>(length) + 1]();
                if (rows[k] != nullptr) std::copy(rows[k], rows[k] + row_length + 1, wider);
                std::fill(wider + row_length + 1, wider + length + 1, value);
                if (owned[k] != 0) delete[] rows[k];
                rows[k] = wider;
                owned[k] = 1;
            }
            row_length = length;
        }
        if (rows_wanted > count) {
            const int extra = rows_wanted - count;
            std::unique_ptr<T*[]> made(new T*[static_cast<std::size_t>(extra) + 1]());
            for (int k = 1; k <= extra; ++k) {
                made[k] = new T[static_cast<std::size_t>(row_length) + 1]();
                std::fill(made[k] + 1, made[k] + row_length + 1, value);
            }
            adopt = 1;
            append_rows(extra, made.get(), row_length);
            adopt = 0;
        }
        snapshot();
        return true;
    }

    // Takes the snapshot: rows_check, a fresh copy of row pointers 0..count, count_check.
    void snapshot() {
        rows_check = rows;
        delete[] row_snapshot;
        row_snapshot = nullptr;
        snapshot_entries_ = 0;
        if (rows != nullptr) {
            row_snapshot = new T*[static_cast<std::size_t>(count) + 1];
            std::copy(rows, rows + count + 1, row_snapshot);
            snapshot_entries_ = count + 1;
        }
        count_check = count;
    }

    // True when rows, count and the row pointers 0..count_check match the
    // snapshot; otherwise prints the 2D message.
    bool verify() const {
        bool same = rows == rows_check && count == count_check;
        if (same && count_check > 0) {
            if (rows == nullptr || row_snapshot == nullptr || count_check >= snapshot_entries_)
                same = false;
            else
                same = std::equal(rows, rows + count_check + 1, row_snapshot);
        }
        if (!same) print_error("\n\nError!! Bad pointers found in 2D array.\n\n");
        return same;
    }

private:
    std::int32_t snapshot_entries_ = 0;  // entries in `row_snapshot`

    bool fits(int n) const { return static_cast<std::int64_t>(count) + n < INT_MAX; }

    // New row and owned tables with n more entries; make_row(k) gives the
    // k-th new row and whether the array owns it. Ends with a fresh snapshot.
    template <class MakeRow>
    void extend(int n, MakeRow make_row) {
        const std::int32_t new_count = count + n;
        std::unique_ptr<T*[]> new_rows(new T*[static_cast<std::size_t>(new_count) + 1]());
        std::unique_ptr<std::uint8_t[]> new_owned(new std::uint8_t[static_cast<std::size_t>(new_count) + 1]());
        for (std::int32_t k = 1; k <= count; ++k) {
            new_rows[k] = rows[k];
            new_owned[k] = owned[k];
        }
        for (int k = 1; k <= n; ++k) {
            auto [made, own] = make_row(k);
            new_rows[count + k] = made;
            new_owned[count + k] = own ? 1 : 0;
        }
        delete[] rows;
        delete[] owned;
        rows = new_rows.release();
        owned = new_owned.release();
        count = new_count;
        snapshot();
    }
};

// ===========================================================================
// A growable array of planes of doubles. A plane is a table of rows + 1 row
// pointers whose rows 1..rows are blocks of cols + 1 doubles of their own;
// entry 0 of the table is null and slot 0 of each row is not model data.
// All planes share one shape: once the array holds planes, an operation that
// names another rows or cols count is refused.
class array3d {
public:
    std::int32_t count_check = 0;       // `count` at the last snapshot
    std::int32_t rows_check = 0;        // `rows` at the last snapshot
    double*** planes_check = nullptr;   // `planes` at the last snapshot
    double*** plane_snapshot = nullptr; // copies of the plane pointers 0..count
    double*** row_snapshots = nullptr;  // entry i (1..count): copy of plane i's row pointers 0..rows
    std::int32_t count = 0;             // number of planes (1..count)
    std::int32_t rows = 0;              // rows per plane
    std::int32_t cols = 0;              // columns per row
    double*** planes = nullptr;         // plane pointers 0..count; entry 0 is null
    std::uint8_t* owned = nullptr;      // per plane, 1 when the array made the plane and releases it
    std::string name;                   // set by the owner; at most 55 characters

    array3d() = default;
    array3d(const array3d&) = delete;
    array3d& operator=(const array3d&) = delete;

    // Releases the owned planes and the tables, only when verify(true) passes.
    ~array3d();

    void set_name(std::string_view text) { name.assign(text.substr(0, array3d_name_length)); }

    // Appends the caller's planes, entries 1..n of `supplied`, not owned.
    // A non-negative `new_rows` / `new_cols` sets the shape first.
    bool append_planes(int n, double** const* supplied, int new_rows, int new_cols);

    // Appends n owned planes with every element [1..rows][1..cols] := value.
    bool add_filled_planes(int n, double value, int new_rows, int new_cols);

    void snapshot();

    // True when planes, count, rows, the plane pointers and (for each plane,
    // owned ones only when skip_unowned) the row pointers match the snapshot;
    // otherwise prints the 3D message.
    bool verify(bool skip_unowned) const;

private:
    std::int32_t snapshot_entries_ = 0;  // entries in `plane_snapshot` and `row_snapshots`

    bool shape_for_growth(int n, int new_rows, int new_cols, bool missing_planes);
    void release_snapshot();
    template <class MakePlane>
    void extend(int n, MakePlane make_plane);
};

}  // namespace zavro
