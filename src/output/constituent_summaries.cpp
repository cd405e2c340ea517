// The constituent blocks of the event and end-of-run summaries (see
// constituent_summaries.hpp).
//
// No process computes nutrient kinetics, so the kinetics totals stay 0: the
// balances count them (they add nothing), but no line reports a kinetics
// gain, loss or dm/dt that never happened.
#include "output/constituent_summaries.hpp"

#include <algorithm>
#include <cmath>

#include "channel/channel_storage.hpp"
#include "core/base/console.hpp"
#include "core/state/run_state.hpp"
#include "input/quality_steps.hpp"
#include "output/summary_lines.hpp"
#include "quality/constituent_arrays.hpp"
#include "quality/krl_state.hpp"

namespace zavro {

namespace {

// Thresholds of the balances: `in` must exceed them for an error to be taken.
constexpr double tiny_input = 1e-16;      // kg
constexpr double soil_run_input = 1e-6;   // kg, the run's soil balance

struct balance {
    double in = 0;
    double out = 0;
    // A signed exchange: a gain goes in, a loss out.
    void add_signed(double v, double zero = 0.0) {
        if (v > zero) in += v;
        else out -= v;
    }
    // Percent of the input; a balance whose totals are not finite shows so.
    double error(double threshold) const {
        if (!std::isfinite(in) || !std::isfinite(out)) return std::nan("");
        if (!(in > threshold)) return 0.0;
        const double percent = (in - out) / in * 100.0;
        // Round-off below the printed precision is no error, and never "-0.0000".
        return std::fabs(percent) < 5e-9 ? 0.0 : percent;
    }
};

// One dot-leader line of the event blocks.
void line(std::FILE* f, const char* label, double value, int extra = 0) {
    write_summary_value_line(f, label, value, 50, "%14.2lf", '.', 14, extra);
}
void line4(std::FILE* f, const char* label, double value, int extra = 0) {
    write_summary_value_line(f, label, value, 50, "%14.4lf", '.', 14, extra);
}

int type_of(const run_state& s, int c) { return s.constituent_type[c]; }
bool is_krl(const run_state& s, int c) {
    return type_of(s, c) == constituent_krl_water || type_of(s, c) == constituent_krl_soil_only;
}
// A contaminant whose decay and uptake come from the mapping table.
bool map1(const run_state& s, int c) {
    return s.contam_from_mapping_table && type_of(s, c) == constituent_contaminant;
}
bool krl2(const run_state& s, int c) { return s.krl_on && type_of(s, c) == constituent_krl_water; }
bool lakes_on(const run_state& s) { return s.chan_lakes_on != 0; }
bool sed(const run_state& s) { return s.sediment_contam != 0; }
// The drain network carries constituents (overland constituents and drains).
bool drains_on(const run_state& s) { return s.drain_constituents.active(); }

// The water species that takes up what soil constituent c exfiltrates: the
// constituent itself for a contaminant (and beyond the nutrient soil pools),
// the partner water species for a nutrient soil pool, 0 when it has none.
int exfiltration_partner(const run_state& s, int c) {
    if (!is_krl(s, c)) return c;
    const int partner = krl_partner_species(s.first_krl_constituent, c, 0);
    return partner >= 1 && partner <= s.num_constituents ? partner : 0;
}
double exfiltration_loss(const run_state& s, const checked_array<double>& exfil, int c) {
    const int p = exfiltration_partner(s, c);
    return p > 0 ? exfil[p] : 0.0;
}

// ---- finals -----------------------------------------------------------------

struct compartment_masses {
    double overland = 0;  // dissolved in the overland water, outside channel lakes
    double land = 0;      // held on the land surface
    double attached = 0;  // bound to suspended sediment on the cells
    double soil = 0;      // in the soil layers
    double channel = 0;   // dissolved at the routed channel nodes
    double lakes = 0;     // dissolved in the channel lakes
};

// Mass in the soil layers of constituent c, kg.
double soil_mass_of(const run_state& s, int c) {
    double total = 0;
    if (c < 1 || c > s.soil_mass.count) return total;
    double** soil = s.soil_mass.planes[c];
    const int layers = std::min(s.constituent_soil_layers, s.soil_mass.cols);
    for (int j = 1; j <= s.num_cells && j <= s.soil_mass.rows; ++j)
        for (int l = 1; l <= layers; ++l) total += soil[j][l] / 1000.0;
    return total;
}

// A total of the soil row that stands in c's whole-watershed books (0 when none).
double soil_side(const run_state& s, const checked_array<double>& total, int c) {
    const int g = global_soil_row(s, c);
    return g >= 1 && g <= total.count ? total[g] : 0.0;
}

compartment_masses masses_of(const run_state& s, int c) {
    compartment_masses m;
    const int n = s.num_cells;
    const bool skip_lakes = lakes_on(s) && !s.lake_mask.empty();
    if (const double* mass = s.constituent_mass.row(c))
        for (int j = 1; j <= n && j <= s.constituent_mass.row_length; ++j)
            if (!(skip_lakes && s.lake_mask[j] > 0)) m.overland += mass[j] / 1000.0;
    // An overland lake's water is overland water.
    if (const double* lakes = s.ov_lake_con_mass.row(c))
        for (int u = 1; u <= s.num_overland_lakes && u <= s.ov_lake_con_mass.row_length; ++u)
            m.overland += lakes[u] / 1000.0;
    if (const double* loads = s.ov_mass_loads.row(c))
        for (int j = 1; j <= n && j <= s.ov_mass_loads.row_length; ++j) m.land += loads[j] / 1000.0;
    if (sed(s) && c <= s.ov_sed_contam_conc.count && !s.ov_sed_vol_susp.empty()) {
        double** conc = s.ov_sed_contam_conc.planes[c];
        const int classes = std::min(s.num_sed, std::min(s.ov_sed_contam_conc.cols, s.ov_sed_vol_susp.cols()));
        for (int j = 1; j <= n && j <= s.ov_sed_contam_conc.rows && j <= s.ov_sed_vol_susp.rows(); ++j)
            for (int k = 1; k <= classes; ++k) m.attached += conc[j][k] * s.ov_sed_vol_susp[j][k] / 1000.0;
    }
    if (s.soil_con_trans) m.soil = soil_mass_of(s, c);
    if (s.chan_con_trans && s.links >= 1 && !s.ltype.empty() && !s.nx.empty()) {
        if (const double* nodes = s.chan_node_mass.row(c)) {
            // The nodes whose water is the channels' storage.
            const int stride = s.maxnodes_plus_one;
            for (int l = 1; l <= s.links; ++l) {
                if (!link_holds_channel_storage(s.ltype[l])) continue;
                int last = s.nx[l];
                if (lakes_on(s) && !s.og_nx1.empty() && s.og_nx1[l] < last) last = s.og_nx1[l];
                for (int j = 1; j <= last; ++j) {
                    const long x = static_cast<long>(l) * stride + j;
                    if (x <= s.chan_node_mass.row_length) m.channel += nodes[x] / 1000.0;
                }
            }
        }
    }
    if (s.chan_con_trans && lakes_on(s))
        if (const double* lake = s.lake_mass.row(c))
            for (int k = 1; k <= s.num_lakes && k <= s.lake_mass.row_length; ++k) m.lakes += lake[k] / 1000.0;
    return m;
}

}  // namespace

std::string constituent_summary_name(const run_state& s, int c, bool soil_names) {
    if (!is_krl(s, c)) {
        const auto k = static_cast<std::size_t>(c);
        if (k < s.contam_descriptions.size() && !s.contam_descriptions[k].empty()) return s.contam_descriptions[k];
        if (k < s.contam_output_names.size() && !s.contam_output_names[k].empty()) return s.contam_output_names[k];
        return format_text("contaminant_%02d", c);
    }
    std::string name;
    if (!krl_constituent_name(name, c - s.first_krl_constituent, soil_names ? 1 : 0))
        name = format_text("constituent_%02d", c);
    return name;
}

void recompute_constituent_finals(run_state& s) {
    for (int c = 1; c <= s.num_constituents; ++c) {
        const compartment_masses m = masses_of(s, c);
        s.OV_MASS_FINAL[c] = m.overland;
        s.OV_LAND_MASS_FINAL[c] = m.land;
        s.ov_attached_final[c] = m.attached;
        s.ov_total_final[c] = m.overland + m.attached;
        if (s.soil_con_trans) s.soil_mass_final[c] = m.soil;
        if (s.chan_con_trans) s.chan_con_final[c] = m.channel;
        if (s.chan_con_trans && lakes_on(s)) s.event_lake_con_final[c] = s.lake_con_final[c] = m.lakes;
        // The land-surface mass is the soil's top layer when the soil columns
        // carry it; a nutrient's soil mass is that of its own species'
        // pool, which need not have the row's number.
        const int g = global_soil_row(s, c);
        const double soil = g == c ? m.soil : g > 0 ? soil_mass_of(s, g) : 0.0;
        s.GLOBAL_MASS_FINAL[c] = m.overland + m.attached + (s.soil_con_trans ? soil : m.land) + m.channel +
                                 m.lakes + (s.chan_con_trans && sed(s) ? s.chan_attached_final[c] : 0.0);
        if (drains_on(s)) {
            s.drain_mass_final[c] = s.drain_constituents.drain_mass[c] / 1000.0;
            s.GLOBAL_MASS_FINAL[c] += s.drain_mass_final[c];
        }
    }
}

// ---- event summary ------------------------------------------------------------

namespace {

void write_event_soil(std::FILE* f, run_state& s) {
    for (int c = 1; c <= s.num_constituents; ++c) {
        balance b;
        b.in = s.event_soil_mass_init[c] + s.event_soil_infil_mass[c] + s.event_soil_seep_up_mass[c];
        b.out = s.soil_mass_final[c] + s.event_soil_seep_down_mass[c];
        // What the soil gives up by exfiltration is what the overland water
        // gains by it, for contaminants and nutrient pools alike.
        const double exfil = exfiltration_loss(s, s.event_ov_exfil_mass, c);
        if (s.water_table_given) b.out += exfil;
        if (map1(s, c)) {
            b.out += s.event_soil_decay_mass[c] + s.event_soil_to_surface_mass[c];
            b.in += s.event_surface_to_soil_mass[c];
        }
        if (s.krl_on && is_krl(s, c)) {
            b.out += s.event_soil_to_surface_mass[c];
            b.in += s.event_surface_to_soil_mass[c];
        }
        if (sed(s)) b.add_signed(s.event_soil_sed_mass[c]);
        b.in += s.event_soil_neg_mass[c];  // raised from negative layer masses to 0
        s.soil_mass_error[c] = b.error(tiny_input);

        std::fputs("\n\n", f);
        std::fprintf(f, "Soil Contaminant Transport Summary for %s \n", constituent_summary_name(s, c, true).c_str());
        std::fputs("\n", f);
        line(f, "Initial Mass in Soil Column", s.event_soil_mass_init[c]);
        line(f, "Final Mass in Soil Column", s.soil_mass_final[c], 1);
        line(f, "Mass added by infiltration", s.event_soil_infil_mass[c]);
        if (s.water_table_given) line(f, "Exfiltration mass loss", exfil);
        line(f, "Mass seepage to water table", s.event_soil_seep_down_mass[c]);
        if (s.water_table_given) line(f, "Mass seepage from water table", s.event_soil_seep_up_mass[c]);
        if (map1(s, c)) {
            line(f, "Soil decay mass", s.event_soil_decay_mass[c]);
            line(f, "Surface water exchange from soil", s.event_soil_to_surface_mass[c]);
            line(f, "Surface water exchange to soil", s.event_surface_to_soil_mass[c]);
        }
        if (s.krl_on && is_krl(s, c)) {
            line(f, "KRL surface water exchange from soil", s.event_soil_to_surface_mass[c]);
            line(f, "KRL surface water exchange to soil", s.event_surface_to_soil_mass[c]);
        }
        if (sed(s)) line(f, "Sediment eroded(-)/deposited(+)", s.event_soil_sed_mass[c]);
        std::fputs("\n", f);
        line4(f, "Soil mass balance error", s.soil_mass_error[c]);
        if (s.soil_static_conc)
            std::fputs("When using static soil concentrations, mass balance errors represent implied additions to "
                       "soil top layer \n",
                       f);
    }
}

void write_event_overland(std::FILE* f, run_state& s) {
    for (int c = 1; c <= s.num_constituents; ++c) {
        if (type_of(s, c) == constituent_krl_soil_only) {
            s.OV_MASS_ERROR[c] = 0;
            continue;
        }
        balance b;
        b.in = s.event_ov_point_mass[c] + s.event_ov_mass_init[c] + s.event_ov_precip_mass[c];
        if (s.water_table_given) b.in += s.event_ov_exfil_mass[c];
        b.out = s.event_ov_infil_mass[c] + s.OV_MASS_FINAL[c];
        b.in += s.event_ov_neg_mass[c];  // raised from negative cell masses to 0
        if (map1(s, c)) {
            b.out += s.event_ov_decay_mass[c];
            if (s.soil_con_trans) {
                b.out += s.event_surface_to_soil_mass[c];
                b.in += s.event_soil_to_surface_mass[c];
            } else {
                b.in += s.event_ov_uptake_mass[c];
            }
        }
        if (s.chan_explic) b.out += s.event_ov_qlat_mass[c];
        else b.out += s.event_ov_mass_out[c] + (sed(s) ? s.event_ov_attached_out[c] : 0.0);
        if (lakes_on(s)) b.out += s.event_ov_to_lake_mass[c];
        if (drains_on(s)) {
            b.out += s.event_ov_to_drain_mass[c];
            b.in += s.event_drain_to_ov_mass[c];
        }
        if (sed(s)) b.add_signed(s.event_ov_sed_source_mass[c]);
        if (krl2(s, c)) {
            b.out += s.event_ov_krl_loss_mass[c];
            b.in += s.event_ov_krl_gain_mass[c];
            if (s.soil_con_trans) {
                b.out += s.event_ov_decay_mass[c];
                b.in += s.event_ov_uptake_mass[c];
            }
        }
        s.OV_MASS_ERROR[c] = b.error(tiny_input);
    }
    for (int c = 1; c <= s.num_constituents; ++c) {
        std::fputs("\n \n", f);
        if (type_of(s, c) == constituent_krl_soil_only) continue;
        std::fprintf(f, "Overland Contaminant Transport Summary for %s \n",
                     constituent_summary_name(s, c, false).c_str());
        std::fputs("Amounts are total mass for event in (Kg) \n \n", f);
        line(f, "Initial Dissolved Mass on Overland", s.event_ov_mass_init[c]);
        line(f, "Final Dissolved Mass on Overland", s.OV_MASS_FINAL[c]);
        if (sed(s)) {
            line(f, "Final attached to susp seds", s.ov_attached_final[c]);
            line(f, "Final total (attached+dissolved)", s.ov_total_final[c]);
        }
        std::fputs("\n", f);
        if (s.contam_from_mapping_table && !s.soil_con_trans) {
            line(f, "Initial undissolved mass", s.event_ov_land_mass[c]);
            line(f, "Final undissolved mass", s.OV_LAND_MASS_FINAL[c]);
            std::fputs("\n", f);
        }
        line(f, "Point source mass gain", s.event_ov_point_mass[c]);
        if (s.water_table_given) line(f, "Exfiltration gain", s.event_ov_exfil_mass[c]);
        line(f, "Precipitation gain", s.event_ov_precip_mass[c]);
        if (drains_on(s)) line(f, "Gain from drain outfalls", s.event_drain_to_ov_mass[c]);
        if (map1(s, c)) line(f, "Uptake from soil", s.event_ov_uptake_mass[c]);
        if (s.krl_on && s.soil_con_trans && type_of(s, c) == constituent_krl_water)
            line(f, "Uptake from soil (KRL)", s.event_ov_uptake_mass[c]);
        std::fputs("\n", f);
        line(f, "Infiltration", s.event_ov_infil_mass[c]);
        if (s.chan_explic) line(f, "Lateral flow to streams", s.event_ov_qlat_mass[c]);
        else line(f, "Outlet flux", s.event_ov_mass_out[c]);
        if (map1(s, c)) line(f, "Decay loss", s.event_ov_decay_mass[c]);
        if (lakes_on(s)) line(f, "Flux to lake", s.event_ov_to_lake_mass[c]);
        if (drains_on(s)) line(f, "Loss to drain inlets", s.event_ov_to_drain_mass[c]);
        line(f, "Negative mass", s.event_ov_neg_mass[c]);
        if (sed(s)) {
            line(f, "Sediment source", s.event_ov_sed_source_mass[c]);
            std::fputs("\n", f);
            if (s.chan_explic) line(f, "Attached entering channels", s.event_chan_attached_in[c]);
            else line(f, "Attached exiting outlet", s.event_ov_attached_out[c]);
            if (lakes_on(s)) line(f, "Attached entering lakes", s.event_ov_lake_sed_contam_mass[c]);
        }
        std::fputs("\n", f);
        line4(f, "Dissolved mass balance error", s.OV_MASS_ERROR[c]);
    }
    std::fputs("\n", f);
}

// The drain network's store: what entered it from the cells and the aquifer,
// what it gave the cells, the channels and the held heads, and what it holds.
balance drain_balance(const run_state& s, int c, bool event) {
    balance b;
    if (event) {
        b.in = s.event_drain_mass_init[c] + s.event_ov_to_drain_mass[c] + s.event_gw_to_drain_mass[c];
        b.out = s.drain_mass_final[c] + s.event_drain_to_ov_mass[c] + s.event_drain_to_chan_mass[c] +
                s.event_drain_to_boundary_mass[c];
    } else {
        b.in = s.drain_mass_init[c] + s.ov_to_drain_mass[c] + s.gw_to_drain_mass[c];
        b.out = s.drain_mass_final[c] + s.drain_to_ov_mass[c] + s.drain_to_chan_mass[c] + s.drain_to_boundary_mass[c];
    }
    return b;
}

void write_event_drains(std::FILE* f, run_state& s) {
    for (int c = 1; c <= s.num_constituents; ++c) {
        if (type_of(s, c) == constituent_krl_soil_only) continue;
        s.drain_mass_error[c] = drain_balance(s, c, true).error(tiny_input);
        std::fprintf(f, "Drain Contaminant Transport Summary for %s \n", constituent_summary_name(s, c, false).c_str());
        std::fputs("Amounts are total mass for event in (Kg) \n \n", f);
        line(f, "Initial Mass in Drains", s.event_drain_mass_init[c]);
        line(f, "Final Mass in Drains", s.drain_mass_final[c], 1);
        line(f, "Gain from inlets (overland)", s.event_ov_to_drain_mass[c]);
        line(f, "Gain from tiles (groundwater)", s.event_gw_to_drain_mass[c]);
        line(f, "Loss to outfalls (overland)", s.event_drain_to_ov_mass[c]);
        line(f, "Loss to channels", s.event_drain_to_chan_mass[c]);
        line(f, "Loss through held heads", s.event_drain_to_boundary_mass[c]);
        std::fputs("\n", f);
        line4(f, "Drain mass balance error", s.drain_mass_error[c]);
        std::fputs("\n \n", f);
    }
}

void write_event_channel_and_lakes(std::FILE* f, run_state& s) {
    const bool lakes = lakes_on(s);
    for (int c = 1; c <= s.num_constituents; ++c) {
        if (type_of(s, c) == constituent_krl_soil_only) continue;
        balance b;
        b.in = s.event_chan_con_point[c] + s.event_chan_con_init[c] + s.event_chan_con_ov[c] +
               s.event_chan_con_gw[c] + (lakes ? s.event_lake_to_chan_mass[c] : 0.0) +
               s.event_chan_con_clip_gain[c] + s.event_chan_con_drain[c];
        b.out = s.event_chan_con_decay[c] + s.chan_con_final[c] + s.event_chan_con_outlet[c] +
                s.event_chan_con_dry_loss[c] +
                (lakes ? s.event_chan_to_lake_mass[c] + s.event_chan_lake_exchange_mass[c] : 0.0);
        if (sed(s)) b.add_signed(s.event_chan_sed_exchange_mass[c]);
        s.chan_con_error[c] = b.error(0.0);

        const std::string name = constituent_summary_name(s, c, false);
        std::fputs("\n \n", f);
        std::fprintf(f, "Channel Contaminant Transport Summary for %s \n", name.c_str());
        std::fputs("Amounts are total for event in (Kg) \n \n", f);
        std::fputs("Dissolved State Mass Balance... \n \n", f);
        line(f, "Initial Dissolved Mass in Channels", s.event_chan_con_init[c]);
        line(f, "Final Dissolved Mass in Channels", s.chan_con_final[c], 1);
        line(f, "Mass gain from overland", s.event_chan_con_ov[c]);
        if (drains_on(s)) line(f, "Mass gain from drains", s.event_chan_con_drain[c]);
        line(f, "Point source mass gain", s.event_chan_con_point[c]);
        if (lakes) {
            line(f, "Flow from lake to channel", s.event_lake_to_chan_mass[c]);
            line(f, "Exchange with lakes (-)", s.event_chan_lake_exchange_mass[c]);
        }
        if (s.stream_loss) line(f, "Groundwater net mass gain(+)/loss(-)", s.event_chan_con_gw[c]);
        if (sed(s)) line(f, "Exhange with sediments", s.event_chan_sed_exchange_mass[c]);
        if (lakes) line(f, "Flows to lake", s.event_chan_to_lake_mass[c]);
        line(f, "Channel outlet mass flux", s.event_chan_con_outlet[c]);
        if (map1(s, c)) line(f, "Mass decay loss", s.event_chan_con_decay[c]);
        std::fputs("\n", f);
        line4(f, "Contam mass balance error", s.chan_con_error[c]);
        std::fputs("\n", f);
        if (sed(s)) {
            std::fputs("Contaminants Attached to Sediment Mass Balance...\n \n", f);
            line(f, "Lateral flow into channels", s.event_chan_attached_in[c]);
            line(f, "Exiting watershed", s.event_chan_attached_out[c]);
            line(f, "Exchange with dissolved", s.event_chan_sed_exchange_mass[c]);
            line(f, "Attached to suspended sed", s.chan_attached_final[c]);
            if (lakes) line(f, "Attached entering lakes", s.event_chan_lake_sed_contam_mass[c]);
            line4(f, "Total (dissolved+attached)", s.event_chan_total_mass[c]);
            std::fputs("\n", f);
        }
        if (!lakes) continue;

        balance lb;
        lb.in = s.event_lake_con_init[c] + s.event_lake_con_precip[c] + s.event_chan_to_lake_mass[c] +
                s.event_ov_to_lake_mass[c] + s.event_lake_con_gw[c] + s.event_chan_lake_exchange_mass[c] +
                (sed(s) ? s.event_lake_sed_contam_source_mass[c] : 0.0);
        lb.out = s.event_lake_to_chan_mass[c] + s.event_lake_con_final[c] + s.event_lake_con_decay[c];
        s.event_lake_con_error[c] = lb.error(0.0);
        std::fprintf(f, "Lake Contaminant Transport Summary for %s \n", name.c_str());
        std::fputs("Amounts are total mass for event (Kg) \n \n", f);
        std::fputs("Dissolved State Mass Balance...\n", f);
        line(f, "Initial Dissolved in Lakes", s.event_lake_con_init[c]);
        line(f, "Final Dissolved in Lakes", s.event_lake_con_final[c]);
        std::fputs("\n", f);
        line(f, "Precip", s.event_lake_con_precip[c]);
        line(f, "Inflow", s.event_chan_to_lake_mass[c]);
        line(f, "Lake/chan exchange", s.event_chan_lake_exchange_mass[c]);
        line(f, "Overland flux", s.event_ov_to_lake_mass[c]);
        line(f, "Point source", s.event_lake_con_point[c]);
        line(f, "Groundwater flux", s.event_lake_con_gw[c], 1);
        line(f, "Outflow", s.event_lake_to_chan_mass[c]);
        line(f, "Dissolved decay loss", s.event_lake_con_decay[c]);
        if (sed(s)) line(f, "Exchange with attached", s.event_lake_sed_contam_source_mass[c]);
        std::fputs("\n", f);
        line4(f, "Dissolved mass balance error", s.event_lake_con_error[c]);
        if (sed(s)) {
            std::fputs("\n", f);
            line(f, "Overland inflow", s.event_ov_lake_sed_contam_mass[c]);
            line(f, "Channel inflow", s.event_chan_lake_sed_contam_mass[c]);
            line(f, "Exchange with dissolved", s.event_lake_sed_contam_source_mass[c]);
        }
        std::fputs("\n", f);
        const double* mass = s.lake_mass.row(c);
        const double* conc = s.lake_conc.row(c);
        for (int k = 1; k <= s.num_lakes; ++k) {
            std::fprintf(f, "Final Mass in lake %ld =        %14.2lf \n", static_cast<long>(k),
                         mass != nullptr && k <= s.lake_mass.row_length ? mass[k] / 1000.0 : 0.0);
            std::fprintf(f, "Final Conc in lake (mg/L) %ld = %14.2lf \n \n", static_cast<long>(k),
                         conc != nullptr && k <= s.lake_conc.row_length ? conc[k] : 0.0);
        }
    }
    std::fputs("\n", f);
}

}  // namespace

void write_event_constituent_summary(std::FILE* f, run_state& s) {
    if (f == nullptr || s.num_constituents < 1) return;
    if (!s.soil_con_trans && !s.ov_con_trans && !s.chan_con_trans) return;
    recompute_constituent_finals(s);
    if (s.soil_con_trans) write_event_soil(f, s);
    if (s.ov_con_trans) write_event_overland(f, s);
    if (drains_on(s)) write_event_drains(f, s);
    if (s.chan_con_trans) write_event_channel_and_lakes(f, s);
}

// ---- end-of-run summaries --------------------------------------------------------

namespace {

void write_run_soil(std::FILE* f, run_state& s) {
    std::fputs("Soil Contaminant Transport Summary \n \n", f);
    for (int c = 1; c <= s.num_constituents; ++c) {
        balance b;
        b.in = s.OV_LAND_MASS_INIT[c] + s.soil_mass_added_by_infiltration[c] + s.soil_seep_up_mass[c];
        b.out = s.soil_mass_final[c] + s.soil_seep_down_mass[c];
        if (s.water_table_given) b.out += s.soil_exfiltration_mass_loss[c];
        if (map1(s, c)) b.out += s.soil_decay_mass[c] + s.OV_UPTAKE_MASS[c];
        if (s.krl_on && is_krl(s, c)) b.out += s.krl_soil_uptake_mass[c] + s.soil_decay_mass[c];
        if (sed(s)) b.add_signed(s.soil_sed_mass[c]);
        b.in += s.soil_neg_mass[c];  // raised from negative layer masses to 0
        s.soil_mass_error[c] = b.error(soil_run_input);

        std::fputs("\n \n", f);
        std::fprintf(f, "Soil Constituent Transport Summary for %s \n", constituent_summary_name(s, c, true).c_str());
        std::fputs("\n", f);
        std::fprintf(f, "Initial Mass in Soil Column   %14.2lf \n", s.OV_LAND_MASS_INIT[c]);
        std::fprintf(f, "Final Mass in Soil Column     %14.2lf \n \n", s.soil_mass_final[c]);
        std::fprintf(f, "Mass added by infiltration    %14.2lf \n", s.soil_mass_added_by_infiltration[c]);
        std::fprintf(f, "Mass seepage up from GW       %14.2lf \n \n", s.soil_seep_up_mass[c]);
        if (map1(s, c)) {
            std::fprintf(f, "Uptake from soil              %14.2lf \n", s.OV_UPTAKE_MASS[c]);
            std::fprintf(f, "Soil decay mass               %14.2lf \n", s.soil_decay_mass[c]);
        }
        if (s.krl_on && is_krl(s, c)) {
            std::fprintf(f, "Uptake from soil (KRL)        %14.2lf \n", s.krl_soil_uptake_mass[c]);
            std::fprintf(f, "KRL decay mass               %14.2lf \n", s.soil_decay_mass[c]);
        }
        if (s.water_table_given)
            std::fprintf(f, "Exfiltration mass loss        %14.2lf \n", s.soil_exfiltration_mass_loss[c]);
        std::fprintf(f, "Mass seepage down to GW       %14.2lf \n \n", s.soil_seep_down_mass[c]);
        if (sed(s)) std::fprintf(f, "Sediment eroded(-)/deposited  %14.2lf \n \n", s.soil_sed_mass[c]);
        std::fprintf(f, "Soil mass balance error       %14.4lf \n", s.soil_mass_error[c]);
        if (s.soil_static_conc)
            std::fputs("When using static soil concentrations, mass balance errors represent implied additions to "
                       "soil top layer \n",
                       f);
        std::fputs("\n", f);
    }
}

void write_run_overland(std::FILE* f, run_state& s) {
    std::fputs("\n\n *************   Overland Transport Summaries   **************** \n\n", f);
    if (sed(s) && !s.chan_explic)
        for (int c = 1; c <= s.num_constituents; ++c) s.GLOBAL_MASS_OUT[c] += s.ov_attached_out[c];
    for (int c = 1; c <= s.num_constituents; ++c) {
        balance b;
        b.in = s.OV_POINT_MASS[c] + s.OV_MASS_INIT[c] + s.OV_PRECIP_MASS[c];
        if (s.water_table_given) b.in += s.OV_EXFIL_MASS[c];
        b.out = s.OV_INFIL_MASS[c] + s.OV_MASS_FINAL[c];
        b.in += s.ov_neg_mass[c];  // raised from negative cell masses to 0
        if (map1(s, c) || krl2(s, c)) b.add_signed(s.OV_UPTAKE_MASS[c], tiny_input);
        if (!s.chan_explic) b.out += s.OV_MASS_OUT[c];
        if (map1(s, c)) b.out += s.OV_MASS_DECAY[c];
        if (s.chan_explic) b.out += s.OV_QLAT_MASS[c];
        if (lakes_on(s)) b.out += s.ov_to_lake_mass[c];
        if (drains_on(s)) {
            b.out += s.ov_to_drain_mass[c];
            b.in += s.drain_to_ov_mass[c];
        }
        if (krl2(s, c)) {
            b.out += s.ov_krl_loss_mass[c];
            b.in += s.ov_krl_gain_mass[c];
        }
        if (sed(s)) b.add_signed(s.ov_sed_source_mass[c]);
        s.OV_MASS_ERROR[c] = b.error(tiny_input);

        std::fputs("\n\n", f);
        const int type = type_of(s, c);
        if (type == constituent_krl_soil_only) continue;
        if (type == constituent_contaminant)
            std::fprintf(f, "Overland Constituent Transport Summary for Constituent %5d (%s)\n", c,
                         constituent_summary_name(s, c, false).c_str());
        else
            std::fprintf(f, "Overland Constituent Transport Summary for %s \n",
                         constituent_summary_name(s, c, false).c_str());
        std::fputs("Amounts are total for simulations in (Kg) \n \n", f);
        std::fprintf(f, "Initial Dissolved mass on ov  %14.2lf \n", s.OV_MASS_INIT[c]);
        std::fprintf(f, "Final Dissolved mass on ov    %14.2lf \n", s.OV_MASS_FINAL[c]);
        std::fputs("\n", f);
        if (!s.soil_con_trans) {
            std::fprintf(f, "Initial undissolved mass      %14.2lf \n", s.OV_LAND_MASS_INIT[c]);
            std::fprintf(f, "Final undissolved mass        %14.2lf \n", s.OV_LAND_MASS_FINAL[c]);
            std::fputs("\n", f);
        }
        std::fprintf(f, "Point source mass gain        %14.2lf \n", s.OV_POINT_MASS[c]);
        if (s.water_table_given) std::fprintf(f, "Exfiltration mass gain        %14.2lf \n", s.OV_EXFIL_MASS[c]);
        std::fprintf(f, "Precipitation mass gain       %14.2lf \n", s.OV_PRECIP_MASS[c]);
        if (drains_on(s)) std::fprintf(f, "Gain from drain outfalls      %14.2lf \n", s.drain_to_ov_mass[c]);
        if (map1(s, c) || krl2(s, c)) std::fprintf(f, "Uptake from soil              %14.2lf \n", s.OV_UPTAKE_MASS[c]);
        if (sed(s)) std::fprintf(f, "Sediment source               %14.2lf \n", s.ov_sed_source_mass[c]);
        std::fputs("\n", f);
        std::fprintf(f, "Mass loss to infiltration     %14.2lf \n", s.OV_INFIL_MASS[c]);
        if (s.chan_explic) std::fprintf(f, "Mass loss to stream           %14.2lf \n", s.OV_QLAT_MASS[c]);
        std::fprintf(f, "Overland outlet mass flux     %14.2lf \n", s.OV_MASS_OUT[c]);
        if (map1(s, c)) std::fprintf(f, "Mass decay loss on overland   %14.2lf \n", s.OV_MASS_DECAY[c]);
        if (lakes_on(s)) std::fprintf(f, "Lateral flow to lake          %14.2lf \n", s.ov_to_lake_mass[c]);
        if (drains_on(s)) std::fprintf(f, "Loss to drain inlets          %14.2lf \n", s.ov_to_drain_mass[c]);
        std::fputs("\n", f);
        if (sed(s)) {
            std::fprintf(f, "Attached to susp sediments    %14.2lf \n", s.ov_attached_final[c]);
            if (s.chan_explic) std::fprintf(f, "Attached entering streams     %14.2lf \n", s.chan_attached_in[c]);
            std::fprintf(f, "Attached exiting watershed    %14.2lf \n", s.ov_attached_out[c]);
        }
        std::fputs("\n", f);
        std::fprintf(f, "Contam mass balance error       %14.4lf percent \n", s.OV_MASS_ERROR[c]);
    }
}

void write_run_drains(std::FILE* f, run_state& s) {
    std::fputs("\n\n *************   Drain Transport Summaries   **************** \n\n", f);
    for (int c = 1; c <= s.num_constituents; ++c) {
        if (type_of(s, c) == constituent_krl_soil_only) continue;
        s.drain_mass_error[c] = drain_balance(s, c, false).error(tiny_input);
        std::fputs("\n \n", f);
        std::fprintf(f, "Drain Constituent Transport Summary for %s \n", constituent_summary_name(s, c, false).c_str());
        std::fputs("Amounts are total for simulations in (Kg) \n \n", f);
        std::fprintf(f, "Initial Mass in Drains        %14.2lf \n", s.drain_mass_init[c]);
        std::fprintf(f, "Final Mass in Drains          %14.2lf \n \n", s.drain_mass_final[c]);
        std::fprintf(f, "Gain from inlets (overland)   %14.2lf \n", s.ov_to_drain_mass[c]);
        std::fprintf(f, "Gain from tiles (groundwater) %14.2lf \n", s.gw_to_drain_mass[c]);
        std::fprintf(f, "Loss to outfalls (overland)   %14.2lf \n", s.drain_to_ov_mass[c]);
        std::fprintf(f, "Loss to channels              %14.2lf \n", s.drain_to_chan_mass[c]);
        std::fprintf(f, "Loss through held heads       %14.2lf \n \n", s.drain_to_boundary_mass[c]);
        std::fprintf(f, "Drain mass balance error        %14.4lf percent \n", s.drain_mass_error[c]);
    }
}

void write_run_channel_and_lakes(std::FILE* f, run_state& s) {
    const bool lakes = lakes_on(s);
    std::fputs("\n\n *************   Channel Transport Summaries   **************** \n\n", f);
    for (int c = 1; c <= s.num_constituents; ++c) {
        // The soil-only nutrient pools never reach the channels.
        const int type = type_of(s, c);
        if (type == constituent_krl_soil_only) continue;
        balance b;
        b.in = s.chan_con_point[c] + s.initial_chan_mass[c] + s.chan_con_ov[c] + s.chan_con_gw[c] +
               (lakes ? s.lake_to_chan_mass[c] : 0.0) + s.chan_con_clip_gain[c] + s.chan_con_drain[c];
        b.out = s.chan_con_outlet[c] + s.chan_con_final[c] + s.chan_con_dry_loss[c] +
                (lakes ? s.chan_to_lake_mass[c] + s.chan_lake_exchange_mass[c] : 0.0);
        if (map1(s, c)) b.out += s.chan_con_decay[c];
        if (krl2(s, c)) {
            b.in += s.chan_con_krl_gain[c];
            b.out += s.chan_con_krl_loss[c];
            if (lakes) {
                b.in += s.lake_krl_gain[c];
                b.out += s.lake_krl_loss[c];
            }
        }
        if (sed(s)) b.add_signed(s.chan_sed_exchange_mass[c]);
        s.chan_con_error[c] = b.error(tiny_input);

        std::fputs("\n \n", f);
        if (type == constituent_contaminant)
            std::fprintf(f, "Channel Contaminant Transport Summary for Contaminant %5d \n", c);
        else
            std::fprintf(f, "Channel Contaminant Transport Summary for %s \n",
                         constituent_summary_name(s, c, false).c_str());
        std::fputs("Amounts are total for simulations in (Kg) \n \n", f);
        std::fputs("Dissolved\n", f);
        std::fprintf(f, "Initial Mass in Channels      %14.2lf \n", s.initial_chan_mass[c]);
        std::fprintf(f, "Final Mass in Channels        %14.2lf \n \n", s.chan_con_final[c]);
        std::fprintf(f, "Mass gain from overland       %14.2lf \n", s.chan_con_ov[c]);
        if (drains_on(s)) std::fprintf(f, "Mass gain from drains         %14.2lf \n", s.chan_con_drain[c]);
        std::fprintf(f, "Point source mass gain        %14.2lf \n", s.chan_con_point[c]);
        if (lakes) std::fprintf(f, "Flux from lake                %14.2lf \n", s.lake_to_chan_mass[c]);
        if (s.stream_loss) std::fprintf(f, "Groundwater mass gain/loss    %14.2lf \n \n", s.chan_con_gw[c]);
        std::fprintf(f, "Channel outlet mass flux      %14.2lf \n", s.chan_con_outlet[c]);
        if (map1(s, c)) std::fprintf(f, "Mass decay loss               %14.2lf \n", s.chan_con_decay[c]);
        if (lakes) {
            std::fprintf(f, "Flux to lake                  %14.2lf \n", s.chan_to_lake_mass[c]);
            std::fprintf(f, "Exchange with lake            %14.2lf \n", s.chan_lake_exchange_mass[c]);
        }
        if (sed(s)) std::fprintf(f, "Exchange with sediment        %14.2lf \n", s.chan_sed_exchange_mass[c]);
        std::fputs("\n", f);
        std::fprintf(f, "Dissolved mass balance error       %14.4lf percent \n", s.chan_con_error[c]);
        std::fputs("\n", f);
        // The attached block stands only where constituents ride on the sediment.
        if (sed(s)) {
            std::fputs("Attached\n", f);
            std::fprintf(f, "Lateral flow into channels    %14.2lf \n", s.chan_attached_in[c]);
            std::fprintf(f, "Final suspended               %14.2lf \n", s.chan_attached_final[c]);
            std::fprintf(f, "Exchange with dissolved       %14.2lf \n", -s.chan_sed_exchange_mass[c]);
            std::fprintf(f, "Exiting outlet                %14.2lf \n", s.chan_attached_out[c]);
            std::fputs("\n", f);
        }
        if (!lakes) continue;

        balance lb;
        lb.in = s.lake_con_init[c] + s.chan_to_lake_mass[c] + s.lake_con_point[c] + s.ov_to_lake_mass[c] +
                s.lake_con_precip[c] + s.chan_lake_exchange_mass[c] + s.lake_con_gw[c];
        lb.out = s.lake_to_chan_mass[c] + s.lake_con_final[c] + (map1(s, c) ? s.lake_con_decay[c] : 0.0);
        s.lake_con_error[c] = lb.error(0.0);
        std::fputs("\n \n", f);
        std::fprintf(f, "Lake Contaminant Transport Summary for Constituent %5ld \n", static_cast<long>(c));
        std::fputs("Amounts are total for simulations in (Kg) \n \n", f);
        std::fprintf(f, "Initial Mass in Lakes         %14.2lf \n", s.lake_con_init[c]);
        std::fprintf(f, "Final Mass in Lakes           %14.2lf \n \n", s.lake_con_final[c]);
        std::fprintf(f, "Mass gain from overland       %14.2lf \n", s.ov_to_lake_mass[c]);
        std::fprintf(f, "Mass channel trib inflow      %14.2lf \n", s.chan_to_lake_mass[c]);
        std::fprintf(f, "Mass lake outlet flow         %14.2lf \n", s.lake_to_chan_mass[c]);
        std::fprintf(f, "Lake chan exchange mass       %14.2lf \n", s.chan_lake_exchange_mass[c]);
        std::fprintf(f, "Point source mass gain        %14.2lf \n", s.lake_con_point[c]);
        std::fprintf(f, "Groundwater mass gain/loss    %14.2lf \n \n", s.lake_con_gw[c]);
        std::fprintf(f, "Precip mass flux              %14.2lf \n", s.lake_con_precip[c]);
        std::fprintf(f, "Mass decay loss               %14.2lf \n \n", s.lake_con_decay[c]);
        std::fprintf(f, "Contam mass balance error       %14.4lf percent \n \n", s.lake_con_error[c]);
        const double* mass = s.lake_mass.row(c);
        const double* conc = s.lake_conc.row(c);
        for (int k = 1; k <= s.num_lakes; ++k) {
            std::fprintf(f, "Final Mass in lake %ld = %14.2lf \n", static_cast<long>(k),
                         mass != nullptr && k <= s.lake_mass.row_length ? mass[k] / 1000.0 : 0.0);
            std::fprintf(f, "Final Conc in lake %ld = %14.2lf \n \n", static_cast<long>(k),
                         conc != nullptr && k <= s.lake_conc.row_length ? conc[k] : 0.0);
        }
    }
}

// Mass of constituent c between two compartments at the run end, kg: rain
// already in the cells whose pool the transport has not yet booked (an
// input still to come), mass the cells have given to the streams that the
// channel balance has not yet received (held by neither), and mass the
// water has given to the soil (or taken from it) that the soil-column step
// has not yet added (taken): in neither, respectively in both.
struct mass_in_transit {
    double rain = 0, to_streams = 0, to_soil = 0;
};

mass_in_transit transit_of(const run_state& s, int c) {
    mass_in_transit t;
    const double* rain = s.ov_precip_mass.row(c);
    const double* lateral = s.ov_lateral_mass.row(c);
    for (int i = 1; i <= s.num_cells; ++i) {
        if (rain != nullptr) t.rain += rain[i] / 1000.0;
        if (lateral != nullptr) t.to_streams -= lateral[i] / 1000.0;  // not yet given by the cells
    }
    if (const double* pending = s.chan_qlat_mass.row(c))
        for (int x = 0; x <= s.chan_qlat_mass.row_length; ++x) t.to_streams += pending[x] / 1000.0;
    // What the drains' channel outlets gave that the nodes have not yet taken.
    if (const double* pending = s.chan_drain_mass.count >= c ? s.chan_drain_mass.row(c) : nullptr)
        for (int x = 0; x <= s.chan_drain_mass.row_length; ++x) t.to_streams += pending[x] / 1000.0;
    const int g = global_soil_row(s, c);
    const double* in = g > 0 ? s.soil_infil_mass.row(g) : nullptr;
    const double* out = g > 0 ? s.soil_exchange_mass.row(g) : nullptr;
    for (int i = 1; in != nullptr && out != nullptr && i <= s.num_cells; ++i) t.to_soil += (in[i] - out[i]) / 1000.0;
    return t;
}

void write_run_global(std::FILE* f, run_state& s) {
    std::fputs("\n\n *************   Global Transport Summaries   **************** \n\n", f);
    for (int c = 1; c <= s.num_constituents; ++c) {
        balance b;
        b.in = s.GLOBAL_POINT_SOURCE[c] + s.GLOBAL_MASS_INIT[c] + s.global_precip_mass[c];
        b.out = s.GLOBAL_MASS_OUT[c] + s.GLOBAL_MASS_FINAL[c];
        if (map1(s, c)) b.out += s.GLOBAL_MASS_DECAY[c];
        // What the schemes added to raise negative masses to 0, and what
        // nodes that ran dry lost.
        b.in += s.ov_neg_mass[c] + soil_side(s, s.soil_neg_mass, c) + s.chan_con_clip_gain[c];
        b.out += s.chan_con_dry_loss[c];
        if (drains_on(s)) {
            // The tiles draw the groundwater's mass into the model; the held
            // heads take the drains' out of it, and so do the channel outlets
            // when the channels carry no constituents.
            b.in += s.gw_to_drain_mass[c];
            const double out = s.drain_to_boundary_mass[c] + (s.chan_con_trans ? 0.0 : s.drain_to_chan_mass[c]);
            b.out += out;
            s.GLOBAL_MASS_OUT[c] += out;
        }
        const mass_in_transit transit = transit_of(s, c);
        b.in += transit.rain;
        b.out += transit.to_streams + transit.to_soil;
        double krl_net = 0;
        if (krl2(s, c)) {
            krl_net = s.ov_krl_gain_mass[c] - s.ov_krl_loss_mass[c];
            if (s.chan_con_trans) krl_net += s.chan_con_krl_gain[c] - s.chan_con_krl_loss[c];
            b.add_signed(krl_net);
        }
        // Streams exchange with the groundwater only over a water table or with bed seepage.
        const bool stream_groundwater = s.chan_explic && (s.water_table_given || s.stream_loss);
        if (stream_groundwater) {
            const double v = s.GLOBAL_GW_MASS[c];
            if (v > 0) {
                b.in += v;
            } else {
                b.out -= v;
                s.GLOBAL_MASS_OUT[c] -= v;
            }
        }
        // Without soil columns, or for a nutrient without a soil species,
        // the infiltrated mass leaves the model.
        const int soil_row = global_soil_row(s, c);
        if (soil_row == 0 && type_of(s, c) != constituent_krl_soil_only) {
            if (s.water_table_given && !s.soil_con_trans) b.in += s.OV_EXFIL_MASS[c];
            b.out += s.OV_INFIL_MASS[c];
            s.GLOBAL_MASS_OUT[c] += s.OV_INFIL_MASS[c];
        } else {
            b.in += soil_side(s, s.soil_seep_up_mass, c);
        }
        s.GLOBAL_MASS_CON_ERROR[c] = b.error(0.0);

        // A soil-only nutrient pool with a water partner stands in the partner's books.
        if (type_of(s, c) == constituent_krl_soil_only && soil_row == 0) continue;
        std::fputs("\n \n", f);
        if (type_of(s, c) == constituent_contaminant)
            std::fprintf(f, "Contaminant Transport Global Summary for Contaminant %5d \n", c);
        else
            std::fprintf(f, "Contaminant Transport Global Summary for %s \n",
                         constituent_summary_name(s, c, type_of(s, c) == constituent_krl_soil_only).c_str());
        std::fputs("Amounts are total for simulations in (Kg) \n \n", f);
        std::fprintf(f, "Total initial mass            %14.2lf \n", s.GLOBAL_MASS_INIT[c]);
        std::fprintf(f, "Total final Mass              %14.2lf \n \n", s.GLOBAL_MASS_FINAL[c]);
        std::fprintf(f, "Point source inputs           %14.2lf\n", s.GLOBAL_POINT_SOURCE[c]);
        std::fprintf(f, "Precipitation inputs          %14.2lf \n", s.global_precip_mass[c]);
        if (stream_groundwater) std::fprintf(f, "Flux from GW to streams       %14.2lf \n", s.GLOBAL_GW_MASS[c]);
        if (drains_on(s)) std::fprintf(f, "Flux from GW to tile drains   %14.2lf \n", s.gw_to_drain_mass[c]);
        if (s.soil_con_trans)
            std::fprintf(f, "Soil mass in from groundwater %14.2lf \n \n", soil_side(s, s.soil_seep_up_mass, c));
        std::fprintf(f, "Total mass out of system      %14.2lf \n \n", s.GLOBAL_MASS_OUT[c]);
        if (map1(s, c)) std::fprintf(f, "Mass decay loss               %14.2lf \n", s.GLOBAL_MASS_DECAY[c]);
        std::fputs("\n", f);
        std::fprintf(f, "Contam mass balance error       %14.4lf percent \n", s.GLOBAL_MASS_CON_ERROR[c]);
    }
}

}  // namespace

void write_run_constituent_summaries(std::FILE* f, run_state& s) {
    if (f == nullptr || s.num_constituents < 1) return;
    if (!s.soil_con_trans && !s.ov_con_trans && !s.chan_con_trans) return;
    recompute_constituent_finals(s);
    if (s.soil_con_trans) write_run_soil(f, s);
    if (s.ov_con_trans) write_run_overland(f, s);
    if (drains_on(s)) write_run_drains(f, s);
    if (s.chan_con_trans) write_run_channel_and_lakes(f, s);
    if (s.ov_con_trans) write_run_global(f, s);
}

}  // namespace zavro
