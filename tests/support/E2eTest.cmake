# velorin_e2e_test(NAME [REALTIME] [TIMEOUT s] SOURCES ... [DEPS ...] [PKG ...] [ENV k=v ...]
#                  [VELORIN] [SIPDRIVE] [PROGRAMS MACRO=target ...])
#   An end-to-end test: a velorin_test labelled e2e (REALTIME adds "realtime") on the e2e harness,
#   which starts an Xvfb of its own for every run, so no DISPLAY is needed. Each PROGRAMS entry is
#   built before the test and reaches it as MACRO, the path of the target's file. VELORIN stands for
#   the program and its demo account (VELORIN_EXE, VELORIN_DEMO_ACCOUNT); SIPDRIVE adds sipdrive as a
#   peer (SipDriveProcess.cpp, the SIP test peers and the sipdrive program).
include_guard(GLOBAL)

function(velorin_e2e_test name)
  cmake_parse_arguments(A "REALTIME;VELORIN;SIPDRIVE" "TIMEOUT" "SOURCES;DEPS;PKG;ENV;PROGRAMS" ${ARGN})
  set(sources ${A_SOURCES})
  set(deps ui_e2e_harness ${A_DEPS})
  set(programs ${A_PROGRAMS})
  if(A_VELORIN)
    list(APPEND programs VELORIN_EXE=velorin VELORIN_DEMO_ACCOUNT=velorin-demo-account)
  endif()
  set(needs)
  if(A_SIPDRIVE)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/tests/sipengine/SipDriveProcess.cpp)
    list(APPEND deps sipengine_testpeers)
    list(APPEND needs sipdrive)
  endif()
  set(realtime)
  if(A_REALTIME)
    set(realtime REALTIME)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  velorin_test(${name} LABEL e2e ${realtime} TIMEOUT ${A_TIMEOUT} SOURCES ${sources} DEPS ${deps}
    PKG ${A_PKG} ENV ${A_ENV})
  foreach(entry IN LISTS programs)
    string(REPLACE "=" ";" pair ${entry})
    list(GET pair 0 macro)
    list(GET pair 1 target)
    target_compile_definitions(${name} PRIVATE ${macro}="$<TARGET_FILE:${target}>")
    list(APPEND needs ${target})
  endforeach()
  if(needs)
    add_dependencies(${name} ${needs})
  endif()
endfunction()
