
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <stirling/read_table.hpp>

#include "platform/platform.hpp"

namespace stirling::table_reader {
namespace {

// A value longer than this is refused rather than held: no number needs so many characters,
// and the limit keeps memory bounded whatever the file holds.
constexpr std::size_t max_value_length = 4096;

bool is_line_end(char ch) {
  return ch == '\n' || ch == '\r';
}

// Buffered, streaming access to the file: the whole file is never held, and skipping the rest
// of a line searches the buffer without keeping what it skips. A line ends at LF, at CR, or at
// CR LF (one line end, not two): files from every kind of editor number their lines alike.
class Source {
 public:
  explicit Source(std::FILE* file) : file_(file) {}

  static constexpr int end = -1;

  int peek() {
    if (pos_ == len_ && !refill()) return end;
    return static_cast<unsigned char>(buffer_[pos_]);
  }

  // Consumes the next character, which is not a line end.
  void advance() {
    ++pos_;
    after_cr_ = false;
    line_start_ = false;
  }

  // Nothing but blanks and tabs has been taken on the current line.
  bool at_line_start() const { return line_start_; }

  // Skips the rest of the line the next character stands on, a comment; the line end with it.
  void skip_comment() {
    advance();
    skip_line();
  }

  // The rest of the current line, without its line end, as far as the buffer can hold it (all
  // of it unless the line is longer than the buffer): what decides how a line is read before
  // any of it is taken. The bytes stay to be taken.
  std::string_view rest_of_line() {
    for (;;) {
      const std::string_view held(buffer_ + pos_, len_ - pos_);
      // A plain scan: find_first_of would call memchr for every character.
      const auto end = std::find_if(held.begin(), held.end(), is_line_end);
      if (end != held.end()) return held.substr(0, static_cast<std::size_t>(end - held.begin()));
      if (!fill_ahead()) return held;
    }
  }

  // Whether the rest of the current line may hold a semicolon: not when the rest of the buffer
  // holds none and the line ends within it. A file without semicolons so pays one search of
  // each read for all its lines, and not a scan of every line.
  bool line_may_hold_semicolon() {
    if (!semicolon_known_ || semicolon_ < pos_) {  // unknown, or passed on a line it did not decide
      const void* at = std::memchr(buffer_ + pos_, ';', len_ - pos_);
      semicolon_ =
          at == nullptr ? len_ : static_cast<std::size_t>(static_cast<const char*>(at) - buffer_);
      semicolon_known_ = true;
    }
    return semicolon_ < len_ || pos_ >= lines_end_;
  }

  // At the very start of the file: consumes prefix and returns true when the file begins with
  // it. A read fills the buffer unless the file ends, so the prefix is whole in it if present.
  bool starts_with(std::string_view prefix) {
    if (peek() == end || len_ - pos_ < prefix.size() ||
        std::string_view(buffer_ + pos_, prefix.size()) != prefix) {
      return false;
    }
    pos_ += prefix.size();
    return true;
  }

  // Skips blanks, tabs and line ends.
  void skip_blanks() {
    while (pos_ < len_ || refill()) {
      for (; pos_ < len_; ++pos_) {
        const char ch = buffer_[pos_];
        if (ch == ' ' || ch == '\t') {  // the commonest first: the blanks between values
          after_cr_ = false;
        } else if (ch == '\n') {
          // Runs of empty lines are taken whole: this is where a file of blank lines spends
          // its time.
          const std::size_t run = line_feeds_from(pos_);
          line_ += static_cast<std::int64_t>(after_cr_ ? run - 1 : run);
          pos_ += run - 1;
          after_cr_ = false;
          line_start_ = true;
        } else if (ch == '\r') {
          ++line_;
          after_cr_ = true;
          line_start_ = true;
        } else {
          return;  // the character is not taken: whatever takes it clears after_cr_
        }
      }
    }
  }

