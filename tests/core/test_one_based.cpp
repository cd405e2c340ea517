#include "core/base/one_based.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>

#include "support/test_support.hpp"

namespace zavro {
namespace {

const std::string size_zero = "Error: Attempting to allocate array of size 0\n";
std::string named(const std::string& name) { return "Error allocating memory for variable " + name + "\n"; }

template <class Array>
bool all_zero(const Array& a) {
    for (std::size_t k = 0; k < a.element_count(); ++k)
        if (a.data()[k] != 0) return false;
    return true;
}

TEST(OneBasedVector, SizesAndMessages) {
    struct vector_case {
        const char* label;
        bool is_int;
        int n;
        std::string printed;
        bool made;
    };
    const vector_case cases[] = {
        {"int n=0 is silent", true, 0, "", false},
        {"int n=-1 names it", true, -1, size_zero + named("wells"), false},
        {"int other negative", true, -7, size_zero + named("wells"), false},
        {"int n+1 overflows", true, INT_MAX, size_zero + named("wells"), false},
        {"int n=5", true, 5, "", true},
        {"double n=0 is silent", false, 0, "", false},
        {"double n=-1 never names", false, -1, size_zero, false},
        {"double other negative", false, -3, size_zero, false},
        {"double n=5", false, 5, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ivec1 iv;
        vec1 dv;
        // Whatever the variable held before is replaced.
        alloc_int_vector(iv, 2, "old");
        alloc_double_vector(dv, 2, "old");
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        if (c.is_int)
            alloc_int_vector(iv, c.n, "wells");
        else
            alloc_double_vector(dv, c.n, "wells");
        EXPECT_EQ(out.finish(), c.printed);
        const bool made = c.is_int ? !iv.empty() : !dv.empty();
        EXPECT_EQ(made, c.made);
        if (c.made) {
            EXPECT_EQ(c.is_int ? iv.size() : dv.size(), c.n);
            for (int i = 0; i <= c.n; ++i) EXPECT_EQ(c.is_int ? iv[i] : dv[i], 0) << "slot " << i;
        } else {
            EXPECT_EQ(c.is_int ? iv.size() : dv.size(), 0);
        }
    }
}

TEST(OneBasedVector, MoveLeavesSourceNullAndReleaseFrees) {
    vec1 a;
    alloc_double_vector(a, 3, "a");
    a[3] = 7.5;
    vec1 b = std::move(a);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b[3], 7.5);
    b.release();
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.size(), 0);
}

TEST(OneBasedMatrix, NamedMatrixIsOneZeroedBlockWithRowTable) {
    matrix1 m;
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    alloc_double_matrix_named(2, 3, m, "elevation");
    EXPECT_EQ(out.finish(), "");
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.rows(), 2);
    EXPECT_EQ(m.cols(), 3);
    EXPECT_EQ(m.element_count(), 12u);
    EXPECT_TRUE(all_zero(m));
    for (int i = 0; i <= 2; ++i) EXPECT_EQ(m[i], m.data() + 4 * i) << "row " << i;
    m[2][3] = 1.25;
    EXPECT_EQ(m.data()[11], 1.25);

    imatrix1 im;
    alloc_int_matrix_named(im, 4, 1, "links");
    cmatrix1 cm;
    alloc_char_matrix_named(3, 5, cm, "flags");
    EXPECT_TRUE(all_zero(im));
    EXPECT_TRUE(all_zero(cm));
    EXPECT_EQ(im[4] - im[0], 8);
    EXPECT_EQ(cm[3] - cm[0], 18);
}

