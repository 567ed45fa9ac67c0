# One helper per kind of target, so each layer is one library and each test one line.

set(TABULON_WARNINGS -Wall -Wextra -Wpedantic)

if(TABULON_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TABULON_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TABULON_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TABULON_SANITIZE must be empty, 'address' or 'thread'")
endif()

# tabulon_add_library(<layer> SOURCES ... DEPENDS ...)
# Builds src/<layer> as the static library tabulon_<layer>; headers are included as "<layer>/file.h".
function(tabulon_add_library layer)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  set(target tabulon_${layer})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${TABULON_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
endfunction()

set(TABULON_TEST_TIMEOUT 300 CACHE STRING "Seconds a test may run before ctest stops it and fails it")

# tabulon_add_test(<name> LABEL <area> SOURCES ... DEPENDS ... [TIMEOUT seconds])
# One Qt Test executable registered with CTest under its area's label.
function(tabulon_add_test name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${TABULON_WARNINGS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_DEPENDS})
  add_test(NAME ${name} COMMAND ${name})
  tabulon_set_test_run_properties(${name} "${ARG_LABEL}" "${ARG_TIMEOUT}")
endfunction()

# tabulon_set_test_run_properties(<test> <label> <timeout or empty> [PROPERTY VALUE]...)
# What every CTest run of a test program shares: its label, its time-out and its own temporary folders.
function(tabulon_set_test_run_properties name label timeout)
  # A hung test fails after its time-out instead of holding the run: five minutes unless the test asks for
  # more, and three times as long under a sanitizer, which slows a program down several times over.
  if(NOT timeout)
    set(timeout ${TABULON_TEST_TIMEOUT})
  endif()
  if(TABULON_SANITIZE)
    math(EXPR timeout "${timeout} * 3")
  endif()
  # Each test program gets a temporary folder of its own, so programs running side by side never share
  # a file there (the sample database, say).
  set(test_tmp ${CMAKE_BINARY_DIR}/test-tmp/${name})
  file(MAKE_DIRECTORY ${test_tmp}/tmp ${test_tmp}/runtime)
  file(CHMOD ${test_tmp}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set_tests_properties(${name} PROPERTIES
    LABELS "${label}"
    TIMEOUT ${timeout}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TMPDIR=${test_tmp}/tmp;XDG_RUNTIME_DIR=${test_tmp}/runtime"
    ${ARGN})
endfunction()

# tabulon_add_test_run(<name> LABEL <area> COMMAND ...)
# One more CTest run of a test program built by tabulon_add_test (through a wrapper, with other
# arguments), with the same time-out and temporary folders. Exit status 77 counts as a skip.
function(tabulon_add_test_run name)
  cmake_parse_arguments(ARG "" "LABEL" "COMMAND" ${ARGN})
  add_test(NAME ${name} COMMAND ${ARG_COMMAND})
  tabulon_set_test_run_properties(${name} "${ARG_LABEL}" "" SKIP_RETURN_CODE 77)
endfunction()
