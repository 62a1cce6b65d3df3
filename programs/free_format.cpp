#include "free_format.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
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

// The 9 significant digits of a finite nonzero float's magnitude, correctly rounded (to nearest,
// a tie to the even digit), and the decimal exponent of the rounded value.
struct Digits {
  char digits[significant_digits];
  int exponent;
};

Digits rounded_digits(float x) {
  Digits d{};
  const float a = std::fabs(x);
  if (a >= 0.1F && a < 1e9F) {
    // Where the figure is written in fixed notation, integers give the digits: a is m 2^e
    // exactly (m below 2^24), so that with k the decimal exponent of a, a 10^(8-k) is
    // m 10^(8-k) 2^e, a numerator below 2^54 over a power of two, rounded to an integer here.
    // std::to_chars would work as exactly, at several times the cost of every figure.
    static constexpr float float_powers[] = {1e0F, 1e1F, 1e2F, 1e3F, 1e4F, 1e5F, 1e6F, 1e7F, 1e8F};
    static constexpr std::uint64_t integer_powers[] = {
        1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
    int k = -1;  // 0.1 <= a < 1, or the largest k with 10^k <= a
    while (k < significant_digits - 1 && a >= float_powers[k + 1])
      ++k;
    const auto bits = std::bit_cast<std::uint32_t>(a);  // a normal float: 0.1 and above
    const std::uint64_t m = (bits & 0x7FFFFFU) | 0x800000U;
    const int e = static_cast<int>(bits >> 23) - 127 - 23;
    std::uint64_t n = m * integer_powers[significant_digits - 1 - k];
    if (e >= 0) {
      n <<= e;
    } else {
      const std::uint64_t q = n >> -e;
      const std::uint64_t rest = n - (q << -e);
      const std::uint64_t half = std::uint64_t{1} << (-e - 1);
      n = q + ((rest > half || (rest == half && (q & 1) != 0)) ? 1 : 0);
    }
    // a 10^(8-k) lies in [10^8, 10^9); were it to round up to 10^9, the general way below
    // would take it.
    if (n < integer_powers[significant_digits]) {
      for (int i = significant_digits - 1; i >= 0; --i, n /= 10)
        d.digits[i] = static_cast<char>('0' + n % 10);
      d.exponent = k;
      return d;
    }
  }

  // Scientific notation gives the 9 correctly rounded digits and the decimal exponent of the
  // rounded value: d.dddddddde[+-]dd.
  char sci[32];
  const auto end =
      std::to_chars(sci, sci + sizeof sci, a, std::chars_format::scientific, significant_digits - 1)
          .ptr;
  const std::string_view s(sci, static_cast<std::size_t>(end - sci));
  d.digits[0] = s[0];
  s.substr(2, significant_digits - 1).copy(d.digits + 1, significant_digits - 1);
  std::string_view exponent_text = s.substr(s.find('e') + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), d.exponent);
  return d;
}

void append_real(std::string& out, float x) {
  if (std::isnan(x)) return append_right_aligned(out, "NaN", real_width);
  if (std::isinf(x)) return append_right_aligned(out, x < 0 ? "-Infinity" : "Infinity", real_width);
  if (x == 0) return append_fixed(out, std::signbit(x) ? "-0.00000000" : "0.00000000");

  // The decimal exponent of the rounded value decides the notation.
  const Digits rounded = rounded_digits(x);
  const std::string_view digits(rounded.digits, significant_digits);
  const int exponent = rounded.exponent;
  std::string text = x < 0 ? "-" : "";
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
  text += digits[0];
  text += '.';
  text += digits.substr(1);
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
