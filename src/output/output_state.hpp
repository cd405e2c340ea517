// Output locations, time-series outputs and the summary totals of a run.
#pragma once

namespace zavro {

struct output_state {};

}  // namespace zavro
