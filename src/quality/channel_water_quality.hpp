// Advection and dispersion of one dissolved constituent along the channel
// links over one channel step, with mixing in the channel lakes.
//
// Scheme: first-order upwind advection and central dispersion on the node
// volumes (A dx), advanced in time by the trapezoidal rule: a predictor
// (explicit Euler) followed by corrector passes that each rebuild the node
// masses from the start of the sub-step with the mean of the start fluxes and
// the fluxes of the latest iterate, (F_start + F_iterate) / 2. One pass is
// Heun's method; the passes are repeated until the concentrations change by
// no more than 1e-6 g/m3, which converges on the trapezoidal rule. Its
// numerical dispersion is v dx / 2 at any Courant number (backward Euler
// would add v^2 h / 2).
//
// The corrector passes contract by a factor of at most N + 2d per pass, with
// the Courant number N = |q| h / (A dx) and the dispersion number
// d = D h / dx^2 of a node; above 1 they diverge. The sub-step is bounded by
// N <= 0.5 (from the Courant number alone) and N + 2d <= 0.5 at every wet node
// with dispersion (in still water d <= 0.25); below the Courant bound's floor
// of 0.1 s only d <= 0.25 shortens it further. The report says which bound
// set it.
//
// Indexing: links 1..links, nodes 1..nx[link]. The per-node work vectors use
// the flat index link x maxnodes_plus_one + node; the channel's own per-node
// arrays are matrices [node][link]. Concentrations g/m3, masses g, volumes m3.
//
// Faces: the flux stored at a node is the flux across its downstream face
// during the sub-step (F advective, g; G dispersive, g/s), positive
// downstream. Every face is set on every evaluation: a face that carries
// nothing (a dry face for dispersion, a structure without flow, a
// lake into a plain channel link) holds 0. A structure stores no water: what
// crosses its node 1 crosses each of its faces and the face into it, at the
// concentration of its upwind end. A lake-like link (a lake link, or a
// section link overtaken by an overland lake) is a mixed box: it exchanges
// with the last node of each of its upstream links and, through the
// structure below it, with the network downstream; its own nodes carry no
// flux. The outlet node's downstream face carries the water that leaves the
// network (the last link's last node) at the node's concentration, so that
// what leaves is what the node holds however much water passes it in a step.
#pragma once

#include "core/base/one_based.hpp"