TEST(OneBasedMatrix, RefusedShapesPrintAndGiveNull) {
    struct shape {
        int rows, cols;
    };
    // Zero, negative, and an element count of 65537^2 that overflows an int.
    const shape shapes[] = {{3, 0}, {0, 3}, {-2, 3}, {4, -1}, {65536, 65536}};
    for (const auto& s : shapes) {
        SCOPED_TRACE(std::to_string(s.rows) + " x " + std::to_string(s.cols));
        {
            zavro_test::capture_output out(zavro_test::capture_output::both_streams);
            EXPECT_TRUE(alloc_double_matrix(s.rows, s.cols).empty());
            EXPECT_TRUE(alloc_int_matrix(s.rows, s.cols).empty());
            EXPECT_TRUE(alloc_char_matrix(s.rows, s.cols).empty());
            EXPECT_EQ(out.finish(), size_zero + size_zero + size_zero);
        }
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        matrix1 m;
        alloc_double_matrix_named(2, 2, m, "x");
        alloc_double_matrix_named(s.rows, s.cols, m, "overland_depth");
        EXPECT_TRUE(m.empty());
        EXPECT_EQ(out.finish(), size_zero + named("overland_depth"));
    }
}

TEST(OneBasedCube, LayoutZeroingAndRefusals) {
    cube1 c;
    alloc_double_cube_named(2, 3, 4, c, "conc");
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c.element_count(), 3u * 4u * 5u);
    EXPECT_TRUE(all_zero(c));
    for (int i = 0; i <= 2; ++i)
        for (int j = 0; j <= 3; ++j) EXPECT_EQ(c[i][j], c.data() + (i * 4 + j) * 5) << i << "," << j;
    // Plane pointer 0 is the start of the row table, which is contiguous.
    EXPECT_EQ(c[1], c[0] + 4);
    c[2][3][4] = 9.0;
    EXPECT_EQ(c.data()[59], 9.0);

    icube1 ic = alloc_int_cube(1, 1, 1);
    EXPECT_EQ(ic.element_count(), 8u);

    struct shape {
        int planes, rows, cols;
    };
    const shape refused[] = {{0, 2, 2}, {2, 0, 2}, {2, 2, 0}, {-1, 2, 2}, {2000, 2000, 2000}};
    for (const auto& s : refused) {
        SCOPED_TRACE(std::to_string(s.planes) + "," + std::to_string(s.rows) + "," + std::to_string(s.cols));
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        EXPECT_TRUE(alloc_int_cube(s.planes, s.rows, s.cols).empty());
        alloc_double_cube_named(s.planes, s.rows, s.cols, c, "conc");
        EXPECT_TRUE(c.empty());
        EXPECT_EQ(out.finish(), size_zero + size_zero + named("conc"));
    }
}

TEST(OneBasedRelease, FreeLeavesNullAndIgnoresNull) {
    matrix1 m;
    free_matrix(m);  // null: nothing happens
    EXPECT_TRUE(m.empty());
    m = alloc_double_matrix(2, 2);
    free_matrix(m);
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.rows(), 0);
    free_matrix(m);

    cube1 c;
    free_cube(c);
    c = alloc_double_cube(1, 2, 3);
    cube1 moved = std::move(c);
    EXPECT_TRUE(c.empty());
    free_cube(moved);
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(moved.planes(), 0);
}

