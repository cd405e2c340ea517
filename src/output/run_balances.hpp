// The water balances of a run, taken from its state: what each store holds
// now (cells, soil columns, snow packs, channel nodes, lakes, drain network,
// aquifer) against what it held at the start and the totals the steps moved
// across its edge. The run summary prints these; a caller may take them
// again at any moment after the end-of-run summaries without changing the run.
#pragma once

#include <string>
#include <vector>

namespace zavro {

struct run_state;

// The books of one store over the run, m3: the water it held at the start
// and took in, against what it gave and holds now (from its state, never
// below empty).
struct store_balance {
    std::string name;  // as the summary names it ("channels", "soils", ...)
    double start = 0, in = 0, out = 0, end = 0;
    // Percent of the water it started with and took in: its own throughput,
    // so that no other store's water dilutes its error. 0 when nothing was
    // there nor came in; not finite (NaN) when a volume is not finite.
    double error_percent() const;
};

// The balances the summary's "SIMULATION TOTALS" block prints, percent.
// `overall_percent` and `surface_percent` are those of runs without the
// Sacramento model (whose block takes them again from its own totals).
struct run_balances {
    double overall_percent = 0;  // "Overall mass balance error ="
    double surface_percent = 0;  // "Mass balance error of surface components ="
    std::vector<store_balance> stores;  // one "Mass balance error of <store> =" line each, in order
    // The store named `name`, or null when the run does not keep its books.
    const store_balance* find(const std::string& name) const;
};

// The run's balances from its state as it stands. Reads only; the same state
// gives the same bits as the summary printed.
run_balances take_run_balances(const run_state& s);

}  // namespace zavro
