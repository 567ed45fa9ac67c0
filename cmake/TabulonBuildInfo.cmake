# The version, the commit and the licence, for --version and About. Configuring runs on every
# scripts/build, so the commit follows the checkout; a tree without git says "unknown".
find_package(Git QUIET)
set(TABULON_COMMIT "unknown")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0 AND commit)
    set(TABULON_COMMIT ${commit})
  endif()
endif()
# configure_file leaves the header alone when nothing changed, so only a new commit rebuilds its users.
configure_file(${CMAKE_CURRENT_LIST_DIR}/tabulonbuildinfo.h.in ${PROJECT_BINARY_DIR}/generated/tabulonbuildinfo.h
  @ONLY)
