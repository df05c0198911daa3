// work in progress
#include "app/vexlo_dlg.h"
void CVexloDlg::OnListCustomDraw(NMHDR*, LRESULT* result) { *result = 0; }
