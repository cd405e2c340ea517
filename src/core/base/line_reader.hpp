// Line reading and tokenising shared by every text input reader.
//
// Separators between values are space, tab, comma and line feed. A carriage
// return is an ordinary character (line reading already strips one before the
// line feed). A token is a run of non-separators or, when it begins with a
// double quote, everything up to the next double quote. The tokenisers take
// their value off the front of the line together with the separators after it,
// so the next call finds the next value at the front.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace zavro {

class file_handle;

// The UTF-8 byte-order mark that some editors put at the start of a text file.
inline constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

// The longest line an input may hold, line end included: far beyond a row
// of any grid, and a bound on what one line holds in memory.
inline constexpr std::size_t max_input_line_length = std::size_t{64} << 20;

// Reads the next whole line of `file` into `line`, without its line feed and
// the one carriage return before it, and expands the replacement parameters
// while `replace_active` is set. A UTF-8 byte-order mark at the start of the
// file is not part of its first line. Returns 1 when a line was read and 0 at
// end of file or when nothing could be read (`line` is then left as it was).
// A line longer than `max_input_line_length` stops the run, naming the file
// and the line, and reads as the end of the file.
int read_line(file_handle& file, std::string& line);

// For the readers that take a file value by value rather than line by line:
// at the start of `stream`, passes over a UTF-8 byte-order mark (true) or
// leaves the stream where it was (false). Anywhere else it does nothing.
bool skip_byte_order_mark(std::FILE* stream);

// The 1-based number of the line of `file` that begins at byte `position`
// (0 when the file cannot be re-read); the read position is kept. For
// messages, which count lines only when one is bad.
int line_number_at(file_handle& file, long position);

// The same without expanding replacement parameters: for the files that
// declare and hold the replacement values themselves.
int read_line_unexpanded(file_handle& file, std::string& line);

// Removes the first `n` characters of `text`. An `n` of 0 or above the length
// empties the text. Returns -1 for an empty text (left alone), else 0.
int remove_prefix(std::string& text, std::size_t n);

// Removes one double quote at the start and then one at the end.
void trim_enclosing_quotes(std::string& text);

// Takes the next token off the front of `line` into `token`. Returns 1 for a
// non-empty token; 0 otherwise with `token` empty (a line of separators only
// is left as it was; an empty quoted token "" leaves its quotes as blanks).
int next_token(std::string& line, std::string& token);

// As `next_token` for a value that should be one number: a comma between
// two digits does not end the token, so "12,5" and "1,000" come whole (for
// the number rules to refuse) rather than as two numbers.
int next_number_token(std::string& line, std::string& token);

// True when `line` holds a token after what was taken off its front that is
// not a comment (a token beginning with '#'); `word` gets it.
bool words_remain(const std::string& line, std::string& word);

// Takes the next token off the front of `line` and reads it as a number in
// the "C" locale: a token that is not a number reads as 0 and is consumed,
// digits followed by letters give the number of the digits. Returns 0 (value
// 0, line left as it was) only for a line without a token or whose token is
// white space only, such as a lone carriage return; else 1.
int next_double(std::string& line, double& value);
// As `next_double` for an int; a number outside the int range is clamped to
// the nearest end of the range.
int next_int(std::string& line, int& value);

// The int at the start of `text`, leading white space passed over, as a
// "%d" read would take it; false when the text does not begin with one or
// the number does not fit an int.
bool leading_int(std::string_view text, int& value);

// The same for a double ("%lf").
bool leading_double(std::string_view text, double& value);

// The position where the second word of `text` begins (blanks here are space,
// tab, line feed and NUL; a comma is part of a word). A text of one word gives
// the position of its last character, an empty text 0.
std::size_t skip_first_word(std::string_view text);

// 1 when the first tokens of `line` and `keyword` are equal without regard
// to case, else 0. Two texts without tokens match.
int card_matches(std::string_view line, std::string_view keyword);

}  // namespace zavro
