# Decides whether the tests and the benchmarks are built (CORVANE_BUILD_TESTS,
# CORVANE_BUILD_BENCHMARKS): each when it is asked for and its library is found. Looks for
# libarchive too, which scan/ uses when it is there.
set(corvane_left_out "")

set(CORVANE_BUILD_TESTS OFF)
if(CORVANE_TESTS)
  if(CMAKE_CROSSCOMPILING)
    # No GoogleTest package for the target system: tests/ builds Debian's sources.
    set(CORVANE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
    if(EXISTS ${CORVANE_GOOGLETEST_SOURCE}/CMakeLists.txt)
      set(CORVANE_BUILD_TESTS ON)
    else()
      list(APPEND corvane_left_out "the tests (no GoogleTest sources in ${CORVANE_GOOGLETEST_SOURCE}: scripts/install-deps windows)")
    endif()
  else()
    find_package(GTest QUIET)
    if(GTest_FOUND)
      set(CORVANE_BUILD_TESTS ON)
    else()
      list(APPEND corvane_left_out "the tests (GoogleTest not found: scripts/install-deps test)")
    endif()
  endif()
endif()

set(CORVANE_BUILD_BENCHMARKS OFF)
if(CORVANE_BENCHMARKS)
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    set(CORVANE_BUILD_BENCHMARKS ON)
  else()
    list(APPEND corvane_left_out "the benchmarks (Google Benchmark not found: scripts/install-deps bench)")
  endif()
endif()

find_package(LibArchive QUIET)
if(NOT LibArchive_FOUND)
  list(APPEND corvane_left_out "corvane-scan's archive reading (libarchive not found: scripts/install-deps run)")
endif()

if(corvane_left_out)
  list(JOIN corvane_left_out "; " corvane_left_out_text)
  message(STATUS "Left out ${corvane_left_out_text}")
endif()
