// work in progress
#include "app/vexlo_dlg.h"
void CVexloDlg::OnTranscode() {}
void CVexloDlg::OnClose() { StopRun(); CDialogEx::OnClose(); }
void CVexloDlg::OnCancel() { StopRun(); CDialogEx::OnCancel(); }
void CVexloDlg::StopRun() { m_runState.exchange(0); if (m_worker.joinable()) m_worker.join(); }
