# Files in: the media probe, dropping files on the dialog and the job list's finished colour.
# In Chinese: the drops, whose odd names meet code page 936; painting, the drop's probes and the
# probe's own limits show no text of the window's.
vexlo_test(joblist_tests GUI SOURCES joblist_test.cpp probe_test.cpp LOCALES en zh
  ZH_TESTS "DropFilesTest.*")
# Alone: each drop probes its files within the tool's 3-s limit, and DropDuringARunIsTaken probes
# during its own encode; with entries beside it at a load of 18 a probe ran out of its time and
# the row showed no duration (seen once of three runs side by side).
set_tests_properties(joblist_tests_en joblist_tests_zh PROPERTIES RUN_SERIAL TRUE)
