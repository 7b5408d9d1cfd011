/*
 * Turns the arguments of a Python call into C++ values for the binding bodies. Args first assigns
 * positional and keyword arguments to slots in parameter order, checking counts, unknown keywords,
 * duplicates and required parameters. Its typed accessors then convert one slot each. On failure
 * they add a "while processing" note naming the parameter and throw PyErrSet, with the Python
 * error left set. Float64 NumPy arrays are copied by byte strides into Vector and Matrix values
 * whatever their layout. run_call ties construction and the body together; the rest quotes option
 * values for messages and reads tuples, dicts, 3-D arrays and row data from Python.
 */
#include "frame.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "errors.hpp"
#include "numpy_api.hpp"
#include "velkor_common/format.hpp"

namespace velkor::py {
namespace {

// Any failure gives "?" and clears the error, so building a message never leaves a second Python
// error pending.
std::string type_qualname(PyObject* obj) {
  Ref name(PyType_GetQualName(Py_TYPE(obj)));
  if (!name) {
    PyErr_Clear();
    return "?";
  }
  const char* s = PyUnicode_AsUTF8AndSize(name.get(), nullptr);
  if (s == nullptr) {
    PyErr_Clear();
    return "?";
  }
  return s;
}

// TypeError "'<type>' object is not an instance of '<target>'".
[[noreturn]] void not_instance(PyObject* obj, const char* target) {
  if (obj == Py_None) {
    PyErr_Format(PyExc_TypeError, "'None' is not an instance of '%s'", target);
  } else {
    PyErr_Format(PyExc_TypeError, "'%s' object is not an instance of '%s'", type_qualname(obj).c_str(), target);
  }
  throw PyErrSet{};
}

std::string display_name(const ArgumentDescription& d) { return std::string(d.function_name) + "()"; }

[[noreturn]] void type_error(const std::string& msg) {
  PyErr_SetString(PyExc_TypeError, msg.c_str());
  throw PyErrSet{};
}

// Reads one double at a possibly unaligned address.
inline double load(const char* p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The array must be an ndarray of exactly this rank with a dtype equivalent to float64. Nothing is
// converted, so a list or a float32 array is refused. Every refusal raises the same TypeError
// naming 'ndarray'.
PyArrayObject* as_float_array(PyObject* obj, int rank) {
  ensure_numpy();
  if (!PyArray_Check(obj)) not_instance(obj, "ndarray");
  auto* arr = reinterpret_cast<PyArrayObject*>(obj);
  if (PyArray_NDIM(arr) != rank) not_instance(obj, "ndarray");
  // The descriptor is fetched once; the pointer comparison skips PyArray_EquivTypes for the common
  // case.
  static PyArray_Descr* f64 = PyArray_DescrFromType(NPY_FLOAT64);
  if (PyArray_DESCR(arr) != f64 && !PyArray_EquivTypes(PyArray_DESCR(arr), f64)) not_instance(obj, "ndarray");
  return arr;
}

Vector copy_vec1(PyArrayObject* arr) {
  const npy_intp n = PyArray_SIZE(arr);
  Vector v(n);
  // An empty array returns before its data pointer is read.
  if (n == 0) return v;
  const char* data = static_cast<const char*>(PyArray_DATA(arr));
  const int flags = PyArray_FLAGS(arr);
  // A one-dimensional array that is aligned and contiguous in either order has a stride of one
  // double, so one memcpy suffices.
  if ((flags & NPY_ARRAY_ALIGNED) && (flags & (NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_F_CONTIGUOUS)) && data != nullptr) {
    std::memcpy(v.data(), data, sizeof(double) * static_cast<std::size_t>(n));
    return v;
  }
  const npy_intp stride = PyArray_STRIDES(arr)[0];
  // Strided path: for a view such as a[::2] the stride is 16 bytes, so element i is read at data +
  // 16*i.
  for (npy_intp i = 0; i < n; ++i) v[i] = load(data + i * stride);
  return v;
}

// Column j of a 2-D view into dest (nrows values); strides in bytes, so any
// layout, including unaligned fields of structured arrays, reads correctly.
void fill_matrix_column(double* dest, npy_intp nrows, PyArrayObject* view, npy_intp j) {
  const char* data = static_cast<const char*>(PyArray_DATA(view));
  const npy_intp s0 = PyArray_STRIDES(view)[0];
  const npy_intp s1 = PyArray_STRIDES(view)[1];
  const char* col = data + j * s1;
  // For a Fortran-ordered 100x3 array, s0 is 8 and s1 is 800, so column 2 starts 1600 bytes in and
  // is copied in one memcpy.
  if (s0 == static_cast<npy_intp>(sizeof(double)) && (PyArray_FLAGS(view) & NPY_ARRAY_ALIGNED)) {
    std::memcpy(dest, col, sizeof(double) * static_cast<std::size_t>(nrows));
    return;
  }
  for (npy_intp i = 0; i < nrows; ++i) dest[i] = load(col + i * s0);
}

Matrix copy_matrix(PyArrayObject* arr) {
  const npy_intp r = PyArray_DIMS(arr)[0], c = PyArray_DIMS(arr)[1];
  Matrix m(r, c);
  if (r == 0 || c == 0) return m;
  const npy_intp s0 = PyArray_STRIDES(arr)[0];
  // When rows step by one double, each column is contiguous in the source and is copied column by
  // column into the matrix's own column storage.
  if (s0 == static_cast<npy_intp>(sizeof(double))) {
    for (npy_intp j = 0; j < c; ++j) fill_matrix_column(m.col(j).data(), r, arr, j);
    return m;
  }
  // Other layouts (row-major above all) in blocks of rows, so that each
  // source row is read once while it is in cache.
  const char* data = static_cast<const char*>(PyArray_DATA(arr));
  const npy_intp s1 = PyArray_STRIDES(arr)[1];
  constexpr npy_intp kBlock = 256;
  for (npy_intp i0 = 0; i0 < r; i0 += kBlock) {
    // For r = 1000, the blocks are rows 0 to 255, 256 to 511, 512 to 767 and 768 to 999, the last
    // one cut by min.
    const npy_intp i1 = std::min(r, i0 + kBlock);
    for (npy_intp j = 0; j < c; ++j) {
      double* dest = m.col(j).data();
      for (npy_intp i = i0; i < i1; ++i) dest[i] = load(data + i * s0 + j * s1);
    }
  }
  return m;
}

// Iterates a sequence argument (str refused), calling f on each item.
template <class F>
void for_each_item(PyObject* obj, F&& f) {
  // str is refused first because it is itself a sequence, of characters.
  if (PyUnicode_Check(obj)) type_error("a str cannot be read as a sequence of values");
  if (!PySequence_Check(obj)) not_instance(obj, "Sequence");
  Ref it = checked(PyObject_GetIter(obj));
  // PyIter_Next returns null both at the end and on error, so PyErr_Occurred below tells the two
  // apart. An exception thrown by f leaves the loop and the Ref frees the item.
  while (PyObject* raw = PyIter_Next(it.get())) {
    Ref item(raw);
    f(item.get());
  }
  if (PyErr_Occurred()) throw PyErrSet{};
}

std::uint64_t to_u64(PyObject* obj) {
  // PyNumber_Index accepts ints and objects with __index__ and refuses floats.
  Ref idx = checked(PyNumber_Index(obj));
  const unsigned long long v = PyLong_AsUnsignedLongLong(idx.get());
  // -1 is also the error return value, so only the error indicator tells a failure apart; a
  // negative int fails here.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PyErrSet{};
  return v;
}

std::int64_t to_i64(PyObject* obj) {
  Ref idx = checked(PyNumber_Index(obj));
  const long long v = PyLong_AsLongLong(idx.get());
  if (v == -1 && PyErr_Occurred()) throw PyErrSet{};
  return v;
}

double to_f64(PyObject* obj) {
  // PyFloat_AsDouble also accepts ints and objects with __float__; -1.0 is ambiguous in the same
  // way as above.
  const double v = PyFloat_AsDouble(obj);
  if (v == -1.0 && PyErr_Occurred()) throw PyErrSet{};
  return v;
}

// Recognises NumPy's bool scalar by its type's module and name, so NumPy types are not needed
// here. Any lookup failure answers false with the error cleared.
bool is_numpy_bool(PyObject* obj) {
  PyTypeObject* t = Py_TYPE(obj);
  Ref mod(PyObject_GetAttrString(reinterpret_cast<PyObject*>(t), "__module__"));
  if (!mod) {
    PyErr_Clear();
    return false;
  }
  const char* m = PyUnicode_Check(mod.get()) ? PyUnicode_AsUTF8AndSize(mod.get(), nullptr) : nullptr;
  if (m == nullptr || std::strcmp(m, "numpy") != 0) {
    PyErr_Clear();
    return false;
  }
  Ref name(PyType_GetName(t));
  const char* n = name ? PyUnicode_AsUTF8AndSize(name.get(), nullptr) : nullptr;
  if (n == nullptr) {
    PyErr_Clear();
    return false;
  }
  return std::strcmp(n, "bool_") == 0 || std::strcmp(n, "bool") == 0;
}

// Only True, False and NumPy bools are accepted; an int such as 1 is refused.
bool to_bool(PyObject* obj) {
  if (obj == Py_True) return true;
  if (obj == Py_False) return false;
  if (is_numpy_bool(obj)) {
    Ref meth(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__bool__"));
    if (!meth) {
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError, "object of type '%s' does not define a '__bool__' conversion",
                   type_qualname(obj).c_str());
      throw PyErrSet{};
    }
    // __bool__ is fetched from the type and called with obj; anything it returns other than True
    // or False is refused.
    Ref r = checked(PyObject_CallFunctionObjArgs(meth.get(), obj, nullptr));
    if (r.get() == Py_True) return true;
    if (r.get() == Py_False) return false;
    not_instance(r.get(), "bool");
  }
  not_instance(obj, "bool");
}

std::string to_str(PyObject* obj) {
  if (!PyUnicode_Check(obj)) not_instance(obj, "str");
  Py_ssize_t n = 0;
  // The length is kept, so strings with embedded NUL characters survive.
  const char* s = PyUnicode_AsUTF8AndSize(obj, &n);
  if (s == nullptr) throw PyErrSet{};
  return std::string(s, static_cast<std::size_t>(n));
}

// Joins names as Python does in its own messages: two names give 'a' and 'b'; three give 'a', 'b',
// and 'c'.
std::string join_missing(const std::vector<const char*>& names) {
  std::string out;
  const std::size_t n = names.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out += n == 2 ? " and " : (i + 1 == n ? ", and " : ", ");
    out += "'";
    out += names[i];
    out += "'";
  }
  return out;
}

// Code points of the Unicode "Other" and "Separator" categories other than
// unassigned ones (Cc, Cf, Co, Cs, Zs, Zl, Zp; the ASCII space excepted),
// Unicode 14. Sorted, inclusive ranges.
constexpr char32_t kNonPrintable[][2] = {
    {0x0, 0x1f},         {0x7f, 0xa0},       {0xad, 0xad},         {0x600, 0x605},     {0x61c, 0x61c},
    {0x6dd, 0x6dd},      {0x70f, 0x70f},     {0x890, 0x891},       {0x8e2, 0x8e2},     {0x1680, 0x1680},
    {0x180e, 0x180e},    {0x2000, 0x200f},   {0x2028, 0x202f},     {0x205f, 0x2064},   {0x2066, 0x206f},
    {0x3000, 0x3000},    {0xd800, 0xf8ff},   {0xfeff, 0xfeff},     {0xfff9, 0xfffb},   {0x110bd, 0x110bd},
    {0x110cd, 0x110cd},  {0x13430, 0x13438}, {0x1bca0, 0x1bca3},   {0x1d173, 0x1d17a}, {0xe0001, 0xe0001},
    {0xe0020, 0xe007f},  {0xf0000, 0xffffd}, {0x100000, 0x10fffd},
};

// A linear scan that relies on the ranges being sorted: the first range whose lower bound exceeds
// c means c lies in a gap. For 0x41, the range ending at 0x1f is passed and the next starts at
// 0x7f, so 0x41 is printable.
bool printable(char32_t c) {
  for (const auto& r : kNonPrintable) {
    if (c < r[0]) return true;
    if (c <= r[1]) return false;
  }
  return true;
}

}  // namespace

// Turns a null result of a C API call, which has already set the error, into a thrown PyErrSet.
Ref checked(PyObject* p) {
  if (p == nullptr) throw PyErrSet{};
  return Ref(p);
}

// Slots hold borrowed references from the tuple and dict, so args and kwargs must outlive the
// Args.
Args::Args(const ArgumentDescription& desc, PyObject* args, PyObject* kwargs)
    : desc_(desc), slots_(desc.parameter_names.size(), nullptr) {
  const std::size_t nparams = slots_.size();
  const Py_ssize_t npos = args ? PyTuple_Size(args) : 0;
  if (npos < 0) throw PyErrSet{};
  if (static_cast<std::size_t>(npos) > nparams) {
    const char* verb = npos == 1 ? "was" : "were";
    // When every parameter is required the message gives one count. Otherwise it gives a range,
    // e.g. dm_test() takes from 2 to 4 positional arguments but 5 were given.
    if (desc.required_count == nparams) {
      type_error(fmt::format("{} takes {} positional arguments but {} {} given", display_name(desc), nparams,
                             static_cast<std::size_t>(npos), verb));
    }
    type_error(fmt::format("{} takes from {} to {} positional arguments but {} {} given", display_name(desc),
                           desc.required_count, nparams, static_cast<std::size_t>(npos), verb));
  }
  for (Py_ssize_t i = 0; i < npos; ++i) slots_[static_cast<std::size_t>(i)] = PyTuple_GetItem(args, i);
  if (kwargs != nullptr) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      const char* k = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, nullptr) : nullptr;
      if (k == nullptr) {
        PyErr_Clear();
        type_error(display_name(desc) + " keywords must be strings");
      }
      std::size_t found = nparams;
      for (std::size_t j = 0; j < nparams; ++j)
        if (std::strcmp(desc.parameter_names[j], k) == 0) {
          found = j;
          break;
        }
      if (found == nparams)
        type_error(fmt::format("{} got an unexpected keyword argument '{}'", display_name(desc), k));
      // This also catches a parameter given both by position and by keyword.
      if (slots_[found] != nullptr)
        type_error(fmt::format("{} got multiple values for argument '{}'", display_name(desc), k));
      slots_[found] = value;
    }
  }
  std::vector<const char*> missing;
  // Only the first required_count slots are checked, so required parameters must lead the name
  // list. A dm_test call with no arguments reports: missing 2 required positional arguments: 'e1'
  // and 'e2'.
  for (std::size_t j = 0; j < desc.required_count; ++j)
    if (slots_[j] == nullptr) missing.push_back(desc.parameter_names[j]);
  if (!missing.empty()) {
    type_error(fmt::format("{} missing {} required positional {}: {}", display_name(desc), missing.size(),
                           missing.size() == 1 ? "argument" : "arguments", join_missing(missing)));
  }
}

