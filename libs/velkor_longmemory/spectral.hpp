// The periodogram at the lowest Fourier frequencies.
#pragma once

#include <cstdint>

#include "velkor_common/types.hpp"

namespace velkor::longmemory {

struct LowFrequencyPeriodogram {
  Vector freqs;      // lambda_j = 2 pi j / n, j = 1 .. m
  Vector ordinates;  // I_j: the one-sided density periodogram (boxcar, no detrending, fs = 1)
};

// The m lowest non-zero Fourier frequencies and their ordinates, from the
// spectral library's periodogram. Callers check 1 <= m <= (n-1)/2 first.
// Throws LongMemoryError: a periodogram error (a non-finite x), an ordinate
// that is not a finite value > 0 (the first such j).
LowFrequencyPeriodogram low_frequency_periodogram(const Vector& x, std::uint64_t m);

}  // namespace velkor::longmemory
