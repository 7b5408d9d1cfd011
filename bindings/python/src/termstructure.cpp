// Python functions of velkor_termstructure.
#include <array>
#include <span>
#include <vector>

#include "functions.hpp"
#include "results.hpp"
#include "velkor_common/format.hpp"
#include "velkor_termstructure/afns.hpp"
#include "velkor_termstructure/dynamic.hpp"
#include "velkor_termstructure/fit.hpp"
#include "velkor_termstructure/optlambda.hpp"
#include "velkor_termstructure/svensson.hpp"

namespace velkor::py {
namespace {

// Wraps a Vector's buffer as a span with no copy. Each span below is used only while the local
// Vector it views is still alive.
std::span<const double> view(const Vector& v) { return {v.data(), static_cast<std::size_t>(v.size())}; }

// Fits one curve either at the fixed decay or, when optimal_lambda is true, by a search started at
// decay. decay defaults to 0.0609.
PyObject* py_nelson_siegel(Args& a) {
  const Vector maturities = a.vec1("maturities");
  const Vector yields = a.vec1("yields");
  const double decay = a.f64("decay", 0.0609);
  const bool optimal_lambda = a.boolean("optimal_lambda", false);
  termstructure::NelsonSiegelFit fit =
      optimal_lambda ? termstructure::fit_nelson_siegel_optimal_lambda(view(maturities), view(yields), decay)
                     : termstructure::fit_nelson_siegel(view(maturities), view(yields), decay);
  Dict d;
  // The three factors appear twice: as separate floats and as the "factors" array. The array is
  // filled by copying fit.factors into a std::vector.
  d.put("level", fit.factors[0])
      .put("slope", fit.factors[1])
      .put("curvature", fit.factors[2])
      .set("factors", array(std::vector<double>(fit.factors.begin(), fit.factors.end())))
      .put("lambda", fit.lambda)
      .set("residuals", array(std::move(fit.residuals)))
      .put("rsquared", fit.rsquared);
  return d.release();
}

// lambda1 and lambda2 have no defaults. This function does not check that they differ or that
// there are at least five maturities; fit_svensson receives them as given.
PyObject* py_svensson(Args& a) {
  const Vector maturities = a.vec1("maturities");
  const Vector yields = a.vec1("yields");
  const double lambda1 = a.f64("lambda1");
  const double lambda2 = a.f64("lambda2");
  termstructure::SvenssonFit fit = termstructure::fit_svensson(view(maturities), view(yields), lambda1, lambda2);
  Dict d;
  d.set("factors", array(std::vector<double>(fit.factors.begin(), fit.factors.end())))
      .put("lambda1", fit.lambda1)
      .put("lambda2", fit.lambda2)
      .set("residuals", array(std::move(fit.residuals)))
      .put("rsquared", fit.rsquared);
  return d.release();
}

// Fits factors to each row (date) of panel. It copies the per-date factor triples into a T x 3
// matrix so the columns can become the level, slope and curvature series. For example, T = 120
// gives a 120 x 3 factors entry and three arrays of 120 entries.
PyObject* py_dynamic_ns(Args& a) {
  const Matrix panel = a.matrix("panel");
  const Vector maturities = a.vec1("maturities");
  const double decay = a.f64("decay", 0.0609);
  termstructure::DynamicNsFit fit = termstructure::fit_dynamic_ns(panel, view(maturities), decay);
  const auto t_count = static_cast<Index>(fit.factors.size());
  Matrix factors(t_count, 3);
  for (Index t = 0; t < t_count; ++t)
    for (Index k = 0; k < 3; ++k) factors(t, k) = fit.factors[static_cast<std::size_t>(t)][static_cast<std::size_t>(k)];
  // The one-step forecast comes from the fitted factor series. Its three AR(1) fits are unpacked
  // into intercept and phi vectors in level, slope, curvature order.
  termstructure::DynamicNsForecast fc = fit.forecast();
  std::vector<double> intercept(3), phi(3);
  for (std::size_t k = 0; k < 3; ++k) {
    intercept[k] = fc.ar1[k].intercept;
    phi[k] = fc.ar1[k].phi;
  }
  Dict forecast;
  // The forecast dict is built first and then stored as a single nested entry of the result.
  forecast.set("factors", array(std::vector<double>(fc.factors.begin(), fc.factors.end())))
      .set("yields", array(std::move(fc.yields)))
      .set("ar1_intercept", array(std::move(intercept)))
      .set("ar1_phi", array(std::move(phi)));
  Dict d;
  // fit.maturities is moved here and is not read afterward.
  d.set("maturities", array(std::move(fit.maturities)))
      .put("lambda", fit.lambda)
      .set("factors", mat_to_vec2(factors))
      .set("rsquared", array(std::move(fit.rsquared)))
      .set("level", array(Vector(factors.col(0))))
      .set("slope", array(Vector(factors.col(1))))
      .set("curvature", array(Vector(factors.col(2))))
      .set("forecast", Ref(forecast.release()));
  return d.release();
}

// Checks that sigma has exactly 3 entries before reading maturities or decay, so a wrong sigma is
// reported first. For example, two entries give the message ending in "got 2".
PyObject* py_afns_adjustment(Args& a) {
  const Vector sigma = a.vec1("sigma");
  if (sigma.size() != 3)
    throw ValueError(
        fmt::format("sigma must have 3 elements (the factor-volatility diagonal); got {}", sigma.size()));
  const Vector maturities = a.vec1("maturities");
  const double decay = a.f64("decay", 0.0609);
  // The braced list passes the three volatilities in sigma's order: level, slope, curvature.
  return array(termstructure::afns_yield_adjustment(view(maturities), {sigma(0), sigma(1), sigma(2)}, decay))
      .release();
}

}  // namespace

// maturities and yields are required; decay and optimal_lambda are optional.
const Function nelson_siegel{
    {"nelson_siegel", {"maturities", "yields", "decay", "optimal_lambda"}, 2},
    "nelson_siegel(maturities, yields, decay=0.0609, optimal_lambda=False)\n--\n\n"
    "Nelson-Siegel fit of one yield curve in the factor form of Diebold and\n"
    "Li (2006): OLS of the yields on the level (1), slope\n"
    "(1 - e^-x)/x and curvature (1 - e^-x)/x - e^-x loadings, x = decay * tau.\n"
    "Maturities and decay share one time unit (0.0609 suits months). With\n"
    "`optimal_lambda=True` the decay is chosen by a Nelder-Mead search over\n"
    "the residual sum of squares, started at `decay`.\n"
    "\n"
    "Returns a dict: level, slope, curvature (floats), factors (array of the\n"
    "three), lambda (the decay of the fit), residuals (observed minus fitted,\n"
    "one per maturity) and rsquared (centred; NaN for a flat curve).",
    &py_nelson_siegel,
};

// All four parameters are required, matching the reads without defaults in py_svensson.
const Function svensson{
    {"svensson", {"maturities", "yields", "lambda1", "lambda2"}, 4},
    "svensson(maturities, yields, lambda1, lambda2)\n--\n\n"
    "Svensson (1994) fit of one yield curve: the Nelson-Siegel level, slope\n"
    "and curvature loadings at `lambda1` plus a second curvature loading at\n"
    "`lambda2`, fitted by OLS (at least five maturities; the decays must\n"
    "differ).\n"
    "\n"
    "Returns a dict: factors (array: level, slope, first and second\n"
    "curvature), lambda1, lambda2, residuals (one per maturity) and rsquared.",
    &py_svensson,
};

// panel and maturities are required; decay is optional.
const Function dynamic_ns{
    {"dynamic_ns", {"panel", "maturities", "decay"}, 2},
    "dynamic_ns(panel, maturities, decay=0.0609)\n--\n\n"
    "Two-step dynamic Nelson-Siegel model of Diebold and Li (2006). Step one\n"
    "fits the Nelson-Siegel factors to every row of `panel` (T dates x one\n"
    "column per maturity, oldest first) at the fixed `decay`; step two fits an\n"
    "AR(1) with intercept to each factor series by OLS and forecasts the\n"
    "factors and the curve one step ahead (at least four dates).\n"
    "\n"
    "Returns a dict: maturities, lambda, factors (T rows of level, slope,\n"
    "curvature), rsquared (per date), level, slope, curvature (the factor\n"
    "series) and forecast, a dict of factors, yields, ar1_intercept and\n"
    "ar1_phi.",
    &py_dynamic_ns,
};

// The positional order is maturities, sigma, decay, which differs from the order
// py_afns_adjustment reads them in. maturities and sigma are required.
const Function afns_adjustment{
    {"afns_adjustment", {"maturities", "sigma", "decay"}, 2},
    "afns_adjustment(maturities, sigma, decay=0.0609)\n--\n\n"
    "Yield-adjustment term -C(tau)/tau of the arbitrage-free Nelson-Siegel\n"
    "model (Christensen, Diebold and Rudebusch 2011) for the diagonal factor\n"
    "volatilities `sigma` (level, slope, curvature; each >= 0), to be added to\n"
    "a Nelson-Siegel curve. Returns an array, one entry per maturity.\n"
    "\n"
    "The closed form is used at every maturity; it loses accuracy to\n"
    "cancellation where decay * tau is small (about 3e-5 relative in the\n"
    "curvature term at decay * tau = 0.01).",
    &py_afns_adjustment,
};

}  // namespace velkor::py
