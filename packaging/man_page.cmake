# Writes the companion's manual page: the hand-written template with the
# commands filled in from `zorvik --help`, so the page lists every command
# the installed program has. Compressed as Debian wants it (gzip -9n: no
# name and no time stamp inside, so rebuilding gives the same bytes).
#   cmake -DZORVIK=... -DTEMPLATE=... -DOUTPUT=....gz -DVERSION=... -DDATE=... -P man_page.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${ZORVIK}" --help OUTPUT_VARIABLE usage RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${ZORVIK} --help ended with ${rc}")
endif()
string(REGEX REPLACE "\n$" "" usage "${usage}")
# roff: a backslash is written \e, a minus \-, and a line that would start
# with a control character is guarded by \&.
string(REPLACE "\\" "\\e" usage "${usage}")
string(REPLACE "-" "\\-" usage "${usage}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" usage "${usage}")
file(READ "${TEMPLATE}" page)
string(REPLACE "@USAGE@" "${usage}" page "${page}")
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@DATE@" "${DATE}" page "${page}")
get_filename_component(plain "${OUTPUT}" NAME_WLE)
get_filename_component(dir "${OUTPUT}" DIRECTORY)
file(WRITE "${dir}/${plain}" "${page}")
execute_process(COMMAND gzip -9n -c "${dir}/${plain}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${dir}/${plain}")
endif()
