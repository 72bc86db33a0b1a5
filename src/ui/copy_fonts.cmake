# Copies the font files that exist in SRC into DST (the `font` folder beside the program).
file(MAKE_DIRECTORY "${DST}")
foreach(f Pretendard-Medium.ttf Pretendard-Regular.ttf Pretendard-Bold.ttf HALVO.ttf
          Pretendard-LICENSE.txt HALVO-LICENSE.txt)
  if(EXISTS "${SRC}/${f}")
    file(COPY "${SRC}/${f}" DESTINATION "${DST}")
  endif()
endforeach()
