# The plain text functions: size, probe, command-line, progress and layout texts.
vexlo_test(text_tests LOGIC SOURCES
  text_test_size.cpp
  text_test_probe.cpp
  text_test_command.cpp
  text_test_progress.cpp
  text_test_layout.cpp)

# The tool links with -municode (a wide entry point), but gtest_main supplies a narrow main():
# this console test program takes the narrow entry point instead.
get_target_property(_text_tests_link_options text_tests LINK_OPTIONS)
list(REMOVE_ITEM _text_tests_link_options -municode)
set_target_properties(text_tests PROPERTIES LINK_OPTIONS "${_text_tests_link_options}")
