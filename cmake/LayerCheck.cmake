# The layer rule: a file of a source folder includes only from its own folder
# and the folders below it in LAYERS (PALIMOR_LAYERS, lowest first). res/
# (the resource identifiers) is open to every layer; tests/ and bench/ are not
# layers and are not checked.
# A layer may be cut into sub-folders by role (SUBLAYERS, "layer:lowest,...,highest"
# for each such layer, separated by "|"): its every source then lies in one of
# them, and a source of one includes from its own layer only out of its own
# sub-folder and those below it. Other layers may include any of them.
#   cmake -DROOT=<source tree> -DLAYERS=platform,common,... [-DSUBLAYERS=ntfs:format,volume|...] -P LayerCheck.cmake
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

string(REPLACE "|" ";" _cut_layers "${SUBLAYERS}")
foreach(_cut IN LISTS _cut_layers)
  string(REGEX REPLACE ":.*" "" _owner "${_cut}")
  string(REGEX REPLACE "^[^:]*:" "" _subs "${_cut}")
  string(REPLACE "," ";" _subs "${_subs}")
  set(_subs_${_owner} ${_subs})
  list(JOIN _subs ", " _names_${_owner})
  set(_rank 0)
  foreach(_sub IN LISTS _subs)
    set(_subrank_${_owner}_${_sub} ${_rank})
    math(EXPR _rank "${_rank} + 1")
  endforeach()
endforeach()

set(_faults)
foreach(_layer IN LISTS _layers)
  file(GLOB_RECURSE _files RELATIVE ${ROOT} ${ROOT}/${_layer}/*.cpp ${ROOT}/${_layer}/*.h)
  foreach(_file IN LISTS _files)
    # In a layer cut by role: the file's own sub-folder, or a fault.
    set(_own_sub)
    if(DEFINED _subs_${_layer})
      string(REGEX REPLACE "^${_layer}/" "" _rest "${_file}")
      string(REGEX MATCH "^[^/]*/" _own_sub "${_rest}")
      string(REPLACE "/" "" _own_sub "${_own_sub}")
      if(NOT DEFINED _subrank_${_layer}_${_own_sub})
        list(APPEND _faults "${_file} lies in none of ${_layer}/'s sub-folders (${_names_${_layer}})")
        set(_own_sub)
      endif()
    endif()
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
      elseif(_own_sub AND _folder STREQUAL _layer)
        string(REGEX REPLACE "^${_layer}/([^/]*)/.*" "\\1" _sub "${_path}")
        if(NOT DEFINED _subrank_${_layer}_${_sub} OR _sub STREQUAL _path)
          list(APPEND _faults "${_file} includes ${_path}, which is in none of ${_layer}/'s sub-folders")
        elseif(_subrank_${_layer}_${_sub} GREATER _subrank_${_layer}_${_own_sub})
          list(APPEND _faults "${_file} includes ${_path} from the sub-folder above its own")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(_faults)
  list(JOIN _faults "\n  " _text)
  message(FATAL_ERROR "Includes against the layers (${LAYERS}):\n  ${_text}")
endif()
message(STATUS "Every folder includes only from its own layer and those below it (and within a layer cut by role, from its own sub-folder and those below it).")
