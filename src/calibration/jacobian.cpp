// The Jacobian of the simulated observations with respect to the adjustable parameters, by finite differences.
#include "calibration/jacobian.hpp"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "calibration/lm_model_run.hpp"
#include "calibration/restart_files.hpp"
#include "calibration/run_pool.hpp"
#include "calibration/toolbox_numerics.hpp"
#include "core/base/console.hpp"
#include "core/base/file_handle.hpp"

namespace zavro {

namespace {

bool is_log(const parameter_entry& parameter) { return parameter.PARTRANS == "log"; }

// The first group whose name is the parameter's group; null when none is.
const parameter_group_entry* group_of(const control_data& data, const parameter_entry& parameter) {
    for (int g = 1; g <= listed_count(data.NPARGP, data.groups.size()); ++g)
        if (data.groups[g].PARGPNME == parameter.PARGP) return &data.groups[g];
    return nullptr;
}

// Runs of one parameter's derivative: 1 forward, 2 three-point, 0 none.
int runs_of(const parameter_group_entry* group, int three_point) {
    if (group == nullptr) return 0;
    if (group->FORCEN == "always_2") return 1;
    if (group->FORCEN == "switch") return three_point == 1 ? 2 : 1;
    return 2;
}

bool costs_no_run(const control_data& data, const parameter_entry& parameter) {
    return data.iw_count >= 1 && parameter.iw_flag == 1;
}

// The real increment of parameter j by its group's settings; 0 after a
// message when the settings give none.
double increment_of(const control_data& data, int j, const parameter_group_entry& group, bool quiet) {
    const parameter_entry& parameter = data.parameters[j];
    if (!(group.DERINC > 0.0) || !std::isfinite(group.DERINC)) {
        if (!quiet)
            print_error("Error: parameter group %s has DERINC %g; the derivative increment must be above 0\n",
                    group.PARGPNME.c_str(), group.DERINC);
        return 0.0;
    }
    double h = 0.0;
    if (group.INCTYP == "absolute") {
        h = group.DERINC;
    } else if (group.INCTYP == "relative") {
        h = std::max(group.DERINC * std::fabs(real_value(parameter.PARVAL1, is_log(parameter))), group.DERINCLB);
    } else if (group.INCTYP == "rel_to_max") {
        double largest = 0.0;
        for (int k = 1; k <= listed_count(data.NPAR, data.parameters.size()); ++k) {
            const parameter_entry& member = data.parameters[k];
            if (member.PARGP == group.PARGPNME)
                largest = std::max(largest, std::fabs(real_value(member.PARVAL1, is_log(member))));
        }
        h = std::max(group.DERINC * largest, group.DERINCLB);
    } else {
        if (!quiet)
            print_error("Error: parameter group %s has INCTYP %s; the increment types are relative, absolute and "
                        "rel_to_max\n",
                        group.PARGPNME.c_str(), group.INCTYP.c_str());
        return 0.0;
    }
    // A relative increment of a zero value takes DERINC as it stands.
    return (h > 0.0 && std::isfinite(h)) ? h : group.DERINC;
}

// Where the perturbed points of one parameter may lie, in stored form.
struct perturbation {
    double x = 0.0;   // stored value
    double X = 0.0;   // real value
    double h = 0.0;   // real increment
    bool log_transformed = false;
    double lower = 0.0, upper = 0.0;  // stored bounds
    bool at_upper = false, at_lower = false;