TEST(OneBasedChannelArrays, ShapesAndMessages) {
    struct channel_case {
        const char* label;
        std::function<void(matrix1&)> make;
        std::string printed;
        int rows, cols;  // -1: null expected
    };
    const channel_case cases[] = {
        {"pointsource gets one row more", [](matrix1& m) { alloc_stream_pointsource(m, 4, 6); }, "", 5, 6},
        {"pointsource zero rows still made", [](matrix1& m) { alloc_stream_pointsource(m, 0, 6); },
         size_zero + named("stream_pointsource"), 1, 6},
        {"pointsource zero cols", [](matrix1& m) { alloc_stream_pointsource(m, 4, 0); },
         size_zero + named("stream_pointsource") + size_zero, -1, -1},
        {"pumps", [](matrix1& m) { alloc_stream_pumps(m, 3, 2); }, "", 3, 2},
        {"pumps zero", [](matrix1& m) { alloc_stream_pumps(m, 0, 2); },
         size_zero + named("stream_pumps") + size_zero, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        matrix1 m;
        zavro_test::capture_output out(zavro_test::capture_output::both_streams);
        c.make(m);
        EXPECT_EQ(out.finish(), c.printed);
        if (c.rows < 0) {
            EXPECT_TRUE(m.empty());
            continue;
        }
        ASSERT_FALSE(m.empty());
        EXPECT_EQ(m.rows(), c.rows);
        EXPECT_EQ(m.cols(), c.cols);
        EXPECT_TRUE(all_zero(m));
    }

    icube1 lakes;
    alloc_lake_search(lakes, 2, 5);
    ASSERT_FALSE(lakes.empty());
    EXPECT_EQ(lakes.planes(), 2);
    EXPECT_EQ(lakes.rows(), 3);
    EXPECT_EQ(lakes.cols(), 5);
    EXPECT_TRUE(all_zero(lakes));
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    alloc_lake_search(lakes, 0, 5);
    EXPECT_TRUE(lakes.empty());
    EXPECT_EQ(out.finish(), size_zero + named("lake_search"));
}

TEST(OneBasedPointerMatrix, RowsOfNullSlots) {
    zavro_test::capture_output out(zavro_test::capture_output::both_streams);
    auto m = alloc_pointer_matrix<double*>(2, 3);
    auto empty_rows = alloc_pointer_matrix(0, 3);
    EXPECT_EQ(out.finish(), "");
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0], nullptr);
    double value = 4.0;
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j) {
            EXPECT_EQ(m[i][j], nullptr);
            m[i][j] = &value;
        }
    EXPECT_EQ(*m[2][3], 4.0);
    EXPECT_FALSE(empty_rows.empty());
    EXPECT_EQ(empty_rows.rows(), 0);

    zavro_test::capture_output refused(zavro_test::capture_output::both_streams);
    EXPECT_TRUE(alloc_pointer_matrix(-2, 3).empty());
    EXPECT_EQ(refused.finish(), size_zero);
}

TEST(OneBasedFill, FillsWholeRangeAndStaysInsideTheArray) {
    matrix1 m = alloc_double_matrix(2, 3);
    fill_double_matrix(m, 2, 3, 1.5);
    for (std::size_t k = 0; k < m.element_count(); ++k) EXPECT_EQ(m.data()[k], 1.5);
    // A partial range touches only [0..1][0..1].
    fill_double_matrix(m, 1, 1, -2.0);
    EXPECT_EQ(m[1][1], -2.0);
    EXPECT_EQ(m[1][2], 1.5);
    EXPECT_EQ(m[2][0], 1.5);
    // A range beyond the shape is cut to it (the sanitizer sees any overrun).
    fill_double_matrix(m, 10, 10, 3.0);
    EXPECT_EQ(m[2][3], 3.0);
    matrix1 null_matrix;
    fill_double_matrix(null_matrix, 2, 2, 1.0);

    cube1 c = alloc_double_cube(2, 2, 2);
    fill_double_cube(c, 2, 2, 2, 0.25);
    for (std::size_t k = 0; k < c.element_count(); ++k) EXPECT_EQ(c.data()[k], 0.25);
    fill_double_cube(c, 5, 1, 9, 8.0);
    EXPECT_EQ(c[2][1][2], 8.0);
    EXPECT_EQ(c[2][2][0], 0.25);
}

// Large blocks start on a 2 MB boundary (so the kernel can back them with
// huge pages from the first touch) and come zeroed like any other; the work
// vectors of the grid share the allocator.
TEST(OneBasedLargeBlocks, StartOnHugePagesZeroedAndFreed) {
    constexpr std::uintptr_t huge_page = std::uintptr_t{1} << 21;
    const int n = 300000;  // 2.4 MB of doubles
    vec1 v = vec1::zeroed(n);
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.data()) % huge_page, 0u);
    EXPECT_EQ(v[0], 0.0);
    EXPECT_EQ(v[n / 2], 0.0);
    EXPECT_EQ(v[n], 0.0);
    v[n] = 1.5;
    v.release();

    block_vector<float> work(400000, 0.0f);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(work.data()) % huge_page, 0u);
    work.assign(10, 1.0f);  // reuses the block
    EXPECT_EQ(work.size(), 10u);

    vec1 small = vec1::zeroed(10);  // small blocks are plain heap blocks
    ASSERT_FALSE(small.empty());
    EXPECT_EQ(small[10], 0.0);
}

