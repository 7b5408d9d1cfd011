/*
 * Both parameter names and unpacking follow one layout, [const?, ar.L1..ar.Lp, ma.L1..ma.Lq,
 * sigma2], so name i always labels element i. unpack validates the vector and returns spans into
 * it rather than copies.
 */
#include "velkor_arima/spec.hpp"

#include <cmath>

#include "velkor_arima/error.hpp"

namespace velkor::arima {

std::vector<std::string> ArimaSpec::param_names() const {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(n_params()));
  if (constant) names.emplace_back("const");
  // Lags are numbered from 1, for example ar.L1 and ar.L2 when p = 2.
  for (std::uint64_t i = 1; i <= p; ++i) names.push_back(fmt::format("ar.L{}", i));
  for (std::uint64_t i = 1; i <= q; ++i) names.push_back(fmt::format("ma.L{}", i));
  names.emplace_back("sigma2");
  return names;
}

ArimaParams ArimaSpec::unpack(const Eigen::Ref<const Vector>& params) const {
  const std::uint64_t k = n_params();
  if (static_cast<std::uint64_t>(params.size()) != k)
    throw ArimaError::dimension_mismatch("params must be [const?, ar.., ma.., sigma2]", k, params.size());
  // Finiteness is checked only after length, so a wrong-length vector containing NaN reports the
  // dimension error.
  if (!params.allFinite()) throw ArimaError::non_finite("params");
  const double sigma2 = params[params.size() - 1];
  // Values are already finite here, so only zero or negative sigma2 is rejected.
  if (!(sigma2 > 0.0)) throw ArimaError::invalid_argument("sigma2 must be strictly positive");
  const std::size_t c = constant ? 1 : 0;
  const double* data = params.data();
  // The spans point into params' storage and stay valid only as long as it does; with a constant,
  // p = 2 and q = 1, ar is elements 1-2 and ma is element 3.
  return ArimaParams{std::span<const double>(data + c, static_cast<std::size_t>(p)),
                     std::span<const double>(data + c + p, static_cast<std::size_t>(q)),
                     constant ? data[0] : 0.0, sigma2};
}

}  // namespace velkor::arima
