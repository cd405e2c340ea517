// Process-wide settings that outlive single runs: the thread count and the
// (single) process and partition indices read by the set-up, the writers and
// the calibration drivers.
#pragma once

#include "core/base/one_based.hpp"

namespace zavro {

// Loops over fewer cells than this run on the calling thread: waking a team
// of workers costs more than the loop's work on a small grid, and far more
// when the processors are shared with other programs.
inline constexpr int min_parallel_cells = 4096;
// Loops whose every cell costs an iterative solve (the hourly surface energy
// balance: a few hundred nanoseconds a cell) share their cells from this many
// on: the workers' wake-up, a few microseconds, is then a small part of the
// loop. Loops of a few powers or exponentials a cell keep `min_parallel_cells`:
// they run at every step of a storm, and on a busy machine each region waits
// for its slowest worker to be scheduled.
inline constexpr int min_parallel_solve_cells = 256;

struct process_context_record {
    // Grid partitioning (core/grid_partition.hpp), made only with more than
    // one partition; the mask itself is handed to it, not kept here.
    ivec1 col_cells_owned;     // per cell: 1 when the cell lies in a column this partition owns
    ivec1 row_cells_owned;     // per cell: 1 when the cell lies in a row this partition owns
    ivec1 row_owned;           // per row: 1 when this partition owns it
    ivec1 col_owned;           // per column: 1 when this partition owns it
    int rows = 0;              // size of the partitioned mask
    int cols = 0;
    int num_cells = 0;         // active cells of the partitioned mask
    ivec1 cells_per_row;       // per row: active cells
    ivec1 cells_per_col;       // per column: active cells
    int rank = 0;              // index of this process; gates the set-up progress messages
    int thread_count = 1;      // worker threads: OMP_NUM_THREADS when set, else the number of processors
    int partition_index = 0;   // index of this process's grid partition
    int partition_count = 1;   // number of grid partitions
    int parallel_runs = 1;     // model runs executed side by side
    int sends_results = 0;     // nonzero in a process that sends calibration results
};

extern process_context_record process_context;

// Set at the start of `main` when the program's own name contains "web"
// (core/entry/web_mode.hpp): the process answers a web server, on standard output.
extern bool web_mode;

// Sets `thread_count`: the count of the OMP_NUM_THREADS environment variable
// when it is set (the runtime already uses it), else the number of
// processors, which it makes the runtime's count; sets the other defaults.
// Runs once before `main`. Each run starts from `thread_count`; only that
// run's NUM_THREADS card changes the runtime's count.
void init_process_context();

// Starts the parallel runtime's team of the run's thread count before the
// run's first parallel loop. The runtime ends the whole process when the
// system refuses it a thread (a limit on processes or on the address space,
// a count far beyond what the system holds), so the threads are first
// started here and stopped again: when the system refuses some, the run goes
// on with those it gave, says so (with the system's reason) on the console
// and in its summary, and its loops use that many. A team already started in
// the process is not tried again; a later run with the team a refusal left
// says the refusal again.
void start_worker_threads();

}  // namespace zavro
