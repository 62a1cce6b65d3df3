// Every message the two programs print, each made by a real file or environment and compared
// whole (the full standard error, the exit status, what standard output holds), over generated
// variations of what stands in it: the values and the bytes they hold, their lengths, the line
// and the place in the row where they stand, the line ends and layout around them. The expected
// text is put together here from the parts the test generated, by rules written out in this file:
// nothing of the programs' own wording or escaping is called.
//
// The seed is fixed and printed with any failure; STIRLING_TEST_SEED=<n> runs another (make
// explore draws fresh ones).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "programs/options.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::lines_of;
using testing_support::Outcome;
using testing_support::read_file;
using testing_support::TempDir;

using testing_support::chance;
using testing_support::pick;
using testing_support::Rng;
using testing_support::run_seed;
using testing_support::under_strace;
using testing_support::uniform;

// ---------------------------------------------------------------------------------------------
// The rules of the messages, as the README states them.

const std::string file = "stirling.dat: ";

// A value in a message: its first 40 bytes, "..." after them when there are more; a byte
// outside printable ASCII as \xHH, a backslash doubled.
std::string shown(const std::string& value) {
  std::string s;
  for (std::size_t k = 0; k < value.size() && k < 40; ++k) {
    const auto byte = static_cast<unsigned char>(value[k]);
    if (byte == '\\') {
      s += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7F) {
      s += static_cast<char>(byte);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      s += hex;
    }
  }
  return value.size() > 40 ? s + "..." : s;
}

std::string states(int n) {
  return std::to_string(n) + (n == 1 ? " state" : " states");
}
std::string line(std::int64_t n) {
  return file + "line " + std::to_string(n) + ": ";
}
std::string too_few(int n, const std::string& why) {
  return file + states(n) + " read, at least 4 are needed" + (why.empty() ? "" : " (" + why + ")") +
         "\n";
}
std::string stopped(std::int64_t at, const std::string& why, int n) {
  return line(at) + why + "; " + states(n) + " used\n";
}
std::string open_path(std::int64_t last_line) {
  return file + "the last row (line " + std::to_string(last_line) +
         ") does not repeat the first: the path is open, and its work is the work along it\n";
}
std::string decimal_comma(std::int64_t at, const std::string& run) {
  const std::size_t comma = run.find(',');
  return line(at) + "'" + run + "' is read as two values, " + run.substr(0, comma) + " and " +
         run.substr(comma + 1) +
         ": a comma separates values, and what follows a row's second value on its line is "
         "skipped; if the comma is a decimal comma, save the table with decimal points, and if "
         "it separates thousands, write the numbers without it\n";
}
std::string decimal_commas(std::int64_t at, const std::string& text) {
  return line(at) + "'" + shown(text) +
         "' has semicolons between values and a comma between digits: a comma is read as the "
         "decimal sign throughout the file\n";
}
std::string further_values(std::int64_t at, const std::string& value) {
  return line(at) + "'" + shown(value) +
         "' is skipped, as is every value after a row's second on its line: the table is read "
         "as two columns, temperature and density\n";
}
// ---------------------------------------------------------------------------------------------
// Tables written as a user's editor or spreadsheet may write them, with the line of every value
// counted as it is written.

class TableText {
 public:
  explicit TableText(Rng& rng) : rng_(rng), line_end_(pick(rng, {"\n", "\r\n", "\r"})) {
    if (chance(rng_, 0.1)) text_ = "\xEF\xBB\xBF";  // spreadsheets start with one
  }

  std::int64_t line() const { return line_; }
  const std::string& text() const { return text_; }

  void raw(const std::string& s) { text_ += s; }
  void end_line() {
    text_ += line_end_;
    ++line_;
  }
  // Blank lines, some of blanks and tabs, and the indentation of the line that follows.
  void blank_lines() {
    if (chance(rng_, 0.25)) {
      for (int k = uniform(rng_, 1, 2); k > 0; --k) {
        text_ += pick(rng_, {"", " ", "\t "});
        end_line();
      }
    }
    text_ += std::string(static_cast<std::size_t>(uniform(rng_, 0, 3)), ' ');
  }
  std::string separator() { return pick(rng_, {" ", "   ", "\t", " , ", ", ", ","}); }

  // Starts a row: blank lines before it; returns the line of its first value.
  std::int64_t begin_row() {
    blank_lines();
    return line_;
  }

  // A row of two values, at times over two lines, at times with a remark after it that is no
  // number; returns the line of its first value.
  std::int64_t row(const std::string& a, const std::string& b, bool remark = true) {
    const std::int64_t first = begin_row();
    text_ += a;
    if (chance(rng_, 0.15)) {
      end_line();
      blank_lines();
    } else {
      text_ += separator();
    }
    text_ += b;
    if (remark && chance(rng_, 0.2)) {
      text_ +=
          pick(rng_, {" ", "\t"}) + pick(rng_, {"# the hot end", "K", "state", "(x)", "note 7"});
    }
    end_line();
    return first;
  }

 private:
  Rng& rng_;
  std::string line_end_;
  std::string text_;
  std::int64_t line_ = 1;
};

// A number as it may be written, always with a decimal point so that a comma after it never
// makes a decimal comma: fixed or exponent notation, E, e, D or d, a sign, leading zeros.
std::string number_text(Rng& rng, double x) {
  char buffer[64];
  switch (uniform(rng, 0, 3)) {
    case 0:
      std::snprintf(buffer, sizeof buffer, "%.*f", uniform(rng, 1, 4), x);
      break;
    case 1:
      std::snprintf(buffer, sizeof buffer, "%0*.2f", uniform(rng, 6, 9), x);
      break;
    default: {
      std::snprintf(buffer, sizeof buffer, "%.*e", uniform(rng, 1, 5), x);
      std::string s = buffer;
      s[s.find('e')] = pick(rng, {'e', 'E', 'd', 'D'});
      return chance(rng, 0.2) && x > 0 ? "+" + s : s;
    }
  }
  return chance(rng, 0.2) && x > 0 ? std::string("+") + buffer : std::string(buffer);
}

// The values of a plain cycle: row r's temperature lies above every earlier row's, so that no
// row but a copy of the first repeats it.
struct Row {
  std::string t, rho;
};
Row good_row(Rng& rng, int r) {
  return {number_text(rng, 300 + 9.0 * r + uniform(rng, 0, 800) / 100.0),
          number_text(rng, 2 + uniform(rng, 0, 1800) / 100.0)};
}

