// The sediment part of the channel routing step: eroded sediment from the
// stream cells into the channel nodes, the sand transport and the wash-load
// routing of the step, and the step's channel and lake sediment books.
#pragma once

namespace zavro {

struct run_state;

// One channel step of `dt` seconds, after the routing. Lateral sediment that
// is not a number stops the run ("qlat_sed is not a number, exiting.",
// code 4000 reported) before anything is moved.
void channel_sediment_step(run_state& state, double dt);

}  // namespace zavro
