# SPDX-License-Identifier: GPL-3.0-or-later
# Writes PROGRAM's manual page (OUT, gzipped) from its --help and --version with help2man. For a
# program with subcommands (its --help lists them under "Subcommands:"), each subcommand's own
# --help becomes a part of the COMMANDS section, so options added later are documented too.
# EXTRA (optional) is a help2man include file with the sections --help does not give
# (ENVIRONMENT, FILES, EXIT STATUS, EXAMPLES).
foreach(v HELP2MAN GZIP PROGRAM NAME OUT)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "gen_man.cmake: ${v} is not set")
  endif()
endforeach()

execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()

set(include_option)
set(section)
string(REGEX MATCH "\nSubcommands:\n(  [^\n]*\n)+" listing "${help}")
if(listing)
  string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*" names "${listing}")
  set(section "[COMMANDS]\n")
  foreach(name ${names})
    string(STRIP "${name}" name)
    execute_process(COMMAND "${PROGRAM}" ${name} --help OUTPUT_VARIABLE sub RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} ${name} --help failed (${status})")
    endif()
    # roff: a backslash is \e, and a line may not begin with a control character.
    string(REPLACE "\\" "\\e" sub "${sub}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" sub "${sub}")
    string(APPEND section ".SS \"${name}\"\n.nf\n${sub}\n.fi\n")
  endforeach()
endif()
if(DEFINED EXTRA AND NOT EXTRA STREQUAL "")
  file(READ "${EXTRA}" extra_sections)
  string(APPEND section "${extra_sections}")
endif()
if(NOT section STREQUAL "")
  file(WRITE "${OUT}.h2m" "${section}")
  set(include_option "--include=${OUT}.h2m")
endif()

get_filename_component(page "${OUT}" NAME_WLE)
get_filename_component(dir "${OUT}" DIRECTORY)
execute_process(COMMAND "${HELP2MAN}" --no-info --section=1 "--name=${NAME}" ${include_option}
                        "--output=${dir}/${page}" "${PROGRAM}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${PROGRAM} (${status})")
endif()
execute_process(COMMAND "${GZIP}" -9nf "${dir}/${page}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${dir}/${page}")
endif()
