# The plain text functions: size, probe, command-line, progress and layout texts; the track rules.
vexlo_test(text_tests LOGIC SOURCES
  text_test_size.cpp
  text_test_probe.cpp
  text_test_command.cpp
  text_test_progress.cpp
  text_test_layout.cpp
  text_test_tracks.cpp)

