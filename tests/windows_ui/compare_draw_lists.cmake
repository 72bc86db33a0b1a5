# SPDX-License-Identifier: GPL-3.0-or-later
# The drawing lists zr-updater.exe --screenshots wrote (OUT) against the recorded references
# (REF): the same calls, line by line, but for the home screen's subtitle, which names the
# system; every picture written beside its list.
file(GLOB references ${REF}/*.draw)
if(NOT references)
  message(FATAL_ERROR "no references in ${REF}")
endif()
foreach(ref ${references})
  get_filename_component(name ${ref} NAME_WE)
  if(NOT EXISTS ${OUT}/${name}.draw OR NOT EXISTS ${OUT}/${name}.png)
    message(FATAL_ERROR "${name}: no drawing list or picture written")
  endif()
  file(SIZE ${OUT}/${name}.png png_size)
  if(png_size LESS 1000)
    message(FATAL_ERROR "${name}.png: ${png_size} bytes")
  endif()
  file(READ ${ref} expected)
  file(READ ${OUT}/${name}.draw got)
  string(REPLACE "Software for Windows PC" "Software for Linux PC" got "${got}")
  if(NOT got STREQUAL expected)
    message(FATAL_ERROR "${name}: the drawing differs from ${ref}:\n${got}")
  endif()
endforeach()
