// Result building: the one place that decides how native values become
// Python objects. 1-D numeric results become NumPy arrays that take over the
// native buffer; matrices become lists of row lists.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame.hpp"

namespace velkor::py {

// Hand a buffer over as a new writeable 1-D array whose base owns the buffer.
Ref array(Vector&& v);
Ref array(std::vector<double>&& v);
Ref array(AlignedVector<double>&& v);
Ref array(std::vector<std::uint64_t>&& v);
Ref array(std::vector<std::int64_t>&& v);

Ref to_python(double x);
Ref to_python(bool b);
Ref to_python(std::int64_t v);
Ref to_python(std::uint64_t v);
Ref to_python(const std::string& s);
Ref to_python(const char* s);
inline Ref to_python(Ref&& r) { return std::move(r); }
inline Ref to_python(int v) { return to_python(static_cast<std::int64_t>(v)); }
inline Ref to_python(long long v) { return to_python(static_cast<std::int64_t>(v)); }
inline Ref to_python(unsigned long long v) { return to_python(static_cast<std::uint64_t>(v)); }
template <class T>
Ref to_python(const std::optional<T>& v) {
  if (!v) return Ref(Py_NewRef(Py_None));
  return to_python(*v);
}
// A list of floats, ints or strs (set directly as a value, not as an array).
Ref list(const std::vector<double>& v);
Ref list(const std::vector<std::uint64_t>& v);
Ref list(const std::vector<std::string>& v);
Ref list(std::vector<Ref>&& items);

// mat_to_vec2: list of r row lists of floats.
Ref mat_to_vec2(const Matrix& m);
// The Bayesian, multivariate-GARCH and VECM bindings' name for the same conversion.
inline Ref mat_to_vec2_bayes(const Matrix& m) { return mat_to_vec2(m); }
// mats_to_vec3: nested lists [k][row][column].
Ref mats_to_vec3(const std::vector<Matrix>& ms);
inline Ref mats_to_vec3_bayes(const std::vector<Matrix>& ms) { return mats_to_vec3(ms); }
// Machine-size indices as u64, ready to hand over as an array.
std::vector<std::uint64_t> indices_to_u64(const std::vector<std::size_t>& idx);
// The same, taking the buffer over where std::size_t is std::uint64_t.
std::vector<std::uint64_t> indices_to_u64(std::vector<std::size_t>&& idx);
// Three-value rows as a list of 3-element lists.
Ref rows3_to_vec2(const std::vector<std::array<double, 3>>& rows);

// A dict built key by key in insertion order.
class Dict {
 public:
  Dict();
  template <class T>
  Dict& put(const char* key, T&& value) {
    return set(key, to_python(std::forward<T>(value)));
  }
  Dict& set(const char* key, Ref value);
  PyObject* release() noexcept { return d_.release(); }
  PyObject* get() const noexcept { return d_.get(); }

 private:
  Ref d_;
};

// Critical values as the dict {"1%": one, "5%": five, "10%": ten}.
Ref crit_dict(double one, double five, double ten);

// "trend" (when present), "cycle", "first_index".
Ref decomposition_dict(const std::optional<Vector>& trend, const Vector& cycle, std::size_t first_index);

}  // namespace velkor::py
