// The record of one parameter-estimation run of the toolbox: everything a
// PEST-format control file describes (control settings, parameter groups,
// parameters, observation groups, observations, the model command words, the
// template / model-input and instruction / model-output pairs, prior
// information and the regularisation settings), the toolbox's own settings that
// the control file carries in addition, and the counts and values the drivers
// keep here while they iterate.
//
// Every list is 1-based: entry 0 exists and is never used, so entry k is
// item k of the file. Texts are whole words of any length. One record lives
// for one front-end run; nothing of it is kept per process.
#pragma once

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/run/run_driver.hpp"

namespace zavro {

struct parameter_group_entry {
    std::string PARGPNME;   // group name
    std::string INCTYP;     // derivative increment: "relative", "absolute" or "rel_to_max"
    double DERINC = 0.0;    // increment: a fraction of the value (relative kinds) or a real value
    double DERINCLB = 0.0;  // lowest increment of the relative kinds (real value)
    std::string FORCEN;     // "always_2", "always_3" or "switch"
    double DERINCMUL = 0.0; // read, not used
    std::string DERMTHD;    // "parabolic", "outside_pts" or "best_fit"
};

struct parameter_entry {
    std::string PARNME;           // parameter name
    std::string PARTRANS;         // "log", "fixed", "tied"; another word: adjustable, untransformed
    std::string PARCHGLIM;        // read, not used
    double PARVAL1 = 0.0;         // current value; base-10 logarithm for a "log" parameter
    double previous_value = 0.0;  // value at the start of the current iteration
    double forward_value = 0.0;   // perturbed values of the Jacobian runs
    double backward_value = 0.0;
    double PARLBND = 0.0;         // bounds; base-10 logarithms for a "log" parameter
    double PARUBND = 0.0;
    std::string PARGP;            // name of the parameter's group
    double SCALE = 0.0;           // read, not used
    double OFFSET = 0.0;          // read, not used
    int DERCOM = 0;               // read, not used
    std::string tied_name;        // first word of the tie line (not used)
    std::string PARTIED;          // parent of a "tied" parameter
    int tie_parent = 0;           // index of the parent, 0 when not tied
    double tie_ratio = 1.0;       // tied value / parent value
    int at_upper = 0;             // 1 while the value sits at the upper bound
    int at_lower = 0;             // 1 while the value sits at the lower bound
    int frozen = 0;               // 1 while frozen at a bound for the current upgrade
    int insensitive = 0;          // 1 when the parameter has no effect on the observations
    double composite_sensitivity = 0.0;  // last composite sensitivity
    int iw_flag = 0;              // 1 when the name begins with "iw_"
    std::string iw_name;          // the name without its "iw_" prefix
};

struct observation_group_entry {
    std::string OBGNME;      // group name
    double group_phi = 0.0;  // the group's share of the objective function
};

struct observation_entry {
    std::string OBSNME;                        // observation name
    double OBSVAL = 0.0;                       // measured value
    std::array<double, 3> simulated{};         // simulated-value slots 0, 1, 2
    std::array<int, 3> simulated_read{};       // 1 when the last model run read slot k
    double WEIGHT = 0.0;                       // weight
    std::string OBGNME;                        // name of the observation's group
};

struct prior_entry {
    std::string PILBL;                     // label
    std::vector<double> factors;           // factor of each term (1-based), its sign applied
    std::vector<std::string> term_names;   // parameter name of each term (1-based)
    int term_count = 0;                    // number of terms
    double PIVAL = 0.0;                    // value of the prior information
    double WEIGHT = 0.0;                   // weight
    std::string OBGNME;                    // observation group of the item
};

struct template_entry {
    std::string template_file;            // from the control file
    std::string model_input_file;         // from the control file (not used further)
    std::vector<int> marker_parameters;   // parameter index of each marker pair (1-based), 0: no match
    int marker_pairs = 0;                 // number of marker pairs
    std::vector<long> marker_positions;   // file position just after each marker (1-based)
};

struct instruction_entry {
    std::string instruction_file;  // from the control file
    std::string model_output_file; // from the control file
};

struct control_data {
    std::string first_line;   // first line of the control file (not used)
    std::string second_line;  // second line (not used)
    std::string RSTFLE;       // "restart" to restart a run
    std::string PESTMODE;     // "estimation", "prediction", "regularisation" or "regularization"
    int pestmode_line = 0;    // the line of the control file that gives PESTMODE
    run_console model_runs = run_console::full;  // how the search's model runs talk, as its switch asks

    int adjustable_count = 0;   // parameters neither "tied" nor "fixed"
    int fixed_count = 0;        // "fixed" parameters
    int tied_count = 0;         // "tied" parameters
    int frozen_count = 0;       // adjustable parameters frozen at a bound in the current upgrade
    int insensitive_count = 0;  // adjustable parameters with no effect on the observations

