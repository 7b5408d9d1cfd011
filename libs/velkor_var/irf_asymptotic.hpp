// Delta-method standard errors of VAR impulse responses (Lütkepohl 1990;
// Lütkepohl 2005, sec. 3.7.1).
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_var/results.hpp"

namespace velkor::var {

// Standard errors of the horizon 0..H responses, entry h in the
// [response][shock] layout: reduced-form or Cholesky-orthogonalised, plain or
// cumulated over horizons. Throws VarError (no lags, sigma_u not positive
// definite, singular delta-method matrices).
std::vector<Matrix> irf_asymptotic_se(const VarResults& results, std::uint64_t horizon, bool orth,
                                      bool cumulative);

// Pieces of the orthogonalised delta method: (P' kron I_k, R = d vec P / d vech sigma_u,
// Sigma_sigma = 2 D+ (sigma_u kron sigma_u) D+'). Throws VarError.
std::tuple<Matrix, Matrix, Matrix> orth_delta_pieces(const Matrix& sigma_u, const Matrix& p, const Matrix& eye);

// Inverse by partial-pivoting LU; a non-finite result throws
// VarError::not_positive_definite(name).
Matrix inv_general(const Matrix& a, std::string_view name);

// (A V) A'.
Matrix sandwich(const Matrix& a, const Matrix& v);

// Kronecker product: (i, j) = a(i / r, j / s) * b(i % r, j % s) for b of r x s.
Matrix kron(const Matrix& a, const Matrix& b);

// se(i, j) = sqrt(max(cov(j k + i, j k + i), 0)); a NaN variance gives 0.
Matrix se_from_cov(const Matrix& cov, Index k);

}  // namespace velkor::var
