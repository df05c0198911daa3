// CVexloDlg: construction, data exchange, initialisation, painting and the message map.
#include "app/vexlo_dlg.h"

#include <array>

#include "app/job_row.h"
#include "process/ffmpeg_command.h"

namespace {
constexpr UINT kMaxBitrateKbps = 80000;
// The shell's word that a window's taskbar button exists, to this process and to every other.
const UINT g_msgTaskbarButtonCreated = ::RegisterWindowMessageW(L"TaskbarButtonCreated");
}  // namespace

CVexloDlg::CVexloDlg(CWnd* parent)
    : CDialogEx(IDD_MAIN_DIALOG, parent),
      m_hIcon(
          static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME),
                                          IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED))),
      m_nBitrate(0),
      m_nRotation(0),
      m_runState(-1),
      m_pText(&g_textChinese),
      m_bEnglish(FALSE),
      m_bInitDone(false),
      m_strVersion(L"V2.0.0.2"),
      m_strFfmpegPath(FfmpegPath(GetProgramFolder())),
      m_dropProbes(
          m_droppedProbes,
          [this](ChildProcess& runner, const CString& path, HANDLE stop) {
              return ProbeMediaFile(runner, m_strFfmpegPath, path, stop);
          },
          // A window already gone takes no message: its answers are of no use.
          [this] { ::PostMessageW(m_hAnswerWindow.load(), kMsgDropProbeAnswers, 0, 0); }),
      m_hStopEvent(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_hWorkerDone(::CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

CVexloDlg::~CVexloDlg() {
    // Every way out of the dialog stops the run first; this is the last guard, because a
    // std::thread still joinable at its destruction ends the process.
    if (m_worker.joinable()) StopRun();
    m_dropProbes.Stop();
}

void CVexloDlg::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_JOB_LIST, m_listJobs);
    DDX_Text(pDX, IDC_BITRATE, m_nBitrate);
    DDV_MinMaxUInt(pDX, m_nBitrate, 0, kMaxBitrateKbps);
    DDX_CBString(pDX, IDC_RESOLUTION, m_strResolution);
    DDX_CBIndex(pDX, IDC_ROTATION, m_nRotation);
}

