// The mass totals of the constituent transport, one entry per constituent
// (1..num_constituents), in kg. The transport steps book the masses they move
// (g) divided by 1000 into these totals; the event and end-of-run summaries
// print them under the same names, so one name stands for one quantity from
// the step that fills it to the line that prints it.
//
// Run totals accumulate over the run; event totals (`event_` prefix) are
// cleared at every event start. Finals and errors are written by the
// summaries from the masses the state holds.
#pragma once

#include <span>

#include "core/base/checked_containers.hpp"

namespace zavro {

struct constituent_totals {
    constituent_totals();  // names the totals

    // ---- overland water (besides OV_MASS_INIT ... in `run_state`)
    checked_array<double> ov_exfil_dmt, ov_sed_source_dmt;  // step pools of the transport step, g
    checked_array<double> ov_sed_source_mass, event_ov_sed_source_mass;  // released by sediment partitioning
    checked_array<double> ov_krl_gain_mass, ov_krl_loss_mass;            // KRL kinetics in the overland water
    checked_array<double> ov_attached_out, event_ov_attached_out;        // sediment-bound, out at the outlet cell
    checked_array<double> ov_to_lake_mass, event_ov_to_lake_mass;        // overland water into channel lakes
    checked_array<double> OV_LAKE_SED_CONTAM_MASS, event_ov_lake_sed_contam_mass;  // sediment-bound into lakes
    checked_array<double> chan_attached_in, event_chan_attached_in;      // sediment-bound, overland into channels
    checked_array<double> ov_attached_final, ov_total_final;             // finals of the summaries
    checked_array<double> ov_neg_mass;  // made by setting negative cell masses to 0 (run; event_ov_neg_mass)

    // ---- soil columns (besides soil_decay_mass, soil_seep_down_mass, soil_seep_up_mass)
    checked_array<double> soil_mass_added_by_infiltration;  // printed "Mass added by infiltration"
    checked_array<double> soil_exfiltration_mass_loss;      // printed "Exfiltration mass loss"
    checked_array<double> soil_surface_exchange_mass;       // signed, positive out of the soil
    checked_array<double> soil_sed_mass;                    // eroded (-) or deposited (+)
    checked_array<double> soil_neg_mass, event_soil_neg_mass;  // added to raise negative layer masses to 0
    checked_array<double> krl_soil_uptake_mass;             // KRL uptake from the soil
    checked_array<double> soil_mass_final, soil_mass_error;

    // ---- channels
    checked_array<double> initial_chan_mass, chan_con_point, chan_con_ov, chan_con_gw, chan_con_decay,
        chan_con_outlet, chan_con_krl_gain, chan_con_krl_loss, lake_to_chan_mass, chan_to_lake_mass,
        chan_lake_exchange_mass, chan_sed_exchange_mass, chan_attached_out, lake_krl_gain, lake_krl_loss,
        CHAN_LAKE_SED_CONTAM_MASS, LAKE_SED_CONTAM_SOURCE_MASS, LAKE_SETTLED_SED_MASS;
    checked_array<double> chan_con_final, chan_attached_final, chan_con_error;
    // Mass of nodes taken by lakes less the mass of nodes given back (both
    // through the lakes' exchange pools); mass removed at nodes that ran dry
    // and mass added where negative masses were raised to 0 by the routing.
    checked_array<double> chan_lake_capture_mass, event_chan_lake_capture_mass;
    checked_array<double> chan_con_dry_loss, event_chan_con_dry_loss, chan_con_clip_gain, event_chan_con_clip_gain;
    // Overland mass of the cells a lake took, moved into its overland inflow pool.
    checked_array<double> ov_lake_capture_mass, event_ov_lake_capture_mass;
    checked_array<double> event_chan_con_init, event_chan_con_point, event_chan_con_ov, event_chan_con_gw,
        event_chan_con_decay, event_chan_con_outlet, event_chan_con_krl_gain, event_chan_con_krl_loss,
        event_lake_to_chan_mass, event_chan_to_lake_mass, event_chan_lake_exchange_mass,
        event_chan_sed_exchange_mass, event_chan_attached_out, event_chan_total_mass,
        event_chan_lake_sed_contam_mass, event_lake_sed_contam_source_mass, event_lake_settled_sed_mass;
    // Sediment-bound mass left on the bed of nodes that dried with their wash load.
    checked_array<double> chan_attached_deposited, event_chan_attached_deposited;

    // ---- channel lakes
    checked_array<double> lake_con_init, lake_con_point, lake_con_gw, lake_con_precip, lake_con_decay,
        lake_con_final, lake_con_error;
    checked_array<double> event_lake_con_init, event_lake_con_final, event_lake_con_precip, event_lake_con_point,
        event_lake_con_gw, event_lake_con_decay, event_lake_con_error;

    // ---- the drain network: into its inlets from the cells, from the aquifer
    // into its tiles, onto the cells at its outfalls and surcharged inlets,
    // into the channels at its channel outlets, out through held heads; its
    // mass at the run's and the event's start, and at the end (from the store)
    checked_array<double> ov_to_drain_mass, event_ov_to_drain_mass, gw_to_drain_mass, event_gw_to_drain_mass,
        drain_to_ov_mass, event_drain_to_ov_mass, drain_to_chan_mass, event_drain_to_chan_mass,
        drain_to_boundary_mass, event_drain_to_boundary_mass, drain_mass_init, event_drain_mass_init,
        drain_mass_final, drain_mass_error;
    checked_array<double> chan_con_drain, event_chan_con_drain;  // the channel nodes' gain from the drain outlets

    // ---- the whole watershed (besides GLOBAL_MASS_INIT ... in `run_state`)
    checked_array<double> global_precip_mass, global_krl_mass_gained, global_krl_mass_lost;
};

// One total of the table: its member, its name and whether an event start
// clears it.
struct constituent_total_entry {
    checked_array<double> constituent_totals::*member;
    const char* name;
    bool event;
};

// Every total above, in declaration order.
std::span<const constituent_total_entry> constituent_total_table();

}  // namespace zavro
