// work in progress
#include "app/vexlo_dlg.h"
void CVexloDlg::TranscodeWorker() { m_runState.exchange(0); ::SetEvent(m_hWorkerDone.get()); }
