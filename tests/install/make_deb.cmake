# Builds the Debian package afresh into OUT, as `cpack -G DEB` in the build folder does.
#   cmake -DCPACK=... -DCONFIG=<build>/CPackConfig.cmake -DOUT=<dir> -P make_deb.cmake
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${CPACK} -G DEB --config ${CONFIG} -B ${OUT}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed (${status}):\n${output}")
endif()
