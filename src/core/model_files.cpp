#include "core/model_files.hpp"

#include "core/run_state.hpp"

namespace zavro {

file_handle qin_output_file;
file_handle superlink_flows_file;

void close_model_files(run_state& state) {
    state.summary_file.close();
    qin_output_file.close();
    superlink_flows_file.close();
}

}  // namespace zavro
