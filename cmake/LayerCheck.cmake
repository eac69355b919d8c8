# The layer rule: a file of a source folder includes only from its own folder
# and the folders below it in LAYERS (PALIMOR_LAYERS, lowest first). res/
# (the resource identifiers) is open to every layer; tests/ and bench/ are not
# layers and are not checked.
#   cmake -DROOT=<source tree> -DLAYERS=platform,common,... -P LayerCheck.cmake
# Ends with an error that lists every include that breaks the rule.

cmake_minimum_required(VERSION 3.24)

# Includes allowed against the rule, as "folder/File.h:included/File.h", each
# with a line saying why. None today.
set(_exceptions)

string(REPLACE "," ";" _layers "${LAYERS}")
set(_rank 0)
foreach(_layer IN LISTS _layers)
  set(_rank_${_layer} ${_rank})
  math(EXPR _rank "${_rank} + 1")
endforeach()

set(_faults)
foreach(_layer IN LISTS _layers)
  file(GLOB_RECURSE _files RELATIVE ${ROOT} ${ROOT}/${_layer}/*.cpp ${ROOT}/${_layer}/*.h)
  foreach(_file IN LISTS _files)
    file(STRINGS ${ROOT}/${_file} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*/")
    foreach(_line IN LISTS _includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" _path "${_line}")
      string(REGEX REPLACE "/.*" "" _folder "${_path}")
      if(_folder STREQUAL "res" OR "${_file}:${_path}" IN_LIST _exceptions)
        continue()
      endif()
      if(NOT DEFINED _rank_${_folder})
        list(APPEND _faults "${_file} includes ${_path}, which is in no layer")
      elseif(_rank_${_folder} GREATER _rank_${_layer})
        list(APPEND _faults "${_file} includes ${_path} from the layer above it")
      endif()
    endforeach()
  endforeach()
endforeach()

if(_faults)
  list(JOIN _faults "\n  " _text)
  message(FATAL_ERROR "Includes against the layers (${LAYERS}):\n  ${_text}")
endif()
message(STATUS "Every folder includes only from its own layer and those below it.")