    // The stored form of the real point X + steps x h; false when a "log"
    // parameter would reach 0 or below.
    bool point(double steps, double& stored) const {
        const double p = X + steps * h;
        if (log_transformed && !(p > 0.0)) return false;
        stored = log_transformed ? std::log10(p) : p;
        return true;
    }
    // The point lies within the bounds.
    bool fits(double steps, double& stored) const {
        return point(steps, stored) && stored >= lower && stored <= upper;
    }
    // The point cut to the bounds on its side.
    double clipped(double steps) const {
        double stored = 0.0;
        if (!point(steps, stored)) return lower;
        return steps > 0 ? std::min(stored, upper) : std::max(stored, lower);
    }
};

// The point of a forward difference: up unless at the upper bound, else (or
// when up passes the bound) down; where neither side holds the whole
// increment, the farther of the two clipped points. False when the
// parameter cannot be moved.
bool forward_point(const perturbation& p, double& p1) {
    if (!p.at_upper && p.fits(1, p1)) return true;
    if (p.fits(-1, p1)) return true;
    const double up = p.at_upper ? p.x : p.clipped(1);
    const double down = p.clipped(-1);
    p1 = std::fabs(up - p.x) >= std::fabs(down - p.x) ? up : down;
    return p1 != p.x;
}

// The two points of a three-point derivative: one increment on either side;
// at a bound, or when one side lacks room, one and two increments on the
// side away from it; where no side holds them, points clipped to the bounds
// (halfway to the far bound and the bound itself, from a bound). False when
// the parameter cannot be moved.
bool three_points(const perturbation& p, double& p1, double& p2) {
    if (!p.at_upper && !p.at_lower && p.fits(1, p1) && p.fits(-1, p2)) return true;
    if (!p.at_upper && p.fits(2, p2) && p.fits(1, p1)) return true;
    if (!p.at_lower && p.fits(-2, p2) && p.fits(-1, p1)) return true;
    const auto one_side = [&](int side) {
        const double bound = side > 0 ? p.upper : p.lower;
        if (!p.fits(side, p1)) p1 = p.x + (bound - p.x) / 2;
        p2 = bound;
    };
    const bool room_up = p.x < p.upper, room_down = p.x > p.lower;
    if (room_up && room_down && !p.at_upper && !p.at_lower) {
        p1 = p.clipped(1);
        p2 = p.clipped(-1);
    } else if (room_down && !p.at_lower) {
        one_side(-1);
    } else if (room_up) {
        one_side(1);
    } else if (room_down) {
        one_side(-1);
    } else {
        return false;
    }
    return p1 != p.x && p2 != p.x && p1 != p2;
}

void set_tied_children(control_data& data, int j, double forward_real, double backward_real) {
    for (int k = 1; k <= listed_count(data.NPAR, data.parameters.size()); ++k) {
        parameter_entry& child = data.parameters[k];
        if (child.PARTRANS != "tied" || child.tie_parent != j) continue;
        child.forward_value = child.tie_ratio * forward_real;
        child.backward_value = child.tie_ratio * backward_real;
    }
}

// The progress line after a finite-difference run, overwritten by the next.
void print_progress(int run_number) {
    if (run_number >= 10000) return;
    const int length = std::printf("%d runs completed.", run_number);
    for (int k = 0; k < length; ++k) std::putchar('\b');
    std::fflush(stdout);
}

void print_best_fit_refusal() {
    std::printf("\n");
    std::printf("The toolbox does not support the 'best_fit' method\n");
    std::printf("of three point derivatives calculation.\n\n");
    std::printf("The toolbox does support the 'outside_pts' and\n");
    std::printf("'parabolic' methods of three point derivatives calculation.\n\n");
    std::printf("If you are using three point derivatives calculation,\n");
    std::printf("please alter DERMTHD in the control file accordingly.\n");
}

// One column: the derivative of every observation with respect to
// parameter j, from runs with j (and its tied children) moved.
//
// With a pool, the columns are gone through twice: first to queue every run
// (its values file) in the order the runs are made, silently and without
// touching the Jacobian, then to take the runs back in that order and make
// the columns exactly as runs in this process make them.
class column_runs {
public:
    column_runs(control_data& data, lm_driver_state& state, toolbox_file_table& instruction_files, run_pool* pool)
        : data_(data), state_(state), files_(instruction_files), pool_(pool) {}

    // Queues the runs instead of making them (the first of the two goes).
    void set_queueing(bool queueing) { queueing_ = queueing; }
    bool queueing() const { return queueing_; }

