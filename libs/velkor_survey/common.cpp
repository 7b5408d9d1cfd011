/*
 * Fits y by least squares on a column of ones followed by the given columns, then derives
 * Bartlett-kernel HAC standard errors, t-values, two-sided normal p-values, a row-major copy of
 * the covariance and a centred R-squared. Inputs are checked first: the response must be
 * non-empty, every column must match its length, and the response must be finite. The lag
 * truncation is the caller's count or the automatic bandwidth for n. A HacError from the fit or
 * its inference is rethrown as SurveyError::hac, while the SurveyError raised inside the try
 * passes through unchanged.
 */
#include "velkor_survey/common.hpp"

#include <cmath>

#include "velkor_hac/error.hpp"
#include "velkor_hac/lrv.hpp"
#include "velkor_hac/ols.hpp"
#include "velkor_stats/normal.hpp"
#include "velkor_survey/error.hpp"

namespace velkor::survey {

HacRegression hac_regression(const Vector& y, const std::vector<Vector>& columns, LagChoice maxlags,
                             bool use_correction) {
  const auto n = static_cast<std::uint64_t>(y.size());
  if (n == 0) throw SurveyError::empty_input("regression response");
  for (const Vector& c : columns)
    if (static_cast<std::uint64_t>(c.size()) != n)
      throw SurveyError::dimension_mismatch("regressor column vs response", n, static_cast<std::uint64_t>(c.size()));
  if (!y.allFinite()) throw SurveyError::non_finite("regression response");

  std::vector<Vector> design;
  design.reserve(columns.size() + 1);
  // The constant goes first, so params[0] is the intercept and k ends up as columns.size() + 1.
  design.push_back(Vector::Ones(y.size()));
  design.insert(design.end(), columns.begin(), columns.end());

  HacRegression r;
  // An engaged optional holding 0 is used as 0; only an empty optional gets the automatic
  // bandwidth.
  r.maxlags = maxlags ? *maxlags : hac::newey_west_bandwidth(n);
  try {
    const hac::OlsFit fit = hac::ols(y, design);
    const hac::OlsInference inf =
        fit.inference(hac::SeType::hac(hac::HacKernel::Bartlett, use_correction, static_cast<double>(r.maxlags)));
    r.params = fit.params;
    r.bse = inf.bse;
    r.tvalues = inf.tvalues;
    const auto k = inf.cov.rows();
    // Flattened row-major: entry (i, j) lands at i*k + j, so with k = 3 entry (1, 2) is cov[5].
    r.cov.resize(static_cast<std::size_t>(k * k));
    for (Index i = 0; i < k; ++i)
      for (Index j = 0; j < k; ++j) r.cov[static_cast<std::size_t>(i * k + j)] = inf.cov(i, j);
    r.k = static_cast<std::uint64_t>(k);
    double ssr = 0.0;
    for (Index t = 0; t < fit.resid.size(); ++t) ssr += fit.resid[t] * fit.resid[t];
    // Two-sided normal p = 2 sf(|t|); NaN stays NaN.
    r.pvalues.resize(k);
    const stats::StdNormal normal;
    for (Index i = 0; i < k; ++i) r.pvalues[i] = 2.0 * normal.sf(std::abs(r.tvalues[i]));
    // A constant response has TSS exactly 0, which the rounded mean need not
    // reproduce (ten copies of 0.1 average to 0.09999999999999999).
    double tss = 0.0;
    // When every value equals y[0], the mean is never formed and tss stays exactly 0.
    if ((y.array() != y[0]).any()) {
      double sum = 0.0;
      for (Index t = 0; t < y.size(); ++t) sum += y[t];
      const double mean = sum / static_cast<double>(n);
      for (Index t = 0; t < y.size(); ++t) tss += (y[t] - mean) * (y[t] - mean);
    }
    // The negated test also rejects a NaN sum, which a plain tss <= 0.0 would let through.
    if (!(tss > 0.0)) throw SurveyError::constant_response("regression response");
    r.r_squared = 1.0 - ssr / tss;
  } catch (const hac::HacError& e) {
    throw SurveyError::hac(e);
  }
  r.nobs = n;
  return r;
}

}  // namespace velkor::survey