// An unknown name is a mistake in the binding, not in the call, so it raises InternalError rather
// than a Python TypeError.
std::size_t Args::slot(const char* name) const {
  for (std::size_t j = 0; j < slots_.size(); ++j)
    if (std::strcmp(desc_.parameter_names[j], name) == 0) return j;
  throw InternalError(std::string("binding asked for unknown parameter ") + name);
}

// Takes the pending error, normalizes it so there is an exception object, and adds a "while
// processing '<name>'" note. If the note cannot be added, that secondary error is cleared and the
// original error is restored unchanged. It always throws.
void Args::fail(std::size_t j) const {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (value != nullptr) {
    Ref note(PyUnicode_FromFormat("while processing '%s'", desc_.parameter_names[j]));
    if (note) {
      Ref r(PyObject_CallMethod(value, "add_note", "O", note.get()));
      if (!r) PyErr_Clear();
    } else {
      PyErr_Clear();
    }
  }
  PyErr_Restore(type, value, tb);
  throw PyErrSet{};
}

// None counts as absent here, so the opt_ accessors map an explicit None to nullopt.
bool Args::present(const char* name) const {
  PyObject* o = slots_[slot(name)];
  return o != nullptr && o != Py_None;
}

PyObject* Args::raw(const char* name) const { return slots_[slot(name)]; }

