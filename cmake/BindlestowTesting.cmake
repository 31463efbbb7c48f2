# bindlestow_add_test(NAME name COMMAND cmd... [ENVIRONMENT VAR=value...] [LABELS l...] [TIMEOUT s])
# Registers a CTest test with the environment every test of the project runs in:
# offscreen Qt, a silent audio driver, sanitizers that stop at the first report.
set(BINDLESTOW_LSAN_SUPPRESSIONS ${CMAKE_CURRENT_LIST_DIR}/../tests/lsan.supp)
function(bindlestow_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "COMMAND;ENVIRONMENT;LABELS" ${ARGN})
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SDL_AUDIODRIVER=dummy;LC_ALL=C.UTF-8;ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:strict_string_checks=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1;LSAN_OPTIONS=suppressions=${BINDLESTOW_LSAN_SUPPRESSIONS}:print_suppressions=0;${T_ENVIRONMENT}")
endfunction()
