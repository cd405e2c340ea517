// The record of one constituent's or nutrient's link/node stream: the file it
// writes and the borrowed tables it reads its values from. The physics that
// owns a stream holds it; output/channel_output.cpp writes it.
#pragma once

#include <string>
#include <string_view>

#include "core/base/file_handle.hpp"
#include "core/base/one_based.hpp"

namespace zavro {

// What a link/node header says of the run: the interval of its blocks in
// whole minutes, the number of blocks the run is expected to write, and the
// run's start (the time of the run's first step, which with rain gages is the
// first record of the precipitation file, not START_DATE).
struct linknode_timing {
    int time_step = 0;
    int num_ts = 0;
    int day = 0, month = 0, year = 0, hour = 0, minute = 0;
};

// One constituent's or nutrient's channel output: its link/node file and the
// value rows it fills from its source at every output time.
class chan_output {
public:
    int step_counter = 0;  // number of the next TS block
    int kind = -1;         // 1 per-node source, 2 [node][link] table source, -1 not set up
    file_handle file;
    bool ended = false;    // the end card is written

    chan_output() = default;
    chan_output(const chan_output&) = delete;
    chan_output& operator=(const chan_output&) = delete;
    ~chan_output() { file.close(); }

    // Kind 1: the value of link l, node j is `source`[l x `node_stride` + j] / scale.
    // The arrays are borrowed and must outlive the stream.
    void setup_constituent(int header_kind, const double* source, const int* nx1, const int* og_nx1,
                           const int* ltype, const int* lake2link, const double* lake_values, int num_links,
                           int node_stride);
    // Kind 2: the value of link l, node j is `table`[j][l] x scale.
    void setup_krl(int header_kind, const double* const* table, const int* nx1, const int* og_nx1, const int* ltype,
                   const int* lake2link, const double* lake_values, int num_links, int node_stride);

    // Kind 1: the per-node source from now on (a table the run may have
    // rebuilt since the set-up).
    void set_source(const double* source) { per_node_ = source; }

    // Opens name + first_extension + second_extension for writing; the
    // header follows with `write_header`, once the run's clock has started. A
    // file that the run's file opening has opened already is not opened
    // twice. On failure prints "Error: unable to open file %s\n" and the
    // stream keeps running without a file. A non-empty `unit` (of the values
    // as written) ends the header with a sixth line "UNITS         <unit>".
    void open(const std::string& name, const std::string& first_extension, const std::string& second_extension,
              double scale, std::string_view unit = {});

    // Writes the header, with the interval, block count and start of
    // `timing`, when the file is open.
    void write_header(const linknode_timing& timing);

    // The end card "ENDDS" after the last block, once, when the file is open.
    void end();

    // Fills the value rows from the source and writes one block; without an
    // open file prints "Error writing to link/node file...\n". Counts the
    // block either way.
    void write_step();

private:
    const double* per_node_ = nullptr;
    const double* const* table_ = nullptr;
    int header_kind_ = 0;
    int num_links_ = 0;
    const int* nx1_ = nullptr;
    const int* og_nx1_ = nullptr;
    const int* ltype_ = nullptr;
    const int* lake2link_ = nullptr;
    const double* lake_values_ = nullptr;
    int node_stride_ = 0;
    double scale_ = 1.0;
    std::string unit_;
    matrix1 values_;  // [node][link] rows 1..node_stride, columns 1..num_links

    void set_up(int stream_kind, int header_kind, const int* nx1, const int* og_nx1, const int* ltype,
                const int* lake2link, const double* lake_values, int num_links, int node_stride);
};

}  // namespace zavro
