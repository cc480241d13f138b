# cmake -DPROGRAM=<program> -DARGUMENTS=<a;b> -DOUT=<file> -P QuorCapture.cmake
# Writes what the program prints on standard output into OUT; a failing program leaves no OUT.
get_filename_component(_folder ${OUT} DIRECTORY)
file(MAKE_DIRECTORY ${_folder})
execute_process(COMMAND ${PROGRAM} ${ARGUMENTS} OUTPUT_FILE ${OUT}.part RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  file(REMOVE ${OUT}.part)
  message(FATAL_ERROR "${PROGRAM} ${ARGUMENTS} failed: ${_result}")
endif()
file(RENAME ${OUT}.part ${OUT})
