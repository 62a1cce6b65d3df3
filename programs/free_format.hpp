// Report lines in the free-format list layout of scientific output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace free_format {

// A 32-bit real in 16 characters with 9 significant digits, which give back the exact float
// when read. Zero and 0.1 <= |x| < 1e9 are fixed notation right-aligned in 12 characters and
// followed by 4 blanks; other finite values are d.ddddddddE+dd; NaN, Infinity and -Infinity
// are right-aligned. Digits are the correct rounding of the exact binary value.
std::string real_field(float x);

// The figure of real_field without the blanks of its field, as a figure stands in a sentence.
std::string real_text(float x);

// An integer right-aligned in 11 characters.
std::string integer_field(int n);

// The room a Line takes at once, enough for every line of a report: a line that grew field by
// field would be copied as often.
inline constexpr std::size_t line_room = 64;

// One output line: it begins with a blank, and items after the first are separated by one
// blank, except that nothing stands between two adjacent text items.
class Line {
 public:
  Line() { line_.reserve(line_room); }
  Line& text(std::string_view s);
  Line& integer(int n);
  Line& real(float x);
  // The line without its line end.
  const std::string& str() const { return line_; }

 private:
  enum class Item { none, text, number };
  void separate(Item next);

  std::string line_ = " ";
  Item last_ = Item::none;
};

}  // namespace free_format