  // Takes the characters before the next one for which ends(ch) holds, the end of the file or
  // a read error, and sets value to them; returns false, having stopped early, once they are
  // more than max. value points into the buffer when they stand whole in it, as almost every
  // value does, else into spill: it holds until the next call that reads. ends must hold for
  // both line-end characters.
  template <class Ends>
  bool take_until(Ends ends, std::string_view& value, std::string& spill, std::size_t max) {
    if (pos_ == len_ && !refill()) {
      value = {};
      return true;
    }
    const std::size_t stop = stop_of_run(ends);
    if (stop < len_) {
      value = std::string_view(buffer_ + pos_, stop - pos_);
      pos_ = stop;
      return value.size() <= max;
    }
    // The buffer ends within the value: what it holds goes to spill before the next read.
    spill.assign(buffer_ + pos_, stop - pos_);
    pos_ = stop;
    const bool held = spill.size() <= max && append_until(ends, spill, max);
    value = spill;
    return held;
  }

  // Skips blanks and tabs, but no line end.
  void skip_spaces() {
    while (pos_ < len_ || refill()) {
      while (pos_ < len_ && (buffer_[pos_] == ' ' || buffer_[pos_] == '\t'))
        ++pos_;
      if (pos_ < len_) return;
    }
  }

  // Skips blanks and line ends; true when the file then ends (without a read error).
  bool only_blanks_follow() {
    skip_blanks();
    return peek() == end && error_ == 0;
  }

  // Skips up to and including the next line end; called after a value, so no CR is pending.
  // Of a CR LF, the LF is left to be skipped as a blank that ends no further line.
  void skip_line() {
    while (pos_ < len_ || refill()) {
      for (; pos_ < len_; ++pos_) {
        const char ch = buffer_[pos_];
        if (ch == '\n' || ch == '\r') {
          ++pos_;
          ++line_;
          after_cr_ = ch == '\r';
          line_start_ = true;
          return;
        }
      }
    }
  }

  std::int64_t line() const { return line_; }
  // The errno of a failed read, 0 when the file ended normally.
  int error() const { return error_; }

 private:
  // A read that fails after part of the buffer was filled is told after that part is taken,
  // with its own errno: a read tried again later may end quietly and leave none.
  bool refill() {
    if (error_ != 0 || std::feof(file_)) return false;
    if (later_error_ != 0) {
      error_ = later_error_;
      return false;
    }
    pos_ = 0;
    errno = 0;
    len_ = std::fread(buffer_, 1, sizeof buffer_, file_);
    if (std::ferror(file_)) (len_ == 0 ? error_ : later_error_) = errno != 0 ? errno : EIO;
    filled();
    return len_ > 0;
  }