// Converts slot `name` with `conv`, adding the note on failure.
#define VELKOR_CONVERT(name, conv)   \
  const std::size_t j = slot(name);  \
  try {                              \
    return conv(slots_[j]);          \
  } catch (const PyErrSet&) {        \
    fail(j);                         \
  }

// Each accessor converts its slot and turns a conversion failure into the noted error. Because
// fail always throws, no value is needed after the catch.
std::uint64_t Args::u64(const char* name) const { VELKOR_CONVERT(name, to_u64) }
std::int64_t Args::i64(const char* name) const { VELKOR_CONVERT(name, to_i64) }
double Args::f64(const char* name) const { VELKOR_CONVERT(name, to_f64) }
bool Args::boolean(const char* name) const { VELKOR_CONVERT(name, to_bool) }
std::string Args::str(const char* name) const { VELKOR_CONVERT(name, to_str) }

// The defaulted forms test raw, not present, so an explicit None goes to the converter and fails.
// For example, window=None in backtest raises a TypeError about 'None' with the note naming
// 'window'.
std::uint64_t Args::u64(const char* name, std::uint64_t dflt) const { return raw(name) ? u64(name) : dflt; }
std::int64_t Args::i64(const char* name, std::int64_t dflt) const { return raw(name) ? i64(name) : dflt; }
double Args::f64(const char* name, double dflt) const { return raw(name) ? f64(name) : dflt; }
bool Args::boolean(const char* name, bool dflt) const { return raw(name) ? boolean(name) : dflt; }
std::string Args::str(const char* name, const char* dflt) const { return raw(name) ? str(name) : std::string(dflt); }

