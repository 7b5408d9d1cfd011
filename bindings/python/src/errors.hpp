// The one exception translator: C++ exceptions in, Python errors out.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "velkor_common/error.hpp"

namespace velkor::py {

// Sets ValueError with the library error's text unchanged.
void to_py(const velkor::Error& e);

// The panic exception type (a BaseException subclass), created on first use.
PyObject* panic_exception_type();

// Maps the exception being handled (call only inside a catch block) to the
// current Python error: velkor::Error and binding checks -> ValueError,
// allocation failure -> MemoryError, InternalError and anything else -> the
// panic exception (reported on stderr first).
void set_python_error_from_current_exception() noexcept;

// Runs body (returning PyObject* or int) with every exception mapped.
template <class R, class F>
R guarded(F&& body, R on_error) noexcept {
  try {
    return body();
  } catch (...) {
    set_python_error_from_current_exception();
    return on_error;
  }
}

}  // namespace velkor::py
