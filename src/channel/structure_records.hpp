// The hydraulic structures of a channel network: a structure link holds a run
// of consecutive structure elements (weirs, culverts, rating curves, releases)
// whose discharges add up to the link's discharge.
#pragma once

namespace zavro {

struct elevation_series;
struct time_series;

// The kinds of structure element, as the STRUCTTYPE card numbers them.
enum structure_kind : int {
    structure_weir = 1,
    structure_sag_weir = 2,
    structure_round_culvert = 3,
    structure_oval_culvert = 4,
    structure_rect_culvert = 5,
    structure_rating_curve = 6,
    structure_scheduled_release = 7,
    structure_rule_curve = 8,
};

// The elements of one structure link: entries first..last of the elements.
struct structure_link {
    int count = 0;      // NUMSTRUCTS of the link
    int first = 10000;  // number of the link's first element (10000 until set)
    int last = 0;       // number of its last element (0 until set)
};

// One structure element. Lengths and elevations in m.
struct structure_element {
    int type = 0;                          // a `structure_kind`
    double length = 0;                     // LENGTH or CREST_LENGTH; a culvert's barrel length
    double upinvert = 0;                   // UPINVERT or CREST_LOW_ELEV (a weir's crest)
    double downinvert = 0;                 // DOWNINVERT
    double slope = 0;                      // SLOPE of a culvert barrel, m/m
    double forward_coeff = 0;              // discharge coefficient when the upstream level is higher
    double reverse_coeff = 0;              // discharge coefficient for reverse flow
    double culvert_coeff = 0;              // working coefficient of a culvert, set by the routing
    double width = 0;                      // WIDTH, DIAMETER, A_VALUE or STEEP_SLOPE
    double height = 0;                     // HEIGHT, B_VALUE or SHALLOW_SLOPE
    double crest_low_loc = 0;              // CREST_LOW_LOC
    double rough_coeff = 0;                // Manning n of a culvert barrel
    const elevation_series* elev_series = nullptr;  // discharge by upstream level (rating or rule curve)
    const time_series* flow_series = nullptr;       // discharge by time (scheduled release)
};

}  // namespace zavro
