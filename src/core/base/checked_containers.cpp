// Growable containers whose sizes are found while the model is set up.
#include "core/base/checked_containers.hpp"
#include "core/base/console.hpp"

namespace zavro {

array3d::~array3d() {
    if (!verify(true)) return;
    if (planes != nullptr && owned != nullptr) {
        for (std::int32_t i = 1; i <= count; ++i) {
            if (owned[i] == 0 || planes[i] == nullptr) continue;
            for (std::int32_t j = 1; j <= rows; ++j) delete[] planes[i][j];
            delete[] planes[i];
        }
    }
    delete[] planes;
    delete[] owned;
    release_snapshot();
}

bool array3d::verify(bool skip_unowned) const {
    bool same = planes == planes_check && count == count_check && rows == rows_check;
    if (same && count_check > 0) {
        if (planes == nullptr || plane_snapshot == nullptr || count_check >= snapshot_entries_) {
            same = false;
        } else {
            same = std::equal(planes, planes + count_check + 1, plane_snapshot);
            if (same && rows_check > 0) {
                for (std::int32_t i = 1; i <= count_check && same; ++i) {
                    if (skip_unowned && (owned == nullptr || owned[i] == 0)) continue;
                    if (planes[i] == nullptr || row_snapshots[i] == nullptr)
                        same = planes[i] == row_snapshots[i];
                    else
                        same = std::equal(planes[i], planes[i] + rows_check + 1, row_snapshots[i]);
                }
            }
        }
    }
    if (!same) print_error("\n\nError!!!  Bad pointers found in 3D array.\n\n");
    return same;
}

void array3d::release_snapshot() {
    if (row_snapshots != nullptr)
        for (std::int32_t i = 1; i < snapshot_entries_; ++i) delete[] row_snapshots[i];
    delete[] row_snapshots;
    delete[] plane_snapshot;
    row_snapshots = nullptr;
    plane_snapshot = nullptr;
    snapshot_entries_ = 0;
}

void array3d::snapshot() {
    release_snapshot();
    planes_check = planes;
    if (planes != nullptr) {
        const std::size_t entries = static_cast<std::size_t>(count) + 1;
        plane_snapshot = new double**[entries];
        std::copy(planes, planes + entries, plane_snapshot);
        row_snapshots = new double**[entries]();
        snapshot_entries_ = count + 1;
        for (std::int32_t i = 1; i <= count; ++i) {
            if (planes[i] == nullptr) continue;
            row_snapshots[i] = new double*[static_cast<std::size_t>(rows) + 1];
            std::copy(planes[i], planes[i] + rows + 1, row_snapshots[i]);
        }
    }
    count_check = count;
    rows_check = rows;
}

// Checks everything a growth needs before anything changes, then installs
// the shape. Planes already held fix the shape.
bool array3d::shape_for_growth(int n, int new_rows, int new_cols, bool missing_planes) {
    if (!verify(false)) return false;
    if (n < 0 || static_cast<std::int64_t>(count) + n >= INT_MAX || missing_planes) return false;
    const std::int32_t shape_rows = new_rows >= 0 ? new_rows : rows;
    const std::int32_t shape_cols = new_cols >= 0 ? new_cols : cols;
    if (shape_rows == INT_MAX || shape_cols == INT_MAX) return false;
    if (count > 0 && (shape_rows != rows || shape_cols != cols)) return false;
    rows = shape_rows;
    cols = shape_cols;
    return true;
}

template <class MakePlane>
void array3d::extend(int n, MakePlane make_plane) {
    const std::int32_t new_count = count + n;
    std::unique_ptr<double**[]> new_planes(new double**[static_cast<std::size_t>(new_count) + 1]());
    std::unique_ptr<std::uint8_t[]> new_owned(new std::uint8_t[static_cast<std::size_t>(new_count) + 1]());
    for (std::int32_t i = 1; i <= count; ++i) {
        new_planes[i] = planes[i];
        new_owned[i] = owned[i];
    }
    for (int k = 1; k <= n; ++k) {
        auto [plane, own] = make_plane(k);
        new_planes[count + k] = plane;
        new_owned[count + k] = own ? 1 : 0;
    }
    delete[] planes;
    delete[] owned;
    planes = new_planes.release();
    owned = new_owned.release();
    count = new_count;
    snapshot();
}

bool array3d::append_planes(int n, double** const* supplied, int new_rows, int new_cols) {
    if (!shape_for_growth(n, new_rows, new_cols, n > 0 && supplied == nullptr)) return false;
    extend(n, [supplied](int k) { return std::pair<double**, bool>(supplied[k], false); });
    return true;
}

bool array3d::add_filled_planes(int n, double value, int new_rows, int new_cols) {
    if (!shape_for_growth(n, new_rows, new_cols, false)) return false;
    extend(n, [this, value](int) {
        auto plane = new double*[static_cast<std::size_t>(rows) + 1]();
        for (std::int32_t j = 1; j <= rows; ++j) {
            plane[j] = new double[static_cast<std::size_t>(cols) + 1]();
            std::fill(plane[j] + 1, plane[j] + cols + 1, value);
        }
        return std::pair<double**, bool>(plane, true);
    });
    return true;
}

}  // namespace zavro
