#include "read_table.hpp"

#include <sys/stat.h>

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

namespace table_reader {
namespace {

// A value longer than this is refused rather than held: no number needs so many characters,
// and the limit keeps memory bounded whatever the file holds.
constexpr std::size_t max_value_length = 4096;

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
        if (ch == '\n') {
          // Runs of empty lines are taken whole: this is where a file of blank lines spends
          // its time.
          const std::size_t run = line_feeds_from(pos_);
          line_ += static_cast<std::int64_t>(after_cr_ ? run - 1 : run);
          pos_ += run - 1;
          after_cr_ = false;
        } else if (ch == '\r') {
          ++line_;
          after_cr_ = true;
        } else if (ch == ' ' || ch == '\t') {
          after_cr_ = false;
        } else {
          return;  // the character is not taken: whatever takes it clears after_cr_
        }
      }
    }
  }

  // Appends to value the characters before the next one for which ends(ch) holds, the end of
  // the file or a read error; returns false, having stopped early, once value is longer than
  // max. ends must hold for both line-end characters.
  template <class Ends>
  bool take_until(Ends ends, std::string& value, std::size_t max) {
    while (pos_ < len_ || refill()) {
      std::size_t stop = pos_;
      while (stop < len_ && !ends(static_cast<unsigned char>(buffer_[stop])))
        ++stop;
      if (stop > pos_) after_cr_ = false;
      value.append(buffer_ + pos_, stop - pos_);
      pos_ = stop;
      if (value.size() > max) return false;
      if (stop < len_) return true;
    }
    return true;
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
          return;
        }
      }
    }
  }

  std::int64_t line() const { return line_; }
  // The errno of a failed read, 0 when the file ended normally.
  int error() const { return error_; }

 private:
  bool refill() {
    if (error_ != 0 || std::feof(file_)) return false;
    pos_ = 0;
    errno = 0;
    len_ = std::fread(buffer_, 1, sizeof buffer_, file_);
    // A read that fails after others filled part of the buffer still returns what they read;
    // its errno is kept now, for when that part is used up, since nothing later sets it again.
    if (std::ferror(file_)) error_ = errno != 0 ? errno : EIO;
    return len_ > 0;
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
  int error_ = 0;
};

bool is_blank(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}
bool ends_value(int ch) {
  return is_blank(ch) || ch == ',' || ch == '/' || ch == Source::end;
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

// Parses a whole value as a number: optional sign, digits with an optional decimal point (at
// least one digit), optional exponent with the letter E, e, D or d; or Inf, Infinity or NaN
// in any case. The decimal text is rounded once, directly to the nearest float.
std::optional<float> parse_number(std::string_view s) {
  std::string_view magnitude = s;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    magnitude.remove_prefix(1);
  }
  if (equals_ignoring_case(magnitude, "inf") || equals_ignoring_case(magnitude, "infinity")) {
    return negative ? -std::numeric_limits<float>::infinity()
                    : std::numeric_limits<float>::infinity();
  }
  if (equals_ignoring_case(magnitude, "nan")) {
    return std::copysign(std::numeric_limits<float>::quiet_NaN(), negative ? -1.0F : 1.0F);
  }

  // Check the form; std::from_chars would also take forms the file may not use.
  std::size_t k = 0;
  const auto skip_digits = [&]() {
    const std::size_t first = k;
    while (k < magnitude.size() && is_digit(magnitude[k]))
      ++k;
    return k - first;
  };
  std::size_t mantissa_digits = skip_digits();
  if (k < magnitude.size() && magnitude[k] == '.') {
    ++k;
    mantissa_digits += skip_digits();
  }
  if (mantissa_digits == 0) return std::nullopt;
  std::size_t exponent_letter = std::string_view::npos;
  if (k < magnitude.size()) {
    const char letter = magnitude[k];
    if (letter != 'E' && letter != 'e' && letter != 'D' && letter != 'd') return std::nullopt;
    exponent_letter = k++;
    if (k < magnitude.size() && (magnitude[k] == '+' || magnitude[k] == '-')) ++k;
    if (skip_digits() == 0 || k != magnitude.size()) return std::nullopt;
  }

  // std::from_chars takes a minus sign but no plus, and the exponent letter e but not d.
  std::string_view text = negative ? s : magnitude;
  std::string copy;
  if (exponent_letter != std::string_view::npos &&
      (magnitude[exponent_letter] == 'D' || magnitude[exponent_letter] == 'd')) {
    copy.assign(text);
    copy[exponent_letter + (negative ? 1 : 0)] = 'e';
    text = copy;
  }
  float value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Beyond the float range the rounding is to infinity, below it to zero; the double
    // conversion only tells which side the magnitude lies on.
    const double wide = std::strtod(std::string(text).c_str(), nullptr);
    const float rounded = std::fabs(wide) > 1 ? std::numeric_limits<float>::infinity() : 0.0F;
    return negative ? -rounded : rounded;
  }
  if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// A value as it may stand in a message: short, and with no control characters.
