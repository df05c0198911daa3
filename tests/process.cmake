# The child process runner, against the small programs in tests/children.
vexlo_test(process_tests LOGIC SOURCES process_test.cpp)