// Writes n plain rows, the n-th a copy of the first when closed (and n > 1); returns the line
// of each row.
std::vector<std::int64_t> write_rows(Rng& rng, TableText& out, int n, bool closed) {
  std::vector<std::int64_t> lines;
  Row first;
  for (int r = 0; r < n; ++r) {
    Row row = good_row(rng, r);
    if (r == 0) first = row;
    if (closed && n > 1 && r == n - 1) row = first;
    lines.push_back(out.row(row.t, row.rho));
  }
  return lines;
}

// A plain closed cycle of 4 to 8 rows, which reads without a notice.
std::string closed_table(Rng& rng) {
  TableText out(rng);
  write_rows(rng, out, uniform(rng, 4, 8), true);
  return out.text();
}

// What comes after the place where reading stops: nothing, or more rows.
void tail(Rng& rng, TableText& out) {
  if (chance(rng, 0.5)) write_rows(rng, out, uniform(rng, 1, 3), false);
}

// Bytes of a value that is no number: anything but blanks, line ends, the characters that end a
// value or give it a meaning of their own (, / * ;), a Ctrl-Z, and the lead bytes of a no-break
// space and a byte-order mark, which have messages of their own; at least one byte no number
// holds. It never begins with #, which would make its line a comment, nor stands between
// double quotes, which would make it stand for what they enclose.
std::string bad_value(Rng& rng, int length) {
  static const std::string ascii = "0123456789.eEdD+-abcxyzINFTAO#@!?&%$~^()[]{}<>=_:'\"\\|`";
  std::string v;
  while (static_cast<int>(v.size()) < length) {
    const int kind = uniform(rng, 0, 9);
    if (kind < 7) {
      v += ascii[static_cast<std::size_t>(uniform(rng, 0, static_cast<int>(ascii.size()) - 1))];
    } else if (kind < 9) {
      int byte = uniform(rng, 0x80, 0xFF);
      if (byte == 0xC2 || byte == 0xEF) byte = 0xE9;
      v += static_cast<char>(byte);
    } else {
      int byte = uniform(rng, 0, 0x1F);
      if (byte == '\t' || byte == '\n' || byte == '\r' || byte == 0x1A) byte = 0x1B;
      v += static_cast<char>(byte);
    }
  }
  v[static_cast<std::size_t>(uniform(rng, 0, length - 1))] = pick(rng, {'x', '#', '?', '@'});
  if (v.front() == '#') v.front() = '@';
  if (v.front() == '"') v.back() = 'x';
  return v;
}

std::string digits(Rng& rng, int lo, int hi, bool nonzero = false) {
  std::string d;
  for (int k = uniform(rng, lo, hi); k > 0; --k)
    d += static_cast<char>('0' + uniform(rng, 0, 9));
  if (nonzero) d[0] = static_cast<char>('1' + uniform(rng, 0, 8));
  return d;
}

// ---------------------------------------------------------------------------------------------
// A case: the files and arguments of one run, and all that the run must give.

struct Case {
  std::string kind;
  std::optional<std::string> dat = {};  // stirling.dat, or none
  bool dat_is_folder = false;
  std::vector<std::string> args = {};
  std::string err = {};  // the whole standard error
  int status = 0;
  std::function<void()> in_child = {};  // a limit set before exec
  fs::path stdout_file = {};            // where standard output goes instead of being read back
  // A read of stirling.dat made to fail ("EIO:when=2": the second read fails with EIO), by
  // strace; the case is not run where strace is missing.
  std::string failed_read = {};
  bool report_only = false;   // a case of stirling alone
  bool picture_only = false;  // a case of stirling-plot alone
};

// Rows before the place where reading stops, and the notices that follow from them.
struct Before {
  int n;
  bool closed;
  std::vector<std::int64_t> lines;
  std::string heading;  // the notice of a heading, which stands before no row
};
// With no row before, a heading: what a first line holds that is no number would otherwise be
// one when it holds a letter.
Before rows_before(Rng& rng, TableText& out, int most = 7) {
  Before b;
  b.n = uniform(rng, 0, most);
  b.closed = b.n > 1 && chance(rng, 0.5);
  if (b.n == 0) {
    const std::string heading = pick(rng, {"T rho", "temperature;density", "T [K],rho [kg/m3]"});
    out.raw(heading);
    out.end_line();
    b.heading = line(1) + "'" + heading + "' holds no number and is skipped as a heading\n";
  }
  b.lines = write_rows(rng, out, b.n, b.closed);
  return b;
}
// The whole standard error when reading stops at line `at` for `why` after the rows before.
std::string stop_err(const Before& b, std::int64_t at, const std::string& why) {
  if (b.n < 4) return b.heading + too_few(b.n, "line " + std::to_string(at) + ": " + why);
  return stopped(at, why, b.n) + (b.closed ? "" : open_path(b.lines.back()));
}
Case stop_case(const char* kind, const Before& b, const TableText& out, std::int64_t at,
               const std::string& why) {
  return {.kind = kind, .dat = out.text(), .err = stop_err(b, at, why), .status = b.n < 4 ? 1 : 0};
}

using Generator = std::function<Case(Rng&)>;

