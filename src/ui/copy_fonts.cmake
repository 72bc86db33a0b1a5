# SPDX-License-Identifier: GPL-3.0-or-later
# Copies the font files that exist in SRC into DST (the `font` folder beside the program) and
# names the ones that are missing: the program runs without them, but draws no text in their
# faces, so a build without them must say so.
cmake_policy(SET CMP0057 NEW)
file(MAKE_DIRECTORY "${DST}")
set(fonts Pretendard-Medium.ttf Pretendard-Regular.ttf Pretendard-Bold.ttf
          PretendardJP-Regular.ttf PretendardJP-Medium.ttf PretendardJP-Bold.ttf HALVO.ttf)
set(missing)
foreach(f ${fonts} Pretendard-LICENSE.txt PretendardJP-LICENSE.txt HALVO-LICENSE.txt)
  if(EXISTS "${SRC}/${f}")
    file(COPY "${SRC}/${f}" DESTINATION "${DST}")
  elseif(f IN_LIST fonts)
    list(APPEND missing ${f})
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " names)
  message(WARNING "zr-updater: fonts missing from ${SRC}: ${names}.\n"
    "The desktop program builds and starts without them but draws no text in those faces, and "
    "the ui tests that need them skip. Run scripts/fonts (it fetches them from the npm registry) and build again.")
endif()
