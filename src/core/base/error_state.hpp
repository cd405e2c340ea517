// The process-wide error record and the coded error reporter.
//
// A routine that meets bad input stores a code (and where its message needs
// them two integers and two texts) in `error_state` and returns; the single-run
// driver hands the record to `report_error` after every step. The reporter
// prints the message of the code on the console and in the run's summary file,
// sets the fatal flag for every code but the warnings, and clears the code.
#pragma once

#include <atomic>
#include <climits>
#include <string>
#include <string_view>

namespace zavro {

class file_handle;

// Code that stands for "the failing routine has already printed its message".
inline constexpr int code_message_printed = 4000;

struct error_record {
    int code = 0;      // 0 none; 1..136 a coded message; 4000 stop after a printed message
    int fatal = 0;     // set when the run must stop at the driver's next check
    int stop = 0;      // reserved: cleared at the start of every run, set by nothing
    int row = 0;       // first integer of some messages (a count, an index, a row)
    int col = 0;       // second integer of some messages
    std::string what;  // a file kind, card name, label or header: at most 59 characters
    std::string file;  // a file or map name: at most 1023 characters
    std::string reason;  // why a file could not be opened (the system's words); printed after the message
    std::string card;    // the project card the message concerns (its keyword), when the routine knows it

    // Plain-text copies, cut to the field sizes (never used as formats).
    void set_what(std::string_view text);
    void set_file(std::string_view text);
};

inline constexpr std::size_t error_what_capacity = 59;
inline constexpr std::size_t error_file_capacity = 1023;

extern error_record error_state;

// The summary file of the current run; null while no run's summary is open.
extern file_handle* error_log_file;

// True for the warning codes, which leave the fatal flag clear.
bool is_warning_code(int code);

// The message text of a code with the record's fields inserted; empty for
// codes without a message (129, above 136, 4000).
std::string error_message_text(const error_record& record);

// Prints `text` on standard error (standard output flushed first, so that a
// console showing both keeps the order) and, when `log` is set and open, in
// that file. The text is written as it is: a '%' in a file name is not
// interpreted.
void emit_error_text(file_handle* log, std::string_view text);

// The same for a warning, which goes to standard output: the run goes on.
void emit_warning_text(file_handle* log, std::string_view text);

// Prints and settles the current code (see the reporter rules in the source).
// A message that concerns a project card (the record's card, else the card
// the table of set-up messages gives its code) is followed by a line that
// names the card and where the project gives it.
void report_error(error_record& record);

// Gives the line that names card `keyword` of the run going on (its line in
// the project file, or that the project does not give it); empty for no card.
using card_line_finder = std::string (*)(std::string_view keyword);

// Installs `finder` for the run going on; null between runs.
void set_card_line_finder(card_line_finder finder);

// The line that names card `keyword` of the run going on, for messages
// printed by their routines; empty between runs.
std::string card_line_text(std::string_view keyword);

// The card that the set-up message of `code` always concerns; empty when
// the code has no such card.
std::string_view message_card(int code);

// Stores a code with its fields in `error_state`, without reporting it.
// `card` names the project card the message concerns when the code alone
// does not tell (keywords joined by '|' for a file several cards may name).
void store_error(int code, std::string_view what = {}, std::string_view file = {}, int row = 0,
                 int col = 0, std::string_view card = {});

// Stores a code and reports it at once, one report at a time: safe to call
// from inside a parallel loop.
void raise_error(int code, std::string_view what = {}, std::string_view file = {}, int row = 0,
                 int col = 0, std::string_view card = {});

// The first failure of a parallel loop over numbered items (cells, rows).
// Workers never report from inside a loop: they note the item where they
// failed, and the calling thread reports the lowest noted item once the loop
// has ended, so exactly one message appears and it names the same item
// whatever the number of threads. Noting costs an atomic update on the
// failure path only; the loop's other iterations pay nothing.
class first_failure {
public:
    // Keeps the lower of `item` and the item noted so far.
    void note(int item) noexcept {
        int lowest = lowest_.load(std::memory_order_relaxed);
        while (item < lowest && !lowest_.compare_exchange_weak(lowest, item, std::memory_order_relaxed)) {
        }
    }
    // Read after the loop (its closing barrier makes every note visible).
    bool failed() const noexcept { return item() != none; }
    int item() const noexcept { return lowest_.load(std::memory_order_relaxed); }

private:
    static constexpr int none = INT_MAX;
    std::atomic<int> lowest_{none};
};

// Prints `text` on the console and in the summary file and stores code 4000:
// the run stops at the driver's next check with the text as its message.
void fail_with_message(std::string_view text);

// Prints `text` on the console and in the summary file and stops the run at
// once: code 4000, reported, the fatal flag set.
void stop_with_message(std::string_view text);

// Stops the run with a message that `feature` is not available yet in this
// version (code 4000 after the message).
void fail_not_available(std::string_view feature);

}  // namespace zavro