  // Moves what is left of the buffer to its start and reads more after it; false when the
  // buffer is full or nothing more comes. A read error is told once the bytes before it are
  // taken, as refill tells one.
  bool fill_ahead() {
    if (error_ != 0 || later_error_ != 0 || std::feof(file_)) return false;
    if (pos_ == 0 && len_ == sizeof buffer_) return false;
    std::memmove(buffer_, buffer_ + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
    errno = 0;
    const std::size_t got = std::fread(buffer_ + len_, 1, sizeof buffer_ - len_, file_);
    len_ += got;
    if (std::ferror(file_)) later_error_ = errno != 0 ? errno : EIO;
    filled();
    return got > 0;
  }

  // After the buffer changed: what was known of where its lines and semicolons are is not.
  void filled() {
    lines_end_ = len_;
    while (lines_end_ > 0 && !is_line_end(buffer_[lines_end_ - 1]))
      --lines_end_;
    semicolon_known_ = false;
  }

  // Appends to value the characters before the next one for which ends(ch) holds, across
  // reads; returns false, having stopped early, once value is longer than max.
  template <class Ends>
  bool append_until(Ends ends, std::string& value, std::size_t max) {
    while (pos_ < len_ || refill()) {
      const std::size_t stop = stop_of_run(ends);
      value.append(buffer_ + pos_, stop - pos_);
      pos_ = stop;
      if (value.size() > max) return false;
      if (stop < len_) return true;
    }
    return true;
  }

  // Where in the buffer the run of characters from pos_ on stops at one for which ends(ch)
  // holds, or at the buffer's end; the run is about to be taken.
  template <class Ends>
  std::size_t stop_of_run(Ends ends) {
    std::size_t stop = pos_;
    while (stop < len_ && !ends(static_cast<unsigned char>(buffer_[stop])))
      ++stop;
    if (stop > pos_) after_cr_ = line_start_ = false;
    return stop;
  }

  // The number of LF characters from buffer_[k] on in the buffer, taken eight at a time.
  std::size_t line_feeds_from(std::size_t k) const {
    constexpr std::uint64_t eight_feeds = 0x0A0A0A0A0A0A0A0AULL;
    std::size_t n = k;
    for (std::uint64_t word = 0; n + sizeof word <= len_; n += sizeof word) {
      std::memcpy(&word, buffer_ + n, sizeof word);
      if (word != eight_feeds) break;
    }
    while (n < len_ && buffer_[n] == '\n')
      ++n;
    return n - k;
  }

  std::FILE* file_;
  char buffer_[1 << 16];
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  std::int64_t line_ = 1;
  bool after_cr_ = false;  // the last character taken was a CR, so an LF now ends no line
  bool line_start_ = true;
  int error_ = 0;
  int later_error_ = 0;           // of a read that also gave data
  std::size_t lines_end_ = 0;     // just after the buffer's last line end, 0 when it holds none
  bool semicolon_known_ = false;  // semicolon_ is known, for the buffer as it stands
  std::size_t semicolon_ = 0;     // the first semicolon from where it was looked for, or len_
};

// The characters that end a value, looked up in a table for each way a comma may read: every
// character of every value is tested.
using CharacterSet = std::array<bool, 256>;
constexpr CharacterSet value_ends(bool comma_separates) {
  CharacterSet ends{};
  for (const char ch : std::string_view(" \t\r\n/;"))
    ends[static_cast<unsigned char>(ch)] = true;
  ends[static_cast<unsigned char>(',')] = comma_separates;
  return ends;
}
constexpr CharacterSet ends_at_commas = value_ends(true);
constexpr CharacterSet ends_within_commas = value_ends(false);

bool is_blank(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}
bool is_letter(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

bool equals_ignoring_case(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (std::size_t k = 0; k < s.size(); ++k) {
    const char ch = s[k] >= 'A' && s[k] <= 'Z' ? static_cast<char>(s[k] - 'A' + 'a') : s[k];
    if (ch != lower[k]) return false;
  }
  return true;
}

bool is_digit(char ch) {
  return ch >= '0' && ch <= '9';
}

// A comma with a digit on either side, as in "725,13" or "1,200".
bool has_comma_between_digits(std::string_view s) {
  for (std::size_t k = 1; k + 1 < s.size(); ++k) {
    if (s[k] == ',' && is_digit(s[k - 1]) && is_digit(s[k + 1])) return true;
  }
  return false;
}

// A value between double quotes, as spreadsheets write text, stands for what they enclose.
std::string_view unquoted(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value.remove_prefix(1);
    value.remove_suffix(1);
  }
  return value;
}

// The value of text, a number of the file's form with a sign or none but no plus, when it has
// more digits or a larger power of ten than one rounding takes: the full conversion.
std::optional<float> converted_in_full(std::string_view text, bool* beyond_range) {
  // std::from_chars takes the exponent letter e but not d, and only the exponent holds a d.
  std::string copy;
  if (const std::size_t d = text.find_first_of("Dd"); d != std::string_view::npos) {
    copy.assign(text);
    copy[d] = 'e';
    text = copy;
  }
  float value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the float range the rounding is to infinity, below it to zero; the double
    // conversion only tells which side the magnitude lies on.
    const double wide = std::strtod(std::string(text).c_str(), nullptr);
    const bool beyond = std::fabs(wide) > 1;
    if (beyond_range != nullptr) *beyond_range = beyond;
    const float rounded = beyond ? std::numeric_limits<float>::infinity() : 0.0F;
    return text.front() == '-' ? -rounded : rounded;
  }
  if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Inf, Infinity or NaN in any case, or none.
std::optional<float> infinity_or_nan(std::string_view magnitude, bool negative) {
  if (equals_ignoring_case(magnitude, "inf") || equals_ignoring_case(magnitude, "infinity")) {
    return negative ? -std::numeric_limits<float>::infinity()
                    : std::numeric_limits<float>::infinity();
  }
  if (equals_ignoring_case(magnitude, "nan")) {
    return std::copysign(std::numeric_limits<float>::quiet_NaN(), negative ? -1.0F : 1.0F);
  }
  return std::nullopt;
}

// Parses a whole value as a number: optional sign, digits with an optional decimal point (at
// least one digit), optional exponent with the letter E, e, D or d; or Inf, Infinity or NaN
// in any case. The decimal text is rounded once, directly to the nearest float. beyond_range,
// when given, is set when the text lies beyond the range of floats and so rounds to infinity.
std::optional<float> parse_number(std::string_view s, bool* beyond_range = nullptr) {
  std::string_view magnitude = s;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    magnitude.remove_prefix(1);
  }

