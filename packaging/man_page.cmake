# Writes one manual page: the hand-written page with its version and date
# filled in, compressed as Debian wants it (gzip -9n: no name and no time
# stamp inside, so rebuilding gives the same bytes).
#   cmake -DINPUT=....1 -DOUTPUT=....1.gz -DVERSION=... -DDATE=... -P man_page.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${INPUT}" page)
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@DATE@" "${DATE}" page "${page}")
get_filename_component(plain "${OUTPUT}" NAME_WLE)
get_filename_component(dir "${OUTPUT}" DIRECTORY)
file(WRITE "${dir}/${plain}" "${page}")
execute_process(COMMAND gzip -9n -c "${dir}/${plain}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${dir}/${plain}")
endif()
