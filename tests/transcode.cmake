# The transcoding run: progress on real rows, real runs with the real ffmpeg.exe, and the worker
# against a scripted FFmpeg stand-in for the ways an encode really ends, and what the encode makes
# of interlaced and standard-definition pictures.
vexlo_test(transcode_row_tests GUI SOURCES transcode_test_rows.cpp LOCALES en zh)
# In Chinese: the finished and waiting texts of a run, failed rows, and names FFmpeg's report and
# code page 936 meet (a report-like name, a 240-character one).
vexlo_test(transcode_run_tests GUI SOURCES transcode_test_run.cpp LOCALES en zh
  ZH_TESTS "TranscodeRunTest.ThreeClipsAtTheChosenOptions:TranscodeRunTest.NamesAndTagsThatLookLikeTheReportAreTranscoded:TranscodeRunTest.FailedRowsNeverShowFinishedAndTheToolStaysUsable:TranscodeRunTest.ASourceWithA240CharacterNameIsOk")
vexlo_test(transcode_fault_tests GUI SOURCES transcode_test_faults.cpp)
# Interlaced and SD pictures through the tool; the pictures do not depend on the language.
vexlo_test(transcode_picture_tests GUI SOURCES transcode_test_pictures.cpp)
# Finished encodes and files other programs hold (a player, a scanner), and replaces refused.
vexlo_test(transcode_held_tests GUI SOURCES transcode_test_held.cpp)
# What a run tells Windows beyond the window: the system kept awake, the taskbar button.
vexlo_test(transcode_signal_tests GUI SOURCES transcode_test_signals.cpp)
# Why a row ended as it did, in its tip, in both languages.
vexlo_test(transcode_tip_tests GUI SOURCES transcode_test_tips.cpp LOCALES en zh)
# Sound against picture across gaps, joins and variable frame rates, and the output's date.
vexlo_test(transcode_timing_tests GUI SOURCES transcode_test_timing.cpp)
# Subtitles burned and kept and every sound track. In Chinese: the track a viewer of that window
# reads, burned with its glyphs (also on a turned picture), and the tip that names it.
vexlo_test(transcode_track_tests GUI SOURCES transcode_test_tracks.cpp support/stream_writers.cpp LOCALES en zh
  ZH_TESTS "TranscodeTracksTest.TheTrackAViewerReadsIsBurnedAtItsTimes:TranscodeTracksTest.ChineseTextShowsItsGlyphs:TranscodeTracksTest.ARotatedPictureKeepsItsLineAlongTheBottomUpright:TranscodeTracksTest.TheOkTipSaysWhichTrackWasBurned")