  // Check the form; std::from_chars would also take forms the file may not use. On the way the
  // digits are gathered as one integer, the significand, which holds them exactly while there
  // are at most 19 of them (beyond, it wraps around and is not used).
  constexpr std::size_t max_exact_digits = 19;
  std::uint64_t significand = 0;
  std::size_t k = 0;
  const auto skip_digits = [&]() {
    const std::size_t first = k;
    for (; k < magnitude.size(); ++k) {
      const unsigned digit = static_cast<unsigned char>(magnitude[k]) - unsigned{'0'};
      if (digit > 9) break;
      significand = significand * 10 + digit;
    }
    return k - first;
  };
  std::size_t mantissa_digits = skip_digits();
  int scale = 0;  // the power of ten the significand stands for
  if (k < magnitude.size() && magnitude[k] == '.') {
    ++k;
    const std::size_t fraction_digits = skip_digits();
    mantissa_digits += fraction_digits;
    scale = -static_cast<int>(fraction_digits);
  }
  if (mantissa_digits == 0) return infinity_or_nan(magnitude, negative);
  if (k < magnitude.size()) {
    const char letter = magnitude[k++];
    if (letter != 'E' && letter != 'e' && letter != 'D' && letter != 'd') return std::nullopt;
    const bool below_one = k < magnitude.size() && magnitude[k] == '-';
    if (k < magnitude.size() && (magnitude[k] == '+' || magnitude[k] == '-')) ++k;
    const std::size_t first = k;
    int exponent = 0;  // held up to a size far beyond any float's, then no longer counted
    for (; k < magnitude.size() && is_digit(magnitude[k]); ++k) {
      if (exponent < 100000) exponent = exponent * 10 + (magnitude[k] - '0');
    }
    if (k == first || k != magnitude.size()) return std::nullopt;
    scale += below_one ? -exponent : exponent;
  }

  // Most values of a table are a few digits at a power of ten no larger than 10^10. Both that
  // power and the significand are then floats exactly, so their quotient or product rounded
  // once is the nearest float, the value std::from_chars gives at several times the cost: a
  // double holds more than 2 * 24 + 2 bits, so its own rounding never changes the float's.
  constexpr std::uint64_t exact_in_float = std::uint64_t{1} << 24;
  constexpr int max_exact_power = 10;
  if (mantissa_digits <= max_exact_digits && significand <= exact_in_float &&
      scale >= -max_exact_power && scale <= max_exact_power) {
    static constexpr double powers_of_ten[max_exact_power + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5,
                                                                  1e6, 1e7, 1e8, 1e9, 1e10};
    const auto m = static_cast<double>(significand);
    const double power = powers_of_ten[scale < 0 ? -scale : scale];
    const auto value = static_cast<float>(scale < 0 ? m / power : m * power);
    return negative ? -value : value;
  }
  // std::from_chars takes a minus sign but no plus.
  return converted_in_full(negative ? s : magnitude, beyond_range);
}

// A value as it stands in a message: shown, between single quotes.
std::string quoted(std::string_view value) {
  std::string q(1, '\'');
  q += shown(value);
  q += '\'';
  return q;
}

constexpr char ctrl_z = '\x1A';
constexpr std::string_view no_break_space = "\xC2\xA0";
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// The run of characters between blanks that a value stands in, as far as it has been read, and
// whether it has the shape of a number with a decimal comma: an optional sign, digits, one
// comma, digits, and nothing else.
class Field {
 public:
  void clear() {
    text_.clear();
    state_ = State::start;
  }
  void add(std::string_view s) {
    for (const char ch : s) {
      state_ = next(state_, ch);
      // A run that lost the shape never regains it, and only a run with it is ever shown.
      if (state_ == State::other) return;
    }
    if (text_.size() <= max_value_length)
      text_.append(s.substr(0, max_value_length + 1 - text_.size()));
  }
  bool decimal_comma() const { return state_ == State::fraction; }
  bool shapeless() const { return state_ == State::other; }
  // The run as read (up to one character more than a value may hold), while it has the shape.
  const std::string& text() const { return text_; }

