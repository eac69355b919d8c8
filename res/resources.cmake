# The resource script is kept in UTF-8; the resource compiler reads it as GBK.
set(_rc_utf8 ${CMAKE_SOURCE_DIR}/res/palimor.rc)
set(_rc_gbk ${CMAKE_BINARY_DIR}/res/palimor.gbk.rc)
# The artwork sits in subfolders; a change to any file regenerates the script,
# which makes the resource compiler run again.
file(GLOB_RECURSE _rc_deps CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/res/*)
add_custom_command(OUTPUT ${_rc_gbk}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/res
  COMMAND iconv -f UTF-8 -t GBK ${_rc_utf8} -o ${_rc_gbk}
  DEPENDS ${_rc_deps}
  COMMENT "Converting the resource script to GBK")
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -c 936 -I ${CMAKE_SOURCE_DIR}/res -I ${CMAKE_SOURCE_DIR}")
# Compiled once and linked into the program and into the test programs that
# load the program's own dialogs, strings and pictures.
add_library(palimor_resources OBJECT ${_rc_gbk})
set(PALIMOR_RESOURCE_OBJ $<TARGET_OBJECTS:palimor_resources>)
