# SPDX-License-Identifier: GPL-3.0-or-later
# Turns files into byte arrays of a C++ source, so the program carries its art without a
# resource compiler and the tests read the very bytes the program draws.
#   cmake -DOUT=file.cpp -DFILES=a.png;b.png -P embed_files.cmake
# The source defines zr::ui::win32::embedded_files(): every file by its name, in FILES' order.
set(body "")
set(table "")
set(index 0)
foreach(path ${FILES})
  get_filename_component(name ${path} NAME)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Sixteen bytes a line keeps the generated source readable in a diff.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
  string(APPEND body "const unsigned char file_${index}[${size}] = {\n    ${bytes}\n};\n")
  string(APPEND table "    {\"${name}\", file_${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
set(text "// Generated from the program's art by embed_files.cmake; not edited by hand.\n")
string(APPEND text "#include \"ui_win32/embedded_files.hpp\"\n\nnamespace zr::ui::win32 {\nnamespace {\n")
string(APPEND text "${body}")
string(APPEND text "const embedded_file files[] = {\n${table}};\n}  // namespace\n\n")
string(APPEND text "std::span<const embedded_file> embedded_files() { return files; }\n\n}  // namespace zr::ui::win32\n")
# Written only when changed, so a reconfigure does not rebuild what includes nothing new.
if(EXISTS ${OUT})
  file(READ ${OUT} old)
  if(old STREQUAL text)
    return()
  endif()
endif()
file(WRITE ${OUT} "${text}")
