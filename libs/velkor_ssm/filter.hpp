// Univariate (sequential) exact-diffuse Kalman filter and likelihood
// (Durbin and Koopman 2012, secs. 5.2, 6.4 and 7.2.2), NaN = missing.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "velkor_common/types.hpp"
#include "velkor_ssm/model.hpp"

namespace velkor::ssm {

namespace detail {
struct FilterRecorder;
// Asks the kernel to back the reserved storage of v with huge pages where it
// is large (fewer page faults when a long sample is first written). A hint only.
void advise_huge_pages(const void* data, std::size_t bytes) noexcept;
template <class T, class A>
void reserve_large(std::vector<T, A>& v, std::size_t count) {
  v.reserve(count);
  advise_huge_pages(v.data(), v.capacity() * sizeof(T));
}
}  // namespace detail

// A list of equally shaped matrices in one contiguous buffer.
class MatrixList {
 public:
  MatrixList() = default;
  MatrixList(Index rows, Index cols) : rows_(rows), cols_(cols) {}

  void reserve(std::size_t count) { detail::reserve_large(data_, count * static_cast<std::size_t>(rows_ * cols_)); }
  void push_back(const Eigen::Ref<const Matrix>& m) {
    // Element by element: cheaper than a range insert for the small matrices
    // pushed once per period into reserved storage.
    for (Index j = 0; j < cols_; ++j) {
      const double* col = m.col(j).data();
      for (Index i = 0; i < rows_; ++i) data_.push_back(col[i]);
    }
  }
  // Appends count = rows * cols values, one matrix in column-major order.
  void push_back(const double* values, Index count) {
    for (Index i = 0; i < count; ++i) data_.push_back(values[i]);
  }
  // count matrices of unspecified contents, to be written through operator[].
  void resize(std::size_t count) {
    reserve(count);
    data_.resize(count * static_cast<std::size_t>(rows_ * cols_));
  }
  // Appends one matrix (uninitialised contents) and returns it for writing.
  Eigen::Map<Matrix> push_back_uninitialized() {
    data_.resize(data_.size() + static_cast<std::size_t>(rows_ * cols_));
    return (*this)[size() - 1];
  }
  std::size_t size() const noexcept {
    const std::size_t k = static_cast<std::size_t>(rows_ * cols_);
    return k == 0 ? 0 : data_.size() / k;
  }
  Eigen::Map<const Matrix> operator[](std::size_t i) const {
    return Eigen::Map<const Matrix>(data_.data() + i * static_cast<std::size_t>(rows_ * cols_), rows_, cols_);
  }
  Eigen::Map<Matrix> operator[](std::size_t i) {
    return Eigen::Map<Matrix>(data_.data() + i * static_cast<std::size_t>(rows_ * cols_), rows_, cols_);
  }
  // The storage (matrix after matrix, each column-major); leaves the list empty.
  AlignedVector<double> take() && {
    AlignedVector<double> out = std::move(data_);
    data_.clear();
    return out;
  }
  Index rows() const noexcept { return rows_; }
  Index cols() const noexcept { return cols_; }

 private:
  Index rows_ = 0, cols_ = 0;
  AlignedVector<double> data_;
};

// One observation element (period t, element i): index t * p + i of the steps.
struct ObsStep {
  Eigen::Map<const Vector> m_star;  // P* z' before the update; empty when skipped
  Eigen::Map<const Vector> m_inf;   // P_inf z' before an exact-diffuse update; empty otherwise
  double v;                         // innovation (y_ti - d_i) - z a
  double f_star;                    // z P* z' + H_ii, floored at 0
  double f_inf;                     // z P_inf z' (exact-diffuse update only), else 0
  bool used;                        // the element updated the state
};

class FilterOutput {
 public:
  MatrixList predicted_states;  // n + 1 of m x 1: a_t before period t; entry n is the one-step forecast
  MatrixList predicted_pstar;   // n + 1 of m x m
  MatrixList predicted_pinf;    // n + 1 of m x m
  MatrixList filtered_states;   // n of m x 1: a_t|t
  MatrixList filtered_pstar;    // n of m x m: P*_t|t, symmetrised
  double loglik = 0.0;
  std::uint64_t d_diffuse = 0;  // the diffuse periods are 0 .. d_diffuse - 1

  std::size_t num_steps() const noexcept { return step_kind_.size(); }

  ObsStep step(std::size_t k) const;

 private:
  friend struct detail::FilterRecorder;
  // Step kinds: >= 0 an exact-diffuse step, numbered in order (its M_inf at
  // m_inf_data_[kind * m], its F_inf at f_inf_data_[kind]); kStandard a
  // standard update; kSkipped a missing or skipped element.
  static constexpr std::int32_t kStandard = -1;
  static constexpr std::int32_t kSkipped = -2;
  std::vector<double> step_v_;
  std::vector<double> step_f_star_;
  std::vector<std::int32_t> step_kind_;
  AlignedVector<double> m_star_data_;  // m per step (zeros for skipped steps)
  AlignedVector<double> m_inf_data_;   // m per exact-diffuse step
  std::vector<double> f_inf_data_;   // one per exact-diffuse step
  Index m_ = 0;
};

// Runs the filter over y (n x p, rows = periods oldest first, NaN = missing).
// Outside an exact-diffuse update an element is skipped (used = false, no
// likelihood term) when F* <= 1e-10 * (|H_ii| + sum_jk |z_j||P*_jk||z_k|):
// relative to the size of the terms forming F*, so the rule does not depend on
// the units of y; F* = 0 is always skipped.
// Checks, in order: diagonal H, p columns, at least one row, no infinite entry;
// then the model's initial state. Throws SsmError.
FilterOutput filter_univariate(const LinearGaussianSSM& model, const Eigen::Ref<const Matrix>& y);

}  // namespace velkor::ssm
