// Analyzers: watchers of one channel array each, defined in the analyzer
// definition file (ANALYZERS card), one per line:
//   TYPE ARRAY EVENTS OP THRESHOLD ACTIONS [interval s, with EVENTS "t"] [file, with ACTIONS "f"]
// At the events they watch they test every channel node against the
// threshold and report the result (see output/logical_ops.hpp).
//
// The analyzers belong to the run: they are freed, and their files closed,
// with the run state, and a repeated run reads the file again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/base/file_handle.hpp"
#include "output/logical_ops.hpp"

namespace zavro {

struct run_state;

// Analyzer types of the TYPE field; only 1DS and 2DS make an analyzer.
enum analyzer_type : int { analyzer_2dg = 0, analyzer_1ds = 1, analyzer_2ds = 2, analyzer_krl_ov = 3,
                           analyzer_krl_st = 4, analyzer_krl_sl = 5, analyzer_unknown = -1 };

// Takes the next token off `line` and returns its type code or operator kind.
int parse_analyzer_type(std::string& line);
int parse_analyzer_op(std::string& line);

class analyzer {
public:
    virtual ~analyzer() = default;

    // Parses the fields after TYPE; false after a refusal (message given,
    // followed by `where`: the line and file of the definition).
    bool setup(run_state& state, std::string& line, std::string_view where = {});
    // Tests and reports when `event_mask` holds one of the watched events (a
    // timed report only once the model time has reached the next report time).
    void update(int event_mask);
    void evaluate(int event_mask);

protected:
    // Creates and binds the operator of `array_name`; false after a refusal.
    virtual bool create_op(run_state& state, const std::string& array_name) = 0;
    // Prints the refusal `text` with the place of the definition; false.
    bool refuse(const std::string& text) const;
    std::unique_ptr<logical_OP> op_;
    std::string where_;
    const double* model_time_ = nullptr;

private:
    int event_bits_ = 0;
    int action_bits_ = 0;
    int operator_kind_ = 0;
    double threshold_ = 0;
    file_handle output_;
    double last_report_time_ = 0, next_report_time_ = 0, interval_ = 0;  // days
};

// 1DS: a per-node constituent array, "kind_c".
class stanalyzer_1dst final : public analyzer {
    bool create_op(run_state& state, const std::string& array_name) override;
};

// 2DS: a channel hydraulic table, "depth", "area" or "flow".
class stanalyzer_2dst final : public analyzer {
    bool create_op(run_state& state, const std::string& array_name) override;
};

// An output file that a line of the analyzer definition file names (action
// "f"), with the line's number: the run's check that no output is written
// over an input takes them before anything is opened. The fields are taken
// as `setup` takes them; lines that make no analyzer name no file.
struct analyzer_output_file {
    std::string name;
    int line = 0;
};
std::vector<analyzer_output_file> analyzer_output_files(const std::string& path);

// `read_analyzer_file` and `update_analyzers` are declared with the other
// output steps (output/output_steps.hpp).

}  // namespace zavro
