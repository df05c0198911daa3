# Editing the job list (delete, moves, context menu), opening a row's folder, and the option
# bar's layout on the real dialog, in both display languages: in Chinese all but the deletes
# during a run and the folder's opening, which show no text of their own.
vexlo_test(editing_tests GUI
  SOURCES editing_test.cpp open_folder_test.cpp layout_test.cpp
  LOCALES en zh ZH_TESTS "-DeleteDuringRun.*:OpenFolder.*:ExplorerCommandLine.*")
