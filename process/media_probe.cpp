// work in progress
#include "app/vexlo_dlg.h"
void CVexloDlg::ProbeMedia(CString, CString& d, CString& b, CString& f) { d = L"00:00:00.00"; b = L"0000 kb/s"; f = L"0"; }
