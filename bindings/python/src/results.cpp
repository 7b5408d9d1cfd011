/*
 * Turns native results into Python objects for the bindings. A 1-D numeric container is moved into
 * a heap Owner, and a capsule that is set as the NumPy array's base owns it, so the array reads
 * the buffer without a copy and frees it when the array dies. Scalars go through to_python
 * overloads, matrices and small vectors become nested Python lists, and Dict chains put/set calls
 * into a dict. Failures from the C API are turned into C++ exceptions by checked or by throwing
 * PyErrSet.
 */
#include "results.hpp"

#include <memory>

#include "numpy_api.hpp"

namespace velkor::py {
namespace {

// PyCapsule_GetPointer returns the pointer only when given the same name the capsule was created
// with, so both calls use this one constant.
constexpr const char* kOwnerName = "velkor buffer owner";

// The virtual destructor lets free_owner delete any Owner<C> through a base pointer, whatever the
// container type.
struct OwnerBase {
  virtual ~OwnerBase() = default;
};
template <class C>
struct Owner final : OwnerBase {
  explicit Owner(C&& c) : buf(std::move(c)) {}
  C buf;
};

// Capsule destructor. It runs when the capsule's last reference goes, which is when the array that
// has it as base is freed.
void free_owner(PyObject* capsule) {
  delete static_cast<OwnerBase*>(PyCapsule_GetPointer(capsule, kOwnerName));
}

// New 1-D array of typenum over the container's buffer; the capsule that
// becomes the array's base owns the container and frees it with the array.
template <class C>
Ref hand_over(C&& c, int typenum) {
  // The NumPy C API has to be imported before any PyArray_* call.
  ensure_numpy();
  npy_intp n = static_cast<npy_intp>(c.size());
  // An empty result gets a NumPy-allocated zero-length array; no owner or capsule is made, and the
  // container stays with the caller.
  if (n == 0) return checked(PyArray_SimpleNew(1, &n, typenum));
  auto owner = std::make_unique<Owner<C>>(std::move(c));
  // The data pointer is taken after the move into the heap Owner, so it points at memory that does
  // not move again.
  void* data = owner->buf.data();
  Ref capsule = checked(PyCapsule_New(static_cast<OwnerBase*>(owner.get()), kOwnerName, free_owner));
  // Ownership passes to the capsule only after PyCapsule_New succeeded; if it threw, the
  // unique_ptr still frees the buffer.
  owner.release();
  // If this fails, the capsule Ref is released as the exception unwinds, and free_owner deletes
  // the buffer.
  Ref arr = checked(PyArray_SimpleNewFromData(1, &n, typenum, data));
  if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(arr.get()), capsule.release()) < 0) throw PyErrSet{};
  return arr;
}

}  // namespace

// Each overload picks the typenum that matches the element type: double as float64, uint64 and
// int64 as themselves.
Ref array(Vector&& v) { return hand_over(std::move(v), NPY_FLOAT64); }
Ref array(std::vector<double>&& v) { return hand_over(std::move(v), NPY_FLOAT64); }
Ref array(AlignedVector<double>&& v) { return hand_over(std::move(v), NPY_FLOAT64); }
Ref array(std::vector<std::uint64_t>&& v) { return hand_over(std::move(v), NPY_UINT64); }
Ref array(std::vector<std::int64_t>&& v) { return hand_over(std::move(v), NPY_INT64); }

