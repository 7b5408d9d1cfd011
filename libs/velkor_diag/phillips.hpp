// Semiparametric unit-root and cointegration tests: Phillips-Perron Z-tau and
// Z-alpha, and the Phillips-Ouliaris Zt and Za residual-based tests, both with
// a Bartlett long-run variance.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "velkor_common/types.hpp"
#include "velkor_diag/mackinnon.hpp"

namespace velkor::diag {

// Least squares by the Householder QR of ols.hpp, with standard errors.
struct OlsQr {
  Vector beta;       // k coefficients, column order
  Vector se;         // sqrt(s2 [(X'X)^-1]_jj), s2 = ssr / (n - k)
  Vector resid;      // y - X beta, n values
  double ssr = 0.0;  // sum of squared residuals
};

// OLS of y on the k columns of x (no intercept added). Throws
// DiagError::insufficient_data (need k + 1) when k = 0 or n <= k, then the
// errors of qr_fit (singular_lags, numerical_breakdown).
OlsQr ols_qr(const Eigen::Ref<const Matrix>& x, const Eigen::Ref<const Vector>& y, std::string_view name);

struct PpResult {
  double ztau = 0.0;
  double zalpha = 0.0;
  double stat = 0.0;       // zalpha when rho, else ztau
  double pvalue = 0.0;     // MacKinnon (1994) for Z-tau, the Z-alpha surface otherwise
  std::uint64_t lags = 0;  // Bartlett bandwidth
  std::uint64_t nobs = 0;  // rows of the levels regression, n - 1
  CriticalValues crit{};   // at T = nobs
  unsigned ntrend = 0;
  bool rho = false;
};

// Phillips-Perron test (Phillips & Perron 1988) on x (n values) with ntrend
// deterministic terms (0 "n", 1 "c", 2 "ct"): the levels regression of x_t on
// x_{t-1} and the deterministics, corrected by the Bartlett long-run variance
// of its residuals. The bandwidth defaults to ceil(12 (n/100)^(1/4)) and may
// not exceed n - 1. Throws DiagError named "phillips_perron".
PpResult phillips_perron(const Eigen::Ref<const Vector>& x, unsigned ntrend, bool rho,
                         std::optional<std::uint64_t> lags);

struct PoResult {
  std::optional<CriticalValues> crit;  // Zt only, MacKinnon (2010) at T = n - 1
  double stat = 0.0;
  double pvalue = 0.0;       // Zt only (MacKinnon 1994, 2 <= n_vars <= 6); NaN otherwise
  std::uint64_t lags = 0;    // Bartlett bandwidth
  std::uint64_t nobs = 0;    // n
  std::uint64_t n_vars = 0;  // 1 + m
  bool zt = true;
  unsigned ntrend = 0;
};

// Phillips-Ouliaris test (Phillips & Ouliaris 1990) of no cointegration
// between y (n values) and the m columns of x (stochastic regressors; the
// deterministics come from ntrend): Zt or Za from the AR(1) coefficient of
// the cointegrating-regression residuals, corrected by the Bartlett long-run
// variance of the AR(1) residuals. The bandwidth defaults to
// floor(4 ((n - 1)/100)^(2/9)). Throws DiagError named "phillips_ouliaris".
PoResult phillips_ouliaris(const Eigen::Ref<const Vector>& y, const Eigen::Ref<const Matrix>& x, unsigned ntrend,
                           bool zt, std::optional<std::uint64_t> bandwidth);

}  // namespace velkor::diag
