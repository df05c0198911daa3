# The transcoding run: progress on real rows, and real runs with the real ffmpeg.exe.
vexlo_test(transcode_row_tests GUI SOURCES transcode_test_rows.cpp LOCALES en zh)
vexlo_test(transcode_run_tests GUI SOURCES transcode_test_run.cpp LOCALES en zh)
