/*
 * Validates Markov-switching AR parameters and packs them into the flat record the model reads,
 * and offers two read-outs of that record. create runs its checks in a fixed order and throws the
 * first RegimeError it meets, so a record exists only once every check has passed.
 * transition_matrix turns the flat P back into rows, and expected_durations turns its diagonal
 * into mean regime lengths.
 */
#include "velkor_regime/params.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace velkor::regime {

MsarParams MsarParams::create(std::vector<std::vector<double>> transition, std::vector<double> means,
                              std::vector<std::vector<double>> ar, std::vector<double> variances) {
  // k comes from the means, so every other shape is measured against the number of means, and the
  // means are checked before the transition size.
  const std::size_t k = means.size();
  if (k < 2) throw RegimeError::invalid_spec("a Markov-switching model needs at least two regimes");
  for (const double m : means) {
    if (!std::isfinite(m)) throw RegimeError::invalid_parameter("means", m, "every regime mean must be finite");
  }
  if (transition.size() != k) throw RegimeError::dimension_mismatch("transition matrix rows", k, transition.size());
  for (const auto& row : transition) {
    if (row.size() != k) throw RegimeError::dimension_mismatch("transition matrix row length", k, row.size());
    for (const double v : row) {
      // Entries up to 1.00000001 pass, to allow for rounding; the column-sum test below still
      // bounds them.
      if (!(std::isfinite(v) && v >= 0.0 && v <= 1.00000001)) {
        throw RegimeError::invalid_parameter("transition", v, "each transition probability must lie in [0, 1]");
      }
    }
  }
  for (std::size_t j = 0; j < k; ++j) {
    double s = -0.0;
    for (std::size_t i = 0; i < k; ++i) s += transition[i][j];
    // The test is written as a negated <=, so a NaN column sum is also rejected; a column of 0.9
    // and 0.2 sums to 1.1 and throws.
    if (!(std::fabs(s - 1.0) <= 1e-8)) throw RegimeError::column_sum(j, s);
  }
  if (ar.empty()) throw RegimeError::invalid_spec("ar must have one block (shared) or k blocks (switching)");
  if (ar.size() != 1 && ar.size() != k) {
    throw RegimeError::dimension_mismatch("ar outer length (must be 1 or k)", k, ar.size());
  }
  // ar is known to be non-empty here, so front() is valid, and its length sets p for every block.
  const std::size_t p = ar.front().size();
  for (const auto& block : ar) {
    if (block.size() != p) throw RegimeError::dimension_mismatch("ar block length", p, block.size());
    for (const double v : block) {
      if (!std::isfinite(v)) throw RegimeError::invalid_parameter("ar", v, "every AR coefficient must be finite");
    }
  }
  if (variances.size() != 1 && variances.size() != k) {
    throw RegimeError::dimension_mismatch("variances length (must be 1 or k)", k, variances.size());
  }
  for (const double v : variances) {
    if (!(std::isfinite(v) && v > 0.0)) {
      throw RegimeError::invalid_parameter("variances", v, "every innovation variance must be strictly positive");
    }
  }

  MsarParams out;
  out.transition.reserve(k * k);
  for (const auto& row : transition) out.transition.insert(out.transition.end(), row.begin(), row.end());
  out.ar.reserve(ar.size() * p);
  for (const auto& block : ar) out.ar.insert(out.ar.end(), block.begin(), block.end());
  out.means = std::move(means);
  // Because k >= 2 here, a count of 1 can never also equal k, so the switching flags are
  // unambiguous.
  out.switching_ar = ar.size() != 1;
  out.switching_variance = variances.size() != 1;
  out.variances = std::move(variances);
  out.k = k;
  out.order = p;
  return out;
}

std::vector<std::vector<double>> MsarParams::transition_matrix() const {
  std::vector<std::vector<double>> rows(k);
  for (std::size_t i = 0; i < k; ++i) rows[i].assign(transition.begin() + i * k, transition.begin() + (i + 1) * k);
  return rows;
}

std::vector<double> MsarParams::expected_durations() const {
  std::vector<double> d(k);
  for (std::size_t i = 0; i < k; ++i) {
    const double pii = transition[i * k + i];
    // A diagonal of exactly 1 makes the regime absorbing; a diagonal of 0.75 gives 1 / 0.25 = 4
    // periods.
    d[i] = pii == 1.0 ? std::numeric_limits<double>::infinity() : 1.0 / (1.0 - pii);
  }
  return d;
}

}  // namespace velkor::regime