    int forward(int j, int column, const perturbation& p) {
        double p1 = 0.0;
        if (!forward_point(p, p1)) return zero_column(j, column);
        parameter_entry& parameter = data_.parameters[j];
        parameter.forward_value = p1;
        set_tied_children(data_, j, real_value(p1, p.log_transformed), real_value(p.x, p.log_transformed));
        const double w0 = value_as_written(p.x, p.log_transformed);
        const double w1 = value_as_written(p1, p.log_transformed);
        if (w1 == w0) return zero_column(j, column);
        const int status = run(j, lm_run_values::forward, 1);
        reset(j);
        if (status != 0 || queueing_) return status;
        for (int o = 1; o <= observations(); ++o) {
            const auto& y = data_.observations[o].simulated;
            state_.jacobian[o][column] = (y[1] - y[0]) / (w1 - w0);
        }
        return 0;
    }

    int three_point(int j, int column, const perturbation& p, bool parabolic) {
        double p1 = 0.0, p2 = 0.0;
        if (!three_points(p, p1, p2)) return zero_column(j, column);
        parameter_entry& parameter = data_.parameters[j];
        parameter.forward_value = p1;
        parameter.backward_value = p2;
        set_tied_children(data_, j, real_value(p1, p.log_transformed), real_value(p2, p.log_transformed));
        const double w0 = value_as_written(p.x, p.log_transformed);
        const double w1 = value_as_written(p1, p.log_transformed);
        const double w2 = value_as_written(p2, p.log_transformed);
        if (w1 == w0 || w2 == w0 || w1 == w2) return zero_column(j, column);
        int status = run(j, lm_run_values::forward, 1);
        if (status == 0) status = run(j, lm_run_values::backward, 2);
        reset(j);
        if (status != 0 || queueing_) return status;
        // The parabola in the offset t - w0 from the current value: its slope
        // there is the linear coefficient, and the system stays well scaled
        // whatever the size of the value.
        const double t1 = w1 - w0, t2 = w2 - w0;
        for (int o = 1; o <= observations(); ++o) {
            const auto& y = data_.observations[o].simulated;
            double slope = (y[1] - y[2]) / (w1 - w2);
            if (parabolic) {
                toolbox_matrix A = matrix(1, 3, 1, 3), b = matrix(1, 3, 1, 1), c = matrix(1, 3, 1, 1);
                const double t[3] = {t2, 0.0, t1};
                const double v[3] = {y[2], y[0], y[1]};
                for (int r = 1; r <= 3; ++r) {
                    A[r][1] = t[r - 1] * t[r - 1];
                    A[r][2] = t[r - 1];
                    A[r][3] = 1.0;
                    b[r][1] = v[r - 1];
                }
                if (matrix_solve_3x3(A, b, c) == 0) slope = c[2][1];
            }
            state_.jacobian[o][column] = slope;
        }
        return 0;
    }

private:
    int observations() const { return std::min(data_.NOBS, state_.jacobian.row_hi()); }

    int run(int j, lm_run_values values, int slot) {
        lm_run_request request;
        request.values = values;
        request.slot = slot;
        request.compute_phi = false;
        if (queueing_) {
            pool_->submit_values_line(values_file_text(data_, values));
            return 0;
        }
        double unused_phi = 0.0;
        const int status = pool_ != nullptr
                               ? lm_model_run_in_pool(data_, state_, files_, *pool_, request, unused_phi)
                               : lm_model_run(data_, state_, files_, request, unused_phi);
        print_progress(++run_number_);
        if (status == 1)
            print_error("Error: the model run for the derivatives of parameter %s failed; the Jacobian is not "
                        "complete\n",
                        data_.parameters[j].PARNME.c_str());
        return status;
    }