const std::vector<std::pair<const char*, Generator>>& generators() {
  static const std::vector<std::pair<const char*, Generator>> all = {
      {"not a number",
       [](Rng& rng) {
         TableText out(rng);
         const Before b = rows_before(rng, out);
         const std::string bad = bad_value(rng, uniform(rng, 1, 70));
         std::int64_t at = out.begin_row();
         if (chance(rng, 0.5)) {  // the second value of its row
           out.raw(good_row(rng, 50).t);
           if (chance(rng, 0.3)) {
             out.end_line();
             at = out.begin_row();
           } else {
             out.raw(out.separator());
           }
         }
         out.raw(bad);
         if (chance(rng, 0.5)) out.raw(out.separator() + good_row(rng, 51).rho);
         out.end_line();
         tail(rng, out);
         return stop_case("not a number", b, out, at, "'" + shown(bad) + "' is not a number");
       }},
      {"a no-break space or a byte-order mark in a value",
       [](Rng& rng) {
         TableText out(rng);
         const Before b = rows_before(rng, out);
         const bool space = chance(rng, 0.5);
         const std::string mark = space ? "\xC2\xA0" : "\xEF\xBB\xBF";
         const std::string bad =
             space ? digits(rng, 1, 4) + mark + digits(rng, 1, 4) : mark + digits(rng, 0, 4) + ".5";
         if (out.text().empty()) out.raw(" ");  // a mark at the very start is skipped
         const std::int64_t at = out.begin_row();
         out.raw(bad);
         out.raw(out.separator() + "7.5");
         out.end_line();
         tail(rng, out);
         const std::string hint =
             space
                 ? "\\xC2\\xA0 is a no-break space, which does not separate values as a blank does"
                 : "\\xEF\\xBB\\xBF is a byte-order mark, which belongs only at the start of a "
                   "file";
         return stop_case("hint", b, out, at, "'" + shown(bad) + "' is not a number: " + hint);
       }},
      {"semicolons and decimal commas",
       [](Rng& rng) {
         // A spreadsheet's export in a locale of decimal commas: read with the comma as the
         // decimal sign, said once at the first line that holds a semicolon.
         TableText out(rng);
         const int n = uniform(rng, 4, 8);
         std::int64_t at = 0;
         std::string first_text, first_row;
         for (int r = 0; r < n; ++r) {
           std::string row = r == n - 1 ? first_row
                                        : std::to_string(300 + 9 * r) + "," + digits(rng, 1, 3) +
                                              pick(rng, {";", " ; ", ";\t"}) +
                                              digits(rng, 1, 2, true) + "," + digits(rng, 1, 4);
           if (r == 0) first_row = row;
           const std::int64_t l = out.begin_row();
           out.raw(row);
           if (r == 0) {
             at = l;
             first_text = row;
           }
           out.end_line();
         }
         return Case{
             .kind = "decimal commas", .dat = out.text(), .err = decimal_commas(at, first_text)};
       }},
      {"a value too long",
       [](Rng& rng) {
         TableText out(rng);
         const Before b = rows_before(rng, out);
         std::string value = digits(rng, 1, 1);
         while (static_cast<int>(value.size()) < 4097 + uniform(rng, 0, 3000))
           value += chance(rng, 0.8) ? digits(rng, 1, 1) : bad_value(rng, 1);
         const std::int64_t at = out.begin_row();
         out.raw(value);
         out.end_line();
         tail(rng, out);
         return stop_case("too long", b, out, at,
                          "'" + shown(value) + "' is longer than 4096 characters");
       }},
      {"the file ends inside a row",
       [](Rng& rng) {
         TableText out(rng);
         const Before b = rows_before(rng, out);
         const std::int64_t at = out.begin_row();
         out.raw(good_row(rng, 60).t);
         if (chance(rng, 0.5)) out.end_line();
         if (chance(rng, 0.3)) out.blank_lines();
         if (chance(rng, 0.3)) out.raw("\x1A");  // an old editor's end of file
         return stop_case("file ends", b, out, at,
                          "the file ends before row " + std::to_string(b.n + 1) + " is complete");
       }},
      {"a row left incomplete",
       [](Rng& rng) {
         TableText out(rng);
         const Before b = rows_before(rng, out);
         std::int64_t at = out.begin_row();
         const int form = uniform(rng, 0, 2);
         if (chance(rng, 0.5)) {  // after the row's first value
           out.raw(good_row(rng, 61).t);
           if (form != 1 && chance(rng, 0.3)) {
             out.end_line();
             at = out.begin_row();
           } else if (form != 1) {
             out.raw(" ");
           }
         }
         const char* why[] = {"a slash ends it", "an empty value between commas",
                              "a repeat count has no value"};
         const std::string stop[] = {"/", ",", digits(rng, 1, 3, true) + "*"};
         out.raw(stop[form]);
         if (form == 1) out.raw(",");
         out.raw(" 5.5");
         out.end_line();
         tail(rng, out);
         return stop_case("incomplete", b, out, at,
                          "row " + std::to_string(b.n + 1) + " is incomplete: " + why[form]);
       }},
      {"UTF-16 and UTF-32",
       [](Rng& rng) {
         const int form = uniform(rng, 0, 3);
         const std::string marks[] = {std::string("\xFF\xFE", 2), std::string("\xFE\xFF", 2),
                                      std::string("\xFF\xFE\0\0", 4),
                                      std::string("\0\0\xFE\xFF", 4)};
         std::string text = marks[form];
         for (const char ch : std::string("300 1\n400 2\n500 3\n600 4\n300 1\n")) {
           const std::string zeros(form < 2 ? 1 : 3, '\0');
           text += form % 2 == 0 ? std::string(1, ch) + zeros : zeros + ch;
         }
         return Case{.kind = "encoding",
                     .dat = text,
                     .err = too_few(0, std::string("line 1: the file is ") +
                                           (form < 2 ? "UTF-16" : "UTF-32") +
                                           " text; save it as plain text in UTF-8 or ASCII to "
                                           "read it"),
                     .status = 1};
       }},
      {"more than 100 rows",
       [](Rng& rng) {
         TableText out(rng);
         const bool closed = chance(rng, 0.5);
         const std::vector<std::int64_t> lines = write_rows(rng, out, 100, closed);
         const std::int64_t next = out.begin_row();
         out.raw(pick(rng, {"5.5 1.5", "x", "/", "\xC2\xA0"}));
         out.end_line();
         tail(rng, out);
         return Case{.kind = "100 rows",
                     .dat = out.text(),
                     .err = stopped(next, "only the first 100 rows are read", 100) +
                            (closed ? "" : open_path(lines.back()))};
       }},
      {"a decimal comma",
       [](Rng& rng) {
         TableText out(rng);
         const int before = uniform(rng, 0, 4), commas = uniform(rng, 1, 5);
         const bool enough = before + commas + 1 >= 4;
         // Plain rows, then rows with decimal commas; the last row repeats the first.
         std::vector<std::string> texts;
         std::vector<std::int64_t> lines;
         std::int64_t at = 0;
         std::string run;
         const auto comma_row = [&]() {
           // The part after the first comma is the density of the row as read: never 0.
           const std::string t = digits(rng, 1, 3, true), t_part = digits(rng, 1, 3, true);
           const std::string rho = digits(rng, 1, 2, true), rho_part = digits(rng, 1, 4);
           const int form = uniform(rng, 0, 2);  // 725,13 7,4; 725 7,4; 725,13 7
           const std::string first = form == 1 ? t : t + "," + t_part;
           const std::string second = form == 2 ? rho : rho + "," + rho_part;
           const std::string row = first + pick(rng, {" ", "\t", "  "}) + second;
           if (at == 0) {
             at = out.line();
             run = form == 1 ? second : first;
           }
           return row;
         };
         for (int r = 0; r < before + commas; ++r) {
           const std::int64_t first_line = out.begin_row();
           if (r < before) {
             const Row row = good_row(rng, r);
             texts.push_back(row.t + " " + row.rho);
           } else {
             texts.push_back(comma_row());
           }
           out.raw(texts.back());
           lines.push_back(first_line);
           out.end_line();
         }
         out.begin_row();
         out.raw(texts.front());
         out.end_line();
         const int n = before + commas + 1;
         return Case{.kind = "decimal comma",
                     .dat = out.text(),
                     .err = decimal_comma(at, run) + (enough ? "" : too_few(n, "")),
                     .status = enough ? 0 : 1};
       }},
      {"further columns",
       [](Rng& rng) {
         TableText out(rng);
         const int n = uniform(rng, 4, 12), extra = uniform(rng, 0, n - 1);
         std::int64_t at = 0;
         std::string value;
         Row first;
         for (int r = 0; r < n; ++r) {
           Row row = good_row(rng, r);
           if (r == 0) first = row;
           if (r == n - 1) row = first;
           if (r < extra) {
             out.row(row.t, row.rho);  // remarks, but no number after the two
           } else {
             out.begin_row();
             out.raw(row.t + out.separator() + row.rho);
             if (r == extra || chance(rng, 0.5)) {
               const std::string third = number_text(rng, uniform(rng, -9000, 9000) / 7.0);
               out.raw(pick(rng, {" ", "\t", " , ", ","}) + third);
               if (at == 0) {
                 at = out.line();
                 value = third;
               }
               if (chance(rng, 0.3)) out.raw(" " + number_text(rng, 2.5));
             }
             out.end_line();
           }
         }
         return Case{
             .kind = "further columns", .dat = out.text(), .err = further_values(at, value)};
       }},
      {"an open path",
       [](Rng& rng) {
         TableText out(rng);
         const std::vector<std::int64_t> lines = write_rows(rng, out, uniform(rng, 4, 30), false);
         return Case{.kind = "open path", .dat = out.text(), .err = open_path(lines.back())};
       }},
      {"a value that makes a figure non-finite",
       [](Rng& rng) {
         TableText out(rng);
         // The first row too: the closing row then repeats the bad value.
         const int n = uniform(rng, 5, 12), bad = uniform(rng, 0, n - 2);
         const int kind = uniform(rng, 0, 3);
         const bool temperature = kind != 0 && chance(rng, 0.5);
         std::string written, why;
         const std::string what = temperature ? "temperature " : "density ";
         switch (kind) {
           case 0:
             written = pick(rng, {"0", "-0", "0.0", "0e7", "-0.000", "0D0"});
             why = "density 0 gives an infinite specific volume";
             break;
           case 1:
             written = pick(rng, {"nan", "NaN", "-NaN", "+nan", "NAN"});
             why = what + "NaN is not a finite value";
             break;
           case 2: {
             written = pick(rng, {"inf", "-Inf", "Infinity", "+INFINITY", "-infinity"});
             why = what + (written[0] == '-' ? "-Infinity" : "Infinity") + " is not a finite value";
             break;
           }
           default: {
             written = pick(rng, {"", "-", "+"}) + digits(rng, 1, 1, true) + "." +
                       digits(rng, 0, 3) + pick(rng, {"e", "E", "d", "D"}) + pick(rng, {"", "+"}) +
                       std::to_string(uniform(rng, 39, 300));
             why = what + written + " exceeds the range of 32-bit floats";
             break;
           }
         }
         Row first;
         std::int64_t at = 0;
         for (int r = 0; r < n; ++r) {
           Row row = good_row(rng, r);
           if (r == n - 1) row = first;
           if (r == bad) (temperature ? row.t : row.rho) = written;
           if (r == 0) first = row;
           // A later fault is not named: the first one is.
           if (r > bad && r < n - 1 && chance(rng, 0.2)) row.rho = "0";
           const std::int64_t l = out.row(row.t, row.rho);
           if (r == bad) at = l;
         }
         return Case{.kind = "non-finite", .dat = out.text(), .err = line(at) + why + "\n"};
       }},
      {"figures beyond the range of floats",
       [](Rng& rng) {
         TableText out(rng);
         const int n = uniform(rng, 4, 8);
         Row first;
         for (int r = 0; r < n; ++r) {
           Row row{number_text(rng, (1.5 + r * 0.2) * 1e38), number_text(rng, 100 + 20 * r)};
           if (r == 0) first = row;
           if (r == n - 1) row = first;
           out.row(row.t, row.rho);
         }
         return Case{.kind = "overflow",
                     .dat = out.text(),
                     .err = file +
                            "every value read is finite, but the work figures exceed the "
                            "range of 32-bit floats\n"};
       }},
      {"unknown options",
       [](Rng& rng) {
         // Refused before anything is read, whatever stands around them.
         Case c{.kind = "unknown option", .dat = closed_table(rng), .status = 1};
         const std::string option =
             pick(rng, {"-", "--"}) + pick(rng, {"q", "v", "x y", "caf\xC3\xA9", "help-me", "1"});
         for (int k = uniform(rng, 0, 2); k > 0; --k)
           c.args.push_back(pick(rng, {"stirling.dat", "-", "other.dat"}));
         c.args.push_back(option);
         c.err = "PROGRAM: unknown option '" + option + "' (PROGRAM --help lists the options)\n";
         return c;
       }},
      {"the file cannot be opened",
       [](Rng& rng) {
         const bool folder = chance(rng, 0.5);
         return Case{.kind = "cannot open",
                     .dat_is_folder = folder,
                     .err = file + "cannot open: " +
                            (folder ? "Is a directory" : "No such file or directory") + "\n",
                     .status = 1};
       }},
      {"all notices at once",
       [](Rng& rng) {
         // Ignored arguments, a decimal comma, where reading stopped, the open path, and the
         // state that makes a figure non-finite, in that order.
         TableText out(rng);
         Case c{.kind = "all notices"};
         const int n = uniform(rng, 4, 8), comma = uniform(rng, 0, n - 1),
                   zero = uniform(rng, 0, n - 1);
         std::string run;
         std::int64_t comma_line = 0, zero_line = 0, last = 0;
         for (int r = 0; r < n; ++r) {
           Row row = good_row(rng, r);
           if (r == zero) row.rho = "0.0";
           const std::int64_t l = out.begin_row();
           if (r == comma) {
             run = digits(rng, 1, 3, true) + "," + digits(rng, 1, 3);
             out.raw(row.t + " " + run);
             comma_line = l;
           } else {
             out.raw(row.t + out.separator() + row.rho);
           }
           if (r == zero) zero_line = l;
           last = l;
           out.end_line();
         }
         const std::int64_t at = out.begin_row();
         out.raw("x");
         out.end_line();
         const std::string zero_why =
             comma == zero ? "" : "density 0 gives an infinite specific volume";
         c.dat = out.text();
         c.err = decimal_comma(comma_line, run) + stopped(at, "'x' is not a number", n) +
                 open_path(last);
         // The row of the decimal comma has the density of its comma's first part, not 0.
         if (!zero_why.empty()) c.err += line(zero_line) + zero_why + "\n";
         return c;
       }},
      {"a read error",
       [](Rng& rng) {
         // The file is read whole by its first read, so that the second one meets its end.
         TableText out(rng);
         const Before b = rows_before(rng, out);
         const bool first = out.text().empty() || chance(rng, 0.3);  // an empty file has no second
         const std::pair<const char*, const char*> errors[] = {
             {"EIO", "Input/output error"},
             {"ENXIO", "No such device or address"},
             {"ESTALE", "Stale file handle"},
             {"ENOMEM", "Cannot allocate memory"}};
         const auto& [name, text] = errors[uniform(rng, 0, 3)];
         Case c{.kind = "read error", .dat = out.text()};
         c.failed_read = std::string(name) + (first ? ":when=1" : ":when=2");
         const std::string why = std::string("read error: ") + text;
         if (first) {
           c.err = too_few(0, "line 1: " + why);
           c.status = 1;
         } else {
           c.err = stop_err(b, out.line(), why);
           c.status = b.n < 4 ? 1 : 0;
         }
         return c;
       }},
      {"the report cannot be written",
       [](Rng& rng) {
         return Case{.kind = "full disk",
                     .dat = closed_table(rng),
                     .err = "cannot write the report: No space left on device\n",
                     .status = 1,
                     .stdout_file = "/dev/full",
                     .report_only = true};
       }},
      {"the picture cannot be written",
       [](Rng& rng) {
         return Case{.kind = "file size limit",
                     .dat = closed_table(rng),
                     .err = "stirling.svg: cannot write: File too large\n",
                     .status = 1,
                     .in_child =
                         [] {
                           const rlimit small{1024, 1024};
                           ::setrlimit(RLIMIT_FSIZE, &small);
                         },
                     .picture_only = true};
       }},
  };
  return all;
}

