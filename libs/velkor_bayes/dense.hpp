// Small dense helpers of the conjugate posterior and its sampler: triangular
// solves with a lower Cholesky factor, and the two sampling primitives that
// fix how many stream words every posterior draw consumes.
#pragma once

#include "velkor_common/types.hpp"
#include "velkor_rng/stream.hpp"

namespace velkor::bayes::dense {

// a(i, j) and a(j, i) both become their mean, for every i > j. a is square.
void symmetrize_in_place(Eigen::Ref<Matrix> a);

// Solves L x = b in the first m entries of b, overwriting them (i ascending).
void forward_solve_in_place(const Eigen::Ref<const Matrix>& l, Eigen::Ref<Vector> b, Index m);

// Solves L^T x = b in the first m entries of b, overwriting them (i descending).
void backward_solve_in_place(const Eigen::Ref<const Matrix>& l, Eigen::Ref<Vector> b, Index m);

// X with (L L^T) X = r: a forward then a backward solve per column of r.
Matrix chol_solve_mat(const Eigen::Ref<const Matrix>& l, const Eigen::Ref<const Matrix>& r);

// (L L^T)^{-1}, symmetrised.
Matrix chol_inverse(const Eigen::Ref<const Matrix>& l);

// (w >> 11) 2^-53 of the next word, redrawn while 0 (at most 128 words).
// Throws BayesError (NoConvergence) when all 128 are 0.
double positive_uniform(rng::Stream& stream);

// inv_norm_cdf(positive_uniform(stream)). Throws BayesError.
double std_normal(rng::Stream& stream);

}  // namespace velkor::bayes::dense