 private:
  enum class State { start, sign, whole, comma, fraction, other };
  static State next(State state, char ch) {
    const bool digit = is_digit(ch);
    switch (state) {
      case State::start:
        return digit ? State::whole : (ch == '+' || ch == '-') ? State::sign : State::other;
      case State::sign:
        return digit ? State::whole : State::other;
      case State::whole:
        return digit ? State::whole : ch == ',' ? State::comma : State::other;
      case State::comma:
      case State::fraction:
        return digit ? State::fraction : State::other;
      case State::other:
        break;
    }
    return State::other;
  }

  std::string text_;
  State state_ = State::start;
};

class RowReader {
 public:
  explicit RowReader(std::FILE* file) : in_(file) {}

  // Reads one row of values into row. Returns false, with stop set,
  // when the row could not be completed; returns false with stop empty when the file ended
  // before its first value.
  bool read_row(std::span<float> row, int row_number, TableRead& stop) {
    std::size_t stored = 0;
    bool separated = true;  // a separator here would stand for an empty value
    std::int64_t first_line = 0;
    while (stored < row.size()) {
      const int ch = in_.peek();
      if (ch == Source::end) {
        if (in_.error() != 0) {
          return fail(stop, in_.line(), "read error: " + std::string(std::strerror(in_.error())));
        }
        if (stored == 0) return false;
        return fail(stop, first_line,
                    "the file ends before row " + std::to_string(row_number) + " is complete");
      }
      if (is_blank(ch)) {
        end_field();
        in_.skip_blanks();
        continue;
      }
      if (in_.at_line_start()) {
        if (ch == '#') {
          end_field();
          in_.skip_comment();
          continue;
        }
        decide_commas(stop);
      }
      if (first_line == 0) first_line = in_.line();
      if (is_separator(ch)) {
        if (separated) {
          return incomplete(
              stop, in_.line(), row_number,
              ch == ';' ? "an empty value between semicolons" : "an empty value between commas");
        }
        separated = true;
        if (ch == ';') {
          end_field();
        } else {
          field_.add(",");
        }
        in_.advance();
        continue;
      }
      if (ch == '/') return incomplete(stop, in_.line(), row_number, "a slash ends it");

      const std::int64_t value_line = in_.line();
      std::string_view value;
      // One character more than a value may hold: a Ctrl-Z that ends the file.
      const bool held = in_.take_until(ends_value(), value, spill_, max_value_length + 1);
      std::string_view text = value;  // without a Ctrl-Z that ends the file; messages show value
      if (held && value.back() == ctrl_z) {
        // Looking on past it reads, and a read replaces the buffer the value may stand in.
        if (value.data() != spill_.data()) {
          spill_.assign(value);
          text = value = spill_;
        }
        if (in_.only_blanks_follow()) {
          text.remove_suffix(1);
          if (text.empty()) continue;  // the file ends here
        }
      }
      if (!held || text.size() > max_value_length) {
        return fail(
            stop, value_line,
            quoted(value) + " is longer than " + std::to_string(max_value_length) + " characters");
      }
      separated = false;
      field_.add(text);
      text = unquoted(text);

      // A value is a number, or r*c for r copies of c (r* alone for r empty values). No number
      // holds a star, so that only a value that is no number is searched for one.
      std::size_t copies = 1;
      std::string_view number = text;
      bool beyond_range = false;
      std::optional<float> x = number_as_written(number, &beyond_range);
      if (!x) {
        const std::size_t star = text.find('*');
        if (star == std::string::npos) return not_a_number(stop, value_line, value);
        const std::string_view count = number.substr(0, star);
        number.remove_prefix(star + 1);
        unsigned long long r = 0;
        const auto [ptr, ec] = std::from_chars(count.data(), count.data() + count.size(), r);
        // A count too large to hold is still a count: it fills the row.
        const bool huge = ec == std::errc::result_out_of_range;
        if (count.empty() || !is_digit(count.front()) || ptr != count.data() + count.size() ||
            (ec != std::errc{} && !huge) || (!huge && r == 0)) {
          return not_a_number(stop, value_line, value);
        }
        if (number.empty()) {
          return incomplete(stop, value_line, row_number, "a repeat count has no value");
        }
        copies = huge ? row.size() : static_cast<std::size_t>(r);
        x = number_as_written(number, &beyond_range);
        if (!x) return not_a_number(stop, value_line, value);
      }
      if (beyond_range && !out_of_range_.has_value()) {
        out_of_range_ = OutOfRange{row_number - 1, static_cast<int>(stored), std::string(number)};
      }
      for (; copies > 0 && stored < row.size(); --copies)
        row[stored++] = *x;
    }
    // Only a complete row counts, and so only its value out of range.
    if (out_of_range_ && stop.out_of_range.row < 0) stop.out_of_range = *out_of_range_;
    out_of_range_.reset();
    skip_rest(stop);  // what follows the last value of a row on its line is not read
    stop.row_line.push_back(first_line);
    return true;
  }

