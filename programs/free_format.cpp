#include "free_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

namespace free_format {
namespace {

constexpr std::size_t real_width = 16;
constexpr std::size_t fixed_width = 12;  // then blanks to the full real width
constexpr std::size_t integer_width = 11;
constexpr int significant_digits = 9;

// Each field is appended where it stands, to its line: a field of 16 characters built on its own
// would need memory of its own, one allocation for every figure of a report.
void append_right_aligned(std::string& out, std::string_view s, std::size_t width) {
  if (s.size() < width) out.append(width - s.size(), ' ');
  out += s;
}

void append_fixed(std::string& out, std::string_view digits_with_point) {
  append_right_aligned(out, digits_with_point, fixed_width);
  out.append(real_width - fixed_width, ' ');
}

void append_real(std::string& out, float x) {
  if (std::isnan(x)) return append_right_aligned(out, "NaN", real_width);
  if (std::isinf(x)) return append_right_aligned(out, x < 0 ? "-Infinity" : "Infinity", real_width);
  if (x == 0) return append_fixed(out, std::signbit(x) ? "-0.00000000" : "0.00000000");

  // Scientific notation gives the 9 correctly rounded digits and the decimal exponent of the
  // rounded value, which decides the notation: [-]d.dddddddde[+-]dd.
  char sci[32];
  const auto end =
      std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific, significant_digits - 1)
          .ptr;
  const std::string_view s(sci, static_cast<std::size_t>(end - sci));
  const bool negative = s.front() == '-';
  const std::string_view mantissa = s.substr(negative ? 1 : 0, significant_digits + 1);
  char digits_held[significant_digits];  // the 9 digits without the point
  digits_held[0] = mantissa[0];
  mantissa.substr(2).copy(digits_held + 1, significant_digits - 1);
  const std::string_view digits(digits_held, significant_digits);
  std::string_view exponent_text = s.substr(s.find('e') + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  std::string text = negative ? "-" : "";
  if (exponent >= -1 && exponent < significant_digits) {
    if (exponent == -1) {
      text += "0.";
      text += digits;
    } else {
      const auto integer_digits = static_cast<std::size_t>(exponent + 1);
      text += digits.substr(0, integer_digits);
      text += '.';
      text += digits.substr(integer_digits);
    }
    return append_fixed(out, text);
  }
  text += mantissa;
  text += exponent < 0 ? "E-" : "E+";
  const int magnitude = std::abs(exponent);
  text += static_cast<char>('0' + magnitude / 10);
  text += static_cast<char>('0' + magnitude % 10);
  append_right_aligned(out, text, real_width);
}

void append_integer(std::string& out, int n) {
  char buffer[16];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
  append_right_aligned(out, std::string_view(buffer, static_cast<std::size_t>(end - buffer)),
                       integer_width);
}

}  // namespace

std::string real_field(float x) {
  std::string field;
  append_real(field, x);
  return field;
}

std::string real_text(float x) {
  const std::string field = real_field(x);
  const auto first = field.find_first_not_of(' ');
  return field.substr(first, field.find_last_not_of(' ') + 1 - first);
}

std::string integer_field(int n) {
  std::string field;
  append_integer(field, n);
  return field;
}

void Line::separate(Item next) {
  if (last_ != Item::none && !(last_ == Item::text && next == Item::text)) line_ += ' ';
  last_ = next;
}

Line& Line::text(std::string_view s) {
  separate(Item::text);
  line_ += s;
  return *this;
}

Line& Line::integer(int n) {
  separate(Item::number);
  append_integer(line_, n);
  return *this;
}

Line& Line::real(float x) {
  separate(Item::number);
  append_real(line_, x);
  return *this;
}

}  // namespace free_format
