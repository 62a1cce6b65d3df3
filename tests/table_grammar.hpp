// The grammar of a table, written once for the tests: a second, deliberately plain reading of
// the text, line by line, built on strtof. The reader's fuzz target and its generated tests both
// hold the reader to it, and the README's description of a table is this.
//
// - A UTF-8 byte-order mark at the start is skipped; UTF-16 and UTF-32 give no rows. A Ctrl-Z
//   followed by nothing but blanks and line ends is where the file ends.
// - A line ends at LF, at CR, and once at CR LF. A line whose first character other than blanks
//   and tabs is # is a comment. The first other line that holds anything is a heading, skipped,
//   when it holds a letter and no number (values split at blanks, commas, semicolons, slashes,
//   Ctrl-Z after a value taken off).
// - The first line after it that holds a semicolon decides the commas: a comma between two
//   digits there makes the comma the decimal sign of every later line (and a point no decimal
//   sign); otherwise, and on every line before it, a comma separates values.
// - Values are separated by blanks, tabs, semicolons and separating commas; a row may go on over
//   lines; an empty value between two separators, a slash, a value of more than 4096
//   characters, a repeat count without a value and a value that is no number end the table.
//   A value between double quotes stands for what they enclose; r*c stands for r copies of c.
// - After a row's last value, the rest of its line is skipped.
#pragma once

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace table_grammar {

// strtof accepts a superset of the file's number forms (leading white space, hexadecimal,
// nan(...)); refuse those, take the exponent letter D as E, and ask strtof to consume the
// whole value.
inline bool simple_number(std::string text, float& value) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) != 0 ||
      text.find_first_of("xX(pP") != std::string::npos) {
    return false;
  }
  for (char& ch : text) {
    if (ch == 'd' || ch == 'D') ch = 'e';
  }
  errno = 0;
  char* end = nullptr;
  value = std::strtof(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

inline std::string_view unquoted(std::string_view v) {
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
  return v;
}

struct Rows {
  std::vector<std::vector<float>> rows;  // the complete rows
  std::vector<std::int64_t> lines;       // the line of each row's first value
  std::int64_t heading_line = 0;         // 0: no heading
  std::int64_t decimal_commas_line = 0;  // 0: commas separate values
};

struct Line {
  std::int64_t number;
  std::string_view text;  // without its line end
};

inline std::vector<Line> lines_of(std::string_view text) {
  std::vector<Line> lines;
  std::size_t start = 0;
  std::int64_t number = 1;
  for (std::size_t k = 0; k <= text.size(); ++k) {
    if (k == text.size() || text[k] == '\n' || text[k] == '\r') {
      lines.push_back({number++, text.substr(start, k - start)});
      if (k + 1 < text.size() && text[k] == '\r' && text[k + 1] == '\n') ++k;
      start = k + 1;
    }
  }
  return lines;
}

inline bool is_comment(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line[first] == '#';
}

inline bool holds_a_number(std::string_view line) {
  std::size_t k = 0;
  while (k <= line.size()) {
    std::size_t end = line.find_first_of(" \t,;/", k);
    if (end == std::string_view::npos) end = line.size();
    std::string_view v = line.substr(k, end - k);
    while (!v.empty() && v.back() == '\x1A')  // Ctrl-Z ends no number
      v.remove_suffix(1);
    v = unquoted(v);
    if (const std::size_t star = v.find('*'); star != std::string_view::npos)
      v.remove_prefix(star + 1);
    float x = 0;
    if (!v.empty() && simple_number(std::string(v), x)) return true;
    k = end + 1;
  }
  return false;
}

inline bool comma_between_digits(std::string_view line) {
  for (std::size_t k = 1; k + 1 < line.size(); ++k) {
    if (line[k] == ',' && std::isdigit(static_cast<unsigned char>(line[k - 1])) &&
        std::isdigit(static_cast<unsigned char>(line[k + 1]))) {
      return true;
    }
  }
  return false;
}

// The rows of the text for a table of mcol columns and mrow rows.
inline Rows simple_rows(std::string_view text, int mcol, int mrow) {
  Rows found;
  if (const std::size_t last = text.find_last_not_of(" \t\r\n");
      last != std::string_view::npos && text[last] == '\x1A') {
    text = text.substr(0, last);
  }
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
      text.starts_with(std::string_view("\0\0\xFE\xFF", 4))) {
    return found;
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  bool first_content = true, decided = false, decimal = false;
  std::vector<float> row;
  std::int64_t row_line = 0;
  bool separated = true;
  for (const Line& line : lines_of(text)) {
    if (static_cast<int>(found.rows.size()) == mrow) break;
    const std::string_view s = line.text;
    if (s.find_first_not_of(" \t") == std::string_view::npos || is_comment(s)) continue;
    if (first_content) {
      first_content = false;
      bool letter = false;
      for (const char ch : s)
        letter = letter || std::isalpha(static_cast<unsigned char>(ch)) != 0;
      if (letter && !holds_a_number(s)) {
        found.heading_line = line.number;
        continue;
      }
    }
    if (!decided && s.find(';') != std::string_view::npos) {
      decided = true;
      decimal = comma_between_digits(s);
      if (decimal) found.decimal_commas_line = line.number;
    }
    const auto separator = [&](char ch) { return ch == ';' || (ch == ',' && !decimal); };
    std::size_t pos = 0;
    while (pos < s.size()) {
      const char ch = s[pos];
      if (ch == ' ' || ch == '\t') {
        ++pos;
        continue;
      }
      if (row.empty() && row_line == 0) row_line = line.number;
      if (ch == '/') return found;
      if (separator(ch)) {
        if (separated) return found;
        separated = true;
        ++pos;
        continue;
      }
      std::size_t end = pos;
      while (end < s.size() && s[end] != ' ' && s[end] != '\t' && s[end] != '/' &&
             !separator(s[end]))
        ++end;
      const std::string_view value = s.substr(pos, end - pos);
      pos = end;
      separated = false;
      if (value.size() > 4096) return found;
      std::string number(unquoted(value));
      std::size_t copies = 1;
      if (const std::size_t star = number.find('*'); star != std::string::npos) {
        const std::string count = number.substr(0, star);
        if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos ||
            count.find_first_not_of('0') == std::string::npos) {
          return found;
        }
        number = number.substr(star + 1);
        if (number.empty()) return found;
        const std::string digits = count.substr(count.find_first_not_of('0'));
        copies = digits.size() > 3 ? 1000 : std::stoul(digits);
      }
      if (decimal) {
        if (number.find('.') != std::string::npos) return found;
        if (const std::size_t comma = number.find(','); comma != std::string::npos)
          number[comma] = '.';
      }
      float x = 0;
      if (!simple_number(number, x)) return found;
      for (; copies > 0 && static_cast<int>(row.size()) < mcol; --copies)
        row.push_back(x);
      if (static_cast<int>(row.size()) == mcol) {
        found.rows.push_back(row);
        found.lines.push_back(row_line);
        row.clear();
        row_line = 0;
        separated = true;
        break;  // the rest of the line is skipped
      }
    }
  }
  return found;
}

}  // namespace table_grammar