std::optional<std::uint64_t> Args::opt_u64(const char* name) const {
  if (!present(name)) return std::nullopt;
  return u64(name);
}
std::optional<std::int64_t> Args::opt_i64(const char* name) const {
  if (!present(name)) return std::nullopt;
  return i64(name);
}
std::optional<double> Args::opt_f64(const char* name) const {
  if (!present(name)) return std::nullopt;
  return f64(name);
}
std::optional<std::string> Args::opt_str(const char* name) const {
  if (!present(name)) return std::nullopt;
  return str(name);
}

// The array is checked for rank 1 and float64, then copied.
Vector Args::vec1(const char* name) const {
  VELKOR_CONVERT(name, [](PyObject* o) { return copy_vec1(as_float_array(o, 1)); })
}
Matrix Args::matrix(const char* name) const {
  VELKOR_CONVERT(name, [](PyObject* o) { return copy_matrix(as_float_array(o, 2)); })
}
std::optional<Vector> Args::opt_vec1(const char* name) const {
  if (!present(name)) return std::nullopt;
  return vec1(name);
}
std::optional<Matrix> Args::opt_matrix(const char* name) const {
  if (!present(name)) return std::nullopt;
  return matrix(name);
}

// Copies the matrix into row-major nested vectors, one inner vector per row.
std::vector<std::vector<double>> Args::vec2(const char* name) const {
  const Matrix m = matrix(name);
  std::vector<std::vector<double>> rows(static_cast<std::size_t>(m.rows()));
  for (Index i = 0; i < m.rows(); ++i) {
    rows[static_cast<std::size_t>(i)].resize(static_cast<std::size_t>(m.cols()));
    for (Index j = 0; j < m.cols(); ++j) rows[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = m(i, j);
  }
  return rows;
}

// Column by column straight from the array, without an intermediate matrix.
std::vector<Vector> Args::returns_to_series(const char* name) const {
  // Same two paths as copy_matrix, but each column goes into its own Vector. With zero rows the
  // result holds c empty vectors.
  VELKOR_CONVERT(name, [](PyObject* o) {
    PyArrayObject* arr = as_float_array(o, 2);
    const npy_intp r = PyArray_DIMS(arr)[0];
    const npy_intp c = PyArray_DIMS(arr)[1];
    std::vector<Vector> cols;
    cols.reserve(static_cast<std::size_t>(c));
    for (npy_intp j = 0; j < c; ++j) cols.emplace_back(r);
    if (r == 0) return cols;
    if (PyArray_STRIDES(arr)[0] == static_cast<npy_intp>(sizeof(double))) {
      for (npy_intp j = 0; j < c; ++j) fill_matrix_column(cols[static_cast<std::size_t>(j)].data(), r, arr, j);
      return cols;
    }
    // Other layouts in blocks of rows, each source row read once while in cache.
    const char* data = static_cast<const char*>(PyArray_DATA(arr));
    const npy_intp s0 = PyArray_STRIDES(arr)[0];
    const npy_intp s1 = PyArray_STRIDES(arr)[1];
    constexpr npy_intp kBlock = 256;
    for (npy_intp i0 = 0; i0 < r; i0 += kBlock) {
      const npy_intp i1 = std::min(r, i0 + kBlock);
      for (npy_intp j = 0; j < c; ++j) {
        double* dest = cols[static_cast<std::size_t>(j)].data();
        for (npy_intp i = i0; i < i1; ++i) dest[i] = load(data + i * s0 + j * s1);
      }
    }
    return cols;
  })
}

std::vector<Vector> Args::vec1_list(const char* name) const {
  VELKOR_CONVERT(name, [](PyObject* o) {
    std::vector<Vector> out;
    // Every item must be a 1-D float64 array. A failure on any item carries the note of the whole
    // parameter, not of the item.
    for_each_item(o, [&](PyObject* item) { out.push_back(copy_vec1(as_float_array(item, 1))); });
    return out;
  })
}

std::vector<Matrix> Args::to_matrix_list(const char* name) const {
  VELKOR_CONVERT(name, [](PyObject* o) {
    std::vector<Matrix> out;
    for_each_item(o, [&](PyObject* item) { out.push_back(copy_matrix(as_float_array(item, 2))); });
    return out;
  })
}

std::vector<double> Args::f64_seq(const char* name) const {
  VELKOR_CONVERT(name, [](PyObject* o) {
    std::vector<double> out;
    for_each_item(o, [&](PyObject* item) { out.push_back(to_f64(item)); });
    return out;
  })
}

std::vector<std::uint64_t> Args::u64_seq(const char* name) const {
  VELKOR_CONVERT(name, [](PyObject* o) {
    std::vector<std::uint64_t> out;
    for_each_item(o, [&](PyObject* item) { out.push_back(to_u64(item)); });
    return out;
  })
}

std::vector<std::int64_t> Args::i64_seq(const char* name) const {
  VELKOR_CONVERT(name, [](PyObject* o) {
    std::vector<std::int64_t> out;
    for_each_item(o, [&](PyObject* item) { out.push_back(to_i64(item)); });
    return out;
  })
}

#undef VELKOR_CONVERT

std::string quote_option(std::string_view value) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < value.size()) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    // Decode one UTF-8 code point (input comes from a valid Python str).
    char32_t cp = c;
    std::size_t len = 1;
    if (c >= 0xf0 && i + 3 < value.size() + 0) {
      cp = ((c & 0x07u) << 18) | ((value[i + 1] & 0x3fu) << 12) | ((value[i + 2] & 0x3fu) << 6) | (value[i + 3] & 0x3fu);
      len = 4;
    } else if (c >= 0xe0 && i + 2 < value.size()) {
      cp = ((c & 0x0fu) << 12) | ((value[i + 1] & 0x3fu) << 6) | (value[i + 2] & 0x3fu);
      len = 3;
    } else if (c >= 0xc0 && i + 1 < value.size()) {
      cp = ((c & 0x1fu) << 6) | (value[i + 1] & 0x3fu);
      len = 2;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case 0: out += "\\0"; break;
      default:
        // Printable code points are copied as their original UTF-8 bytes, not re-encoded.
        if (printable(cp)) {
          out.append(value.substr(i, len));
        } else {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
          out += buf;
        }
    }
    i += len;
  }
  out += "\"";
  return out;
}

