# Every source must compile on its own, outside any unity batch and without
# the precompiled headers: a batch lets a source lean on the includes of the
# sources before it, and the run command builds without batches, so a missing
# include there breaks the first command a user meets while the batched test
# build stays green.
#
# palimor_compile_alone(<target> SOURCES <file>... [PCH <header>] [DEFINES <d>...])
# adds <target>: a syntax-only compile of each source alone, which writes a
# stamp when it passes. The stamp's depfile names the source's own headers, so
# a source is compiled again only when its text or one of its includes changed
# since it last passed. PCH names a header compiled once for the target and
# read before each source (the test sources may keep theirs).
#
# A source that fails leaves no stamp and is named by ninja's "FAILED:" line
# with the compiler's message below it; build the target with `-k 0` to hear
# of every one.
#
# The compiles go through the build's compiler cache (in its depend mode:
# CMakeLists.txt says why), which
# keeps a syntax check's verdict like any compile's: a fresh clone or another
# work tree checks again only the sources whose text or includes differ from
# one that passed before (a fresh build folder's check of every source costs
# about eight minutes of a core).

set(PALIMOR_ALONE_FLAGS -std=c++20 -fexec-charset=GB18030 -w
    -DWINVER=0x0501 -D_WIN32_WINNT=0x0501 -D_WIN32_IE=0x0600 -DSTRICT -DNOMINMAX)

function(palimor_compile_alone target)
  cmake_parse_arguments(PARSE_ARGV 1 _a "" "PCH;ROOT" "SOURCES;DEFINES;INCLUDES")
  if(NOT _a_ROOT)
    set(_a_ROOT ${CMAKE_SOURCE_DIR})
  endif()
  set(_flags ${PALIMOR_ALONE_FLAGS} -I${_a_ROOT})
  foreach(_inc ${_a_INCLUDES})
    list(APPEND _flags -I${_inc})
  endforeach()
  foreach(_def ${_a_DEFINES})
    list(APPEND _flags -D${_def})
  endforeach()
  set(_out ${CMAKE_BINARY_DIR}/alone/${target})
  set(_pch_dep)
  set(_pch_flags)
  if(_a_PCH)
    # gcc reads <name>.gch in place of <name> when the flags match; the
    # stand-in header only includes the real one.
    get_filename_component(_pch_name ${_a_PCH} NAME)
    set(_pch_h ${_out}/pch/${_pch_name})
    file(MAKE_DIRECTORY ${_out}/pch)
    file(WRITE ${_pch_h}.in "#include \"${_a_PCH}\"\n")
    configure_file(${_pch_h}.in ${_pch_h} COPYONLY)
    add_custom_command(OUTPUT ${_pch_h}.gch
      COMMAND ${CMAKE_CXX_COMPILER} ${_flags} -x c++-header ${_pch_h} -o ${_pch_h}.gch -MMD -MF ${_pch_h}.d
              -MT ${_pch_h}.gch
      DEPENDS ${_a_PCH}
      DEPFILE ${_pch_h}.d
      COMMENT "Precompiling ${_pch_name} for ${target}"
      VERBATIM)
    set(_pch_dep ${_pch_h}.gch)
    set(_pch_flags -include ${_pch_h})
  endif()
  # (The depend mode only without a precompiled header: its stand-in header
  # names the real one by absolute path, which no other clone shares.)
  set(_launcher ${CMAKE_CXX_COMPILER_LAUNCHER})
  if(PALIMOR_CCACHE_ALONE AND NOT _a_PCH)
    set(_launcher ${PALIMOR_CCACHE_ALONE})
  endif()
  set(_stamps)
  foreach(_src ${_a_SOURCES})
    file(RELATIVE_PATH _rel ${_a_ROOT} ${_src})
    set(_stamp ${_out}/${_rel}.ok)
    get_filename_component(_dir ${_stamp} DIRECTORY)
    add_custom_command(OUTPUT ${_stamp}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
      COMMAND ${_launcher} ${CMAKE_CXX_COMPILER} ${_flags} ${_pch_flags} -fsyntax-only -MMD -MF ${_stamp}.d
              -MT ${_stamp} ${_src}
      COMMAND ${CMAKE_COMMAND} -E touch ${_stamp}
      DEPENDS ${_src} ${_pch_dep}
      DEPFILE ${_stamp}.d
      COMMENT "Compiling ${_rel} alone"
      VERBATIM)
    list(APPEND _stamps ${_stamp})
  endforeach()
  add_custom_target(${target} DEPENDS ${_stamps})
endfunction()