    int NPAR = 0, NOBS = 0, NPARGP = 0, NPRIOR = 0, NOBSGP = 0;
    int NTPLFLE = 0, NINSFLE = 0;  // template and instruction files (at most 25 each)
    std::string PRECIS, DPOINT;    // read, not used
    std::array<int, 3> unused_integers{};  // the three integers after DPOINT, read, not used

    double RLAMBDA1 = 0.0;   // initial Marquardt lambda; the driver keeps the current lambda here
    double RLAMFAC = 0.0;    // lambda factor
    double PHIRATSUF = 0.0;  // lambda search end test
    double PHIREDLAM = 0.0;  // lambda search end test
    int NUMLAM = 0;          // maximum number of lambdas per iteration
    double RELPARMAX = 0.0, FACPARMAX = 0.0, FACORIG = 0.0;  // read, not used
    int unused_integer = 0;  // the integer before PHIREDSWH, read, not used
    double PHIREDSWH = 0.0;  // relative phi reduction that switches "switch" groups to three points
    std::string unused_word; // the word after PHIREDSWH, read, not used
    int NOPTMAX = 0;         // maximum number of optimisation iterations
    double PHIREDSTP = 0.0;  // convergence: relative phi distance
    int NPHISTP = 0, NPHINORED = 0;  // convergence counts
    double RELPARSTP = 0.0;  // convergence: relative parameter change
    int NRELPAR = 0;         // convergence count
    int ICOV = 0, ICOR = 0, IEIG = 0;  // read, not used

    int lm_method = 0;                   // 0: full Jacobian each iteration; 1: secant (Broyden) method
    int slm_full_update = 0;             // 1: the secant method recomputes the whole Jacobian past the ratio
    double slm_full_update_ratio = 0.0;  // threshold on phi / previous phi
    int slm_cyclic_columns = 0;          // Jacobian columns recomputed per secant iteration
    double endpoint_distance = 0.0;      // distance at which a local search is near a recorded point

    // Multi-level single-linkage settings, from that front end's own input file.
    int mlsl_sample_size = 0;
    double mlsl_sample_reduction = 0.0;
    double mlsl_sigma = 0.0;
    double mlsl_fourth_real = 0.0;

    std::string project_file;  // the model's project file, run for every parameter set
    double phi_ratio = 0.0;    // current objective function / previous one

    int SVDMODE = 0, MAXSING = 0;  // read when the singular value decomposition section is given; not used
    double EIGTHRESH = 0.0;
    int EIGWRITE = 0;

    std::vector<parameter_group_entry> groups;                // 1..NPARGP
    std::vector<parameter_entry> parameters;                  // 1..NPAR
    std::vector<observation_group_entry> observation_groups;  // 1..NOBSGP
    std::vector<observation_entry> observations;              // 1..NOBS
    std::string pre_batch_file;   // first model command word (printed in the run record)
    std::string post_batch_file;  // second word: a shell command run after every model run
    std::vector<template_entry> templates;        // 1..NTPLFLE
    std::vector<instruction_entry> instructions;  // 1..NINSFLE
    std::vector<prior_entry> prior;               // 1..NPRIOR

    double PHIMLIM = 0.0, PHIMACCEPT = 0.0, FRACPHIM = 0.0;  // read, not used
    double regularisation_weight_factor = 0.0;  // current regularisation weight factor
    double WFINIT = 0.0;                        // initial regularisation weight factor
    double WFMIN = 0.0, WFMAX = 0.0, WFFAC = 0.0, WFTOL = 0.0;  // read, not used

    int iw_count = 0;  // adjustable parameters whose name begins with "iw_"
};

// True for a parameter that is neither "tied" nor "fixed": an adjustable
// parameter, a column of the Jacobian.
inline bool is_adjustable_parameter(const parameter_entry& parameter) {
    return parameter.PARTRANS != "tied" && parameter.PARTRANS != "fixed";
}

// The value the user knows: 10 raised to PARVAL1 for a "log" parameter.
inline double parameter_real_value(const parameter_entry& parameter) {
    return parameter.PARTRANS == "log" ? std::pow(10.0, parameter.PARVAL1) : parameter.PARVAL1;
}

// The files of one case, named after the control file.
struct case_file_names {
    std::string case_name;         // the control file's name up to its first '.'
    std::string record_file;       // case.rec
    std::string sensitivity_file;  // case.sen
    std::string mtt_file;          // case.mtt
    std::string parameter_file;    // case.par
    std::string restart_file;      // case.rst
};

}  // namespace zavro
