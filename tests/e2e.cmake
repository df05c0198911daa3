# The tool seen from outside: a helper that reads its window from another process, for the
# end-to-end driver (tests/e2e), which runs dist/vexlo.exe as a user would.
add_executable(vexlo_peek e2e/vexlo_peek.cpp)
target_link_options(vexlo_peek PRIVATE -municode)
target_link_libraries(vexlo_peek PRIVATE psapi)
