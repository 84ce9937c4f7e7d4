# Helpers shared by every folder.
#
# velorin_library(NAME SOURCES ... [DEPS ...] [PKG ...])
#   A static library; DEPS are other targets, PKG are pkg-config module names.
# velorin_test(NAME LABEL unit|integration|e2e [REALTIME] SOURCES ... [DEPS ...] [TIMEOUT s] [ENV k=v ...])
#   A GoogleTest program registered with ctest under the given label. REALTIME adds the label
#   "realtime": the test measures recorded audio or real-time timers, and .ci/run gives it a second
#   try when it fails (a loaded machine); any other test fails the run at its first failure.

function(velorin_pkg out)
  set(targets)
  foreach(mod IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "PKG_${mod}" var)
    if(NOT TARGET PkgConfig::${var})
      pkg_check_modules(${var} REQUIRED IMPORTED_TARGET GLOBAL ${mod})
    endif()
    list(APPEND targets PkgConfig::${var})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(velorin_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PKG" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  velorin_pkg(pkgs ${A_PKG})
  target_link_libraries(${name} PUBLIC ${A_DEPS} ${pkgs} Threads::Threads)
endfunction()

function(velorin_test name)
  cmake_parse_arguments(A "REALTIME" "LABEL;TIMEOUT" "SOURCES;DEPS;PKG;ENV" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  if(A_REALTIME)
    list(APPEND A_LABEL realtime)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_executable(${name} ${A_SOURCES})
  velorin_pkg(pkgs ${A_PKG})
  target_link_libraries(${name} PRIVATE ${A_DEPS} ${pkgs} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABEL}" TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "VELORIN_SOURCE_DIR=${CMAKE_SOURCE_DIR};VELORIN_BINARY_DIR=${CMAKE_BINARY_DIR};${A_ENV}")
endfunction()
