# Helpers shared by every velkor library.
#
#   velkor_add_library(velkor_x SOURCES a.cpp b.cpp DEPS velkor_common ...)
#   velkor_add_gtest(velkor_x_tests SOURCES tests/a_test.cpp DEPS velkor_x)
#
# Every library reuses one precompiled header (Eigen + the standard library)
# so that Eigen is parsed once per build.

add_library(velkor_pch STATIC ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(velkor_pch PUBLIC Eigen3::Eigen)
target_include_directories(velkor_pch PUBLIC ${PROJECT_SOURCE_DIR}/libs)
if(VELKOR_CHECKED)
  target_compile_definitions(velkor_pch PUBLIC VELKOR_CHECKED)
endif()
target_precompile_headers(velkor_pch PUBLIC
  <algorithm> <cmath> <cstdint> <limits> <memory> <optional> <string> <vector>
  "${PROJECT_SOURCE_DIR}/libs/velkor_common/eigen.hpp")

function(velkor_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC velkor_pch ${ARG_DEPS})
  target_precompile_headers(${name} REUSE_FROM velkor_pch)
endfunction()

function(velkor_add_gtest name)
  if(NOT VELKOR_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest_main Threads::Threads)
  # Compiled as PIC like the shared precompiled header, so it can be reused.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${name} PRIVATE -fPIC)
  target_precompile_headers(${name} REUSE_FROM velkor_pch)
  target_compile_definitions(${name} PRIVATE VELKOR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} DISCOVERY_TIMEOUT 60)
endfunction()
