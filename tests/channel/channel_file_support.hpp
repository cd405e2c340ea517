// Reads a channel input file written by a test into a fresh run state.
#pragma once

#include <memory>
#include <string>

#include "input/channel_input_file.hpp"
#include "core/base/error_state.hpp"
#include "core/state/run_state.hpp"
#include "support/test_support.hpp"

namespace channel_test {

struct read_result {
    std::unique_ptr<zavro::run_state> state;
    int mlake_on = -1;
    int fatal = 0;        // the run's fatal flag afterwards
    int stored_code = 0;  // a code stored and not yet reported
    std::string out;      // console output (standard output and error)
};

// Writes `text` as the channel input file (each "\n" replaced by
// `line_end`) and reads it.
inline read_result read_channel_text(const std::string& text, const std::string& line_end = "\n") {
    zavro::error_state = zavro::error_record{};
    zavro_test::temp_dir dir;
    std::string body;
    for (char ch : text) {
        if (ch == '\n') body += line_end;
        else body += ch;
    }
    zavro_test::write_file(dir / "net.chn", body);
    read_result r;
    r.state = zavro::init_run_state();
    r.state->channel_input_file.open((dir / "net.chn").string(), "r");
    zavro_test::capture_output out(1);
    zavro_test::capture_output err(2);
    r.mlake_on = zavro::read_chan_input(*r.state);
    r.out = out.finish() + err.finish();
    r.fatal = zavro::error_state.fatal;
    r.stored_code = zavro::error_state.code;
    r.state->channel_input_file.close();
    zavro::error_state = zavro::error_record{};
    return r;
}

// The five cards every file starts with.
inline const std::string header = "ZAVRO_CHAN\nALPHA 1\nBETA 1\nTHETA 1\n";

}  // namespace channel_test
