// How fast a grain settles in still water, and how much sediment the
// overland flow leaving a cell can carry in one step, by one of six
// transport-capacity formulas, and the median grain size of the material in
// a cell that five of them need.
#pragma once

#include "core/base/one_based.hpp"

namespace zavro {

// Formula numbers of the SOIL_EROSION card (less 10 above 9).
inline constexpr int first_capacity_formula = 1;
inline constexpr int last_capacity_formula = 6;

// The sediment volume (m3) the flow can carry out of `cell` in the step.
// formula: 1 total load by grain class (Engelund-Hansen form), 2 unit
// discharge and slope power law (Kilinc-Richardson form), 3 unit stream
// power by median size, 4 stream power per unit bed area by median size,
// 5 unit discharge and slope by median-size band, 6 excess shear velocity by
// median-size band; any other number carries nothing (the set-up refuses it).
// S water-surface slope (magnitude), h depth (m), q unit discharge (m2/s),
// dt step (s), dx grid size (m), K the cell's `sed_K`, F = dt dx / 2645.23.
// Rewrites the work fractions of the cell (slots 2 or 3 of `sed_fract`) and,
// for formula 1 and the median size, the class-row sums vol_sed[cell][0][2|3].
double sediment_transport_capacity(int formula, int cell, double S, double h, double q, double dt, double dx,
                                   cube1& sed_fract, const vec1& part_diam, const vec1& spec_grav, double K,
                                   int num_sed, double F, cube1& vol_sed);

// The capacity in two parts, for a caller that asks it of several flows out
// of one cell whose pools do not change in between: what the formula needs
// of the cell's material (for formula 1 the sum over the classes of
// f_c / ((G_c - 1)^2 d_c), 1/m; for 3 to 6 the median size, micrometres;
// 0 for the others), which rewrites the work fractions as the capacity does,
// and the capacity of one flow with that material term. The classes up to
// `weighted` take their (G_c - 1)^2 d_c from `class_weight`
// (`capacity_class_weight`), the others compute it. The capacity's value
// is the same to the bit as `sediment_transport_capacity`'s.
double capacity_class_weight(double spec_grav, double part_diam);
double capacity_material(int formula, int cell, int num_sed, const vec1& part_diam, const vec1& spec_grav,
                         cube1& vol_sed, cube1& sed_fract, const double* class_weight = nullptr, int weighted = 0);
double capacity_of_flow(int formula, double material, double S, double h, double q, double dt, double dx, double K,
                        double F);

// Median grain size d50 of the cell's material, micrometres: of the
// suspended pool when it holds any, else of the deposited pool, else of the
// parent soil. Classes are expected in increasing diameter; the size is
// interpolated in the logarithm of the diameter between two classes.
double sediment_median_size(int cell, int num_sed, const vec1& part_diam, cube1& vol_sed, cube1& sed_fract);

// Kinematic viscosity of water at `temperature_c` deg C, m2/s.
double water_kinematic_viscosity(double temperature_c);

// Settling velocity (m/s) of a grain of `diameter_m` and specific gravity
// `spec_grav` in water of `kinematic_viscosity` (m2/s): Stokes' law up to a
// diameter of 0.1 mm, the drag law of natural grains above it.
double sediment_settling_velocity(double diameter_m, double spec_grav, double kinematic_viscosity);

}  // namespace zavro