  // Before the first row: skips a UTF-8 byte-order mark, which spreadsheets write when they
  // export text. Returns false, with stop set, when the file is UTF-32 or UTF-16, whose zero
  // bytes no number of this reader can match.
  bool read_start(TableRead& stop) {
    if (in_.starts_with(byte_order_mark)) return true;
    const char* const save_as = "; save it as plain text in UTF-8 or ASCII to read it";
    if (in_.starts_with(std::string_view("\xFF\xFE\0\0", 4)) ||
        in_.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
      return fail(stop, 1, std::string("the file is UTF-32 text") + save_as);
    }
    if (in_.starts_with("\xFF\xFE") || in_.starts_with("\xFE\xFF")) {
      return fail(stop, 1, std::string("the file is UTF-16 text") + save_as);
    }
    return true;
  }

  // The first line that holds anything but blanks and comments is a heading when it holds a
  // letter and no number ("T [K],rho [kg/m3]"): it is skipped and told in read.heading.
  void read_heading(TableRead& read) {
    skip_blanks_and_comments();
    if (in_.peek() == Source::end) return;
    const std::string_view line = in_.rest_of_line();
    if (std::none_of(line.begin(), line.end(), is_letter) || holds_a_number(line)) return;
    read.heading = {in_.line(), std::string(line.substr(0, max_value_length + 1))};
    in_.skip_line();
  }

  // After the last row: the line of the next value, if anything but blanks, comments and a
  // Ctrl-Z that ends the file follows.
  std::int64_t next_data_line() {
    skip_blanks_and_comments();
    if (in_.peek() == Source::end) return 0;
    const std::int64_t line = in_.line();
    if (in_.peek() == ctrl_z) {
      in_.advance();
      if (in_.only_blanks_follow()) return 0;
    }
    return line;
  }

 private:
  // How a comma reads: undecided until the first line that holds a semicolon, and then for the
  // rest of the file. On that line a comma between two digits makes the comma the decimal sign
  // (the export of a spreadsheet in a locale that writes 725,13 has semicolons between values);
  // otherwise a comma separates values as a semicolon does.
  enum class Commas { undecided, separate, decimal };

