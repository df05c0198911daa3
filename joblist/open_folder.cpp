// work in progress
#include "app/vexlo_dlg.h"
void CVexloDlg::OnListDblClk(NMHDR*, LRESULT* result) { *result = 0; }
