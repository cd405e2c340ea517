// Discharge through a culvert barrel (round, oval or box) for given upstream
// and downstream water levels: inlet control, outlet control, the friction
// of long mild barrels and full-barrel (orifice) flow, chosen by the ratio of
// headwater to rise, the tailwater, the barrel slope and its length.
//
// Lengths and elevations in m, areas in m2, discharges in m3/s. 19.62 stands
// for 2g and 9.81 for g throughout.
#pragma once

namespace zavro {

struct structure_element;

// Barrel shapes, as `culvert_shape` numbers them from the element type.
enum culvert_shape_code : int {
    culvert_circular = 1,
    culvert_oval = 2,
    culvert_box = 3,
};

// The value the culvert routines give when no discharge could be found; the
// routine has printed why.
inline constexpr double culvert_failure = -9999.99;

// 1/(2g), s2/m: the velocity head of a unit velocity.
inline constexpr double inverse_two_g = 0.0509683995922528;

// Shape code of a culvert element type (3 round, 4 oval, 5 box); 0 for any
// other type.
int culvert_shape(int type);

// The rise D of a barrel: the diameter (`width`) of a round barrel, `height`
// otherwise, m.
double culvert_rise(const structure_element& e);

// True when the element gives its DOWNINVERT: any value but 0 (within
// 1e-4), so that a barrel below the elevation datum keeps its own inverts.
bool culvert_downinvert_given(const structure_element& e);

// Outlet invert of the barrel at its downstream end, m: DOWNINVERT when
// given, else the upstream invert less length x SLOPE.
double culvert_outlet_invert(const structure_element& e);

// Area, wetted perimeter and top width of a barrel flowing `y` deep.
struct culvert_section_values {
    double area = 0;       // m2
    double perimeter = 0;  // m
    double top_width = 0;  // m
};

// Section of a barrel of rise `D` and span `B` (`shape`) at depth `y`. An
// oval barrel at a depth <= 0 has no section: all values stay 0.
culvert_section_values culvert_section(double D, double y, double B, int shape);

// Flow area at depth `y`: the circular segment of a round barrel (0 at or
// below the invert, the full circle at or above the crown), B x y of a box
// (never below 0); 0 for any other shape.
double culvert_flow_area(int shape, double D, double B, double y);

// Critical depth `yc` of discharge `Q` in a barrel: the circular barrel by
// Newton's method, the box in closed form. Returns 0, or the coded error it
// stored in `error_state` with the fatal flag (122 Newton did not converge,
// `yc` holds the last iterate; 123 an oval barrel, `yc` left as it was).
int crit_calc(int shape, double D, double B, double Q, double& yc);

// Parameters of the short-culvert inlet-control residual.
struct short_culvert_params {
    int shape = culvert_circular;
    double D = 0;   // rise, m
    double B = 0;   // span, m
    double Cd = 0;  // discharge coefficient
    double HW = 0;  // head on the inlet, m
};

// Q less the critical-section discharge Cd x A(yc) x sqrt(2g (HW - yc)) at
// the critical depth yc of Q (the square root taken as 0 once yc reaches HW).
// Its root is the inlet-control discharge.
double short_culvert_residual(const short_culvert_params& p, double Q);

// A residual function of one variable with its parameters.
using residual_function = double (*)(const void* params, double x);

// Brent's root search on [x1, x2]: at most 100 iterations, convergence when
// the half-interval is within 2 x 3e-8 x |b| + tol / 2 (b the best root so far)
// or the residual is exactly 0. Prints its message and gives
// `culvert_failure` when the residuals at x1 and x2 have the same sign or the
// iterations run out.
double zbrent(residual_function f, const void* params, double x1, double x2, double tol);

// The same for any callable `f(double) -> double`.
template <class Function>
double zbrent(const Function& f, double x1, double x2, double tol) {
    return zbrent([](const void* p, double x) { return (*static_cast<const Function*>(p))(x); }, &f, x1,
                  x2, tol);
}

// What `culv_flow` gives.
struct culvert_flow_result {
    double flow = 0;   // m3/s, positive from the upstream end to the downstream end; `culvert_failure` on failure
    double depth = 0;  // depth of the regime, m: the rise unless an inlet-control regime sets it
    double area = 0;   // flow area of the regime, m2: 3.14 x D2 / 2 unless an inlet-control regime sets it
};

// Discharge through culvert element `e` (its number `number` names it in
// messages) for upstream level `a` and downstream level `b`, m. Equal levels
// take the reverse branch. A barrel shorter than 1e-4 m or a failed root
// search prints its message and gives `culvert_failure`.
culvert_flow_result culv_flow(const structure_element& e, int number, double a, double b);

// Set-up check of one culvert element (its number `number` on link `link`):
// an oval barrel that is not a long mild barrel passes no water while its
// inlet controls the flow; a warning says so (console and summary file).
// Returns true when it warned.
bool warn_oval_inlet_control(const structure_element& e, int number, int link);

}  // namespace zavro
