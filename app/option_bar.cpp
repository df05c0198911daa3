// work in progress
#include "app/vexlo_dlg.h"
void CVexloDlg::OnSize(UINT type, int cx, int cy) { CDialogEx::OnSize(type, cx, cy); }