// Runs a case with one program; returns what it gave, with the program's name in place of
// PROGRAM in the expected text.
struct Ran {
  Outcome outcome;
  std::string expected_err;
};
Ran run_case(const Case& c, const std::string& exe) {
  const TempDir dir;
  if (c.dat) testing_support::write_file(dir.path() / "stirling.dat", *c.dat);
  if (c.dat_is_folder) fs::create_directory(dir.path() / "stirling.dat");
  Ran ran;
  if (c.failed_read.empty()) {
    ran.outcome =
        testing_support::run_in(dir.path(), exe, c.stdout_file, {.in_child = c.in_child}, c.args);
  } else {
    std::vector<std::string> command = under_strace();
    command.insert(command.end(), {"-P", (dir.path() / "stirling.dat").string(), "-e", "trace=read",
                                   "-e", "inject=read:error=" + c.failed_read, exe});
    ran.outcome = testing_support::run_in(dir.path(), "/usr/bin/env", c.stdout_file,
                                          {.in_child = c.in_child}, command);
  }
  ran.expected_err = c.err;
  for (std::size_t at = ran.expected_err.find("PROGRAM"); at != std::string::npos;
       at = ran.expected_err.find("PROGRAM")) {
    ran.expected_err.replace(at, 7, fs::path(exe).filename().string());
  }
  return ran;
}