namespace zavro {

// What the transport reads of the channel network and its lakes (not owned;
// the types are those of the channel and lake state).
struct channel_wq_network {
    int links = 0;                             // LINKS
    int maxnodes_plus_one = 0;                 // stride of the flat node index
    int num_lakes = 0;                         // channel lakes; 0 without
    const ivec1* nx = nullptr;                 // computational nodes of each link
    const ivec1* ltype = nullptr;              // `link_type_flags` of each link
    const ivec1* ndep = nullptr;               // number of upstream links of each link
    const imatrix1* uslinks = nullptr;         // [link][k]: upstream links k = 1..ndep
    const ivec1* dslink = nullptr;             // downstream link, 0 at the outlet
    const vec1* node_spacing = nullptr;        // distance between nodes of each link, m
    const matrix1* area_old = nullptr;         // [node][link]: flow area at the start of the channel step, m2
    const matrix1* area = nullptr;             // [node][link]: flow area at the end of the channel step, m2
    const matrix1* qp_vol = nullptr;           // [node][link]: water through the node's downstream face in the step, m3, signed
    const ivec1* lake2link = nullptr;          // lake of each lake-like link (with lakes)
    const vec1* lake_volume_last_chan = nullptr;  // volume of each lake at the start of the step, m3 (with lakes)
    const vec1* lake_volume = nullptr;         // volume of each lake at the end of the step, m3 (with lakes)
};

// Per-node and per-lake vectors of one constituent (flat node index, lakes
// 1..num_lakes). The caller copies the constituent's rows in and out; the
// scratch vectors are sized once per run by `size_channel_wq_work`.
struct channel_wq_work {
    // ---- the caller's values
    vec1 conc;             // in: concentration at the start of the step; out: at its end, g/m3
    vec1 mass;             // in: mass at the start of the step; out: at its end, g
    vec1 disp;             // dispersion coefficient, m2/s
    vec1 source_rate;      // net source rate of the node (sinks negative), g/s
    vec1 lake_mass;        // per lake: mass, g (in and out)
    vec1 lake_conc;        // per lake: concentration, g/m3 (in and out)
    vec1 lake_source_rate; // per lake: net source rate, g/s
    vec1 lake_inflow_mass;   // per lake: grows by the mass the channels bring in, g
    vec1 lake_outflow_mass;  // per lake: grows by the mass the structure below it carries away, g
    vec1 flux_mass;          // out: mass advected and dispersed through each node's downstream face in the step, g
                             // (at node 1 of a structure: the mass it passed in the step)
    // ---- scratch
    vec1 conc_iter, mass_iter;  // iterate of the sub-step
    vec1 conc_work, mass_work;  // corrector pass
    vec1 F_start, G_start;      // face fluxes of the start state
    vec1 F_mean, G_mean;        // fluxes of the iterate, then their mean with the start fluxes
    matrix1 area_adt;           // [node][link]: flow area interpolated in time, m2
    vec1 lake_volume_adt;       // per lake: volume interpolated in time, m3
};

// Sizes (zeroed) every vector of `work` that is not already of the network's
// size: node vectors links x maxnodes_plus_one + maxnodes_plus_one slots,
// `area_adt` like the network's per-node matrices, lake vectors num_lakes.
void size_channel_wq_work(channel_wq_work& work, const channel_wq_network& net);

// What one call did, for the caller's messages and mass balance.
struct channel_wq_report {
    int sub_steps = 0;              // sub-steps taken
    int courant_sub_steps = 0;      // sub-steps whose length the Courant bound (0.5) set
    int dispersion_sub_steps = 0;   // sub-steps whose length the bound with dispersion (N + 2d <= 0.5) set
    int floor_sub_steps = 0;        // sub-steps held at a shortest length while a bound asked for less
    int unconverged_sub_steps = 0;  // sub-steps whose corrector passes reached the limit unconverged
    long long corrector_passes = 0; // corrector passes of the call
    double first_sub_step = 0;      // length of the first sub-step, s
    double shortest_sub_step = 0;   // shortest sub-step the bounds gave, s (the last one, cut to end the step, aside)
    double dry_node_mass = 0;       // mass of nodes left without water, set to 0, g (lost from the nodes)
    double clipped_mass = 0;        // negative node masses raised to 0, g (made)
};

// Shortest sub-steps: the Courant bound and the halving after unconverged
// passes stop at `shortest_courant_sub_step`; the dispersion bound, whose
// numbers do not depend on dry nodes, goes down to `shortest_dispersion_sub_step`.
inline constexpr double shortest_courant_sub_step = 0.1;      // s
inline constexpr double shortest_dispersion_sub_step = 1e-3;  // s
inline constexpr double max_wq_courant_number = 0.5;
inline constexpr double max_wq_courant_dispersion_sum = 0.5;  // N + 2d
inline constexpr int max_wq_corrector_passes = 101;

// One channel step of `dt` seconds for one constituent: the new node
// concentrations and masses are left in `work.conc` and `work.mass`, the
// lakes' in `work.lake_conc` and `work.lake_mass`. Nodes of normal links
// change; structures and lake-like links keep their node values.
channel_wq_report route_channel_water_quality(const channel_wq_network& net, channel_wq_work& work, double dt);

// Concentration of the water that structure link `s` passes, g/m3: that of
// its upwind end (the upstream end for forward flow or still water, the
// downstream end for reverse flow) as the work vectors hold it.
double structure_passing_concentration(const channel_wq_network& net, const channel_wq_work& work, int s);

// Face fluxes of one sub-step of `h` seconds from the node concentrations
// `conc` and the lake concentrations `lake_conc`, into F (g) and G (g/s).
void channel_wq_face_fluxes(const channel_wq_network& net, const vec1& conc, const vec1& disp,
                            const vec1& lake_conc, vec1& F, vec1& G, double h, double dt);

// Node balance of the normal links over a sub-step of `h` seconds: from the
// masses `mass_start` with the fluxes F, G and the source rates into
// `mass_out`, and `conc_out` = mass / (area_adt x dx). A node whose volume is
// below 1e-16 m3 is left at 0; returns the mass so removed, g.
double channel_wq_node_balance(const channel_wq_network& net, const vec1& mass_start, const vec1& F,
                               const vec1& G, const vec1& source_rate, const matrix1& area_adt, double h,
                               vec1& conc_out, vec1& mass_out);

// Lake mixing after a sub-step of `h` seconds with the advective fluxes F
// that the node balance used: each lake gains what the last nodes of its
// upstream links carry in and loses what the structure below it carries
// away, then its source rate x h; concentration = mass / `lake_volume`
// (0 for a lake without water).
void channel_wq_lake_mixing(const channel_wq_network& net, const vec1& F, const vec1& lake_volume, double h,
                            channel_wq_work& work);

}  // namespace zavro