// The message reads, for example: unknown window "sliding"; expected "expanding" or "rolling".
void unknown_option(std::string_view option, std::string_view value, std::string_view expected) {
  throw ValueError(fmt::format("unknown {} {}; expected {}", option, quote_option(value), expected));
}

// Argument binding runs inside the guarded call, so argument errors and errors from the body take
// the same path back. nullptr is passed as the failure result.
PyObject* run_call(const Function& f, PyObject* args, PyObject* kwargs) noexcept {
  return guarded(
      [&]() -> PyObject* {
        Args a(f.desc, args, kwargs);
        return f.body(a);
      },
      static_cast<PyObject*>(nullptr));
}

// Unlike to_bool, anything that is not a bool gives nullopt instead of raising.
std::optional<bool> as_bool(PyObject* obj) {
  if (obj == Py_True || obj == Py_False || is_numpy_bool(obj)) return to_bool(obj);
  return std::nullopt;
}

}  // namespace velkor::py

// Restriction lists: sequences of fixed-length tuples and of dicts.
namespace velkor::py {

// A value that is not a tuple raises TypeError; a tuple of the wrong length raises ValueError,
// e.g. expected tuple of length 3, but got tuple of length 2.
void check_tuple(PyObject* item, std::size_t length) {
  if (!PyTuple_Check(item)) not_instance(item, "tuple");
  const auto got = static_cast<std::size_t>(PyTuple_Size(item));
  if (got != length) {
    const std::string msg = fmt::format("expected tuple of length {}, but got tuple of length {}",
                                        static_cast<std::uint64_t>(length), static_cast<std::uint64_t>(got));
    PyErr_SetString(PyExc_ValueError, msg.c_str());
    throw PyErrSet{};
  }
}

std::vector<IndexTuple> Args::index_tuples(const char* name, std::size_t n_indices, bool with_tag) const {
  // The index count is limited by the capacity of IndexTuple::idx.
  if (n_indices > std::size(IndexTuple{}.idx)) throw InternalError("index_tuples: more than four indices");
  const std::size_t j = slot(name);
  try {
    std::vector<IndexTuple> out;
    // With two indices and a tag, each item must look like (0, 3, "x"): unsigned integers first
    // and a str last.
    const std::size_t length = n_indices + (with_tag ? 1 : 0);
    for_each_item(slots_[j], [&](PyObject* item) {
      check_tuple(item, length);
      IndexTuple t;
      t.count = n_indices;
      for (std::size_t k = 0; k < n_indices; ++k)
        t.idx[k] = to_u64(PyTuple_GetItem(item, static_cast<Py_ssize_t>(k)));
      if (with_tag) t.tag = to_str(PyTuple_GetItem(item, static_cast<Py_ssize_t>(n_indices)));
      out.push_back(std::move(t));
    });
    return out;
  } catch (const PyErrSet&) {
    fail(j);
  }
}

std::optional<std::pair<double, double>> Args::opt_f64_pair(const char* name) const {
  if (!present(name)) return std::nullopt;
  const std::size_t j = slot(name);
  try {
    // Only a tuple of exactly two numbers is accepted; a list is refused.
    check_tuple(slots_[j], 2);
    return std::pair{to_f64(PyTuple_GetItem(slots_[j], 0)), to_f64(PyTuple_GetItem(slots_[j], 1))};
  } catch (const PyErrSet&) {
    fail(j);
  }
}

std::vector<Ref> Args::dict_seq(const char* name) const {
  const std::size_t j = slot(name);
  try {
    std::vector<Ref> out;
    for_each_item(slots_[j], [&](PyObject* item) {
      if (!PyDict_Check(item)) not_instance(item, "dict");
      // Py_NewRef makes each Ref an owned reference, so the dicts stay alive after the call's
      // arguments are released.
      out.emplace_back(Py_NewRef(item));
    });
    return out;
  } catch (const PyErrSet&) {
    fail(j);
  }
}

// The 3-D converter: rank exactly 3, float64, read by byte strides like
// copy_matrix so that any layout gives the same values.
std::vector<Matrix> Args::array3(const char* name) const {
  const std::size_t slot_j = slot(name);
  PyArrayObject* arr = nullptr;
  try {
    // Only the type check can raise a Python error; the copy below cannot, so it sits outside the
    // try.
    arr = as_float_array(slots_[slot_j], 3);
  } catch (const PyErrSet&) {
    fail(slot_j);
  }
  // The array is read as k slabs of r rows by c columns, each copied into its own Matrix; k = 0
  // gives an empty vector.
  const npy_intp k = PyArray_DIMS(arr)[0], r = PyArray_DIMS(arr)[1], c = PyArray_DIMS(arr)[2];
  const npy_intp s0 = PyArray_STRIDES(arr)[0], s1 = PyArray_STRIDES(arr)[1], s2 = PyArray_STRIDES(arr)[2];
  const char* data = static_cast<const char*>(PyArray_DATA(arr));
  // Blocks of rows, as in copy_matrix, so each source row is read once while
  // it is in cache whatever the layout.
  constexpr npy_intp kBlock = 256;
  std::vector<Matrix> out;
  out.reserve(static_cast<std::size_t>(k));
  for (npy_intp j = 0; j < k; ++j) {
    Matrix m(r, c);
    const char* slab = data + j * s0;
    for (npy_intp i0 = 0; i0 < r; i0 += kBlock) {
      const npy_intp i1 = std::min(r, i0 + kBlock);
      for (npy_intp col = 0; col < c; ++col) {
        double* dest = m.col(col).data();
        const char* src = slab + col * s2;
        for (npy_intp i = i0; i < i1; ++i) dest[i] = load(src + i * s1);
      }
    }
    out.push_back(std::move(m));
  }
  return out;
}

// Takes and clears the pending error, normalizing it when there is one, so the indicator is empty
// afterwards.
PyException PyException::fetch() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  if (type != nullptr) PyErr_NormalizeException(&type, &value, &tb);
  PyException e;
  e.type_ = Ref(type);
  e.value_ = Ref(value);
  e.tb_ = Ref(tb);
  return e;
}