// Blocks made in a batch are mapped when the outermost batch closes: each is
// zero, keeps what was written into it meanwhile, and one freed before the
// close is left alone.
TEST(OneBasedLargeBlocks, BatchKeepsContentsAndDropsFreedBlocks) {
    const int n = 600000;  // 4.8 MB of doubles: three huge pages
    vec1 kept, filled, freed;
    {
        detail::block_batch batch;
        kept = vec1::zeroed(n);
        {
            detail::block_batch inner;  // joins the outer batch
            filled = vec1::zeroed(n);
            freed = vec1::zeroed(n);
        }
        for (int k = 1; k <= n; k += 1000) filled[k] = k;
        freed.release();
        block_vector<double> work;
        work.reserve(static_cast<std::size_t>(n));
    }
    ASSERT_FALSE(kept.empty());
    ASSERT_FALSE(filled.empty());
    EXPECT_TRUE(freed.empty());
    for (int k = 0; k <= n; k += 999) EXPECT_EQ(kept[k], 0.0) << k;
    for (int k = 1; k <= n; k += 1000) EXPECT_EQ(filled[k], k) << k;
    EXPECT_EQ(filled[2], 0.0);
}

// The blocks of a batch are cut one after another from shared stretches of
// address space, a block too large for the rest of a stretch from a new
// one: each comes zeroed, none overlaps another, and freeing one leaves its
// neighbours' pages, which may share a huge page with it, in place.
TEST(OneBasedLargeBlocks, BatchBlocksShareStretchesWithoutOverlap) {
    const int sizes[] = {300000, 3000000, 500000, 4000000, 300000};  // doubles: 2.4 to 32 MB, 76 MB in all
    constexpr int count = std::size(sizes);
    vec1 blocks[count];
    {
        detail::block_batch batch;
        for (int b = 0; b < count; ++b) blocks[b] = vec1::zeroed(sizes[b]);
    }
    for (int b = 0; b < count; ++b) {
        ASSERT_FALSE(blocks[b].empty()) << b;
        const auto from = reinterpret_cast<std::uintptr_t>(blocks[b].data());
        const auto to = from + (static_cast<std::uintptr_t>(sizes[b]) + 1) * sizeof(double);
        for (int o = 0; o < b; ++o) {
            const auto other_from = reinterpret_cast<std::uintptr_t>(blocks[o].data());
            const auto other_to = other_from + (static_cast<std::uintptr_t>(sizes[o]) + 1) * sizeof(double);
            EXPECT_TRUE(to <= other_from || other_to <= from) << b << " overlaps " << o;
        }
        for (int k = 0; k <= sizes[b]; k += 4093) EXPECT_EQ(blocks[b][k], 0.0) << b << " " << k;
        EXPECT_EQ(blocks[b][sizes[b]], 0.0) << b;
        // Every page written: a block that reached into its neighbour would change it.
        for (int k = 0; k <= sizes[b]; k += 512) blocks[b][k] = b + 1;
        blocks[b][sizes[b]] = b + 1;
    }
    blocks[2].release();
    for (int b : {0, 1, 3, 4}) {
        for (int k = 0; k <= sizes[b]; k += 512) ASSERT_EQ(blocks[b][k], b + 1) << b << " " << k;
        EXPECT_EQ(blocks[b][sizes[b]], b + 1) << b;
    }
}

}  // namespace
}  // namespace zavro

