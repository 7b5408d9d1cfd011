/*
 * Readers for the stored moment and adjustment tables of the panel unit-root tests. The IPS tables
 * hold nine lag rows of ten T cells, separately for the intercept and intercept-plus-trend cases.
 * The LLC tables hold one row of thirteen T cells per deterministic order. Each reader first picks
 * a row, then interpolates linearly in T between neighbouring grid points. Values of T outside a
 * row's span read its end cell. IPS readers first skip NaN cells.
 */
#include "velkor_panelroot/tables.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velkor_common/error.hpp"

namespace velkor::panelroot {
namespace {

using IpsTable = std::array<IpsRow, 9>;
using LlcTable = std::array<LlcRow, 3>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Transcribed from the printed tables by gen_tables.py.
#include "velkor_panelroot/tables.inc"

constexpr IpsRow kIpsGrid = {10, 15, 20, 25, 30, 40, 50, 60, 70, 100};
constexpr LlcRow kLlcGrid = {25, 30, 35, 40, 45, 50, 60, 70, 80, 90, 100, 250, 500};

const IpsRow& ips_row(const IpsTable& c, const IpsTable& ct, unsigned ntrend, std::uint64_t lag) {
  check_invariant(ntrend == 1 || ntrend == 2, "IPS moments exist for 1 or 2 deterministic terms");
  // Lag orders above 8 share row 8.
  return (ntrend == 1 ? c : ct)[static_cast<std::size_t>(std::min<std::uint64_t>(lag, 8))];
}

// Linear search for the segment grid[j] <= t < grid[j + 1]. Example: t = 27 gives j = 0 and weight
// (27 - 25) / 5 = 0.4.
double llc_read(const LlcRow& row, double t) {
  if (t <= kLlcGrid.front()) return row.front();
  if (t >= kLlcGrid.back()) return row.back();
  std::size_t j = 0;
  while (j + 2 < kLlcGrid.size() && !(t < kLlcGrid[j + 1])) ++j;
  return row[j] + (t - kLlcGrid[j]) / (kLlcGrid[j + 1] - kLlcGrid[j]) * (row[j + 1] - row[j]);
}

}  // namespace

double interp_row(const IpsRow& row, double x) {
  std::array<double, 10> ts{}, vs{};
  // Copies the finite cells into ts and vs, keeping their T order, so interpolation runs only
  // between cells that are present.
  std::size_t m = 0;
  for (std::size_t j = 0; j < row.size(); ++j) {
    if (std::isfinite(row[j])) {
      ts[m] = kIpsGrid[j];
      vs[m] = row[j];
      ++m;
    }
  }
  // A row with no finite cell fails this invariant rather than reading past the copied cells.
  check_invariant(m > 0, "an IPS table row has a finite cell");
  if (x <= ts[0]) return vs[0];
  if (x >= ts[m - 1]) return vs[m - 1];
  std::size_t j = 0;
  while (j + 2 < m && !(x < ts[j + 1])) ++j;
  return vs[j] + (x - ts[j]) / (ts[j + 1] - ts[j]) * (vs[j + 1] - vs[j]);
}

double ips_mean(unsigned ntrend, std::uint64_t lag, double x) {
  return interp_row(ips_row(kIpsMeanC, kIpsMeanCt, ntrend, lag), x);
}
double ips_var(unsigned ntrend, std::uint64_t lag, double x) {
  return interp_row(ips_row(kIpsVarC, kIpsVarCt, ntrend, lag), x);
}

double llc_mu(unsigned ntrend, double t) {
  check_invariant(ntrend <= 2, "LLC adjustments exist for 0, 1 or 2 deterministic terms");
  return llc_read(kLlcMu[ntrend], t);
}
double llc_sigma(unsigned ntrend, double t) {
  check_invariant(ntrend <= 2, "LLC adjustments exist for 0, 1 or 2 deterministic terms");
  return llc_read(kLlcSigma[ntrend], t);
}

}  // namespace velkor::panelroot
