# The compile-alone check's self-test: builds the check over tests/alonecheck
# in a fresh folder (never the build's own, whose ninja may be busy) and prints
# what it said; the ctest entry's expressions decide.
# cmake -DROOT=<source tree> -DOUT=<scratch folder> -DCXX=<compiler> -P CompileAloneSelfTest.cmake
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${ROOT}/tests/alonecheck -B ${OUT} -G Ninja
                        -DPALIMOR_ROOT=${ROOT} -DCMAKE_CXX_COMPILER=${CXX}
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "the fixture did not configure:\n${_out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${OUT} --target check_alone -- -k 0
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
message("${_out}")
if(_rc EQUAL 0)
  message(FATAL_ERROR "the check passed a source that does not compile alone")
endif()
