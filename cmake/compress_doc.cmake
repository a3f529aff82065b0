# Script mode (cmake -P): a document as Debian installs it, compressed with gzip -9n (no name
# or time stamp inside, so the same source gives the same bytes). With VERSION, the manual
# page's title line gets the project's version.
# In: INPUT, OUTPUT (ending .gz), GZIP, VERSION (optional).
file(READ ${INPUT} text)
if(DEFINED VERSION)
  string(REGEX REPLACE "(\\.TH [^\n]*)\"korvelin\"" "\\1\"korvelin ${VERSION}\"" text "${text}")
endif()
string(REGEX REPLACE "\\.gz$" "" plain ${OUTPUT})
file(WRITE ${plain} "${text}")
execute_process(COMMAND ${GZIP} -9nf ${plain} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${GZIP} failed on ${plain}")
endif()
