# The end-to-end scenarios run the built tool in dist/ as a user would; the happy path and the
# option bar's layout run in both languages, the rest in English. Python with python3-xlib
# (scripts/setup.sh) drives them through driver/ and its window reader, vexlo_peek.
#
# The English scenarios are split into entries that run side by side, each in a test session of
# its own (tests/CMakeLists.txt): one entry of them all would be the suite's longest by far. Each
# entry names modules (test_layout) or classes (test_e2e.Closing); every scenario class of the
# modules below must be named by one entry, or the configure stops naming it.
set(E2E_DIR ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
set(E2E_MODULES test_e2e test_layout test_sources)
set(E2E_EN_ENTRIES
  "batch:test_e2e.HappyPath test_layout"
  "editing:test_e2e.Editing test_e2e.OpenFolder"
  "closing:test_e2e.Closing"
  "disks:test_e2e.FullDisk test_e2e.IndexDisk test_e2e.TruncatedSource"
  "input:test_e2e.BadInput"
  "large_drop:test_e2e.LargeDrop"
  "drops:test_e2e.Drops"
  "drop_run:test_e2e.DropAndRun"
  "sources:test_sources")

function(vexlo_e2e_test name locale timeout)
  vexlo_add_test(NAME ${name} COMMAND ${VEXLO_PYTHON} -m unittest -v ${ARGN}
                 WORKING_DIRECTORY ${E2E_DIR})
  set_tests_properties(${name} PROPERTIES
                       ENVIRONMENT "LC_ALL=${locale};VEXLO_BUILD_DIR=${CMAKE_BINARY_DIR}"
                       TIMEOUT ${timeout})
endfunction()

set(e2e_named "")
foreach(entry ${E2E_EN_ENTRIES})
  string(REPLACE ":" ";" parts "${entry}")
  list(GET parts 0 suffix)
  list(GET parts 1 names)
  separate_arguments(names)
  vexlo_e2e_test(e2e_en_${suffix} en_US.UTF-8 1200 ${names})
  list(APPEND e2e_named ${names})
endforeach()
# In Chinese: one happy path (its texts, per-cent and "已转码" on screen) and the option bar, whose
# Chinese labels have widths of their own; the other happy path differs only in options and keys.
vexlo_e2e_test(e2e_zh zh_CN.UTF-8 900 test_e2e.HappyPath.test_button_720p_1500_rotated test_layout)
# Alone: every one of its 200 probes must finish within the tool's 3-s limit, which encodes running
# beside it on two cores can push past (seen with four entries side by side at a load of 20).
set_tests_properties(e2e_en_large_drop PROPERTIES RUN_SERIAL TRUE)
# Alone too: it prints the window's longest silence while 60 probes run, and its probes have the
# same 3-s limit.
set_tests_properties(e2e_en_drops PROPERTIES RUN_SERIAL TRUE)

# Scenario classes: those deriving from unittest.TestCase or from the shared Scenario, except
# Scenario itself, which holds no test.
foreach(module ${E2E_MODULES})
  if(module IN_LIST e2e_named)
    continue()
  endif()
  file(STRINGS ${E2E_DIR}/${module}.py lines
       REGEX "^class [A-Za-z0-9_]+\\((Scenario|unittest\\.TestCase)\\):")
  foreach(line ${lines})
    string(REGEX REPLACE "^class ([A-Za-z0-9_]+)\\(.*" "\\1" class "${line}")
    if(NOT class STREQUAL "Scenario" AND NOT "${module}.${class}" IN_LIST e2e_named)
      message(FATAL_ERROR "tests/e2e.cmake: ${module}.${class} is in no entry of E2E_EN_ENTRIES")
    endif()
  endforeach()
endforeach()

# scripts/run.sh as a newcomer runs it first, on its own virtual display (DISPLAY removed).
vexlo_add_test(NAME run_script COMMAND ${VEXLO_PYTHON} -m unittest -v test_run
               WORKING_DIRECTORY ${E2E_DIR})
set_tests_properties(run_script PROPERTIES ENVIRONMENT
                     "LC_ALL=en_US.UTF-8;VEXLO_BUILD_DIR=${CMAKE_BINARY_DIR}" TIMEOUT 900)
