// The logical tests of the analyzers: an operator is bound to one channel
// array, compares the value of every channel node with a threshold, keeps
// the result of each node and reports the last test to a file and/or the
// console.
//
// Nodes are those of links 1..links, nodes 1..nx[link]. Results and values
// are kept at the flat node index link x stride + node, stride being
// MAXNODES + 1. A node that lies outside the bound array is never read.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zavro {

class file_handle;

// Test kinds in the order of the analyzer definition file's OP field; the
// arithmetic kinds of that field (5..9) test nothing.
enum logical_test : int { test_less = 0, test_greater = 1, test_equal = 2, test_less_equal = 3, test_greater_equal = 4 };

// Report action bits of the analyzer definition file's ACTIONS field.
enum analyzer_action : int {
    action_list_passing = 1,  // "t": list the passing nodes
    action_per_link = 2,      // "v": one line per link
    action_console = 4,       // "s"
    action_file = 8,          // "f"
    action_logic_report = 16, // "c": the heading names the test and a count ends the report
    action_values = 32,       // "d": print the values
};

class logical_OP {
public:
    virtual ~logical_OP() = default;

    // One of the five tests by kind; false for a kind that tests nothing.
    bool run_test(int kind, double threshold);

    // Writes the last test (or, without action 16, the values now) to `out`
    // with action 8 and to the console with action 4.
    void report(int actions, int event_mask, file_handle& out);

    // Result and value of link l, node j at the last test.
    bool passed(int link, int node) const { return results_[flat(link, node)] != 0; }

protected:
    // Stores the common binding: the node layout, the model time and the name.
    void bind(int links, const int* nx, int stride, const double* model_time, std::string array_name);
    // The value of link l, node j now; false when the node lies outside the
    // bound array (it is then neither tested nor reported).
    virtual bool value_at(int link, int node, double& value) const = 0;
    int stride() const { return stride_; }

private:
    std::size_t flat(int link, int node) const {
        return static_cast<std::size_t>(link) * static_cast<std::size_t>(stride_) + static_cast<std::size_t>(node);
    }
    // Fills the value of every node from the bound array.
    void take_values();

    const double* model_time_ = nullptr;
    double test_time_ = 0;
    std::string label_;
    std::string array_name_;
    int links_ = 0;
    const int* nx_ = nullptr;  // nodes per link, 1-based by link
    int stride_ = 1;
    std::vector<char> results_;   // per flat node
    std::vector<double> values_;  // per flat node: the value at the last test or report
    std::vector<char> readable_;  // per flat node: the node lies inside the bound array
};

// An array of one value per flat node (the per-node constituent arrays).
class st1d_logical_OP final : public logical_OP {
public:
    // `values` holds `count` entries at the flat node index.
    void set_target(const double* values, std::size_t count, int links, const int* nx, int stride,
                    const double* model_time, std::string array_name);

private:
    bool value_at(int link, int node, double& value) const override;
    const double* values_ = nullptr;
    std::size_t count_ = 0;
};

// Modifiers that combine a [node][link] table with a second one.
enum table_modifier : int { modifier_add = 5, modifier_subtract = 6, modifier_multiply = 7, modifier_divide = 8,
                            modifier_none = 9 };

// A [node][link] table (the channel hydraulic state), optionally combined
// with a second table of the same shape.
class st2d_logical_OP final : public logical_OP {
public:
    // `table` has rows 0..rows, each of links + 1 entries.
    void set_target(const double* const* table, int rows, int links, const int* nx, int stride,
                    const double* model_time, std::string array_name);
    void set_modifier(int modifier, const double* const* second);

private:
    bool value_at(int link, int node, double& value) const override;
    const double* const* table_ = nullptr;
    const double* const* second_ = nullptr;
    int rows_ = 0;
    int modifier_ = modifier_none;
};

}  // namespace zavro
