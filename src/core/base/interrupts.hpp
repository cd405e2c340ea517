// Interrupts: SIGINT, SIGTERM, SIGQUIT and SIGHUP end a run in order, not in the middle of a
// write. The handler only notes the signal; the single-run driver looks at
// the note after each model step and the calibrations between their model
// runs, so that a stopped run finishes its step, flushes its outputs, writes
// its end-of-run files and a summary that says it was interrupted. A second
// signal ends the process at once.
#pragma once

namespace zavro {

// Installs the handlers for SIGINT, SIGTERM, SIGQUIT and SIGHUP (once per
// process), and makes a broken pipe or a file past the size limit fail the
// write instead of ending the process.
void install_interrupt_handlers();

// The signal that asked the process to stop (SIGINT, SIGTERM, SIGQUIT or SIGHUP), 0 when none.
int interrupt_signal();
inline bool interrupt_requested() { return interrupt_signal() != 0; }

// The exit status of a process that stopped on the signal: 128 + the signal
// number (130 for SIGINT, 143 for SIGTERM, 131 for SIGQUIT, 129 for SIGHUP);
// 0 when no signal came.
int interrupt_exit_status();

// The signal's name, "SIGINT", "SIGTERM", "SIGQUIT" or "SIGHUP" ("" when none came).
const char* interrupt_signal_name();

}  // namespace zavro
