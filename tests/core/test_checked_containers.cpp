#include "core/base/checked_containers.hpp"

#include "core/base/file_handle.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace zavro {
namespace {

const std::string bad_2d = "\n\nError!! Bad pointers found in 2D array.\n\n";
const std::string bad_3d = "\n\nError!!!  Bad pointers found in 3D array.\n\n";

// ---------------------------------------------------------------------------
// checked_array

TEST(CheckedArray, GrowKeepsValuesAndTakesSnapshot) {
    checked_array<double> a;
    ASSERT_TRUE(a.grow(3));
    EXPECT_EQ(a.count, 3);
    ASSERT_NE(a.data, nullptr);
    for (int i = 0; i <= 3; ++i) a[i] = 10.0 + i;
    ASSERT_TRUE(a.grow(2));
    EXPECT_EQ(a.count, 5);
    EXPECT_EQ(a.data_check, a.data);
    EXPECT_EQ(a.count_check, 5);
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(a[i], 10.0 + i) << "slot " << i;
    ASSERT_TRUE(a.grow_fill(2, 2.5));
    EXPECT_EQ(a.count, 7);
    EXPECT_EQ(a[5], 0.0);
    EXPECT_EQ(a[6], 2.5);
    EXPECT_EQ(a[7], 2.5);
    EXPECT_FALSE(a.grow(-1));
    EXPECT_EQ(a.count, 7);

    checked_array<int> ints;
    ints.grow(1);
    ints[1] = 4;
    ints.grow_fill(3, -1);
    EXPECT_EQ(ints.count, 4);
    EXPECT_EQ(ints[1], 4);
    EXPECT_EQ(ints[4], -1);
    EXPECT_EQ(ints.range_error, 0);
}

TEST(CheckedArray, RangeOfOneBasedAndZeroBasedIndexing) {
    struct range_case {
        int zero_based;
        int index;
        bool flagged;
    };
    // An array of 3: slots 0..3 exist.
    const range_case cases[] = {
        {0, 0, false}, {0, 3, false}, {0, 4, true},  {0, -1, true},
        {1, -1, false}, {1, 0, false}, {1, 2, false}, {1, 3, true}, {1, -2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("zero_based " + std::to_string(c.zero_based) + ", index " + std::to_string(c.index));
        checked_array<double> a;
        a.grow(3);
        for (int slot = 0; slot <= 3; ++slot) a.data[slot] = slot + 0.5;
        a.zero_based = static_cast<std::uint8_t>(c.zero_based);
        const double read = a[c.index];
        EXPECT_EQ(a.range_error, c.flagged ? 1 : 0);
        if (c.flagged) {
            // An access outside the range reads zero and a write to it is dropped.
            EXPECT_EQ(read, 0.0);
            a[c.index] = 99.0;
            EXPECT_EQ(a[c.index], 0.0);
            for (int slot = 0; slot <= 3; ++slot) EXPECT_EQ(a.data[slot], slot + 0.5);
        } else {
            EXPECT_EQ(read, c.index + c.zero_based + 0.5);
        }
        a.range_error = 0;  // keep the destructor quiet
    }
}

TEST(CheckedArray, DestructionReportsRangeErrorOnceByName) {
    zavro_test::capture_output out(2);
    {
        checked_array<int> a;
        a.set_name("OV_MASS_OUT");
        a.grow(2);
        a[3] = 1;
        a[7] = 1;
        (void)a[-4];
        const checked_array<int>& view = a;
        (void)view[9];
        EXPECT_EQ(a.range_error, 1);
    }
    {
        checked_array<int> clean;
        clean.set_name("clean");
        clean.grow(2);
        clean[2] = 1;
        // An empty array: slot 0 is in range but there is no block behind it.
        checked_array<double> empty;
        empty.set_name("empty");
        EXPECT_EQ(empty[0], 0.0);
        EXPECT_EQ(empty.range_error, 0);
        (void)empty[1];
    }
    {
        checked_array<char> long_name;
        long_name.set_name(std::string(49, 'n') + "CUT");
        EXPECT_EQ(long_name.name.size(), 49u);
        long_name.name += "X";  // a name set directly is cut when printed
        (void)long_name[1];
    }
    EXPECT_EQ(out.finish(), "Error: bad range addressed in array OV_MASS_OUT\n"
                            "Error: bad range addressed in array empty\n"
                            "Error: bad range addressed in array " + std::string(49, 'n') + "\n");
}

TEST(CheckedArray, ChangedPointersRefuseGrowth) {
    checked_array<double> a;
    a.set_name("GLOBAL_MASS_OUT");
    a.grow_fill(3, 1.0);
    double* const block = a.data;

    a.count = 2;  // count changed behind the array's back
    zavro_test::capture_output out(2);
    EXPECT_FALSE(a.grow(4));
    EXPECT_FALSE(a.grow_fill(2, 9.0));
    EXPECT_EQ(out.finish(), "\n\nError!! Bad pointers found in array GLOBAL_MASS_OUT.\n\n"
                            "\n\nError!! Bad pointers found in array GLOBAL_MASS_OUT.\n\n");
    EXPECT_EQ(a.data, block);
    EXPECT_EQ(a.count, 2);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(block[i], 1.0);
    a.count = 3;
    EXPECT_TRUE(a.grow(1));

    // A block pointer that was overwritten is neither grown nor released: the
    // destructor leaves the foreign pointer alone (the sanitizer would see a
    // bad free) and the array's own block is freed here.
    double* own = nullptr;
    double foreign[5] = {};
    {
        checked_array<double> b;
        b.grow(4);
        own = b.data;
        b.data = foreign;
        zavro_test::capture_output quiet(2);
        EXPECT_FALSE(b.grow(1));
        quiet.finish();
    }
    checked_array<double>::free_elements(own, 4);
}

TEST(CheckedArray, CopyValuesCopiesTheCommonElements) {
    struct copy_case {
        int from, into;
    };
    for (const auto& c : {copy_case{5, 3}, copy_case{3, 5}}) {
        SCOPED_TRACE(std::to_string(c.from) + " into " + std::to_string(c.into));
        checked_array<double> source, target;
        source.grow(c.from);
        target.grow(c.into);
        for (int i = 0; i <= c.from; ++i) source[i] = 100 + i;
        for (int i = 0; i <= c.into; ++i) target[i] = -1;
        target.set_name("target");
        target.copy_values(source);
        EXPECT_EQ(target.count, c.into);
        EXPECT_EQ(target.name, "target");
        EXPECT_EQ(target[0], -1);
        for (int i = 1; i <= c.into; ++i) EXPECT_EQ(target[i], i <= 3 ? 100 + i : -1) << "element " << i;
        target.copy_values(target);
        EXPECT_EQ(target[1], 101);
    }
}

TEST(CheckedArray, FileHandlesAreHandedOverAndClosedOnce) {
    reset_path_settings();
    zavro_test::temp_dir dir;
    const std::string names[] = {dir.str() + "/a.out", dir.str() + "/b.out", dir.str() + "/c.out"};
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    {
        checked_array<file_handle> source, target;
        source.grow(3);
        target.grow(2);
        for (int i = 1; i <= 3; ++i) {
            ASSERT_TRUE(source[i].open(names[i - 1], "w"));
            std::fprintf(source[i].file, "handle %d\n", i);
        }
        source.grow(1);  // growing moves the handles, no stream is closed
        ASSERT_TRUE(source[3].is_open());
        target.copy_values(source);
        EXPECT_TRUE(target[1].is_open());
        EXPECT_FALSE(source[1].is_open());
        EXPECT_TRUE(source[3].is_open());
        EXPECT_EQ(zavro_test::read_file(names[0]), "");  // still buffered

        // A handle written out of range lands on the spare and is closed at once.
        file_handle stray;
        std::string stray_name = dir.str() + "/stray.out";
        ASSERT_TRUE(stray.open(stray_name, "w"));
        std::fprintf(stray.file, "stray\n");
        target[5] = std::move(stray);
        EXPECT_FALSE(target[5].is_open());
        EXPECT_EQ(zavro_test::read_file(stray_name), "stray\n");
        target.range_error = 0;
    }  // each stream closed once (the sanitizer sees a second close)
    EXPECT_EQ(out.finish(), "");
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(zavro_test::read_file(names[i - 1]), "handle " + std::to_string(i) + "\n");
}

TEST(CheckedArray, OutOfRangeAccessFromManyThreads) {
    zavro_test::capture_output out(2);
    {
        checked_array<double> a;
        a.set_name("ov_out_dmt");
        a.grow(100);
        double bad_reads = 0.0;
#pragma omp parallel for schedule(static) reduction(+ : bad_reads)
        for (int i = 1; i <= 4000; ++i) {
            const int cell = (i - 1) % 100 + 1;
            a[101 + cell] = 5.0;        // dropped
            bad_reads += a[-cell];      // reads zero
            if (i <= 100) a[cell] = cell;
        }
        EXPECT_EQ(bad_reads, 0.0);
        for (int i = 1; i <= 100; ++i) EXPECT_EQ(a[i], i);
        EXPECT_EQ(a.range_error, 1);
    }
    EXPECT_EQ(out.finish(), "Error: bad range addressed in array ov_out_dmt\n");
}

// ---------------------------------------------------------------------------
// array2d

TEST(Array2d, RowLookupAndRowLengthRules) {
    struct length_case {
        const char* label;
        int established;  // row length set by a first add_rows(1, ...), 0: none
        int n, length;
        int rows_after, length_after;
    };
    const length_case cases[] = {
        {"-1 leaves the default 1", 0, 2, -1, 2, 1},
        {"first length is taken", 0, 2, 4, 2, 4},
        {"zero becomes 1", 0, 2, 0, 2, 1},
        {"established length stays", 4, 1, 7, 2, 4},
        {"negative count adds none", 0, -3, 5, 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        array2d<double> a;
        if (c.established > 0) a.add_rows(1, c.established);
        ASSERT_TRUE(a.add_rows(c.n, c.length));
        EXPECT_EQ(a.count, c.rows_after);
        EXPECT_EQ(a.row_length, c.length_after);
        EXPECT_EQ(a.row(0), nullptr);
        EXPECT_EQ(a.row(a.count + 1), nullptr);
        for (int i = 1; i <= a.count; ++i) {
            ASSERT_NE(a.row(i), nullptr);
            EXPECT_EQ(a.owned[i], 1);
            a.row(i)[a.row_length] = 1.0;  // the last slot exists
        }
        EXPECT_EQ(a.rows[0], nullptr);
        EXPECT_EQ(a.rows_check, a.rows);
        EXPECT_EQ(a.count_check, a.count);
    }
}

TEST(Array2d, FilledAndZeroedRows) {
    array2d<double> a;
    ASSERT_TRUE(a.add_filled_rows(0, 1.5, 4));  // no count still adds one row
    ASSERT_EQ(a.count, 1);
    EXPECT_EQ(a.row_length, 4);
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(a.row(1)[j], 1.5);

    // A longer length than established fills only the established row.
    ASSERT_TRUE(a.add_filled_rows(2, 7.0, 9));
    EXPECT_EQ(a.count, 3);
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(a.row(3)[j], 7.0);
    EXPECT_EQ(a.row(1)[1], 1.5);

    // With -1 an empty array's rows are filled over the length they get.
    array2d<int> b;
    ASSERT_TRUE(b.add_filled_rows(2, 3, -1));
    EXPECT_EQ(b.row_length, 1);
    EXPECT_EQ(b.row(2)[1], 3);

    array2d<char> c;
    ASSERT_TRUE(c.add_zeroed_rows(2, 3));
    for (int i = 1; i <= 2; ++i)
        for (int j = 0; j <= 3; ++j) EXPECT_EQ(c.row(i)[j], 0);
}

TEST(Array2d, SuppliedRowsBelongToTheCaller) {
    std::vector<double> first(4, 2.0), second(4, 3.0);
    double* supplied[] = {nullptr, first.data(), second.data()};
    {
        array2d<double> a;
        a.add_rows(1, 3);
        ASSERT_TRUE(a.append_rows(2, supplied, 8));
        EXPECT_EQ(a.count, 3);
        EXPECT_EQ(a.row_length, 3);
        EXPECT_EQ(a.row(2), first.data());
        EXPECT_EQ(a.owned[2], 0);
        EXPECT_EQ(a.owned[3], 0);
        // n < 1 appends one row.
        ASSERT_TRUE(a.append_rows(0, supplied, -1));
        EXPECT_EQ(a.count, 4);
        EXPECT_EQ(a.row(4), first.data());
    }  // the sanitizer reports a bad free if the array released a caller's row

    // Adopted rows are released by the array (the sanitizer reports a leak otherwise).
    double* adopted[] = {nullptr, new double[3]()};
    array2d<double> b;
    b.adopt = 1;
    ASSERT_TRUE(b.append_rows(1, adopted, 2));
    b.adopt = 0;
    EXPECT_EQ(b.owned[1], 1);
    EXPECT_EQ(b.row_length, 2);
}

TEST(Array2d, ResizeGrowsAndNeverShrinks) {
    array2d<double> a;
    ASSERT_TRUE(a.resize(2, 3, 9.0));  // empty: plain rows, no fill
    EXPECT_EQ(a.count, 2);
    EXPECT_EQ(a.row_length, 3);
    EXPECT_EQ(a.row(2)[3], 0.0);
    a.row(1)[1] = 1.0;
    a.row(2)[3] = 2.0;

    ASSERT_TRUE(a.resize(4, 5, 7.0));
    EXPECT_EQ(a.count, 4);
    EXPECT_EQ(a.row_length, 5);
    EXPECT_EQ(a.row(1)[1], 1.0);
    EXPECT_EQ(a.row(2)[3], 2.0);
    EXPECT_EQ(a.row(2)[4], 7.0);
    EXPECT_EQ(a.row(1)[5], 7.0);
    for (int j = 1; j <= 5; ++j) EXPECT_EQ(a.row(4)[j], 7.0);
    EXPECT_EQ(a.owned[4], 1);
    EXPECT_EQ(a.adopt, 0);

    double** const table = a.rows;
    ASSERT_TRUE(a.resize(1, 2, 5.0));  // smaller: nothing changes
    EXPECT_EQ(a.count, 4);
    EXPECT_EQ(a.row_length, 5);
    EXPECT_EQ(a.rows, table);
    EXPECT_EQ(a.row(4)[5], 7.0);

    // More rows than established length: new rows get the established length.
    ASSERT_TRUE(a.resize(5, 2, 4.0));
    for (int j = 1; j <= 5; ++j) EXPECT_EQ(a.row(5)[j], 4.0);

    // A caller's row that is widened is replaced, not released.
    std::vector<double> callers(3, 6.0);
    double* supplied[] = {nullptr, callers.data()};
    array2d<double> b;
    b.append_rows(1, supplied, 2);
    ASSERT_TRUE(b.resize(1, 4, 0.5));
    EXPECT_NE(b.row(1), callers.data());
    EXPECT_EQ(b.row(1)[2], 6.0);
    EXPECT_EQ(b.row(1)[4], 0.5);
    EXPECT_EQ(b.owned[1], 1);
}

TEST(Array2d, ChangedPointersRefuseEverything) {
    std::vector<double*> made_rows;
    double** table = nullptr;
    std::uint8_t* owned_table = nullptr;
    double** snapshot_table = nullptr;
    double stray[4] = {};
    zavro_test::capture_output out(2);
    {
        array2d<double> a;
        a.add_rows(2, 3);
        EXPECT_TRUE(a.verify());
        made_rows = {a.rows[1], a.rows[2]};
        table = a.rows;
        owned_table = a.owned;
        snapshot_table = a.row_snapshot;
        a.rows[2] = stray;  // a row pointer overwritten behind the array's back
        EXPECT_FALSE(a.verify());
        EXPECT_FALSE(a.add_rows(1, 3));
        EXPECT_FALSE(a.add_filled_rows(1, 1.0, 3));
        EXPECT_FALSE(a.resize(5, 5, 1.0));
        EXPECT_EQ(a.count, 2);
        EXPECT_EQ(a.rows, table);
        EXPECT_EQ(stray[1], 0.0);
    }  // destruction releases nothing, not even the stray row
    std::string expected;
    for (int k = 0; k < 5; ++k) expected += bad_2d;
    EXPECT_EQ(out.finish(), expected);
    for (double* row : made_rows) delete[] row;
    delete[] table;
    delete[] owned_table;
    delete[] snapshot_table;
}

// A record that counts its constructions and destructions.
struct counted_record {
    static inline int alive = 0;
    static inline int built = 0;
    double value = 0.5;
    counted_record() {
        ++alive;
        ++built;
    }
    counted_record(const counted_record&) = delete;
    counted_record& operator=(const counted_record&) = delete;
    ~counted_record() { --alive; }
};

TEST(Array2d, RecordRowsAreConstructedAndDestroyed) {
    counted_record::alive = 0;
    counted_record::built = 0;
    {
        array2d<counted_record> outputs;
        ASSERT_TRUE(outputs.add_rows(2));
        EXPECT_EQ(outputs.row_length, 2);
        EXPECT_EQ(counted_record::built, 6);  // two rows of slots 0..2
        EXPECT_EQ(outputs.row(2)[2].value, 0.5);
        ASSERT_TRUE(outputs.add_rows(1));
        EXPECT_EQ(counted_record::built, 9);  // growing does not rebuild old rows
        EXPECT_EQ(counted_record::alive, 9);
    }
    EXPECT_EQ(counted_record::alive, 0);
}

// ---------------------------------------------------------------------------
// array3d

TEST(Array3d, PlanesFilledAppendedAndReleased) {
    // A caller's plane of 3 rows x 4 columns.
    std::vector<std::vector<double>> caller_rows(4, std::vector<double>(5, 8.0));
    double* caller_plane[] = {nullptr, caller_rows[1].data(), caller_rows[2].data(), caller_rows[3].data()};
    double** supplied[] = {nullptr, caller_plane};

    array3d a;
    a.set_name(std::string(60, 's'));
    EXPECT_EQ(a.name.size(), 55u);
    ASSERT_TRUE(a.add_filled_planes(2, 1.5, 3, 4));
    EXPECT_EQ(a.count, 2);
    EXPECT_EQ(a.rows, 3);
    EXPECT_EQ(a.cols, 4);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j)
            for (int k = 1; k <= 4; ++k) EXPECT_EQ(a.planes[i][j][k], 1.5);
    ASSERT_TRUE(a.append_planes(1, supplied, -1, -1));
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(a.planes[3], caller_plane);
    EXPECT_EQ(a.owned[3], 0);
    EXPECT_EQ(a.owned[1], 1);
    EXPECT_TRUE(a.verify(false));

    // Planes already held fix the shape: a different shape is refused.
    EXPECT_FALSE(a.add_filled_planes(1, 0.0, 5, 4));
    EXPECT_FALSE(a.append_planes(1, supplied, 3, 6));
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(a.rows, 3);
    EXPECT_TRUE(a.verify(false));
    ASSERT_TRUE(a.add_filled_planes(1, 2.0, 3, 4));
    EXPECT_EQ(a.planes[4][3][4], 2.0);

    // A caller's row pointer that changes refuses growth, but not destruction.
    double other_row[5] = {};
    caller_plane[2] = other_row;
    zavro_test::capture_output out(2);
    EXPECT_FALSE(a.add_filled_planes(1, 1.0, -1, -1));
    EXPECT_TRUE(a.verify(true));
    EXPECT_EQ(out.finish(), bad_3d);
    EXPECT_EQ(a.count, 4);
}  // the owned planes are released (the sanitizer reports a leak otherwise)

TEST(Array3d, ChangedOwnedPlaneReleasesNothing) {
    double** plane = nullptr;
    double* first_row = nullptr;
    double*** tables[3] = {};
    double** row_snapshot = nullptr;
    std::uint8_t* owned_table = nullptr;
    double* stray[2] = {};
    zavro_test::capture_output out(2);
    {
        array3d a;
        a.add_filled_planes(1, 0.0, 1, 2);
        plane = a.planes[1];
        first_row = plane[1];
        tables[0] = a.planes;
        tables[1] = a.plane_snapshot;
        tables[2] = a.row_snapshots;
        row_snapshot = a.row_snapshots[1];
        owned_table = a.owned;
        a.planes[1] = stray;  // the plane pointer overwritten
        EXPECT_FALSE(a.add_filled_planes(1, 0.0, -1, -1));
    }
    EXPECT_EQ(out.finish(), bad_3d + bad_3d);
    delete[] first_row;
    delete[] plane;
    delete[] tables[0];
    delete[] tables[1];
    delete[] row_snapshot;
    delete[] tables[2];
    delete[] owned_table;
}

}  // namespace
}  // namespace zavro