void PyException::restore() noexcept {
  // PyErr_Restore steals the three references.
  PyErr_Restore(type_.release(), value_.release(), tb_.release());
}

// Calls fn(arg). On failure the error is moved into `error` and cleared from the interpreter, and
// a null Ref is returned for the caller to test.
Ref call_python(PyObject* fn, PyObject* arg, PyException& error) {
  Ref result(PyObject_CallFunctionObjArgs(fn, arg, static_cast<PyObject*>(nullptr)));
  if (!result) error = PyException::fetch();
  return result;
}

// Reads a table of doubles into a flat row-major buffer. On success it returns true; on failure it
// returns false with rows reset and the error moved into `error`.
bool rows_from_python(PyObject* obj, PyRows& rows, PyException& error) {
  rows = PyRows{};
  try {
    ensure_numpy();
    // Fast path: a 2-D float64 array is read in row-major order by its strides. An array of any
    // other dtype or rank falls through to the sequence path.
    if (PyArray_Check(obj)) {
      auto* arr = reinterpret_cast<PyArrayObject*>(obj);
      static PyArray_Descr* f64 = PyArray_DescrFromType(NPY_FLOAT64);
      if (PyArray_NDIM(arr) == 2 && (PyArray_DESCR(arr) == f64 || PyArray_EquivTypes(PyArray_DESCR(arr), f64))) {
        const npy_intp n = PyArray_DIMS(arr)[0], m = PyArray_DIMS(arr)[1];
        const char* data = static_cast<const char*>(PyArray_DATA(arr));
        const npy_intp s0 = PyArray_STRIDES(arr)[0], s1 = PyArray_STRIDES(arr)[1];
        rows.n = static_cast<std::size_t>(n);
        // With no rows the width is reported as 0, whatever the second dimension.
        rows.m = n > 0 ? static_cast<std::size_t>(m) : 0;
        rows.values.resize(static_cast<std::size_t>(n * m));
        double* out = rows.values.data();
        for (npy_intp i = 0; i < n; ++i)
          for (npy_intp j = 0; j < m; ++j) *out++ = load(data + i * s0 + j * s1);
        return true;
      }
    }
    // The generic path reads nested sequences. m comes from the first row, and a row of another
    // length sets ragged but is still appended. For [[1, 2], [3]] the result is n = 2, m = 2,
    // values 1, 2, 3, with ragged set.
    for_each_item(obj, [&](PyObject* item) {
      const std::size_t before = rows.values.size();
      for_each_item(item, [&](PyObject* v) { rows.values.push_back(to_f64(v)); });
      const std::size_t len = rows.values.size() - before;
      if (rows.n == 0) {
        rows.m = len;
      } else if (len != rows.m) {
        rows.ragged = true;
      }
      ++rows.n;
    });
    return true;
  } catch (const PyErrSet&) {
  } catch (const std::bad_alloc&) {
    // An allocation failure becomes a Python MemoryError, so it is captured like any other error.
    PyErr_NoMemory();
  }
  rows = PyRows{};
  error = PyException::fetch();
  return false;
}

}  // namespace velkor::py

namespace velkor::py {

// Exposes the file-local converters to code outside this file.
std::uint64_t item_u64(PyObject* obj) { return to_u64(obj); }
std::string item_str(PyObject* obj) { return to_str(obj); }
bool item_bool(PyObject* obj) { return to_bool(obj); }

}  // namespace velkor::py