Ref to_python(double x) { return checked(PyFloat_FromDouble(x)); }
// Ref owns one reference, so the shared True or False object is given a new one.
Ref to_python(bool b) { return Ref(Py_NewRef(b ? Py_True : Py_False)); }
Ref to_python(std::int64_t v) { return checked(PyLong_FromLongLong(v)); }
Ref to_python(std::uint64_t v) { return checked(PyLong_FromUnsignedLongLong(v)); }
Ref to_python(const std::string& s) {
  return checked(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}
Ref to_python(const char* s) { return checked(PyUnicode_FromString(s)); }

Ref list(std::vector<Ref>&& items) {
  Ref l = checked(PyList_New(static_cast<Py_ssize_t>(items.size())));
  // PyList_SetItem steals the item reference, so release() hands it over; the new list's slots are
  // empty, so nothing is overwritten.
  for (std::size_t i = 0; i < items.size(); ++i) PyList_SetItem(l.get(), static_cast<Py_ssize_t>(i), items[i].release());
  return l;
}

// One template serves the double, uint64 and string list overloads, each element going through its
// to_python overload.
template <class T>
static Ref list_of(const std::vector<T>& v) {
  Ref l = checked(PyList_New(static_cast<Py_ssize_t>(v.size())));
  for (std::size_t i = 0; i < v.size(); ++i)
    PyList_SetItem(l.get(), static_cast<Py_ssize_t>(i), to_python(v[i]).release());
  return l;
}

Ref list(const std::vector<double>& v) { return list_of(v); }
Ref list(const std::vector<std::uint64_t>& v) { return list_of(v); }
Ref list(const std::vector<std::string>& v) { return list_of(v); }

Ref mat_to_vec2(const Matrix& m) {
  // Builds row lists in row-major order: for a 2x3 matrix, two lists of three floats.
  Ref rows = checked(PyList_New(m.rows()));
  for (Index i = 0; i < m.rows(); ++i) {
    Ref row = checked(PyList_New(m.cols()));
    for (Index j = 0; j < m.cols(); ++j) PyList_SetItem(row.get(), j, to_python(m(i, j)).release());
    PyList_SetItem(rows.get(), i, row.release());
  }
  return rows;
}

Ref mats_to_vec3(const std::vector<Matrix>& ms) {
  Ref out = checked(PyList_New(static_cast<Py_ssize_t>(ms.size())));
  for (std::size_t k = 0; k < ms.size(); ++k) PyList_SetItem(out.get(), static_cast<Py_ssize_t>(k), mat_to_vec2(ms[k]).release());
  return out;
}

std::vector<std::uint64_t> indices_to_u64(const std::vector<std::size_t>& idx) {
  return std::vector<std::uint64_t>(idx.begin(), idx.end());
}

std::vector<std::uint64_t> indices_to_u64(std::vector<std::size_t>&& idx) {
  // When size_t and uint64_t are the same type, the buffer is moved with no copy. Otherwise the
  // cast selects the copying overload instead of recursing into this one.
  if constexpr (std::is_same_v<std::size_t, std::uint64_t>) {
    return std::move(idx);
  } else {
    return indices_to_u64(static_cast<const std::vector<std::size_t>&>(idx));
  }
}

Ref rows3_to_vec2(const std::vector<std::array<double, 3>>& rows) {
  Ref out = checked(PyList_New(static_cast<Py_ssize_t>(rows.size())));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The std::array is copied into a vector so that the list(const std::vector<double>&) overload
    // applies.
    std::vector<double> r(rows[i].begin(), rows[i].end());
    PyList_SetItem(out.get(), static_cast<Py_ssize_t>(i), list(r).release());
  }
  return out;
}

Dict::Dict() : d_(checked(PyDict_New())) {}

// PyDict_SetItemString takes its own reference, and value drops the caller's one on return.
// Returning *this lets put and set calls chain.
Dict& Dict::set(const char* key, Ref value) {
  if (PyDict_SetItemString(d_.get(), key, value.get()) < 0) throw PyErrSet{};
  return *this;
}

Ref crit_dict(double one, double five, double ten) {
  Dict d;
  // Keys are inserted in the order 1%, 5%, 10%.
  d.put("1%", one).put("5%", five).put("10%", ten);
  return Ref(d.release());
}

Ref decomposition_dict(const std::optional<Vector>& trend, const Vector& cycle, std::size_t first_index) {
  Dict d;
  // Without a trend the key is left out, not set to None. The Vector copies are needed because
  // array() takes the buffer over.
  if (trend) d.set("trend", array(Vector(*trend)));
  d.set("cycle", array(Vector(cycle)));
  d.put("first_index", static_cast<std::uint64_t>(first_index));
  return Ref(d.release());
}

}  // namespace velkor::py
