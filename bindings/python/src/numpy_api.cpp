/*
 * Defining VELKOR_NUMPY_IMPORT before the header keeps NO_IMPORT_ARRAY unset, so this unit owns
 * the NumPy API table that ensure_numpy fills once.
 */
#define VELKOR_NUMPY_IMPORT
#include "numpy_api.hpp"

#include <string>

#include "velkor_common/error.hpp"

namespace velkor::py {
namespace {

int import_numpy() {
  import_array1(-1);
  return 0;
}

}  // namespace

void ensure_numpy() {
  static bool ready = false;
  if (ready) return;
  if (import_numpy() < 0) {
    PyErr_Clear();
    throw InternalError("Failed to access NumPy array API capsule");
  }
  ready = true;
}

}  // namespace velkor::py