std::string quoted(std::string_view value) {
  constexpr std::size_t shown = 40;
  std::string q = "'";
  for (const char ch : value.substr(0, shown)) {
    q += (ch >= ' ' && ch <= '~') ? ch : '?';
  }
  if (value.size() > shown) q += "...";
  q += "'";
  return q;
}

class RowReader {
 public:
  explicit RowReader(std::FILE* file) : in_(file) {}

  // Reads one row of values into row. Returns false, with stop set, when the row could not
  // be completed; returns false with stop empty when the file ended before its first value.
  bool read_row(std::span<float> row, int row_number, TableRead& stop) {
    std::size_t stored = 0;
    bool separated = true;  // a comma here would stand for an empty value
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
        in_.skip_blanks();
        continue;
      }
      if (first_line == 0) first_line = in_.line();
      if (ch == ',') {
        if (separated) return incomplete(stop, row_number, "an empty value between commas");
        separated = true;
        in_.advance();
        continue;
      }
      if (ch == '/') return incomplete(stop, row_number, "a slash ends it");

      const std::int64_t value_line = in_.line();
      std::string value;
      if (!in_.take_until(ends_value, value, max_value_length)) {
        return fail(
            stop, value_line,
            quoted(value) + " is longer than " + std::to_string(max_value_length) + " characters");
      }
      separated = false;

      // r*c stands for r copies of c; r* alone for r empty values.
      std::size_t copies = 1;
      std::string_view number = value;
      if (const std::size_t star = value.find('*'); star != std::string::npos) {
        const std::string_view count = number.substr(0, star);
        number.remove_prefix(star + 1);
        unsigned long long r = 0;
        const auto [ptr, ec] = std::from_chars(count.data(), count.data() + count.size(), r);
        // A count too large to hold is still a count: it fills the row.
        const bool huge = ec == std::errc::result_out_of_range;
        if (count.empty() || !is_digit(count.front()) || ptr != count.data() + count.size() ||
            (ec != std::errc{} && !huge) || (!huge && r == 0)) {
          return fail(stop, value_line, quoted(value) + " is not a number");
        }
        if (number.empty()) return incomplete(stop, row_number, "a repeat count has no value");
        copies = huge ? row.size() : static_cast<std::size_t>(r);
      }
      const std::optional<float> x = parse_number(number);
      if (!x) return fail(stop, value_line, quoted(value) + " is not a number");
      for (; copies > 0 && stored < row.size(); --copies)
        row[stored++] = *x;
    }
    in_.skip_line();  // what follows the last value of a row on its line is not read
    stop.row_line.push_back(first_line);
    return true;
  }

  // Before the first row: skips a UTF-8 byte-order mark, which spreadsheets write when they
  // export text. Returns false, with stop set, when the file is UTF-16, whose every other byte
  // is zero and which no number of this reader can match.
  bool read_start(TableRead& stop) {
    if (in_.starts_with("\xEF\xBB\xBF")) return true;
    if (in_.starts_with("\xFF\xFE") || in_.starts_with("\xFE\xFF")) {
      return fail(stop, 1,
                  "the file is UTF-16 text; save it as plain text in UTF-8 or ASCII to read it");
    }
    return true;
  }

  // After the last row: the line of the next value, if anything but blanks follows.
  std::int64_t next_data_line() {
    in_.skip_blanks();
    return in_.peek() == Source::end ? 0 : in_.line();
  }

 private:
  static bool fail(TableRead& stop, std::int64_t line, std::string reason) {
    stop.stop_line = line;
    stop.stop_reason = std::move(reason);
    return false;
  }

  bool incomplete(TableRead& stop, int row_number, std::string_view why) {
    return fail(stop, in_.line(),
                "row " + std::to_string(row_number) + " is incomplete: " + std::string(why));
  }

  Source in_;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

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
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(filename.c_str(), "rb"));
  if (!file) {
    // The stream itself could not be allocated: the file is not at fault.
    if (errno == ENOMEM) throw std::bad_alloc();
    throw std::runtime_error(filename + ": cannot open: " + std::strerror(errno));
  }
  // A folder opens for reading on some systems and fails only at the first read.
  struct stat status {};
  if (::fstat(::fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode)) {
    throw std::runtime_error(filename + ": cannot open: " + std::strerror(EISDIR));
  }
  return read_table(file.get(), table, mcol, mrow);
}

}  // namespace table_reader