BOOL CVexloDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();

    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    TraceLine(m_strVersion);

    m_bEnglish = IsChineseDisplayLanguage(::GetUserDefaultUILanguage()) ? FALSE : TRUE;
    m_pText = m_bEnglish ? &g_textEnglish : &g_textChinese;
    m_pReasons = m_bEnglish ? &g_reasonsEnglish : &g_reasonsChinese;
    const UiTextTable& text = *m_pText;

    GetDlgItem(IDC_RESOLUTION_LABEL).SetWindowText(text[kTextResolutionLabel]);
    GetDlgItem(IDC_BITRATE_LABEL).SetWindowText(text[kTextBitrateLabel]);
    GetDlgItem(IDC_ROTATION_LABEL).SetWindowText(text[kTextRotationLabel]);
    GetDlgItem(IDOK).SetWindowText(text[kTextTranscodeButton]);

    m_listJobs.SetExtendedStyle(m_listJobs.GetExtendedStyle() | LVS_EX_FULLROWSELECT |
                                LVS_EX_GRIDLINES);

    CRect client;
    GetClientRect(&client);
    SetWindowText(text[kTextCaption] + m_strVersion);

    // The widths follow the dialog's client area, not the list's.
    const std::array<int, 5> widths = JobListColumnWidths(client.Width());
    for (int column = 0; column < 5; ++column)
        m_listJobs.InsertColumn(column, text[kTextHeaderFileName + column], LVCFMT_LEFT,
                                widths[column]);

    // Inserting at an index ignores the combo box's sorted style, so this order stays.
    CWnd resolution = GetDlgItem(IDC_RESOLUTION);
    resolution.SendMessage(CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(L"1920x1080"));
    resolution.SendMessage(CB_INSERTSTRING, 1, reinterpret_cast<LPARAM>(L"1280x720"));
    m_strResolution = L"1920x1080";
    m_nBitrate = 4000;
    {
        std::lock_guard<std::mutex> lock(m_optionsLock);
        m_options.strResolution = m_strResolution;
        m_options.nBitrate = m_nBitrate;
    }

    m_runState.exchange(-1);
    m_bClosing = false;

    CWnd rotation = GetDlgItem(IDC_ROTATION);
    const wchar_t* rotations[] = {text[kTextRotationNone].GetString(), L"90\u00B0", L"180\u00B0",
                                  L"270\u00B0"};
    for (int i = 0; i < 4; ++i)
        rotation.SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(i),
                             reinterpret_cast<LPARAM>(rotations[i]));
    m_nRotation = 0;

    UpdateData(FALSE);

    m_probeProc.Create();
    m_transcodeProc.Create();
    m_hAnswerWindow = m_hWnd;
    m_rowTips.Attach(m_listJobs.m_hWnd, [this](int row) { return RowTipText(row); });
    // The shell's message reaches a tool started with more rights than Explorer's too.
    ::ChangeWindowMessageFilterEx(m_hWnd, g_msgTaskbarButtonCreated, MSGFLT_ALLOW, nullptr);

    m_bInitDone = true;

    // Centred on the primary screen and one pixel taller than the template: the size change
    // brings the first WM_SIZE, which lays out the option bar now that initialisation is done.
    CRect window;
    GetWindowRect(&window);
    const int width = window.Width();
    const int height = window.Height();
    const int x = (::GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int y = (::GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    MoveWindow(x, y, width, height + 1, TRUE);
    return TRUE;
}

void CVexloDlg::OnPaint() {
    if (!IsIconic()) {
        CDialogEx::OnPaint();
        return;
    }
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int cxIcon = ::GetSystemMetrics(SM_CXICON);
    const int cyIcon = ::GetSystemMetrics(SM_CYICON);
    CRect client;
    GetClientRect(&client);
    const int x = (client.Width() - cxIcon + 1) / 2;
    const int y = (client.Height() - cyIcon + 1) / 2;
    ::DrawIcon(dc, x, y, m_hIcon);
    ::EndPaint(m_hWnd, &ps);
}

HCURSOR CVexloDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

void CVexloDlg::OnDestroy() {
    // Every COM object of the window's goes with it, before the tool shuts COM down.
    m_taskbar.ReleaseList();
    Default();
}

const MessageMap* CVexloDlg::GetMessageMap() const {
    static const MessageMapEntry entries[] = {
        OnMessage<&CVexloDlg::OnPaint>(WM_PAINT),
        OnMessage<&CVexloDlg::OnQueryDragIcon>(WM_QUERYDRAGICON),
        OnMessage<&CVexloDlg::OnDropFiles>(WM_DROPFILES),
        OnMessage<&CVexloDlg::OnDropProbeAnswers>(kMsgDropProbeAnswers),
        OnMessage<&CVexloDlg::OnContextMenu>(WM_CONTEXTMENU),
        OnCommand<&CVexloDlg::OnDeleteItems>(ID_ZH_DELETE),
        OnCommand<&CVexloDlg::OnMoveUp>(ID_ZH_MOVE_UP),
        OnCommand<&CVexloDlg::OnMoveDown>(ID_ZH_MOVE_DOWN),
        OnCommand<&CVexloDlg::OnDeleteItems>(ID_EN_DELETE),
        OnCommand<&CVexloDlg::OnMoveUp>(ID_EN_MOVE_UP),
        OnCommand<&CVexloDlg::OnMoveDown>(ID_EN_MOVE_DOWN),
        OnCommand<&CVexloDlg::OnTranscode>(IDOK, BN_CLICKED),
        OnMessage<&CVexloDlg::OnClose>(WM_CLOSE),
        OnMessage<&CVexloDlg::OnDestroy>(WM_DESTROY),
        OnNotify<&CVexloDlg::OnListCustomDraw>(IDC_JOB_LIST, NM_CUSTOMDRAW),
        OnMessage<&CVexloDlg::OnSize>(WM_SIZE),
        OnNotify<&CVexloDlg::OnListDblClk>(IDC_JOB_LIST, NM_DBLCLK),
        OnMessage<&CVexloDlg::OnRunStatus>(kMsgRunStatus),
        OnRegisteredMessage<&CVexloDlg::OnTaskbarButtonCreated>(g_msgTaskbarButtonCreated),
    };
    static const MessageMap map = MakeMessageMap(nullptr, entries);
    return &map;
}

MediaProbe CVexloDlg::ProbeSource(const CString& path) {
    // m_probeProc serves a drop on the user-interface thread and the worker alike.
    std::lock_guard<std::mutex> lock(m_probeLock);
    // A close ends it at once, as it ends the encode.
    return ProbeMediaFile(m_probeProc, m_strFfmpegPath, path, m_hStopEvent.get());
}

void CVexloDlg::ProbeMedia(CString path, CString& strDuration, CString& strBitrate,
                           CString& strFrameRate) {
    const MediaInfo info = ProbeSource(path).info;
    strDuration = info.strDuration;
    strBitrate = info.strBitrate;
    strFrameRate = info.strFrameRate;
}
