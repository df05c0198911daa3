# The folder dist/ and the zip of it: the tool, FFmpeg, FFmpeg's licence and its notice.
add_test(NAME package_contents
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/check_package.py
                 ${CMAKE_SOURCE_DIR}/dist $<TARGET_FILE:vexlo> ${CMAKE_BINARY_DIR}
                 ${VEXLO_ZIP_NAME} ${CMAKE_CPACK_COMMAND})
set_tests_properties(package_contents PROPERTIES TIMEOUT 900)
