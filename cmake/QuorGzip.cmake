# cmake -DGZIP=<gzip> -DIN=<file> -DOUT=<file.gz> -P QuorGzip.cmake
# Compresses IN into OUT with neither name nor time stamp in the header, so that the same input
# always gives the same bytes.
execute_process(COMMAND ${GZIP} -9 -n -c ${IN} OUTPUT_FILE ${OUT}.part RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  file(REMOVE ${OUT}.part)
  message(FATAL_ERROR "gzip ${IN} failed: ${_result}")
endif()
file(RENAME ${OUT}.part ${OUT})