  bool is_separator(int ch) const { return ch == ';' || (ch == ',' && commas_ != Commas::decimal); }
  struct EndsValue {
    const CharacterSet* ends;
    bool operator()(unsigned char ch) const { return (*ends)[ch]; }
  };
  EndsValue ends_value() const {
    return {commas_ == Commas::decimal ? &ends_within_commas : &ends_at_commas};
  }

  // At the first character of a line that is no comment, while the convention is undecided.
  void decide_commas(TableRead& read) {
    if (commas_ != Commas::undecided || !in_.line_may_hold_semicolon()) return;
    const std::string_view line = in_.rest_of_line();
    if (line.find(';') == std::string_view::npos) return;
    if (!has_comma_between_digits(line)) {
      commas_ = Commas::separate;
      return;
    }
    commas_ = Commas::decimal;
    read.decimal_commas = {in_.line(), std::string(line.substr(0, max_value_length + 1))};
  }

  // The number a value stands for, or none: with decimal commas, its comma is the decimal
  // point, and a point is no decimal sign at all (there it separates thousands).
  std::optional<float> number_as_written(std::string_view number, bool* beyond_range) const {
    if (commas_ != Commas::decimal) return parse_number(number, beyond_range);
    if (number.find('.') != std::string_view::npos) return std::nullopt;
    std::string copy(number);
    if (const std::size_t comma = copy.find(','); comma != std::string::npos) copy[comma] = '.';
    return parse_number(copy, beyond_range);
  }

  // Whether a line holds anything that reads as a number, its values split at blanks, commas
  // and semicolons as any convention may split them.
  static bool holds_a_number(std::string_view line) {
    std::size_t k = 0;
    while (k < line.size()) {
      const std::size_t end = std::min(line.find_first_of(" \t,;/", k), line.size());
      std::string_view value = line.substr(k, end - k);
      // Ctrl-Z, which may end the file, ends no number.
      while (!value.empty() && value.back() == ctrl_z)
        value.remove_suffix(1);
      value = unquoted(value);
      if (const std::size_t star = value.find('*'); star != std::string_view::npos) {
        value.remove_prefix(star + 1);
      }
      if (!value.empty() && parse_number(value)) return true;
      k = end + 1;
    }
    return false;
  }

  void skip_blanks_and_comments() {
    for (;;) {
      in_.skip_blanks();
      if (in_.peek() != '#' || !in_.at_line_start()) return;
      in_.skip_comment();
    }
  }

  static bool fail(TableRead& stop, std::int64_t line, std::string reason) {
    stop.stop_line = line;
    stop.stop_reason = std::move(reason);
    return false;
  }

  static bool incomplete(TableRead& stop, std::int64_t line, int row_number, std::string_view why) {
    return fail(stop, line,
                "row " + std::to_string(row_number) + " is incomplete: " + std::string(why));
  }

  // A value that is not a number, with what a user may not see in it said aloud: a no-break
  // space or a byte-order mark looks like a blank or like nothing, and in a table with decimal
  // commas a point is no decimal sign.
  bool not_a_number(TableRead& stop, std::int64_t line, std::string_view value) const {
    std::string reason = quoted(value) + " is not a number";
    if (value.find(no_break_space) != std::string_view::npos) {
      reason += ": " + shown(no_break_space) +
                " is a no-break space, which does not separate values as a blank does";
    } else if (value.find(byte_order_mark) != std::string_view::npos) {
      reason += ": " + shown(byte_order_mark) +
                " is a byte-order mark, which belongs only at the start of a file";
    } else if (commas_ == Commas::decimal && value.find('.') != std::string_view::npos) {
      reason += ": the table has decimal commas (from line " +
                std::to_string(stop.decimal_commas.line) + "), and a point is no decimal sign";
    }
    return fail(stop, line, std::move(reason));
  }

  // At a blank, a semicolon, a line end or the end of the file after a run of characters: a run
  // of digits, a comma and digits is kept until the row that ends on its line is complete.
  void end_field() {
    if (commas_ != Commas::decimal && field_.decimal_comma() && marked_line_ != in_.line()) {
      marked_line_ = in_.line();
      marked_field_ = field_.text();
    }
    field_.clear();
  }

