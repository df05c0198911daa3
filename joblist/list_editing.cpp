// work in progress
#include "app/vexlo_dlg.h"
void CVexloDlg::OnContextMenu(CWnd*, CPoint) {}
void CVexloDlg::OnDeleteItems() {}
void CVexloDlg::OnMoveUp() {}
void CVexloDlg::OnMoveDown() {}
