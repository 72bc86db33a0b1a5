# SPDX-License-Identifier: GPL-3.0-or-later
# One command of a Windows program under Wine, as a user runs it: its exit status and a line
# that its output (standard output and error together) must hold, whole.
#   cmake -DNAME=case -DRUNNER=... -DPROGRAM=... -DARGS='a|b' -DSTATUS=0 -DLINE=... -DDIR=... -P run_case.cmake
# LINE "" checks the status alone. CONTAINS, when given, is text that the output must hold, and
# ABSENT text that it must not.
cmake_policy(SET CMP0007 NEW)
file(MAKE_DIRECTORY ${DIR})
string(REPLACE "|" ";" args "${ARGS}")
# Into a file, not a pipe: a Wine server that the program starts keeps a pipe open past its end.
set(output ${DIR}/${NAME}.out)
execute_process(COMMAND ${RUNNER} ${PROGRAM} ${args} WORKING_DIRECTORY ${DIR} RESULT_VARIABLE status
                OUTPUT_FILE ${output} ERROR_FILE ${output} TIMEOUT 100)
file(READ ${output} out)
string(REPLACE "\r\n" "\n" out "${out}")
message("${out}")
if(NOT status STREQUAL STATUS)
  message(FATAL_ERROR "exit status ${status}, expected ${STATUS}")
endif()
if(NOT LINE STREQUAL "")
  string(REPLACE "\n" ";" lines "${out}")
  # The lines are compared whole: a ';' in one would split it.
  string(REPLACE ";" "\\;" wanted "${LINE}")
  list(FIND lines "${wanted}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "no line \"${LINE}\" in the output")
  endif()
endif()
if(DEFINED CONTAINS)
  string(FIND "${out}" "${CONTAINS}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the output lacks \"${CONTAINS}\"")
  endif()
endif()
if(DEFINED ABSENT)
  string(FIND "${out}" "${ABSENT}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the output holds \"${ABSENT}\"")
  endif()
endif()
