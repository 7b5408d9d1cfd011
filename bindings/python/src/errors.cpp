/*
 * Turns C++ exceptions into Python errors. The active exception is rethrown and sorted by type:
 * library and binding errors become ValueError, allocation and length failures become MemoryError,
 * and anything else becomes a lazily created panic type, reported on stderr first.
 */
#include "errors.hpp"

#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>

#include "frame.hpp"

namespace velkor::py {
namespace {

void raise_panic(const char* message) noexcept {
  std::fprintf(stderr, "velkor: internal error (a bug, please report it): %s\n", message);
  PyObject* type = panic_exception_type();
  if (type == nullptr) return;  // error already set by the type's creation
  PyErr_SetString(type, message);
}

}  // namespace

void to_py(const velkor::Error& e) { PyErr_SetString(PyExc_ValueError, e.what()); }

PyObject* panic_exception_type() {
  // Kept for the life of the process once made; if creation fails it stays null, so the next call
  // tries again.
  static PyObject* type = nullptr;
  if (type == nullptr) {
    type = PyErr_NewExceptionWithDoc(
        "velkor._core.PanicException",
        "A broken internal invariant of velkor (a bug), not bad input.", PyExc_BaseException, nullptr);
  }
  return type;
}

void set_python_error_from_current_exception() noexcept {
  try {
    throw;
  } catch (const PyErrSet&) {
    // PyErrSet means a Python error is already pending; the SystemError covers a throw with none
    // set.
    if (!PyErr_Occurred())
      PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
  } catch (const velkor::Error& e) {
    to_py(e);
  } catch (const ValueError& e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_panic(e.what());
  } catch (...) {
    raise_panic("unknown C++ exception");
  }
}

}  // namespace velkor::py