    // Puts the perturbed values back to the current ones.
    void reset(int j) {
        data_.parameters[j].forward_value = data_.parameters[j].PARVAL1;
        data_.parameters[j].backward_value = data_.parameters[j].PARVAL1;
        for (int k = 1; k <= listed_count(data_.NPAR, data_.parameters.size()); ++k) {
            parameter_entry& child = data_.parameters[k];
            if (child.PARTRANS == "tied" && child.tie_parent == j)
                child.forward_value = child.backward_value = child.PARVAL1;
        }
    }

    int zero_column(int j, int column) {
        const parameter_entry& parameter = data_.parameters[j];
        if (queueing_) {
            reset(j);
            return 0;
        }
        std::printf("Warning: parameter %s cannot be moved within its bounds (%.17g to %.17g) from %.17g; its "
                    "derivatives are set to 0\n",
                    parameter.PARNME.c_str(), parameter.PARLBND, parameter.PARUBND, parameter.PARVAL1);
        reset(j);
        for (int o = 1; o <= observations(); ++o) state_.jacobian[o][column] = 0.0;
        return 0;
    }

    control_data& data_;
    lm_driver_state& state_;
    toolbox_file_table& files_;
    run_pool* pool_ = nullptr;
    bool queueing_ = false;
    int run_number_ = 0;
};

}  // namespace

jacobian_mode jacobian_mode_of(const control_data& data, int iteration) {
    if (data.lm_method != 1 || iteration <= 1) return jacobian_mode::full;
    if (data.slm_full_update == 1 && data.phi_ratio > data.slm_full_update_ratio) return jacobian_mode::full;
    return data.slm_cyclic_columns >= 1 ? jacobian_mode::cyclic : jacobian_mode::none;
}

std::vector<int> cyclic_columns(const control_data& data, int& cyclic_position) {
    const int parameters = listed_count(data.NPAR, data.parameters.size());
    int adjustable = 0;
    for (int j = 1; j <= parameters; ++j)
        if (is_adjustable_parameter(data.parameters[j])) ++adjustable;
    const int wanted = std::min(data.slm_cyclic_columns, adjustable);
    std::vector<int> list(1, 0);
    int j = cyclic_position;
    while (static_cast<int>(list.size()) - 1 < wanted) {
        j = (j >= parameters || j < 0) ? 1 : j + 1;
        if (is_adjustable_parameter(data.parameters[j])) list.push_back(j);
    }
    if (wanted >= 1) cyclic_position = list.back();
    return list;
}

int count_jacobian_runs(const control_data& data, int three_point, jacobian_mode mode,
                        const std::vector<int>& column_list, int& count) {
    count = 0;
    const auto add = [&](int j) {
        const parameter_entry& parameter = data.parameters[j];
        if (!costs_no_run(data, parameter)) count += runs_of(group_of(data, parameter), three_point);
    };
    if (mode == jacobian_mode::full) {
        for (int j = 1; j <= listed_count(data.NPAR, data.parameters.size()); ++j)
            if (is_adjustable_parameter(data.parameters[j])) add(j);
    } else if (mode == jacobian_mode::cyclic) {
        for (std::size_t k = 1; k < column_list.size(); ++k) add(column_list[k]);
    }
    return 0;
}

int write_jacobian_file(const control_data& data, const lm_driver_state& state, bool with_values,
                        const char* name) {
    std::FILE* file = std::fopen(name, "w");
    if (file == nullptr) {
        print_error("Error: cannot create the Jacobian file %s: %s\n", name, std::strerror(errno));
        return 1;
    }
    const int rows = data.NOBS + data.NPRIOR;
    if (with_values && state.jacobian.covers(rows, data.adjustable_count)) {
        for (int r = 1; r <= rows; ++r) {
            for (int c = 1; c <= data.adjustable_count; ++c) std::fprintf(file, "%.17g\t", state.jacobian[r][c]);
            std::fputc('\n', file);
        }
    }
    if (!close_written_stream(file, name)) return search_write_failed;
    return 0;
}

int compute_jacobian(control_data& data, lm_driver_state& state, toolbox_file_table& instruction_files,
                     int workers_asked) {
    const jacobian_mode mode = jacobian_mode_of(data, state.iteration);
    const std::vector<int> column_list =
        mode == jacobian_mode::cyclic ? cyclic_columns(data, state.cyclic_position) : std::vector<int>(1, 0);
    int count = 0;
    count_jacobian_runs(data, state.three_point, mode, column_list, count);
    std::printf("Calculating Jacobian matrix: running model %d times ...\n", count);

    const int parameters = listed_count(data.NPAR, data.parameters.size());
    for (int j = 1; j <= parameters; ++j)
        data.parameters[j].forward_value = data.parameters[j].backward_value = data.parameters[j].PARVAL1;

    // The runs of a Jacobian do not depend on one another: they stand side
    // by side, unless a post-run command follows each (it may write names
    // that every run shares, or change what the next run reads).
    // A search beside others may run more than its share of them when the
    // workers of searches that ended are spare.
    const bool post_run = has_post_run_command(data);
    const int workers = workers_asked == 1 || post_run ? 1 : worker_count(workers_asked, count);
    std::unique_ptr<run_pool> pool;
    if (!post_run && count > 1) pool = make_search_pool(state, workers, data);
    column_runs runs(data, state, instruction_files, pool.get());

    // One go over the columns: 0, or the status that ends the Jacobian.
    const auto go_over_columns = [&]() -> int {
        const bool quiet = runs.queueing();
        const int columns = std::min(data.adjustable_count, static_cast<int>(state.adjustable_index.size()) - 1);
        for (int column = 1; column <= columns && mode != jacobian_mode::none; ++column) {
            const int j = state.adjustable_index[column];
            if (j < 1 || j > parameters) continue;
            parameter_entry& parameter = data.parameters[j];
            if (costs_no_run(data, parameter)) {
                if (quiet) continue;
                for (int o = 1; o <= std::min(data.NOBS, state.jacobian.row_hi()); ++o) state.jacobian[o][column] = 0.0;
                continue;
            }
            if (mode == jacobian_mode::cyclic &&
                std::find(column_list.begin() + 1, column_list.end(), j) == column_list.end())
                continue;
            const parameter_group_entry* group = group_of(data, parameter);
            if (group == nullptr) {
                if (!quiet)
                    print_error("Error: parameter %s names the group %s, which is not listed; it takes no "
                                "derivatives\n",
                                parameter.PARNME.c_str(), parameter.PARGP.c_str());
                return 1;
            }
            const bool three = group->FORCEN == "always_3" || (group->FORCEN == "switch" && state.three_point == 1);
            const bool forward = group->FORCEN == "always_2" || (group->FORCEN == "switch" && state.three_point != 1);
            if (three && group->DERMTHD == "best_fit") {
                if (!quiet) print_best_fit_refusal();
                return 1;
            }
            if (!three && !forward) continue;
            if (three && group->DERMTHD != "outside_pts" && group->DERMTHD != "parabolic") continue;

            perturbation p;
            p.h = increment_of(data, j, *group, quiet);
            if (p.h == 0.0) return 1;
            p.log_transformed = is_log(parameter);
            p.x = parameter.PARVAL1;
            p.X = real_value(p.x, p.log_transformed);
            p.lower = parameter.PARLBND;
            p.upper = parameter.PARUBND;
            p.at_upper = parameter.at_upper == 1;
            p.at_lower = parameter.at_lower == 1;
            const int status =
                three ? runs.three_point(j, column, p, group->DERMTHD == "parabolic") : runs.forward(j, column, p);
            if (status != 0) return status;
        }
        return 0;
    };
    if (pool != nullptr) {
        runs.set_queueing(true);
        go_over_columns();
        runs.set_queueing(false);
    }
    const int status = go_over_columns();
    // Runs queued past a failure are stopped and their files removed.
    pool.reset();
    std::printf("\n\n");
    std::fflush(stdout);
    return status;
}

}  // namespace zavro
