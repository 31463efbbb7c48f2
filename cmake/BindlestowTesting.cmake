# bindlestow_add_test(NAME name COMMAND cmd... [ENVIRONMENT VAR=value...] [LABELS l...] [TIMEOUT s])
# Registers a CTest test with the environment every test of the project runs in:
# offscreen Qt, a silent audio driver, sanitizers that stop at the first report and end
# the process with an abort (never with exit code 1, which the cli also gives for a
# failed archive).
#
# Every test runs under tests/harness.py: the sanitizer reports of every process the test
# starts are collected, and any report fails the test whatever its exit code; a
# GoogleTest program that skipped cases, and a Python test that skipped cases, end with
# exit code 77, which CTest shows as skipped (SKIP_RETURN_CODE).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(BINDLESTOW_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/../tests/lsan.supp)
set(BINDLESTOW_TEST_HARNESS ${CMAKE_CURRENT_LIST_DIR}/../tests/harness.py)
function(bindlestow_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND;ENVIRONMENT;LABELS" ${ARGN})
  # add_test turns a target name into its file only in first place: do it here.
  list(POP_FRONT T_COMMAND program)
  if(TARGET ${program})
    set(program $<TARGET_FILE:${program}>)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${Python3_EXECUTABLE} ${BINDLESTOW_TEST_HARNESS} ${program} ${T_COMMAND})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    SKIP_RETURN_CODE 77
    LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy;LC_ALL=C.UTF-8;ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1;UBSAN_OPTIONS=abort_on_error=1:halt_on_error=1:print_stacktrace=1;LSAN_OPTIONS=suppressions=${BINDLESTOW_LSAN_SUPPRESSIONS}:print_suppressions=0;${T_ENVIRONMENT}")
endfunction()
