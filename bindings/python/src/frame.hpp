// The call frame every Python function runs in: argument matching, one
// converter per kind of parameter, option strings and the guarded region.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velkor_common/types.hpp"

namespace velkor::py {

// A Python error is already set; unwinds to the guarded region.
struct PyErrSet {};

// A binding's own check failed: becomes ValueError with this text.
class ValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Owned reference to a Python object.
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject* p) : p_(p) {}  // takes a new reference
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      Py_XDECREF(p_);
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }
  PyObject* get() const noexcept { return p_; }
  PyObject* release() noexcept {
    PyObject* p = p_;
    p_ = nullptr;
    return p;
  }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

// Throws PyErrSet when p is null (a failed C-API call), else owns p.
Ref checked(PyObject* p);

struct ArgumentDescription {
  const char* function_name;
  std::vector<const char*> parameter_names;
  std::size_t required_count;
};

// One tuple of a restriction list: the leading unsigned indices (the first
// `count` of idx), then the trailing str when one was asked for.
struct IndexTuple {
  std::uint64_t idx[4] = {0, 0, 0, 0};
  std::size_t count = 0;
  std::string tag;
};

// The fixed-length tuple check of tuple-list converters: item must be a tuple
// (or subclass), else TypeError "'<type>' object is not an instance of
// 'tuple'", with exactly `length` items, else ValueError "expected tuple of
// length <length>, but got tuple of length <len>". Throws PyErrSet; the
// converter calling it adds the parameter note.
void check_tuple(PyObject* item, std::size_t length);

class Args;
using Body = PyObject* (*)(Args&);

// One registered Python function: its argument description, documentation
// ("name(sig)\n--\n\n" + docstring) and body.
struct Function {
  ArgumentDescription desc;
  const char* doc;
  Body body;
};

// Matched arguments of one call, converted on request. Every converter takes
// the parameter name; a failed conversion carries the note
// "while processing '<name>'" and throws PyErrSet. "Absent" means omitted or None.
class Args {
 public:
  Args(const ArgumentDescription& desc, PyObject* args, PyObject* kwargs);

  bool present(const char* name) const;  // given and not None
  PyObject* raw(const char* name) const;  // borrowed; null when omitted

  std::uint64_t u64(const char* name) const;  // count, size, horizon, seed
  std::uint64_t u64(const char* name, std::uint64_t dflt) const;
  std::optional<std::uint64_t> opt_u64(const char* name) const;
  std::int64_t i64(const char* name) const;
  std::int64_t i64(const char* name, std::int64_t dflt) const;
  std::optional<std::int64_t> opt_i64(const char* name) const;
  double f64(const char* name) const;
  double f64(const char* name, double dflt) const;
  std::optional<double> opt_f64(const char* name) const;
  bool boolean(const char* name) const;
  bool boolean(const char* name, bool dflt) const;
  std::string str(const char* name) const;
  std::string str(const char* name, const char* dflt) const;
  std::optional<std::string> opt_str(const char* name) const;

