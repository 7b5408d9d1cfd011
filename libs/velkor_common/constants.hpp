// Constants of the Gaussian log-density, each written as its own literal:
// deriving one from another moves the last bit (0.5 * kLn2Pi is one ulp
// away from kHalfLn2Pi).
#pragma once

namespace velkor {

inline constexpr double kLn2Pi = 1.8378770664093453;         // ln(2 pi)
inline constexpr double kHalfLn2Pi = 0.9189385332046728;     // ln(2 pi) / 2
inline constexpr double kOnePlusLn2Pi = 2.8378770664093453;  // 1 + ln(2 pi)

}  // namespace velkor
