// Strict Cholesky factorisation of a symmetric positive definite matrix and
// the solves, inverse and log-determinant built on its factor. No jitter: a
// matrix that fails the chosen test has no factor (see jittered_cholesky for
// the ladder).
#pragma once

#include <cstddef>
#include <optional>

#include "velkor_common/types.hpp"

namespace velkor::linalg {

// When a factorisation counts as failed. The kinds differ on purpose, each
// caller keeps the one its results were fixed with:
//  - EigenInfo: Eigen's blocked LLT, failed only when it stops at a pivot
//    <= 0. A NaN pivot passes and leaves NaN in the factor.
//  - PositiveDiagonal: Eigen's blocked LLT, then every L(i, i) > 0 (so a NaN
//    pivot fails too).
//  - FiniteFactor: Eigen's blocked LLT, then every entry of L finite.
//  - RelativePivot: sequential column loop (each entry's products subtracted
//    one by one in ascending index order); the pivot d_j before its square
//    root must exceed max(floor |a(j, j)|, smallest normal double). NaN fails.
//  - NoJitter: the first attempt of jittered_cholesky (the symmetric part of
//    a; sequential loop up to 16 rows, Eigen's LLT above; a pivot <= 0 or a
//    non-finite factor fails), then every L(i, i)^2 > floor |a(i, i)|.
struct CholeskyTest {
  enum class Kind { EigenInfo, PositiveDiagonal, FiniteFactor, RelativePivot, NoJitter };
  Kind kind = Kind::PositiveDiagonal;
  double floor = 0.0;  // RelativePivot and NoJitter only

  static CholeskyTest eigen_info() { return {Kind::EigenInfo, 0.0}; }
  static CholeskyTest positive_diagonal() { return {Kind::PositiveDiagonal, 0.0}; }
  static CholeskyTest finite_factor() { return {Kind::FiniteFactor, 0.0}; }
  static CholeskyTest relative_pivot(double floor) { return {Kind::RelativePivot, floor}; }
  static CholeskyTest no_jitter(double floor) { return {Kind::NoJitter, floor}; }
};

// Lower factor L (L L^T = a, zeros above the diagonal) of the square matrix
// a, reading its lower triangle (NoJitter reads both, for the symmetric
// part), or nullopt when the test fails. 0 x 0 gives 0 x 0; NoJitter gives
// nullopt for it and for a symmetric part that is not finite, the cases
// jittered_cholesky refuses. Otherwise a is not checked for non-finite
// entries beyond what the test implies: callers that must reject them check
// first. Throws LinalgError::not_square for a non-square a.
std::optional<Matrix> cholesky_lower(const Eigen::Ref<const Matrix>& a, const CholeskyTest& test);
// Upper factor R = L^T (R^T R = a), zeros below; same tests and errors.
std::optional<Matrix> cholesky_upper(const Eigen::Ref<const Matrix>& a, const CholeskyTest& test);

// The attempt of jittered_cholesky, in place: t (square, read as symmetric
// from its lower triangle) becomes L with zeros above. False when a pivot is
// not > 0 or the factor is not finite (t then holds a partial factor).
bool ladder_attempt_in_place(Matrix& t);

// x with L L^T x = b for a lower factor l: forward, then backward
// substitution (as Eigen's LLT::solve). The vector form keeps the vector
// kernels' rounding; pass b as a Matrix or a Vector object, not an expression.
Matrix solve_with_lower(const Matrix& l, Matrix b);
Vector solve_with_lower(const Matrix& l, Vector b);
// (L L^T)^-1, both triangles as the solve leaves them (symmetric up to rounding).
Matrix inverse_from_lower(const Matrix& l);
// 2 sum_i ln L(i, i), summed in index order; 0 for 0 x 0.
double ln_det_from_lower(const Matrix& l);

// The same from a in one call; nullopt when cholesky_lower(a, test) fails.
std::optional<double> ln_det_spd(const Eigen::Ref<const Matrix>& a, const CholeskyTest& test);
std::optional<Matrix> solve_spd(const Eigen::Ref<const Matrix>& a, Matrix b, const CholeskyTest& test);
std::optional<Vector> solve_spd(const Eigen::Ref<const Matrix>& a, Vector b, const CholeskyTest& test);
std::optional<Matrix> inv_spd(const Eigen::Ref<const Matrix>& a, const CholeskyTest& test);

// g' S^-1 g for a q x q symmetric S (row-major, lower triangle read) from
// the square-root-free factorisation S = L D L' (unit lower L), with L w = g:
// sum_j w_j^2 / D_j, accumulated in j order. nullopt when a pivot D_j is not
// > 0 (NaN included). Q > 0 fixes q at compile time so the loops unroll;
// Q = 0 takes q. Scratch, each q x q or q long: l (strict lower L), ld (L
// times D, column by column), w. Header-only: it runs in the sup-F windows.
template <std::size_t Q>
std::optional<double> ldl_quadratic_form(std::size_t q_run, const double* s, const double* g, double* l,
                                         double* ld, double* w) {
  const std::size_t q = Q == 0 ? q_run : Q;
  double fit = 0.0;
  for (std::size_t j = 0; j < q; ++j) {
    double d = s[j * q + j];
    for (std::size_t k = 0; k < j; ++k) d -= l[j * q + k] * ld[j * q + k];
    if (!(d > 0.0)) return std::nullopt;
    const double inv = 1.0 / d;
    for (std::size_t i = j + 1; i < q; ++i) {
      double v = s[i * q + j];
      for (std::size_t k = 0; k < j; ++k) v -= l[i * q + k] * ld[j * q + k];
      ld[i * q + j] = v;  // L_ij D_j
      l[i * q + j] = v * inv;
    }
    double wj = g[j];
    for (std::size_t k = 0; k < j; ++k) wj -= l[j * q + k] * w[k];
    w[j] = wj;
    fit += wj * wj * inv;
  }
  return fit;
}

}  // namespace velkor::linalg
