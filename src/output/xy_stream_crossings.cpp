// Where the stream links of the parent cross the boundary of the inset mask:
// the X_Y polyline of each link in the channel input file is cut against the
// outward sides of the inset's boundary cells, and the stream-flow file of
// the nested model lists the discharge of each link at its crossing.
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/base/console.hpp"
#include "core/base/line_reader.hpp"
#include "output/xy_boundary_output.hpp"

namespace zavro {

namespace {

// True when the stream segment (ax, ay)-(bx, by) crosses `e`: edge parameter
// t in [0, 1], segment parameter u in (0, 1]; parallel lines never cross.
bool segment_crosses_edge(double ax, double ay, double bx, double by, const boundary_edge& e) {
    const double left = std::min(e.x1, e.x2), right = std::max(e.x1, e.x2);
    const double low = std::min(e.y1, e.y2), high = std::max(e.y1, e.y2);
    if ((ax < left && bx < left) || (ax > right && bx > right) || (ay < low && by < low) ||
        (ay > high && by > high))
        return false;
    const double sx = bx - ax, sy = by - ay;      // along the segment
    const double ex = e.x2 - e.x1, ey = e.y2 - e.y1;  // along the edge
    const double denominator = sx * ey - sy * ex;
    if (denominator == 0.0) return false;
    const double qx = e.x1 - ax, qy = e.y1 - ay;
    const double u = (qx * ey - qy * ex) / denominator;
    const double t = (qx * sy - qy * sx) / denominator;
    return t >= 0.0 && t <= 1.0 && u > 0.0 && u <= 1.0;
}

// A link keeps one crossing: at its first place in the list, with the
// segment of the larger node when it crosses again.
void record_crossing(std::vector<stream_crossing>& crossings, const stream_crossing& c) {
    for (stream_crossing& held : crossings) {
        if (held.link != c.link) continue;
        if (held.node < c.node) held = c;
        return;
    }
    crossings.push_back(c);
}

// The crossings whose link and node lie outside the discharge matrix are
// dropped with a message: their discharge cannot be read.
void drop_crossings_off_the_network(std::vector<stream_crossing>& crossings, const matrix1& q) {
    std::erase_if(crossings, [&q](const stream_crossing& c) {
        if (c.link >= 1 && c.link <= q.cols() && c.node >= 1 && c.node <= q.rows()) return false;
        print_xy_message(format_text("Warning: the stream crossing of link %d at node %d lies outside the channel "
                                     "network; it is left out of the stream boundary XY hydrograph output file.\n",
                                     c.link, c.node));
        return true;
    });
}

void write_stream_header(std::FILE* f, const std::vector<stream_crossing>& crossings) {
    std::fprintf(f, "%s\n%d\n", "XY_STREAM_HYDROGRAPHS", static_cast<int>(crossings.size()));
    std::fputs("X                 \t", f);
    for (const stream_crossing& c : crossings) std::fprintf(f, "   %12.3lf", c.x);
    std::fputs("\nY                 \t", f);
    for (const stream_crossing& c : crossings) std::fprintf(f, "   %12.3lf", c.y);
    std::fputs("\n", f);
    std::fflush(f);
}

}  // namespace

void find_stream_boundary_crossings(xy_output& out, const std::string& channel_input, const matrix1* stream_q) {
    out.st_on = 0;
    out.crossings.clear();
    if (stream_q == nullptr || channel_input.empty()) return;
    out.st_on = 1;
    out.stream_q = stream_q;
    if (!out.inset_mask.mask.empty()) out.inset_mask.edges = inset_boundary_edges(out.inset_mask);
    const std::vector<boundary_edge>& edges = out.inset_mask.edges;

    file_handle file;
    if (!file.open(channel_input, "r")) {
        out.st_on = 0;
        print_xy_message("Error: unable to open the .cif file for reading for the stream boundary XY hydrograph ouput "
                         "file\n");
        return;
    }
    std::string line, token;
    int link = 0, node = 0;
    bool started = false;  // a point of the current link's polyline is held
    bool positions = false;  // the file gives some node position
    double px = 0, py = 0;
    while (read_line(file, line) == 1) {
        if (line.starts_with("LINK ")) {
            next_token(line, token);
            next_int(line, link);
            started = false;
        } else if (line.starts_with("NODE ")) {
            next_token(line, token);
            next_int(line, node);
        } else if (line.starts_with("X_Y ")) {
            next_token(line, token);
            double x = 0, y = 0;
            next_double(line, x);
            next_double(line, y);
            if (started) {
                for (const boundary_edge& e : edges) {
                    if (!segment_crosses_edge(px, py, x, y, e)) continue;
                    record_crossing(out.crossings, {(px + x) / 2, (py + y) / 2, link, node - 1});
                    break;
                }
            }
            px = x;
            py = y;
            started = positions = true;
        }
    }
    file.close();
    drop_crossings_off_the_network(out.crossings, *stream_q);

    std::printf("ZAVRO identified %d stream link/nodes as crossing the inset mask boundary.\n",
                static_cast<int>(out.crossings.size()));
    for (const stream_crossing& c : out.crossings) std::printf("%d,%d\t", c.link, c.node);
    std::printf("\n");

    // No stream boundary hydrograph was asked for: nothing to open.
    if (out.st_path.empty()) {
        out.st_on = 0;
        return;
    }
    // A file that can hold no crossing at all is still written, as asked,
    // but not in silence.
    std::string why;
    if (edges.empty())
        why = out.kind == 0 ? "the points of XYBDYOUTPUT_PTS give no inset mask whose boundary a link could cross"
                            : "the inset mask " + out.points_path + " has no boundary";
    else if (!positions)
        why = "the channel input file " + channel_input + " gives no X_Y node positions, by which links are placed";
    if (!why.empty())
        print_xy_message("Warning: XYBDYOUTPUT_STFLOW names the file " + out.st_path +
                         ", but no stream link can be found crossing the inset's boundary: " + why +
                         ". The file is written with 0 crossings and no stream flows.\n");
    if (!out.st_file.open(out.st_path, "w")) {
        out.st_on = 0;
        print_xy_message("Error: unable to open the stream boundary XY hydrograph ouput file\n");
        return;
    }
    write_stream_header(out.st_file.file, out.crossings);
}

}  // namespace zavro
