// Geometry of a drain-pipe section at a water depth, its critical and normal
// depths for a flow, the end relations of a superlink built on them, and the
// capture of surface water by grate inlets.
//
// Section types: 1 circular (diameter D), 2 arch (rise D, span b),
// 3 rectangular (height D, width b). Lengths in m, flows in m3/s.
//
// Every routine returns its result: a failed depth leaves nothing behind that
// a later pipe could pick up by mistake, and the caller decides what stands in
// its place (`superlink_upstream_condition`, `superlink_downstream_condition`).
#pragma once

namespace zavro {

inline constexpr int pipe_circular = 1;
inline constexpr int pipe_arch = 2;
inline constexpr int pipe_rectangular = 3;

inline constexpr double superlink_gravity = 9.81;  // m/s2

// Width of the slot that stands for the water surface of a pipe running
// full, as a fraction of its height.
inline constexpr double pipe_slot_fraction = 0.01;

// Flow geometry of a section at one depth.
struct pipe_section {
    double top_width = 0;  // width of the water surface, m
    double wet_per = 0;    // wetted perimeter, m
    double area = 0;       // flow area, m2
};

// Section at depth y. A depth at or above D gives the full section (no top
// width). Below zero: nothing wet (a rectangular section keeps its width as
// top width and perimeter). An unknown type gives an all-zero section.
pipe_section pipe_section_geometry(double D, double y, double b, int type);

// Flow area at depth y: circular and rectangular only, 0 for other types.
double pipe_flow_area(int type, double D, double b, double y);

// The section running full, as the implicit solution uses it: the shape's own
// full area and wetted perimeter, and a narrow slot of 0.01 D as top width so
// that a surcharged pipe still stores a little water per unit of head.
// Circular: area 3.14159 D2/4, perimeter 3.14159 D. Arch: the arch table at
// rise ratio 1. Rectangular: D b and 2 D + 2 b. Unknown types: all zero.
pipe_section pipe_full_section(int type, double D, double b);

// Water a pipe holds per metre of its length at depth y, m2, and the rate at
// which that rises with y (the width of the water surface), m. Below the
// crown the open section; above it the full section and a slot of 0.01 D,
// the same slot the surcharged pipe of the network solution stores head in,
// so a pipe under pressure holds a little more water per metre of head.
// Nothing at or below the invert. The area is continuous and rises with y
// (the arch table gives no water below 3 % of its rise: there an arch holds
// a film as wide as its invert, whichever of the two is larger).
// Unknown types hold nothing.
double pipe_stored_area(int type, double D, double b, double y);
double pipe_stored_width(int type, double D, double b, double y);

// A/P in m; 0 when there is no wetted perimeter.
double hydraulic_radius(const pipe_section& section);

// Outcome of a critical or normal depth request.
enum class depth_status {
    found,                // `depth` holds the result
    unsupported_section,  // arch, unknown types and sections without height (or width) have none here
    no_slope,             // normal depth at a zero or adverse slope (none exists), or roughness <= 0
    no_convergence,       // the iteration did not settle
};

struct depth_result {
    depth_status status = depth_status::unsupported_section;
    double depth = 0;  // m, meaningful only when found
    bool found() const { return status == depth_status::found; }
};

// Critical depth for the flow |Q|: rectangular in closed form
// ((Q/b)^2/g)^(1/3); circular by Newton's method on the height of the water
// surface above the axis, kept inside the pipe 0.001 m from crown and
// invert. No flow gives a depth of 0.
depth_result superlink_crit_calc(int type, double D, double b, double Q);

// Manning normal depth for the flow |Q| with roughness n and bed slope S (a
// zero or negative S has no normal depth). Circular and rectangular pipes: a
// flow at or above the capacity of the section at depth D ends at D;
// otherwise Newton's method, kept inside the bracket (0, D) that holds the one
// root. No flow gives a depth of 0.
depth_result superlink_norm_calc(int type, double D, double b, double n, double Q, double S);

// Relation between the depth at a superlink end and the head of its
// superjunction: y_end = gamma H + epsilon Q + delta.
struct end_condition {
    double gamma = 1;
    double delta = 0;
    double epsilon = 0;
};

// The upstream end (flow Qu of the first pipe, the junction head H, the end
// invert z) and the downstream end (Qd of the last pipe, its end area `A_d`,
// loss coefficient `lambda`). An end where the flow leaves the superlink and
// the critical depth stands above the junction's water is a free outfall:
// its depth follows the flow, at the smaller of the critical and normal
// depths. Fallbacks: without a critical depth the end is not tested for a
// free outfall (it follows the junction head, with the default loss factor
// downstream); without a normal depth the critical depth alone is used.
end_condition superlink_upstream_condition(double Qu, double H, double z, const depth_result& yc,
                                           const depth_result& yn);
end_condition superlink_downstream_condition(double Qd, double H, double z, const depth_result& yc,
                                             const depth_result& yn, double A_d, double lambda);

// Surface water captured by `grates` grate inlets of side `grate_side` and
// diameter `grate_dia` (m) from a cell of area `cell_area` (m2) holding
// `depth` m of water, over `dt` s: weir flow at shallow depth, orifice flow
// when deep (the formulas work in feet), never more than the water on the
// cell. A depth of 1e-8 m or less captures nothing. Result in m3/s.
double inlet_capture_flow(double depth, double grate_side, double grate_dia, int grates, double cell_area,
                          double dt);

}  // namespace zavro
