// Discharge of the hydraulic structures of a channel network: weirs, sag
// weirs and the sum over the elements of a structure link (weirs, culverts,
// rating curves, scheduled releases and rule curves).
//
// Elevations and lengths in m, volumes in m3, discharges in m3/s, positive
// from the upstream level H_u towards the downstream level H_d. An element
// uses its forward coefficient when H_u > H_d and its reverse coefficient
// otherwise.
#pragma once

namespace zavro {

struct structure_element;
struct structure_link;

// Broad-crested weir of crest length `length` at crest `upinvert`: free flow
// Cd L (2/3) sqrt(2g H3 / 3) while the lower level lies below two thirds of
// the upper head over the crest, else submerged flow Cd L h sqrt(2g dh), with
// the square root taken in its linear form below a level difference of
// 0.01 m. 0 when both levels are below the crest.
double weir_flow(const structure_element& e, double upstream_level, double downstream_level);

// Sag weir: a crest whose profile is the parabola that falls with the slope
// `width` (STEEP_SLOPE) at its start and rises with `height` (SHALLOW_SLOPE)
// at its end, `length` (CREST_LENGTH) further on, with its low point at
// `upinvert` (CREST_LOW_ELEV). Q = Cd sqrt(2g) H2 / sqrt(c), H the upper head
// over the low point and c = (height - width) / (2 length), whether or not the
// lower level submerges the crest. 0 when both levels are at or below the low
// point, and for a profile without a low point (c <= 0).
double sag_weir_flow(const structure_element& e, double upstream_level, double downstream_level);

// Sets the working coefficient `culvert_coeff` of culvert element `e` (its
// number `number` on structure link `link`) so that the inlet-control
// discharge just below a headwater of 1.5 rises meets the full-barrel
// discharge at 1.5 rises (at most 0.99). Both trial levels are taken over the
// barrel's own inverts with the tailwater at the outlet invert, so the result
// does not depend on the elevation datum. Returns false after a failed trial
// (its messages printed, code 4000 reported).
bool calibrate_culvert_coeff(structure_element& e, int number, int link);

// The water on the two sides of a structure link.
struct structure_levels {
    double upstream_level = 0;     // H_u: the lake level, or the water surface at the upstream link's last node, m
    double downstream_level = 0;   // H_d: the water surface at node 1 of the downstream link, m
    double upstream_bed = 0;       // bed elevation under H_u, m
    double downstream_bed = 0;     // bed elevation under H_d, m
    // Water the upstream side can give, m3: the upstream link's last node's,
    // or the lake's (its water above the level where it is empty); 0 with
    // nothing upstream.
    double upstream_volume = 0;
    double downstream_volume = 0;  // water in node 1 of the downstream link, m3
};

// Discharge of structure link `link` (its elements `s.first`..`s.last` of the
// 1-based `elements`) over the sub-step `sub_step`, s, at model time `time`,
// days. A link with both sides dry passes nothing. Culvert elements get their
// working coefficient first. The sum never moves more water in the sub-step
// than the node or lake it drains holds.
// A culvert whose discharge could not be found prints the link, reports code
// 4000 and adds nothing; missing series report through the series services.
double structure_link_flow(int link, const structure_link& s, structure_element* elements,
                           const structure_levels& levels, double sub_step, double time);

}  // namespace zavro
