// Number formatting for messages, and the {}-template filler every error uses.
//
// Doubles: shortest decimal that reads back as the same double, positional
// (1 for 1.0, 0.00000001 for 1e-8), NaN, inf, -inf. Exp{x} asks for the
// exponent form (1e-12, 9.999999999999999e-9); Fixed{x, d} for d decimals;
// Sci{x, d} for d decimals in exponent form (-2.500e-7).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace velkor::fmt {

struct Exp {
  double value;
};
struct Fixed {
  double value;
  int decimals;
};
// Scientific with a fixed number of decimals, exponent without "+" or
// leading zeros: Sci{-2.5e-7, 3} is -2.500e-7, Sci{2.0, 3} is 2.000e0.
struct Sci {
  double value;
  int decimals;
};

std::string num(double x);
std::string num(Exp x);
std::string num(Fixed x);
std::string num(Sci x);

inline std::string to_text(double x) { return num(x); }
inline std::string to_text(Exp x) { return num(x); }
inline std::string to_text(Fixed x) { return num(x); }
inline std::string to_text(Sci x) { return num(x); }
inline std::string to_text(std::string_view s) { return std::string(s); }
inline std::string to_text(const std::string& s) { return s; }
inline std::string to_text(const char* s) { return s; }
inline std::string to_text(bool b) { return b ? "true" : "false"; }
template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
std::string to_text(T v) {
  return std::to_string(v);
}
// Counts that may exceed 2**64 - 1 (a size computed from a count near the limit).
inline std::string to_text(unsigned __int128 v) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return s;
}

namespace detail {
std::string fill(std::string_view tmpl, const std::string* args, std::size_t n);
}

// Replaces each "{}" in tmpl, left to right, by the next argument's text.
template <class... Args>
std::string format(std::string_view tmpl, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return detail::fill(tmpl, nullptr, 0);
  } else {
    const std::string texts[] = {to_text(args)...};
    return detail::fill(tmpl, texts, sizeof...(Args));
  }
}

}  // namespace velkor::fmt
