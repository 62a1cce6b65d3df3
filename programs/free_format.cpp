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

std::string right_aligned(std::string_view s, std::size_t width) {
  std::string field(s.size() < width ? width - s.size() : 0, ' ');
  field += s;
  return field;
}

std::string fixed_field(std::string_view digits_with_point) {
  return right_aligned(digits_with_point, fixed_width) + std::string(real_width - fixed_width, ' ');
}

}  // namespace

std::string real_field(float x) {
  if (std::isnan(x)) return right_aligned("NaN", real_width);
  if (std::isinf(x)) return right_aligned(x < 0 ? "-Infinity" : "Infinity", real_width);
  if (x == 0) return fixed_field(std::signbit(x) ? "-0.00000000" : "0.00000000");

  // Scientific notation gives the 9 correctly rounded digits and the decimal exponent of the
  // rounded value, which decides the notation: [-]d.dddddddde[+-]dd.
  char sci[32];
  const auto end =
      std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific, significant_digits - 1)
          .ptr;
  const std::string_view s(sci, static_cast<std::size_t>(end - sci));
  const bool negative = s.front() == '-';
  const std::string_view mantissa = s.substr(negative ? 1 : 0, significant_digits + 1);
  std::string digits;  // the 9 digits without the point
  digits += mantissa[0];
  digits += mantissa.substr(2);
  std::string_view exponent_text = s.substr(s.find('e') + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  std::string out = negative ? "-" : "";
  if (exponent >= -1 && exponent < significant_digits) {
    if (exponent == -1) {
      out += "0.";
      out += digits;
    } else {
      const auto integer_digits = static_cast<std::size_t>(exponent + 1);
      out += digits.substr(0, integer_digits);
      out += '.';
      out += digits.substr(integer_digits);
    }
    return fixed_field(out);
  }
  out += mantissa;
  out += exponent < 0 ? "E-" : "E+";
  const int magnitude = std::abs(exponent);
  out += static_cast<char>('0' + magnitude / 10);
  out += static_cast<char>('0' + magnitude % 10);
  return right_aligned(out, real_width);
}

std::string real_text(float x) {
  const std::string field = real_field(x);
  const auto first = field.find_first_not_of(' ');
  return field.substr(first, field.find_last_not_of(' ') + 1 - first);
}

std::string integer_field(int n) {
  char buffer[16];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
  return right_aligned(std::string_view(buffer, static_cast<std::size_t>(end - buffer)),
                       integer_width);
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
  line_ += integer_field(n);
  return *this;
}

Line& Line::real(float x) {
  separate(Item::number);
  line_ += real_field(x);
  return *this;
}

}  // namespace free_format
