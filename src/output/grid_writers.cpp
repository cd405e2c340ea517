// Writers that put one gridded map into an already open file.
#include "output/grid_writers.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/base/file_handle.hpp"

namespace zavro {

// The binary datasets are little-endian; the bytes of the host's integers and
// doubles are written as they lie.
static_assert(std::endian::native == std::endian::little, "binary datasets are written on little-endian hosts");

namespace {

// Gathers the bytes of a frame in a fixed buffer and hands them to the stream
// whenever fewer than `reserve` bytes are left, so formatting a value never
// runs past the end.
class frame_writer {
public:
    explicit frame_writer(std::FILE* file) : file_(file) {}
    ~frame_writer() { flush(); }
    frame_writer(const frame_writer&) = delete;
    frame_writer& operator=(const frame_writer&) = delete;

    void text(std::string_view t) {
        room(t.size());
        std::memcpy(buf_ + used_, t.data(), t.size());
        used_ += t.size();
    }
    void byte(char c) {
        room(1);
        buf_[used_++] = c;
    }
    // The value as printf's "%<width>.<precision>lf" would write it.
    void fixed(double value, int precision, int width = 0) {
        room(reserve);
        char digits[reserve];
        const auto r = std::to_chars(digits, digits + reserve, value, std::chars_format::fixed, precision);
        // A value too large for the reserve (beyond 1e300) falls back to printf.
        std::size_t n = r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - digits)
                                           : static_cast<std::size_t>(std::snprintf(digits, reserve, "%.*e",
                                                                                    precision, value));
        n = std::min<std::size_t>(n, reserve - 1);
        for (std::size_t pad = n; pad < static_cast<std::size_t>(width); ++pad) buf_[used_++] = ' ';
        std::memcpy(buf_ + used_, digits, n);
        used_ += n;
    }
    template <class T>
    void raw(T value) {
        room(sizeof(T));
        std::memcpy(buf_ + used_, &value, sizeof(T));
        used_ += sizeof(T);
    }
    void flush() {
        if (used_ > 0 && file_ != nullptr) std::fwrite(buf_, 1, used_, file_);
        used_ = 0;
    }

private:
    static constexpr std::size_t capacity = 1 << 16;
    static constexpr std::size_t reserve = 340;  // longest fixed text of a double with its padding
    void room(std::size_t n) {
        if (used_ + n > capacity) flush();
    }
    std::FILE* file_;
    std::size_t used_ = 0;
    char buf_[capacity] = {};
};

double value_of(cell_values values, int cell) {
    return values.data == nullptr || cell > values.count ? 0.0 : values.data[cell];
}

}  // namespace

void write_ascii_grid(std::FILE* file, const imatrix1& mask, double north, double south, double east, double west,
                      int rows, int cols, cell_values values, double cell_size) {
    if (file == nullptr) return;
    std::fprintf(file, "ncols \t%d\n", cols);
    std::fprintf(file, "nrows \t%d\n", rows);
    std::fprintf(file, "xllcenter %9.2lf\n", std::min(east, west) + cell_size / 2.0);
    std::fprintf(file, "yllcenter %9.2lf\n", std::min(north, south) + cell_size / 2.0);
    std::fprintf(file, "cellsize %9.2lf\n", cell_size);
    std::fprintf(file, "NODATA_value %.*s\n", static_cast<int>(ascii_grid_nodata.size()), ascii_grid_nodata.data());
    frame_writer out(file);
    int cell = 0;
    for (int i = 1; i <= rows; ++i) {
        for (int j = 1; j <= cols; ++j) {
            if (mask[i][j] != 0) {
                out.fixed(value_of(values, ++cell), 4, 6);
                out.byte(' ');
            } else {
                out.text(ascii_grid_nodata);
                out.byte(' ');
            }
        }
        out.byte('\n');
    }
}

void write_dataset_step(std::FILE* file, double time, int rows, int cols, const imatrix1& mask, cell_values values,
                        bool binary) {
    if (file == nullptr) return;
    frame_writer out(file);
    if (binary) {
        out.raw<std::int32_t>(200);
        out.raw<std::int16_t>(1);
        out.raw<double>(time);
        for (int i = 1; i <= rows; ++i)
            for (int j = 1; j <= cols; ++j) out.raw<std::int16_t>(mask[i][j] != 0 ? 1 : 0);
        int cell = 0;
        for (int i = 1; i <= rows; ++i)
            for (int j = 1; j <= cols; ++j) out.raw<double>(mask[i][j] != 0 ? value_of(values, ++cell) : 0.0);
        return;
    }
    out.text("TS 1 ");
    out.fixed(time, 6);
    out.byte('\n');
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) out.text(mask[i][j] != 0 ? "1\n" : "0\n");
    int cell = 0;
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j) {
            out.fixed(mask[i][j] != 0 ? value_of(values, ++cell) : 0.0, 6);
            out.byte('\n');
        }
}

bool write_binary_dataset_header(std::string& path, file_handle& file, int id, std::string_view name, int rows,
                                 int cols) {
    if (!file.open(path, "wb")) return false;
    const std::int32_t cards[] = {binary_dataset_version, 100, 4, 110, 8, 120, 2, 130, 160, id, 170, rows * cols,
                                  180, rows * cols, 190};
    std::fwrite(cards, sizeof(cards[0]), sizeof(cards) / sizeof(cards[0]), file.file);
    char padded[binary_dataset_name_bytes] = {};
    std::memcpy(padded, name.data(), std::min<std::size_t>(name.size(), binary_dataset_name_bytes));
    std::fwrite(padded, 1, sizeof(padded), file.file);
    return true;
}

bool write_ascii_dataset_header(std::string& path, file_handle& file, int id, std::string_view name, int rows,
                                int cols) {
    if (!file.open(path, "w")) return false;
    std::fprintf(file.file, "DATASET\nOBJTYPE grid2d\nBEGSCL\nOBJID %d\nND %d\nNC %d\nNAME %.*s\n", id, rows * cols,
                 rows * cols, static_cast<int>(name.size()), name.data());
    return true;
}

}  // namespace zavro