TEST(Messages, EveryMessageWholeOverGeneratedFilesAndArguments) {
  const std::uint32_t seed = run_seed();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (STIRLING_TEST_SEED repeats it)");
  Rng rng(seed);
  constexpr int variations = 8;
  const bool have_strace = testing_support::strace_found();
  for (const auto& [name, generate] : generators()) {
    for (int k = 0; k < variations; ++k) {
      const Case c = generate(rng);
      for (const char* exe : {STIRLING_EXE, STIRLING_PLOT_EXE}) {
        const bool plot = std::string(exe) == STIRLING_PLOT_EXE;
        if ((plot && c.report_only) || (!plot && c.picture_only)) continue;
        if (!c.failed_read.empty() && !have_strace) {
          std::printf("not run: %s (strace is missing)\n", name);
          continue;
        }
        const Ran ran = run_case(c, exe);
        const Outcome& r = ran.outcome;
        SCOPED_TRACE(std::string(name) + ", variation " + std::to_string(k) + ", " +
                     fs::path(exe).filename().string() + ", stirling.dat:\n" +
                     (c.dat ? shown(c.dat->substr(0, 400)) : "(none)"));
        EXPECT_EQ(testing_support::without_coarseness(r.err), ran.expected_err);
        EXPECT_EQ(r.status, c.status);
        if (!c.stdout_file.empty()) continue;
        if (c.status != 0) {
          EXPECT_EQ(r.out, "");
        } else if (plot) {
          EXPECT_EQ(r.out, "stirling.svg written\n");
        } else {
          EXPECT_EQ(lines_of(r.out).size(), 15U);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The samples of output that the README, the manual pages and the help texts show, against what
// the programs print in the cases they describe. A message a document shows must be a whole line
// that one of these runs prints, so that a row added to the README's table of errors is checked
// as soon as it is written, or fails until a run here makes its message.

struct Scenario {
  const char* name;
  const char* exe;
  std::function<void(const fs::path&)> setup;  // puts stirling.dat (or what stands for it)
  std::vector<std::string> args = {};
  fs::path stdout_file = {};
  std::function<void()> in_child = {};
};

struct Produced {
  std::string name;
  Outcome outcome;
  bool stdout_read;
};

std::function<void(const fs::path&)> fixture(const char* name) {
  return [name](const fs::path& dir) {
    fs::copy_file(fs::path(FIXTURES_DIR) / name, dir / "stirling.dat");
  };
}
std::function<void(const fs::path&)> text(std::string content) {
  return [content](const fs::path& dir) {
    testing_support::write_file(dir / "stirling.dat", content);
  };
}
std::function<void(const fs::path&)> example() {
  return [](const fs::path& dir) {
    fs::copy_file(fs::path(EXAMPLES_DIR) / "stirling.dat", dir / "stirling.dat");
  };
}

// Messages that no run here can make, and where they are checked instead; runs that this machine
// cannot make add theirs, with the reason.
std::vector<std::pair<std::string, std::string>> checked_elsewhere = {
    {"Memory allocation failed",
     "Program.EveryAddressSpaceLimitEndsInAMessageOrACompleteRun (an address-space limit) and "
     "Program.AFailedAllocationInAStudyEndsWithTheMessage"},
    {"error while loading shared libraries: libc.so.6: failed to map segment from shared object",
     "Program.EveryAddressSpaceLimitEndsInAMessageOrACompleteRun, the system loader's own words"},
    {"stirling.svg: cannot write: the folder . does not let a new file be made in it (Permission "
     "denied), and the file is replaced through a new one; make the folder writable, or write "
     "the file elsewhere",
     "PlotProgram.AFolderThatTakesNoNewFileIsNamed, which runs as a user without the "
     "superuser's right to make a file in any folder"},
    {"stirling.svg: cannot write: Permission denied",
     "PlotProgram.APictureItsUserCannotWriteIsLeftAsItWas, which runs as a user without the "
     "superuser's right to write any file"},
};

const std::vector<Produced>& produced() {
  static const std::vector<Produced> all = [] {
    std::string hundred_and_one;
    for (int k = 1; k <= 101; ++k)
      hundred_and_one += std::to_string(300 + k) + " 1.5\n";
    std::string open_example = read_file(fs::path(EXAMPLES_DIR) / "stirling.dat");
    open_example.erase(open_example.rfind('\n', open_example.size() - 2) + 1);
    open_example += "  685.51    7.4367\n";  // the second row in place of the closing one
    const int terminal = testing_support::hung_up_terminal();
    static const TempDir outputs;  // what a run writes other than its picture
    std::vector<Scenario> scenarios = {
        {"the example", STIRLING_EXE, example()},
        {"the example's picture", STIRLING_PLOT_EXE, example()},
        {"no stirling.dat", STIRLING_EXE, [](const fs::path&) {}},
        {"a folder", STIRLING_EXE,
         [](const fs::path& dir) { fs::create_directory(dir / "stirling.dat"); }},
        {"an empty file", STIRLING_EXE, text("")},
        {"a heading", STIRLING_EXE, fixture("heading.dat")},
        {"a typo in row 2", STIRLING_EXE, fixture("typo_in_row2.dat")},
        {"a typo in row 7", STIRLING_EXE, fixture("typo_in_row7.dat")},
        {"UTF-16", STIRLING_EXE, fixture("utf16.dat")},
        {"UTF-32", STIRLING_EXE, fixture("utf32.dat")},
        {"decimal commas", STIRLING_EXE, fixture("decimal_commas.dat")},
        {"semicolons", STIRLING_EXE, fixture("semicolons.dat")},
        {"an index column", STIRLING_EXE, fixture("index_column.dat")},
        {"a no-break space", STIRLING_EXE, fixture("no_break_space.dat")},
        {"101 rows", STIRLING_EXE, text(hundred_and_one)},
        {"an open path", STIRLING_EXE, text(open_example)},
        {"a zero density", STIRLING_EXE, text("300 1\n400 2\n500 3\n600 0\n300 1\n")},
        {"a point among decimal commas", STIRLING_EXE,
         text("725,13;7,4\n685,5;7,5\n643,4;7,6\n600,5;7,7\n725,13;7,4\n1.200,5;7\n")},
        {"a coarse table", STIRLING_EXE, text("600 10\n800 8\n700 6\n500 7\n600 10\n")},
        {"a doubled closing row", STIRLING_EXE, text("300 1\n400 2\n500 3\n600 2\n300 1\n300 1\n")},
        {"degrees Celsius", STIRLING_EXE, text("20 1\n-10 2\n-20 3\n40 2\n20 1\n")},
        {"a negative density", STIRLING_EXE, text("300 1\n400 -2.5\n500 -3\n600 2\n300 1\n")},
        {"a NaN", STIRLING_EXE, text("300 1\n400 2\n500 3\nNaN 4\n300 1\n")},
        {"a value out of range", STIRLING_EXE, text("300 1\n400 2\n500 3\n1e39 4\n300 1\n")},
        {"huge values", STIRLING_EXE, text("3e38 100\n3e38 200\n3e38 300\n3e38 250\n3e38 100\n")},
        {"an unknown option", STIRLING_EXE, example(), {"-q"}},
        {"a missing table", STIRLING_EXE, example(), {"stirling.dat", "run1.dat"}},
        {"-o and two tables", STIRLING_PLOT_EXE, example(), {"-o", "a.svg", "x.dat", "y.dat"}},
        {"a table named like its picture",
         STIRLING_PLOT_EXE,
         [](const fs::path& dir) {
           fs::copy_file(fs::path(EXAMPLES_DIR) / "stirling.dat", dir / "run1.svg");
         },
         {"run1.svg"}},
        {"a full disk", STIRLING_EXE, example(), {}, "/dev/full"},
        {"a file-size limit on the report",
         STIRLING_EXE,
         example(),
         {},
         outputs.path() / "report.txt",
         [] {
           // Room for the message on standard error, a file too, but not for the report.
           const rlimit small{100, 100};
           ::setrlimit(RLIMIT_FSIZE, &small);
         }},
        {"the help text on a full disk", STIRLING_EXE, example(), {"--help"}, "/dev/full"},
        {"the version on a full disk", STIRLING_EXE, example(), {"--version"}, "/dev/full"},
        {"the confirmation on a full disk", STIRLING_PLOT_EXE, example(), {}, "/dev/full"},
        {"a socket in the picture's place", STIRLING_PLOT_EXE,
         [](const fs::path& dir) {
           example()(dir);
           const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
           sockaddr_un address{};
           address.sun_family = AF_UNIX;
           const std::string path = (dir / "stirling.svg").string();
           if (path.size() < sizeof address.sun_path) {
             std::strcpy(address.sun_path, path.c_str());
             ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address);
           }
           ::close(listener);
         }},
        {"a link into a missing folder", STIRLING_PLOT_EXE,
         [](const fs::path& dir) {
           example()(dir);
           fs::create_symlink("missing/new.svg", dir / "stirling.svg");
         }},
        {"a file-size limit on the picture",
         STIRLING_PLOT_EXE,
         example(),
         {},
         {},
         [] {
           const rlimit small{4096, 4096};
           ::setrlimit(RLIMIT_FSIZE, &small);
         }},
        {"the version", STIRLING_EXE, example(), {"--version"}},
        {"the picture program's version", STIRLING_PLOT_EXE, example(), {"--version"}},
    };
    if (terminal < 0) {
      checked_elsewhere.push_back({"cannot write the report: Input/output error",
                                   "not made here: no pseudo-terminal can be opened"});
    } else {
      scenarios.push_back(
          {"a hung-up terminal", STIRLING_EXE, example(), {}, "/dev/null", [terminal] {
             ::dup2(terminal, 1);
           }});
    }
    // A full disk under the picture: its first write fails as a full disk fails it.
    if (!testing_support::strace_found()) {
      checked_elsewhere.push_back({"stirling.svg: cannot write: No space left on device",
                                   "not made here: strace is missing"});
    } else {
      std::vector<std::string> command = under_strace();
      command.insert(command.end(), {"-e", "trace=write", "-e", "inject=write:error=ENOSPC:when=1",
                                     STIRLING_PLOT_EXE});
      scenarios.push_back({"a full disk under the picture", "/usr/bin/env", example(), command});
    }
    std::vector<Produced> runs;
    for (const Scenario& s : scenarios) {
      const TempDir dir;
      s.setup(dir.path());
      runs.push_back({s.name,
                      testing_support::run_in(dir.path(), s.exe, s.stdout_file,
                                              {.in_child = s.in_child}, s.args),
                      s.stdout_file.empty()});
    }
    if (terminal >= 0) ::close(terminal);
    return runs;
  }();
  return all;
}

// The run that prints message as a whole line, on standard error or output; nullptr if none.
const Produced* producer(const std::string& message) {
  for (const Produced& p : produced()) {
    for (const std::string& l : lines_of(p.outcome.err))
      if (l == message) return &p;
    for (const std::string& l : lines_of(p.outcome.out))
      if (l == message) return &p;
  }
  return nullptr;
}

// Checks that a message shown in a document is printed whole by a run, or is one that only
// another test can make.
void expect_produced(const std::string& where, const std::string& message) {
  SCOPED_TRACE(where + ": " + message);
  if (producer(message) != nullptr) return;
  for (const auto& [known, where_checked] : checked_elsewhere) {
    if (message == known) {
      std::printf("not checked here: %s (%s)\n", message.c_str(), where_checked.c_str());
      return;
    }
  }
  ADD_FAILURE() << "no run of this test prints the message the document shows";
}

std::vector<std::string> between_backticks(const std::string& s) {
  std::vector<std::string> spans;
  for (std::size_t open = s.find('`'); open != std::string::npos; open = s.find('`', open + 1)) {
    const std::size_t close = s.find('`', open + 1);
    if (close == std::string::npos) break;
    spans.push_back(s.substr(open + 1, close - open - 1));
    open = close;
  }
  return spans;
}

std::string readme() {
  return read_file(fs::path(PROJECT_SOURCE_DIR) / "README.md");
}

TEST(Documents, TheReadmeShowsTheExamplesReportWhole) {
  const std::string doc = readme();
  const std::string intro = "`make run` prints, for the bundled example:\n\n```\n";
  const std::size_t start = doc.find(intro);
  ASSERT_NE(start, std::string::npos) << "the README no longer introduces the example's report";
  const std::size_t from = start + intro.size();
  const std::string block = doc.substr(from, doc.find("```", from) - from);
  const Produced* run = nullptr;
  for (const Produced& p : produced())
    if (p.name == "the example") run = &p;
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(block, run->outcome.out);
  EXPECT_EQ(run->outcome.err, "");
}

// Every message in the column of standard error, each row's exit status, and "nothing" where
// the row says nothing reaches standard output.
TEST(Documents, EveryMessageOfTheReadmesErrorTableIsPrintedWhole) {
  const std::string doc = readme();
  const std::size_t errors = doc.find("\n## Errors\n");
  ASSERT_NE(errors, std::string::npos);
  std::vector<std::string> rows;
  for (const std::string& l : lines_of(doc.substr(errors, doc.find("\n## ", errors + 1) - errors)))
    if (l.starts_with("| ") && !l.starts_with("| case ")) rows.push_back(l);
  ASSERT_GT(rows.size(), 5U) << "the table of errors is not where it was";
  for (const std::string& row : rows) {
    std::vector<std::string> cells;
    for (std::size_t a = 1, b; (b = row.find(" |", a)) != std::string::npos; a = b + 2)
      cells.push_back(row.substr(a + 1, b - a - 1));
    ASSERT_EQ(cells.size(), 4U) << row;
    const std::vector<std::string> messages = between_backticks(cells[1]);
    EXPECT_FALSE(messages.empty()) << row;
    for (const std::string& m : messages)
      expect_produced("README, row " + cells[0], m);
    const Produced* p = messages.empty() ? nullptr : producer(messages.front());
    if (p == nullptr) continue;
    SCOPED_TRACE("README, row " + cells[0] + ", made by the run on " + p->name);
    if (cells[3] == "0" || cells[3] == "1") {
      EXPECT_EQ(std::to_string(p->outcome.status), cells[3]);
    }
    if (cells[2] == "nothing" && p->stdout_read) {
      EXPECT_EQ(p->outcome.out, "");
    }
  }
}

TEST(Documents, TheReadmesVersionsAreThePrograms) {
  for (const std::string& span : between_backticks(readme())) {
    if (span.starts_with("stirling ") || span.starts_with("stirling-plot ")) {
      if (span.find_first_not_of("0123456789.", span.find(' ') + 1) == std::string::npos) {
        expect_produced("README", span);
      }
    }
  }
}

// The text of a roff line as a reader of the page sees it.
std::string unroff(std::string s) {
  const std::pair<const char*, const char*> escapes[] = {{"\\-", "-"}, {"\\(aq", "'"}, {"\\&", ""},
                                                         {"\\fB", ""}, {"\\fP", ""},   {"\\fI", ""},
                                                         {"\\fR", ""}, {"\\e", "\\"}};
  for (const auto& [from, to] : escapes) {
    for (std::size_t at; (at = s.find(from)) != std::string::npos;)
      s.replace(at, std::string(from).size(), to);
  }
  return s;
}

// The messages a page quotes (.RB ( "..." ) and .RB \(lq "..." \(rq), and the output of each
// example run: lines after a command line ("$ ...") up to .EE, where "..." stands for lines left
// out.
// The options are one table in the programs: each manual page describes every option of its
// program and no other, its synopsis shows every option that takes a value, and the README
// names each.
TEST(Documents, TheOptionsOfTheTableAreTheDocumentsOptions) {
  const std::string doc = readme();
  // groff writes a minus as \-.
  const auto escaped = [](std::string_view name) {
    std::string e;
    for (const char ch : name)
      e += ch == '-' ? std::string("\\-") : std::string(1, ch);
    return e;
  };
  for (const char* program : {"stirling", "stirling-plot"}) {
    SCOPED_TRACE(program);
    const std::string page =
        read_file(fs::path(PROJECT_SOURCE_DIR) / "man" / (std::string(program) + ".1"));
    const auto section = [&](const std::string& name) {
      const std::size_t from = page.find(".SH " + name + "\n");
      return page.substr(from, page.find(".SH", from + 1) - from);
    };
    const std::string synopsis = section("SYNOPSIS"), described = section("OPTIONS");
    std::vector<std::string> names = {"--"};
    for (const cycle_program::Option& o : cycle_program::options) {
      if (!cycle_program::takes(program, o)) continue;
      SCOPED_TRACE(std::string(o.long_name));
      names.emplace_back(o.long_name);
      EXPECT_NE(described.find(escaped(o.long_name)), std::string::npos);
      if (!o.short_name.empty()) {
        EXPECT_NE(described.find(escaped(o.short_name)), std::string::npos);
      }
      if (!o.value.empty()) {
        EXPECT_NE(synopsis.find(escaped(o.short_name.empty() ? o.long_name : o.short_name) +
                                "\\fP \\fI" + std::string(o.value)),
                  std::string::npos);
      }
      EXPECT_NE(doc.find("`" + std::string(o.long_name)), std::string::npos);
    }
    // Every long option the page describes is one of the table's.
    for (std::size_t at = described.find("\\-\\-"); at != std::string::npos;
         at = described.find("\\-\\-", at + 4)) {
      std::size_t end = at + 4;
      while (end < described.size() &&
             (std::isalnum(static_cast<unsigned char>(described[end])) != 0 ||
              described.compare(end, 2, "\\-") == 0)) {
        end += described[end] == '\\' ? 2 : 1;
      }
      std::string name;
      for (std::size_t k = at; k < end; ++k)
        if (described[k] != '\\') name += described[k];
      EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
  }
}

TEST(Documents, TheManualPagesShowWhatTheProgramsPrint) {
  for (const char* page : {"stirling.1", "stirling-plot.1"}) {
    const std::vector<std::string> lines =
        lines_of(read_file(fs::path(PROJECT_SOURCE_DIR) / "man" / page));
    ASSERT_FALSE(lines.empty()) << page;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::string& l = lines[k];
      if (l.starts_with(".RB ( \"") || l.starts_with(".RB \\(lq \"")) {
        const std::size_t open = l.find('"'), close = l.find('"', open + 1);
        expect_produced(std::string(page) + ":" + std::to_string(k + 1),
                        unroff(l.substr(open + 1, close - open - 1)));
      }
      if (l != ".EX") continue;
      // A command, then its output: compared with the output of the run it names.
      std::vector<std::string> shown_lines;
      std::string command;
      for (std::size_t j = k + 1; j < lines.size() && lines[j] != ".EE"; ++j) {
        const std::string t = unroff(lines[j]);
        if (t.starts_with("$ ")) {
          command = t;
          shown_lines.clear();
        } else {
          shown_lines.push_back(t);
        }
      }
      if (shown_lines.empty()) continue;
      SCOPED_TRACE(std::string(page) + ": the output of " + command);
      const std::string name = command.ends_with("stirling-plot") ? "the example's picture"
                               : command.ends_with("stirling")    ? "the example"
                                                                  : "";
      ASSERT_FALSE(name.empty()) << "an example whose output no run here gives";
      std::vector<std::string> out;
      for (const Produced& p : produced())
        if (p.name == name) out = lines_of(p.outcome.out);
      // A page's lines end without blanks; "..." stands for one or more lines.
      for (std::string& o : out)
        o.erase(o.find_last_not_of(' ') + 1);
      std::size_t at = 0;
      for (std::size_t s = 0; s < shown_lines.size(); ++s) {
        std::string want = shown_lines[s];
        want.erase(want.find_last_not_of(' ') + 1);
        if (want == " ...") {
          ASSERT_LT(at, out.size());
          const std::string next = s + 1 < shown_lines.size() ? shown_lines[s + 1] : "";
          ++at;
          while (at < out.size() && !next.empty() && out[at] != next)
            ++at;
          if (next.empty()) at = out.size();
          continue;
        }
        ASSERT_LT(at, out.size()) << want;
        EXPECT_EQ(out[at], want);
        ++at;
      }
      EXPECT_EQ(at, out.size()) << "the page's example ends before the output does";
    }
  }
}

// What a help text quotes as a program's output ("stirling.svg written") is printed whole.
TEST(Documents, WhatTheHelpTextsQuoteIsPrinted) {
  for (const char* name : {"stirling_help.txt", "stirling-plot_help.txt"}) {
    const std::string help = read_file(fs::path(FIXTURES_DIR) / name);
    for (std::size_t open = help.find('"'); open != std::string::npos;
         open = help.find('"', open + 1)) {
      const std::size_t close = help.find('"', open + 1);
      ASSERT_NE(close, std::string::npos) << name;
      expect_produced(name, help.substr(open + 1, close - open - 1));
      open = close;
    }
  }
}

}  // namespace
