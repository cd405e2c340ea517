// SCE-UA front end: the input file, the checks of the settings, the
// observations and the report of the best parameter set.
#include "calibration/sce_input.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "calibration/calibration_callback.hpp"
#include "calibration/front_ends.hpp"
#include "calibration/result_files.hpp"
#include "calibration/sce_search.hpp"
#include "core/base/line_reader.hpp"
#include "core/base/word_stream.hpp"
#include "input/project_reader.hpp"
#include "core/base/console.hpp"
#include "core/run/folder_lock.hpp"

namespace zavro {

namespace {

// Largest population the settings may ask for (points over all complexes).
constexpr int population_limit = 1320;
// Largest sub-complex the settings may ask for.
constexpr int subcomplex_limit = 50;

// The settings after the three path lines are free-format numbers, spread
// over lines at will. A word that is not a number ends the reading; the
// caller names it in its message.
class number_reader {
public:
    number_reader(std::FILE* file, int first_line) : line_(first_line), words_(file, line_) {}

    bool next(int& value) { return words_.word(word_) && word_stream::parse_int(word_, value); }
    bool next(double& value) { return words_.word(word_) && word_stream::parse_double(word_, value); }

    // Names the word that could not be read, or the end of the file.
    void print_refused(const std::string& path) const {
        if (word_.empty())
            print_error("  (The file %s ends too early.)\n", path.c_str());
        else
            print_error("  (Value \"%s\" at line %d of %s.)\n", word_.c_str(), words_.word_line(), path.c_str());
    }

private:
    int line_;
    word_stream words_;
    std::string word_;
};

}  // namespace

int SCEIN(sce_context& context, file_handle& input) {
    std::printf(" ENTER THE SCEIN SUBROUTINE --- \n");
    const std::string input_name = input.name;
    std::string* paths[] = {&context.project_path, &context.replacement_path, &context.observation_path};
    for (int i = 0; i < 3; ++i) {
        std::string line;
        std::string token;
        if (read_line(input, line)) next_token(line, token);
        *paths[i] = token;
        if (i == 0 && !token.empty()) read_project_folder(token);
    }

    number_reader numbers(input.file, 4);
    context.ideflt = 0;
    if (!(numbers.next(context.maxn) && numbers.next(context.kstop) && numbers.next(context.pcento) &&
          numbers.next(context.ngs) && numbers.next(context.iseed) && numbers.next(context.ideflt) &&
          numbers.next(context.nopt))) {
        print_error("Error in your input file. The first line must have 7 parameters.\n");
        numbers.print_refused(input_name);
        input.close();
        return -1;
    }
    if (context.iseed == 0) context.iseed = 3737;
    if (context.nopt < 1) {
        print_error("Error in your input file. The number of parameters %d must be at least 1.\n", context.nopt);
        input.close();
        return -1;
    }
    // The parameters grow as the file gives them: a count larger than the
    // file holds ends at its last line, having asked for no more memory than
    // the file justifies.
    for (std::vector<double>* v : {&context.initial, &context.lower, &context.upper}) v->assign(1, 0.0);

    // Read always; in effect only when the defaults are not asked for.
    int scratch[6] = {};
    int* settings[] = {&context.npg, &context.nps, &context.nspl, &context.mings, &context.iniflg, &context.iprint};
    for (int k = 0; k < 6; ++k) {
        int& target = context.ideflt == 1 ? *settings[k] : scratch[k];
        if (!numbers.next(target)) {
            print_error("Error in your input file. The 7 parameters must be followed by 6 more:\n"
                        "npg nps nspl mings iniflg iprint.\n");
            numbers.print_refused(input_name);
            input.close();
            return -1;
        }
    }

    for (int i = 1; i <= context.nopt; ++i) {
        for (std::vector<double>* v : {&context.initial, &context.lower, &context.upper}) v->push_back(0.0);
        if (!(numbers.next(context.initial[i]) && numbers.next(context.lower[i]) && numbers.next(context.upper[i]))) {
            print_error("Error in your input file. Variable %d must have an initial value, a lower bound and an "
                        "upper bound.\n",
                        i);
            numbers.print_refused(input_name);
            input.close();
            return -1;
        }
        if (context.lower[i] >= context.upper[i]) {
            print_error("ERROR:  Lower bound is greater than upper bound for varialbe %d\n", i);
            input.close();
            return -1;
        }
        // The initial point joins the population as it is: outside the box
        // it would be run, and a search around it might never get back in.
        if (context.ideflt == 1 && context.iniflg == 1 &&
            (context.initial[i] < context.lower[i] || context.initial[i] > context.upper[i])) {
            print_error("ERROR:  Initial value %g of variable %d is outside its bounds %g to %g\n",
                        context.initial[i], i, context.lower[i], context.upper[i]);
            input.close();
            return -1;
        }
    }
    input.close();
    return 0;
}

int sce_check_parameters(sce_context& c) {
    if (c.ideflt == 0) {
        c.iniflg = 0;
        c.iprint = 0;
        c.nps = c.nopt + 1;
        c.npg = 2 * c.nopt + 1;
        c.mings = c.ngs;
        c.nspl = 2 * c.nopt + 1;
    }
    if (c.ngs <= 0 || c.ngs >= population_limit) {
        print_error(" **ERROR** NUMBER OF COMPLEXES IN INITIAL POPULATION %d IS NOT A VALID CHOICE\n", c.ngs);
        return -1;
    }
    int warnings = 0;
    if (c.kstop < 0 || c.kstop >= 20) {
        std::printf(" **WARNING** THE NUMBER OF SHUFFLING LOOPS IN WHICH THE CRITERION VALUE\n");
        std::printf(" MUST CHANGE SHOULD BE GREATER THAN 0 AND LESS THAN 10. kstop = %d WAS\n", c.kstop);
        std::printf(" WAS SPECIFIED.  BUT kstop = 5 WILL BE USED INSTEAD.\n");
        c.kstop = 5;
        ++warnings;
    }
    if (c.mings <= 0 || c.mings > c.ngs) {
        std::printf(" **WARNING** THE MINIMUM NUMBER OF COMPLEXES %d IS NOT A VALID CHOICE.\n", c.mings);
        std::printf(" SET IT TO DEFAULT\n");
        c.mings = c.ngs;
        ++warnings;
    }
    if (c.npg < 2 || c.npg > population_limit / std::max(c.ngs, 1)) {
        std::printf(" **WARNING** THE NUMBER OF POINTS IN A COMPLEX %d IS NOT\n", c.npg);
        std::printf(" A VALID CHOICE, SET IT TO DEFAULT\n");
        c.npg = 2 * c.nopt + 1;
        ++warnings;
    }
    if (c.nps < 2 || c.nps > c.npg || c.nps > subcomplex_limit) {
        std::printf(" **WARNING** THE NUMBER OF POINTS IN A SUB-COMPLEX %d IS NOT\n", c.nps);
        std::printf(" A VALID CHOICE, SET IT TO DEFAULT\n");
        c.nps = c.nopt + 1;
        ++warnings;
    }
    // The sub-complex is drawn from distinct members of its complex: it can
    // never hold more points than the complex (a small complex given with
    // many parameters would make the default too large).
    if (c.nps > c.npg) c.nps = c.npg;
    if (c.nspl <= 0) {
        c.nspl = c.npg;
        ++warnings;
    }
    if (static_cast<long long>(c.npg) * c.ngs > population_limit) {
        std::printf(" **WARNING** THE NUMBER OF POINTS IN INITIAL POPULATION %d EXCEED\n", c.npg * c.ngs);
        std::printf(" THE POPULATION LIMIT.  SET NGS TO 2, AND NPG, NPS AND NSPL TO DEFAULTS\n");
        c.ngs = 2;
        c.npg = 2 * c.nopt + 1;
        c.nspl = 2 * c.nopt + 1;
        c.nps = c.nopt + 1;
        ++warnings;
    }
    if (warnings > 0) std::printf(" *** TOTAL NUMBER OF WARNING MESSAGES IS %d\n", warnings);
    return warnings;
}

void sce_open(sce_context& context, std::string_view input_path, std::string_view output_name) {
    context.model_run = 1;
    // The folders come from this calibration's project file, never from an
    // earlier run of the process.
    reset_project_folders();
    file_handle input;
    std::string name(input_path);
    if (!input.open(name, "r")) {
        print_error("Can't open SCE input file %s\n", name.c_str());
        context.setup_ok = 0;
        return;
    }
    if (SCEIN(context, input) == -1) {
        context.setup_ok = 0;
    } else {
        context.setup_ok = sce_check_parameters(context) == -1 ? 0 : 1;
    }
    input.close();
    // A refused input writes nothing: the output of an earlier search stays.
    if (context.setup_ok && !output_name.empty()) sce_open_output(context, output_name);
}

void sce_open_output(sce_context& context, std::string_view output_name) {
    std::string output(output_name);
    if (open_in_working_folder(context.output_file, output, "w")) {
        context.output_open = 1;
    } else {
        print_error("Can't open output file %s\n", output.c_str());
        context.setup_ok = 0;
    }
}

bool sce_read_observations(sce_context& context) {
    context.objective = std::make_unique<objective>();
    // The search stops at its limit of runs once the loop it is in has ended.
    context.objective->plan = {context.maxn, false};
    if (read_observation_file(*context.objective, context.observation_path) == 1) return true;
    print_error("Error: unable to open the observation file for reading or problem while reading it.\n"
                "Attempted to read file: %s\n",
                context.observation_path.c_str());
    return false;
}

void sce_destroy(sce_context& context) {
    context.initial.clear();
    context.lower.clear();
    context.upper.clear();
    context.bestx.clear();
    context.xmax.clear();
    context.xmin.clear();
    context.xmean.clear();
    context.log_file.close();
    context.output_file.close();
    context.output_open = 0;
    context.objective.reset();
}

int run_sce_calibration(process_context_record& process, const std::string& input_file) {
    sce_context context;
    // The output is opened only once the observations and the replacement
    // file are found usable, so a refused search leaves an earlier one's.
    sce_open(context, input_file, {});
    // A refused input is reported by the search's set-up message below; the
    // observations are read only for an accepted input.
    if (context.setup_ok &&
        (result_file_clash("the replacement parameter file", context.replacement_path, input_file) ||
         !sce_read_observations(context) || !replacement_file_usable(context.replacement_path))) {
        sce_destroy(context);
        return 1;
    }
    // The folder the runs write to is this search's until it ends, whether
    // its runs are made here or by worker processes.
    std::optional<folder_lock_hold> outputs_hold;
    if (context.setup_ok && !hold_run_outputs_folder(context.project_path, outputs_hold)) {
        sce_destroy(context);
        return 1;
    }
    if (context.setup_ok) sce_open_output(context, "sce_output.out");
    if (context.setup_ok) {
        // The search starts: its output file is one of its own files.
        start_calibration_results();
        note_calibration_input("the observation file", context.observation_path);
        keep_calibration_result(context.output_file);
    }
    context.evaluate = evaluate_parameter_set;
    context.workers_asked = process.parallel_runs;
    const int runs = SCEUA(context);
    if (runs <= 0) {
        print_error("Error: unable to successfully run the SCE method\n");
        sce_destroy(context);
        return 1;
    }
    if (context.scored_runs == 0) {
        print_error("Error: none of the %d runs of the SCE calibration was scored (each model run failed or left a "
                    "value not simulated): there is no best parameter set.\n",
                    runs - 1);
        sce_destroy(context);
        return 1;
    }

    // The search's counter stands one past the evaluations it made, and each
    // evaluation is one model run.
    const int model_runs = runs - 1;
    const std::vector<double> best = context.bestx;
    file_handle best_file;
    std::string best_name = "sce_best.out";
    const bool written = open_calibration_result(best_file, best_name, "w");
    std::printf("The best results of the SCE calibration after %d runs:\n", model_runs);
    if (written) std::fprintf(best_file.file, "The best results of the SCE calibration %d runs:\n", model_runs);
    for (int i = 1; i <= context.nopt; ++i) {
        std::printf("%le\n", best[i]);
        if (written) std::fprintf(best_file.file, "%le\n", best[i]);
    }
    best_file.close();
    if (!written) std::printf("Warning: Unable to open the sce_best.out file. Only printing results to stdout.\n");
    print_named_parameters(format_text("Best parameter set of the %d SCE runs, objective %.6g:", model_runs,
                                       context.objective->best_cost),
                           replacement_names(context.replacement_path, context.nopt),
                           std::vector<double>(best.begin() + 1, best.begin() + 1 + context.nopt));
    const bool lost = context.objective != nullptr &&
                      report_lost_runs(*context.objective, model_runs,
                                       context.output_open ? context.output_file.file : nullptr);
    sce_destroy(context);
    return written && !lost ? 0 : 1;
}

}  // namespace zavro
