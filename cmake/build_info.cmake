# Script mode (cmake -P), run at every build: writes OUTPUT, the source that gives the program
# its version and the commit it is built from, and touches it only when that text changes.
# In: SOURCE_DIR, OUTPUT, VERSION, COMMIT (a commit to use instead of asking git, or empty).
set(commit "${COMMIT}")
if(commit STREQUAL "")
  set(commit unknown)
  find_package(Git QUIET)
  if(GIT_FOUND)
    # Only the source folder's own checkout counts, not one that merely contains it.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
      WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE top RESULT_VARIABLE failed
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT failed)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${SOURCE_DIR}" source)
    endif()
    if(NOT failed AND top STREQUAL source)
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD
        WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE head RESULT_VARIABLE failed
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT failed)
        set(commit ${head})
        execute_process(COMMAND ${GIT_EXECUTABLE} status --porcelain --untracked-files=no
          WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE changes ERROR_QUIET)
        if(NOT changes STREQUAL "")
          string(APPEND commit "-modified")
        endif()
      endif()
    endif()
  endif()
endif()

file(WRITE ${OUTPUT}.new "// Written by cmake/build_info.cmake at build time.
#include \"app/build_info.h\"

namespace korvelin::app {
const char* const BuildVersion = \"${VERSION}\";
const char* const BuildCommit = \"${commit}\";
}  // namespace korvelin::app
")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
