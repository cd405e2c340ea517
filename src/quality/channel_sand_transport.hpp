// Sand in the channel network: the bed-material transport of the sand
// classes from node to node with Yang's unit-stream-power equation, and the
// bed elevation that the stored sand gives a trapezoidal node.
//
// Each node keeps a layered sand store (`ch_sand_vol`[node][link][layer]):
// layer m = 1..num_sand_classes holds deposited sand of the m-th sand class,
// layer num_sand_classes + 1 the parent bed material, layer 0 their sum.
// A step takes what the flow can carry from the layers in order (deposited
// sand first, then the parent bed) and gives each layer's volume to the same
// layer of the node downstream (or upstream under reverse flow), to the
// lake below, through a structure, or out of the outlet. Volumes are m3 of
// sediment (solids); rates m3/s.
#pragma once

#include "channel/channel_flows.hpp"

namespace zavro {

struct channel_lake_state;
struct channel_sediment_state;
struct channel_state;
struct sediment_state;

// Links whose nodes take no part in the sand transport: lakes, structures
// and channel links overtaken by a lake.
inline bool sand_skipped_link(int ltype) {
    return (ltype & (link_lake | link_structure)) != 0 || link_is_overtaken(ltype);
}

// Initial bed store of an erodible trapezoid node, m3 of solids: the parent
// material of depth `max_eros` (m) under the bottom width `bottom` (m) over
// the node spacing `dx` (m), with the bed porosity `porosity`.
inline double trapezoid_initial_store(double porosity, double max_eros, double bottom, double dx) {
    return (1.0 - porosity) * max_eros * bottom * dx;
}

// One channel step of `dt` seconds: adds the step's lateral sand to the node
// stores, computes the capacity of every node for every sand class, moves
// the sand, sums the layers and estimates the trapezoid beds (bed porosity
// `sed_porosity`). Sand leaving a link's last node reaches the node below,
// the lake below (`lakes`), or the outlet. Clears `outlet_sand_rate` first,
// so it holds this step's outlet rates only.
void channel_sediment_transport(channel_sediment_state& chan_sed, const sediment_state& sed,
                                const channel_state& channel, const channel_lake_state& lakes, double sed_porosity,
                                double dt);

// Sand concentration that the flow can carry by Yang's unit-stream-power
// equation, in parts per million by weight: grain diameter `d` (m), specific
// gravity `spec_grav`, kinematic viscosity `nu` (m2/s), shear velocity
// `u_star` (m/s), mean velocity `velocity` (m/s) and energy slope `slope`.
// 0 when the grain Reynolds number u* d / nu is below 1.2 or the flow is
// below the critical unit stream power.
double yang_sand_concentration(double d, double spec_grav, double nu, double u_star, double velocity, double slope);

// Settling velocity (m/s) of a grain of diameter `d` (m) and specific
// gravity `spec_grav` in water of kinematic viscosity `nu` (m2/s):
// w = (sqrt(1 + 0.0139 D*^3) - 1) 8 nu / d with D* = (g (G - 1) / nu^2)^(1/3) d.
double sand_settling_velocity(double d, double spec_grav, double nu);

// Flow area (m2) and wetted perimeter (m) of the break-point section of
// computational node `node` of `link` at water depth `depth` (m), from the
// node's depth table: below the first level both scale with (h / dh)^(5/3),
// beyond the last level they are extrapolated from the last two, between
// levels interpolated linearly. The perimeter is the table's wetted
// perimeter.
void breakpoint_area_perimeter(const channel_state& c, int node, int link, double depth, double& area,
                               double& perimeter);

// Bed elevation change (m) of a trapezoidal bed of bottom width `b` (m) and
// side slope `z` (horizontal per vertical) that takes up the sediment area
// `d_area` (m2, > 0 laid down, < 0 taken away) as a layer of the section's
// shape: b h + z h^2 = |d_area|. Needs b + z > 0.
double trapezoid_bed_change(double b, double z, double d_area);

}  // namespace zavro
