# The child process runner, against the small programs in tests/children.
vexlo_test(process_tests LOGIC SOURCES process_test.cpp)
# The track rules' command line run by the real ffmpeg.exe: a burn from a source with an odd name.
vexlo_test(tracks_ffmpeg_tests SOURCES tracks_test_ffmpeg.cpp)
