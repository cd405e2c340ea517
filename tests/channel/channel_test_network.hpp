// A small channel network and watershed for the channel reader tests.
#pragma once

#include <string>

#include "channel/channel_network_view.hpp"
#include "core/base/error_state.hpp"
#include "core/base/file_handle.hpp"
#include "core/base/one_based.hpp"
#include "support/test_support.hpp"

namespace zavro_test {

// Three links: 1 (a trapezoid of 4 input nodes, 3 computational nodes) and
// 2 (a lake link of 2 nodes) flow into 3 (a trapezoid of 6 input nodes, 5
// computational nodes), the outlet. MAXNODES 6.
struct test_network {
    zavro::ivec1 ltype, nx, ndep, dslink;
    zavro::imatrix1 uslinks;
    zavro::channel_network_view view;

    test_network() {
        using namespace zavro;
        alloc_int_vector(ltype, 3, "ltype");
        alloc_int_vector(nx, 3, "nx");
        alloc_int_vector(ndep, 3, "ndep");
        alloc_int_vector(dslink, 3, "dslink");
        alloc_int_matrix_named(uslinks, 3, 2, "uslinks");
        const int types[] = {0, 4, 32, 4}, nodes[] = {0, 3, 2, 5}, down[] = {0, 3, 3, 0};
        for (int i = 1; i <= 3; ++i) {
            ltype[i] = types[i];
            nx[i] = nodes[i];
            dslink[i] = down[i];
        }
        ndep[3] = 2;
        uslinks[3][1] = 1;
        uslinks[3][2] = 2;
        view.links = 3;
        view.maxnodes = 6;
        view.num_lakes = 1;
        view.ltype = ltype.data();
        view.nx = nx.data();
        view.ndep = ndep.data();
        view.dslink = dslink.data();
        view.uslinks = uslinks.row_table();
        view.uslinks_cols = 2;
    }
};

// A watershed of 3 rows and 4 columns whose corner at row 1, column 4 lies
// outside the mask: cells 1..11 numbered row by row.
struct test_grid {
    zavro::imatrix1 mask;
    int rows = 3, cols = 4, num_cells = 11;

    test_grid() {
        zavro::alloc_int_matrix_named(mask, rows + 1, cols + 1, "mask");
        int cell = 0;
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c)
                if (!(r == 1 && c == 4)) mask[r][c] = ++cell;
    }
};

// Writes `text` to a file of `dir` and opens it for reading.
inline std::string open_text(temp_dir& dir, const std::string& name, const std::string& text,
                             zavro::file_handle& file) {
    const std::string path = (dir / name).string();
    write_file(dir / name, text);
    file.open(path, "r");
    return file.name;
}

// `text` with every line feed preceded by a carriage return.
inline std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// `pattern` with every "%s" replaced by `name`.
inline std::string with_name(std::string pattern, const std::string& name) {
    for (std::size_t at; (at = pattern.find("%s")) != std::string::npos;) pattern.replace(at, 2, name);
    return pattern;
}

}  // namespace zavro_test
