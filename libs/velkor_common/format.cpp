/*
 * Formats doubles as message text in several layouts and fills {} placeholders. Each num overload
 * first passes its value through special, so NaN and the infinities print as NaN, inf or -inf in
 * every layout, and finite values go through std::to_chars. num(double) rebuilds positional text
 * from the shortest scientific digits. The exponent overloads trim to_chars's exponent sign and
 * zero padding through compact_exponent. fill does the substitution after format in the header has
 * turned each argument into text.
 */
#include "velkor_common/format.hpp"

#include <charconv>
#include <cmath>

namespace velkor::fmt {
namespace {

bool special(double x, std::string& out) {
  // Returns true after writing the word for a non-finite value; for a finite value out is left
  // untouched.
  if (std::isnan(x)) {
    out = "NaN";
    return true;
  }
  if (std::isinf(x)) {
    out = x > 0 ? "inf" : "-inf";
    return true;
  }
  return false;
}

}  // namespace

std::string num(double x) {
  std::string out;
  if (special(x, out)) return out;
  // Shortest round-trip digits (from the scientific form), laid out
  // positionally: 1e23 is 100000000000000000000000, not the exact binary
  // value 99999999999999991611392 that a fixed-format conversion prints.
  char buf[64];
  // Without a precision, to_chars writes the shortest digits that read back as x, e.g. 123.456
  // gives 1.23456e+02.
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const std::string sci(buf, r.ptr);
  const auto epos = sci.find('e');
  const bool negative = sci[0] == '-';
  std::string digits;
  for (std::size_t i = negative ? 1 : 0; i < epos; ++i)
    if (sci[i] != '.') digits += sci[i];
  // The exponent plus one is the count of digits before the point: e+02 gives 3, so digits 123456
  // become 123.456.
  const long point = std::stol(sci.substr(epos + 1)) + 1;  // digits before the decimal point
  const long n = static_cast<long>(digits.size());
  if (negative) out = "-";
  if (point <= 0) {
    // E.g. 1e-8: digits 1, point -7, giving 0. followed by seven zeros and then 1.
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= n) {
    // E.g. 1e23: digits 1, point 24, so 23 zeros are appended.
    out += digits + std::string(static_cast<std::size_t>(point - n), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

// to_chars writes e-08 / e+03; the message form is e-8 / e3.
static std::string compact_exponent(const std::string& s) {
  auto pos = s.find('e');
  std::string mant = s.substr(0, pos);
  std::string ex = s.substr(pos + 1);
  bool neg = !ex.empty() && ex[0] == '-';
  if (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) ex.erase(0, 1);
  auto nz = ex.find_first_not_of('0');
  // E.g. 2.5e+03 becomes 2.5e3; an exponent of all zeros, as in 1e+00, becomes 1e0.
  ex = nz == std::string::npos ? "0" : ex.substr(nz);
  return mant + "e" + (neg ? "-" : "") + ex;
}

std::string num(ExpFixed e) {
  std::string out;
  if (special(e.value, out)) return out;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, e.value, std::chars_format::scientific, e.decimals);
  return compact_exponent(std::string(buf, r.ptr));
}

std::string num(Exp e) {
  std::string out;
  if (special(e.value, out)) return out;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, e.value, std::chars_format::scientific);
  return compact_exponent(std::string(buf, r.ptr));
}

std::string num(Fixed f) {
  std::string out;
  if (special(f.value, out)) return out;
  // The fixed layout of a value near 1.8e308 has 309 digits before the decimals.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, f.value, std::chars_format::fixed, f.decimals);
  return std::string(buf, r.ptr);
}

namespace detail {
std::string fill(std::string_view tmpl, const std::string* args, std::size_t n) {
  std::string out;
  out.reserve(tmpl.size() + 16 * n);
  std::size_t k = 0;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    // A {} is replaced only while arguments remain; after that, and for a lone brace, characters
    // are copied as they are.
    if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}' && k < n) {
      out += args[k++];
      ++i;
    } else {
      out += tmpl[i];
    }
  }
  return out;
}
}  // namespace detail

}  // namespace velkor::fmt