  // After a row's last value: skips the rest of its line, and notes in read the first line on
  // which it held a number and the first such line that shows a number split at a comma. Only
  // the rest up to the end of the run that holds its first value is looked at.
  void skip_rest(TableRead& read) {
    const std::int64_t line = in_.line();
    std::string first;  // the first value of the rest
    for (;;) {
      const int ch = in_.peek();
      if (ch == Source::end || ch == '\n' || ch == '\r') break;
      if (ch == ' ' || ch == '\t' || ch == ';') {
        end_field();
        if (!first.empty()) break;
        if (ch == ';') {
          in_.advance();
        } else {
          in_.skip_spaces();
        }
        continue;
      }
      if (is_separator(ch) || ch == '/') {
        field_.add(std::string_view(ch == ',' ? "," : "/"));
        in_.advance();
      } else {
        std::string_view value;
        if (!in_.take_until(ends_value(), value, spill_, max_value_length)) break;
        field_.add(value);
        if (first.empty()) first = value;
      }
      if (!first.empty() && field_.shapeless()) break;  // nothing more to learn from the run
    }
    end_field();
    if (!first.empty() && number_as_written(unquoted(first), nullptr)) {
      if (read.further_values.line == 0) read.further_values = {line, first};
      if (marked_line_ == line && read.split_number.line == 0) {
        read.split_number = {line, marked_field_};
      }
    }
    in_.skip_line();
  }

  Source in_;
  std::string spill_;  // a value that stands across two reads, gathered
  Field field_;        // the run of characters being read
  Commas commas_ = Commas::undecided;
  // The last line that held a run of digits, a comma and digits, and the first such run on it.
  // With decimal commas no run is marked: there the comma is part of the number.
  std::int64_t marked_line_ = 0;
  std::string marked_field_;
  std::optional<OutOfRange> out_of_range_;  // in the row being read
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string shown(std::string_view value) {
  constexpr std::size_t bytes_shown = 40;
  constexpr const char* hex = "0123456789ABCDEF";
  std::string q;
  for (const char ch : value.substr(0, bytes_shown)) {
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '\\') {
      q += "\\\\";
    } else if (ch >= ' ' && ch <= '~') {
      q += ch;
    } else {
      q += "\\x";
      q += hex[byte >> 4];
      q += hex[byte & 0xF];
    }
  }
  if (value.size() > bytes_shown) q += "...";
  return q;
}

TableRead read_table(std::FILE* in, std::span<float> table, int mcol, int mrow) {
  if (mcol < 1 || mrow < 0 ||
      table.size() < static_cast<std::size_t>(mcol) * static_cast<std::size_t>(mrow)) {
    throw std::invalid_argument("read_table: the table holds fewer than mcol * mrow values");
  }
  TableRead result;
  // The reader holds a 64 KiB buffer: keep it off the stack.
  const auto reader = std::make_unique<RowReader>(in);
  const auto columns = static_cast<std::size_t>(mcol);
  if (!reader->read_start(result)) return result;
  reader->read_heading(result);
  while (result.nrow < mrow) {
    const std::span<float> row =
        table.subspan(static_cast<std::size_t>(result.nrow) * columns, columns);
    if (!reader->read_row(row, result.nrow + 1, result)) return result;
    ++result.nrow;
  }
  if (const std::int64_t line = reader->next_data_line(); line != 0) {
    result.stop_line = line;
    result.stop_reason = "only the first " + std::to_string(mrow) + " rows are read";
  }
  return result;
}

TableRead read_table(const std::string& filename, std::span<float> table, int mcol, int mrow) {
  // Binary mode: the reader takes every line end itself, and no byte ends the file early.
  int error = 0;
  const std::unique_ptr<std::FILE, FileCloser> file(platform::open_for_reading(filename, error));
  if (!file) {
    // The stream itself could not be allocated: the file is not at fault.
    if (error == ENOMEM) throw std::bad_alloc();
    throw std::system_error(error, std::generic_category(), filename + ": cannot open");
  }
  return read_table(file.get(), table, mcol, mrow);
}

}  // namespace stirling::table_reader
