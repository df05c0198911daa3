// work in progress
#include "app/vexlo_dlg.h"
void CVexloDlg::HandleStatusChunk(int, const std::string&, const CString&) {}
void CVexloDlg::MarkRowFinished(int) {}
