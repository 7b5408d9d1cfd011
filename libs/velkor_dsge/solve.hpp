// Blanchard and Kahn (1980) solution of a linear rational-expectations model
// from the eigendecomposition of M = A^-1 B: the decision rule
// jump_t = G predetermined_t and the law of motion
// predetermined_(t+1) = P predetermined_t + Q z_(t+1).
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_dsge/error.hpp"
#include "velkor_dsge/model.hpp"

namespace velkor::dsge {

struct DsgeSolution {
  BlanchardKahnVerdict verdict;                   // always Unique
  std::vector<std::complex<double>> eigenvalues;  // stable first, then unstable, each in decomposition order
  Matrix g;                                       // n_j x n_p
  Matrix p;                                       // n_p x n_p
  Matrix q;                                       // n_p x k
  std::size_t n_p = 0;
  std::size_t n_j = 0;
  std::size_t k = 0;
};

// G = Re(V_xs V_ks^-1) from the eigenvectors of the stable eigenvalues (one
// column per position in stable). Throws DsgeError: SingularStableBlock (no
// predetermined variables, or a full-pivot LU diagonal of V_ks with a zero
// maximum or a min/max ratio below 1e-12); ImaginaryResidue (|Im| > 1e-8).
Matrix policy_rule(const Eigen::MatrixXcd& eigenvectors, const std::vector<Index>& stable, std::size_t n_p,
                   std::size_t n_j);

// Throws DsgeError: the reduced form's SingularLead; EigFailed; UnitRoot
// (|modulus - 1| <= 1e-9, first such eigenvalue); BlanchardKahn for u != n_j;
// ShockOnJump (a jump row of A^-1 C above 1e-9); policy_rule's errors.
// Without predetermined variables the solution is y_t = 0: G is n_j x 0.
DsgeSolution solve(const LinearReModel& model);

}  // namespace velkor::dsge
