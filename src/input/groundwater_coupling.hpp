// The aquifer record of the solver and the run's own per-cell groundwater
// fields hold the same quantities under the solver's names. Each quantity
// lives in exactly one array: where the run keeps a field (the heads, the
// aquifer bottom, the codes, the conductivities, the storage coefficient,
// the well and leakage rates, ...), the aquifer's slot stays empty and the
// run lends its array to the aquifer for the length of one solve; fields
// the run does not keep stay in the aquifer.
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

// Lends the run's arrays to `s.aquifer` while it lives (the slots are
// exchanged, nothing is copied) and takes them back when it ends.
class aquifer_loan {
public:
    explicit aquifer_loan(run_state& s);
    ~aquifer_loan();
    aquifer_loan(const aquifer_loan&) = delete;
    aquifer_loan& operator=(const aquifer_loan&) = delete;

private:
    run_state& s_;
    unsigned lent_ = 0;  // bit k: the k-th shared field is on loan
};

}  // namespace zavro
