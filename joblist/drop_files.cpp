// work in progress
#include "app/vexlo_dlg.h"
void CVexloDlg::OnDropFiles(HDROP drop) { ::DragFinish(drop); }
