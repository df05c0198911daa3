# The folder dist/ and the two zips: the tool, FFmpeg with its notice and licences, and FFmpeg's
# complete corresponding source.
vexlo_add_test(NAME package_contents
         COMMAND ${VEXLO_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/check_package.py
                 ${CMAKE_SOURCE_DIR}/dist $<TARGET_FILE:vexlo> ${CMAKE_BINARY_DIR}
                 ${VEXLO_ZIP_NAME} ${CMAKE_CPACK_COMMAND} ${CMAKE_SOURCE_DIR}/scripts/ffmpeg/pins)
set_tests_properties(package_contents PROPERTIES TIMEOUT 900)

# The ffmpeg.exe we build: the pinned version, nothing that reaches a network or a device, only
# Windows' own DLLs; and a tarball that is not the pinned one stops its build.
vexlo_add_test(NAME ffmpeg_build
         COMMAND ${VEXLO_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/check_ffmpeg.py
                 ${CMAKE_SOURCE_DIR}/dist/ffmpeg.exe ${CMAKE_SOURCE_DIR}/scripts/ffmpeg)
set_tests_properties(ffmpeg_build PROPERTIES TIMEOUT 900)
