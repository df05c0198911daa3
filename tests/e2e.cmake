# The end-to-end scenarios run the built tool in dist/ as a user would; the happy path and the
# option bar's layout run in both languages, the rest in English. Python with python3-xlib
# (scripts/setup.sh) drives them through driver/ and its window reader, vexlo_peek.
set(E2E_DIR ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
add_test(NAME e2e_en COMMAND ${VEXLO_PYTHON} -m unittest -v test_e2e test_layout test_sources
         WORKING_DIRECTORY ${E2E_DIR})
add_test(NAME e2e_zh COMMAND ${VEXLO_PYTHON} -m unittest -v test_e2e.HappyPath test_layout
         WORKING_DIRECTORY ${E2E_DIR})
set_tests_properties(e2e_en PROPERTIES ENVIRONMENT "LC_ALL=en_US.UTF-8;VEXLO_BUILD_DIR=${CMAKE_BINARY_DIR}"
                     TIMEOUT 2400)
set_tests_properties(e2e_zh PROPERTIES ENVIRONMENT "LC_ALL=zh_CN.UTF-8;VEXLO_BUILD_DIR=${CMAKE_BINARY_DIR}"
                     TIMEOUT 900)

# scripts/run.sh as a newcomer runs it first, on its own virtual display (DISPLAY removed).
add_test(NAME run_script COMMAND ${VEXLO_PYTHON} -m unittest -v test_run WORKING_DIRECTORY ${E2E_DIR})
set_tests_properties(run_script PROPERTIES ENVIRONMENT
                     "LC_ALL=en_US.UTF-8;VEXLO_BUILD_DIR=${CMAKE_BINARY_DIR}" TIMEOUT 900)
