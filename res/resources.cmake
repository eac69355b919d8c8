# The resource script is kept in UTF-8; the resource compiler reads it as GBK.
set(_rc_utf8 ${CMAKE_SOURCE_DIR}/res/palimor.rc)
set(_rc_gbk ${CMAKE_BINARY_DIR}/res/palimor.gbk.rc)
file(GLOB _rc_deps CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/*)
add_custom_command(OUTPUT ${_rc_gbk}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/res
  COMMAND iconv -f UTF-8 -t GBK ${_rc_utf8} -o ${_rc_gbk}
  DEPENDS ${_rc_deps}
  COMMENT "Converting the resource script to GBK")
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 936 -I ${CMAKE_SOURCE_DIR}/res -I ${CMAKE_SOURCE_DIR}")
set(PALIMOR_RESOURCE_OBJ ${_rc_gbk})
