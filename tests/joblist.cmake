# Files in: the media probe, dropping files on the dialog and the job list's finished colour.
vexlo_test(joblist_tests GUI SOURCES joblist_test.cpp probe_test.cpp LOCALES en zh)
