// The aquifer record's set-up from the run: its grid, its settings, and
// the home of each quantity that the aquifer and the run both name (the
// run's array where the run keeps one, else the aquifer's own).
#pragma once

namespace zavro {

struct run_state;

// Makes `s.aquifer` for the run's grid (neighbours, relaxation lines, work
// arrays), frees the slots of the fields the run keeps, and takes the
// solver settings from the cards: the relaxation factor and tolerance (0 or
// no card: the defaults; values that cannot converge are refused), the line
// direction, the leakage rate and the well switch. False after a reported
// refusal.
bool set_up_aquifer(run_state& s);

}  // namespace zavro
