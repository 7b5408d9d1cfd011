// NumPy's C API, imported once per process on first use.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#define PY_ARRAY_UNIQUE_SYMBOL velkor_ARRAY_API
#ifndef VELKOR_NUMPY_IMPORT
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>

namespace velkor::py {

// Imports the C API on first call; throws velkor::InternalError when NumPy
// cannot be imported.
void ensure_numpy();

}  // namespace velkor::py
