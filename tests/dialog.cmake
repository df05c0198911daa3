# The main window as it starts, the framework layer under it, and the tool as a process.
vexlo_test(dialog_tests GUI SOURCES dialog_test.cpp LOCALES en zh)
target_link_libraries(dialog_tests PRIVATE ws2_32)
vexlo_test(app_tests SOURCES app_test.cpp LOCALES en zh)
add_dependencies(app_tests vexlo close_during_run)
vexlo_add_test(NAME static_link COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/check_static.sh $<TARGET_FILE:vexlo>)