  // Arrays: an ndarray (or subclass) of exactly this rank and a float64 dtype.
  Vector vec1(const char* name) const;   // 1-D
  Matrix matrix(const char* name) const;  // 2-D, any strides
  // 3-D (k x r x c), any strides: k matrices, matrix j holding [j, :, :].
  std::vector<Matrix> array3(const char* name) const;
  std::optional<Vector> opt_vec1(const char* name) const;
  std::optional<Matrix> opt_matrix(const char* name) const;
  // 2-D data: list of row vectors (vec2) or of column vectors (returns_to_series).
  std::vector<std::vector<double>> vec2(const char* name) const;
  std::vector<Vector> returns_to_series(const char* name) const;
  // A 2-D design split into its columns, in column order; nothing is added,
  // so a model with an intercept carries the caller's own column of ones.
  std::vector<Vector> design_columns(const char* name) const { return returns_to_series(name); }
  // Sequences of 1-D / 2-D arrays.
  std::vector<Vector> vec1_list(const char* name) const;
  std::vector<Matrix> to_matrix_list(const char* name) const;
  // Sequences of numbers (a str is refused).
  std::vector<double> f64_seq(const char* name) const;
  std::vector<std::uint64_t> u64_seq(const char* name) const;
  std::vector<std::int64_t> i64_seq(const char* name) const;
  // Sequences (a str is refused) of tuples of exactly n_indices unsigned
  // integers (bool and integer-index objects accepted), plus a trailing str
  // when with_tag: the restriction lists. Items are checked by check_tuple.
  std::vector<IndexTuple> index_tuples(const char* name, std::size_t n_indices, bool with_tag) const;
  // (variable, shock, horizon, sign) 4-tuples; the sign is examined later.
  std::vector<IndexTuple> sign_tuples(const char* name) const { return index_tuples(name, 3, true); }
  // (variable, shock, horizon) 3-tuples.
  std::vector<IndexTuple> zero_tuples(const char* name) const { return index_tuples(name, 3, false); }
  // (variable, shock) pairs of long-run restrictions.
  std::vector<IndexTuple> index_pairs(const char* name) const { return index_tuples(name, 2, false); }
  // A sequence (not str) of dicts (or subclasses), in order; any other item
  // is a TypeError.
  std::vector<Ref> dict_seq(const char* name) const;
  // An optional tuple of exactly two floats (checked by check_tuple).
  std::optional<std::pair<double, double>> opt_f64_pair(const char* name) const;

  const ArgumentDescription& desc() const noexcept { return desc_; }

 private:
  std::size_t slot(const char* name) const;
  [[noreturn]] void fail(std::size_t slot) const;  // adds the note, throws PyErrSet

  const ArgumentDescription& desc_;
  std::vector<PyObject*> slots_;  // borrowed
};

// An option value as the messages show it: double-quoted, with backslash escapes.
std::string quote_option(std::string_view value);
// ValueError "unknown <option> <quoted>; expected <expected>".
[[noreturn]] void unknown_option(std::string_view option, std::string_view value, std::string_view expected);

// Runs a call: argument matching, the body, and the mapping of every C++
// exception to a Python exception. Never lets an exception escape.
PyObject* run_call(const Function& f, PyObject* args, PyObject* kwargs) noexcept;

template <const Function& F>
PyObject* entry(PyObject*, PyObject* args, PyObject* kwargs) {
  return run_call(F, args, kwargs);
}

// True/False or a NumPy boolean as a bool; nullopt for any other object
// (the ints 0 and 1 included). For parameters that take a bool or something else.
std::optional<bool> as_bool(PyObject* obj);

// A Python exception held as a value: type, value and traceback, owned.
class PyException {
 public:
  // Takes over the current error indicator, normalised (PyErr_Fetch +
  // PyErr_NormalizeException); empty when none is set. Clears the indicator.
  static PyException fetch();
  explicit operator bool() const noexcept { return static_cast<bool>(type_); }
  PyObject* value() const noexcept { return value_.get(); }
  // Sets the error indicator to this exception (PyErr_Restore) and empties it.
  void restore() noexcept;

 private:
  Ref type_, value_, tb_;
};

// Calls fn with the one positional argument arg, on this thread with the
// interpreter lock held. Returns the result (a new reference), or null with
// the raised exception moved into error; the error indicator is left clear.
Ref call_python(PyObject* fn, PyObject* arg, PyException& error);

// Rows of doubles stored row by row: n rows, m the first row's length,
// ragged set when a later row has another length.
struct PyRows {
  std::vector<double> values;
  std::size_t n = 0;
  std::size_t m = 0;
  bool ragged = false;
};

// Converts obj to rows of doubles: a 2-D float64 array through its strides,
// else a sequence of sequences of numbers, each read as a Python float; a str
// result or row is refused with the frame's TypeError. On failure returns
// false (rows emptied) with the exception moved into error.
bool rows_from_python(PyObject* obj, PyRows& rows, PyException& error);

}  // namespace velkor::py

// Single values taken out of a container (a restriction dict): the integer
// and str conversions of the restriction tuples, without a parameter note.
// Throw PyErrSet.
namespace velkor::py {
std::uint64_t item_u64(PyObject* obj);
std::string item_str(PyObject* obj);
// True/False or a NumPy boolean; anything else (0 and 1 included) is a TypeError.
bool item_bool(PyObject* obj);
}  // namespace velkor::py
