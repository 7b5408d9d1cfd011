# Finds pocketfft's header-only FFT, fetched by tools/fetch_pocketfft.sh into a
# cache outside the source tree, and checks the header's SHA-256.
# Defines the target pocketfft::pocketfft and POCKETFFT_LICENSE (the licence text).
set(_pocketfft_pin 0.19.0)
set(_pocketfft_sha256 9ed4da5afa1f7e3fc550324c2cc9353d373a23fda0975dac643fd26c4e311250)
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_pocketfft_cache "$ENV{XDG_CACHE_HOME}")
else()
  set(_pocketfft_cache "$ENV{HOME}/.cache")
endif()
find_path(POCKETFFT_INCLUDE_DIR pocketfft_hdronly.h
  HINTS "$ENV{VELKOR_POCKETFFT_DIR}" "${_pocketfft_cache}/velkor/pocketfft-pythran-${_pocketfft_pin}"
  NO_DEFAULT_PATH)
if(NOT POCKETFFT_INCLUDE_DIR)
  message(FATAL_ERROR "pocketfft header not found in ${_pocketfft_cache}/velkor/pocketfft-pythran-${_pocketfft_pin} "
                      "(or $VELKOR_POCKETFFT_DIR). Run `bash tools/fetch_pocketfft.sh` (tools/setup_system.sh does) first.")
endif()
file(SHA256 "${POCKETFFT_INCLUDE_DIR}/pocketfft_hdronly.h" _pocketfft_got)
if(NOT _pocketfft_got STREQUAL _pocketfft_sha256)
  message(FATAL_ERROR "pocketfft header ${POCKETFFT_INCLUDE_DIR}/pocketfft_hdronly.h has SHA-256 ${_pocketfft_got}, "
                      "expected ${_pocketfft_sha256}. Delete that directory and run `bash tools/fetch_pocketfft.sh`.")
endif()
set(POCKETFFT_LICENSE "${POCKETFFT_INCLUDE_DIR}/LICENSE.pocketfft")
if(NOT TARGET pocketfft::pocketfft)
  add_library(pocketfft::pocketfft INTERFACE IMPORTED)
  target_include_directories(pocketfft::pocketfft SYSTEM INTERFACE "${POCKETFFT_INCLUDE_DIR}")
  # One plan per call on the caller's thread: no plan cache, no worker threads.
  target_compile_definitions(pocketfft::pocketfft INTERFACE POCKETFFT_NO_MULTITHREADING POCKETFFT_CACHE_SIZE=0)
endif()
message(STATUS "pocketfft: ${POCKETFFT_INCLUDE_DIR}")
