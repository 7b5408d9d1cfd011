// Stored tables of the panel unit-root tests and their readers.
#pragma once

#include <array>
#include <cstdint>

namespace velkor::panelroot {

// One row of an Im-Pesaran-Shin moment table: T = 10, 15, 20, 25, 30, 40,
// 50, 60, 70, 100; NaN marks an empty cell.
using IpsRow = std::array<double, 10>;
// One row of a Levin-Lin-Chu adjustment table: T = 25, 30, 35, 40, 45, 50,
// 60, 70, 80, 90, 100, 250, 500.
using LlcRow = std::array<double, 13>;

// Linear interpolation in T along an IPS row, skipping NaN cells; x at or
// beyond the first (last) finite cell reads that cell.
double interp_row(const IpsRow& row, double x);

// Moments of the ADF t-statistic under the unit root (Im, Pesaran and Shin
// 2003, Table 3): ntrend 1 (intercept) or 2 (intercept and trend), lag order
// clamped to 8, read at x regression observations.
double ips_mean(unsigned ntrend, std::uint64_t lag, double x);
double ips_var(unsigned ntrend, std::uint64_t lag, double x);

// The LLC adjustments mu* and sigma* (Levin, Lin and Chu 2002, Table 2) for
// ntrend 0, 1 or 2 at series length T, clamped to [25, 500] and linearly
// interpolated between grid points.
double llc_mu(unsigned ntrend, double t);
double llc_sigma(unsigned ntrend, double t);

}  // namespace velkor::panelroot
