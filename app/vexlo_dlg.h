// CVexloDlg: the tool's one window. It owns all state: the job list, the options, the two
// child-process records and the transcoding run. Its handlers live in the folder of the
// subsystem they belong to (joblist/, process/, transcode/, app/).
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "app/drop_probes.h"
#include "app/job_row.h"
#include "app/resource.h"
#include "app/row_outcome.h"
#include "app/row_reasons.h"
#include "app/row_tips.h"
#include "app/run_signals.h"
#include "app/text_tables.h"
#include "framework/framework.h"
#include "process/child_process.h"
#include "process/media_probe.h"
#include "process/unfinished_encodes.h"

// The options of a run as last accepted from the option bar. Resolution and bit rate are read
// at each row; the rotation once, when the run starts.
struct TranscodeOptions {
    CString strResolution;
    UINT nBitrate = 0;
    int nRotation = 0;
};

// How long an encode may go without progress (no progress line with a later time, more frames or
// more bytes written than before) before the worker takes its FFmpeg for hung, ends it and fails
// its row. docs/progress.md says how it was chosen.
constexpr DWORD kFfmpegStallLimitMs = 120000;

// Posted by the drop's probe threads when answers wait in m_dropProbes.
constexpr UINT kMsgDropProbeAnswers = WM_APP + 1;

// Posted by the worker when the run's progress, a failure or the run's end are to be shown
// outside the window (RunStatus); one such message waits in the queue at most.
constexpr UINT kMsgRunStatus = WM_APP + 2;

// How long a run goes on after its last row for finished encodes whose output another program
// holds (a player with the old output open): tried again every so often meanwhile; those still
// held then are kept beside their output (docs/outputs.md: "Held outputs").
constexpr DWORD kHeldOutputWaitMs = 30000;

class CVexloDlg : public CDialogEx {
public:
    explicit CVexloDlg(CWnd* parent = nullptr);
    ~CVexloDlg() override;

    enum { IDD = IDD_MAIN_DIALOG };

    // Message handlers, reached through the message map.
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnDestroy();
    void OnDropFiles(HDROP drop);
    // Fills the rows whose probes have answered since the last call.
    void OnDropProbeAnswers();
    void OnContextMenu(CWnd* window, CPoint point);
    void OnDeleteItems();
    void OnMoveUp();
    void OnMoveDown();
    void OnTranscode();
    void OnClose();
    void OnListCustomDraw(NMHDR* header, LRESULT* result);
    void OnSize(UINT type, int cx, int cy);
    // What each option bar control needs, in the bar's order, to show its whole text in its own
    // font: the least width the layout may give it.
    std::array<int, 7> OptionBarTextWidths() const;
    void OnListDblClk(NMHDR* header, LRESULT* result);

    // Asks FFmpeg for the duration, bit rate and frame rate texts of one file; the defaults when
    // it cannot tell. Blocks the calling thread for at most about three seconds.
    void ProbeMedia(CString path, CString& strDuration, CString& strBitrate, CString& strFrameRate);
    // The same probe with the picture's traits, for the encode. Any thread.
    MediaProbe ProbeSource(const CString& path);

    // Body of the worker thread of one run.
    void TranscodeWorker();

    // Reads one piece of FFmpeg's console output for a row and updates the row's per-cent text;
    // a size estimate (EndOfInputWatch::SizeEstimateText), when given, stands instead. The worker
    // alone marks a row finished, once FFmpeg has ended. Worker thread, with m_mutex held.
    void HandleStatusChunk(int row, const std::string& chunk, const CString& durationText,
                           const CString& sizeEstimate = CString());
    // The row's per-cent text while FFmpeg runs, on the row and the taskbar button. The worker
    // takes it from its EndOfInputWatch, which reads whole lines. Worker thread, with m_mutex.
    void ShowRowProgress(int row, const CString& text);

    // The one place a row's run ends are told: how it ended (RowOutcome) and its detail text
    // (what each outcome's detail holds is said at its value). Writes the trace line with the
    // reason in the interface's language, keeps the row's last report for its tip and RowEndOf,
    // and turns the taskbar button red for a failure. A row may be told twice: WaitingForHolder,
    // then how the wait ended. Worker thread (with or without m_mutex: it only posts).
    void ReportRowEnd(UINT id, RowOutcome outcome, const CString& detail,
                      const CString& note = CString());
    // The last report of the row with that item id; Stopped with no detail when it has none.
    // Any thread.
    RowReport RowEndOf(UINT id) const;
    // The same, false when the row has none.
    bool FindRowEnd(UINT id, RowReport& report) const;
    // A new run: what the rows' tips said of the last one is gone with their texts.
    void ForgetRowEnds();
    // Two rows exchanged their files (Up/Down): each one's end goes with its file, as its texts
    // and its yellow do. User-interface thread.
    void ExchangeRowEnds(UINT a, UINT b);
    // The worker's report of the run's progress for the taskbar button. Any thread.
    void PostRunStatus();
    // Shows what the worker reported on the taskbar button.
    void OnRunStatus();
    // The taskbar button exists (again): it gets the run's progress.
    void OnTaskbarButtonCreated();
    // The tip of a row: why it ended as it did; empty while it has not ended in this run.
    CString RowTipText(int row) const;

    // Sets the finished mark of a row, then its finished text.
    void MarkRowFinished(int row);
    // Clears a row's finished mark, then sets its waiting text.
    void MarkRowWaiting(int row);

    // Members, in the order the rest of the tool refers to them. Threads: unless said otherwise
    // a member is written and read on the user-interface thread only.
    HICON m_hIcon;
    CListCtrl m_listJobs;  // the job list; the worker reaches it only through sent messages
    UINT m_nBitrate;       // exchanged with the option bar; the worker reads m_options instead
    CString m_strResolution;
    int m_nRotation;
    ChildProcess m_transcodeProc;  // worker thread only, between Create and Close
    ChildProcess m_probeProc;      // the worker's probes (and tests'), always under m_probeLock
    std::thread m_worker;          // created, joined and assigned by the user-interface thread only
    std::recursive_mutex m_mutex;  // held by the worker through each poll and every list access;
                                   // the user-interface thread takes it only while pumping sent
                                   // messages (LockPumping), so the worker's list calls still run
    std::atomic<int> m_runState;   // -1 no run yet, 1 running, 0 not running or asked to stop
    const UiTextTable* m_pText;    // set in OnInitDialog before any worker exists
    const ReasonTexts* m_pReasons = &g_reasonsChinese;  // the same language, set with m_pText
    BOOL m_bEnglish;
    bool m_bInitDone;
    CString m_strVersion;
    CString m_strConsoleTitle;  // title of a child console to close with the window; never set

    // Full path of the encoder: ffmpeg.exe in the program's own folder, never the search path.
    // Set once by the constructor (tests point it at a stand-in before any run or drop); read by
    // the worker and the drop's probe threads.
    CString m_strFfmpegPath;
    // The worker's hang limit: kFfmpegStallLimitMs (tests shorten it before any run).
    DWORD m_dwStallLimitMs = kFfmpegStallLimitMs;
    // The worker's wait for held outputs after the last row: kHeldOutputWaitMs (tests shorten it
    // before any run).
    DWORD m_dwHeldOutputWaitMs = kHeldOutputWaitMs;
    // A pause after each MiB of a write into a held output: 0 in the tool; tests that need such
    // a write under way when they look set it before any run, as they pace FFmpeg.
    DWORD m_dwWritePauseMs = 0;
    // What the probe at each drop found, for a row whose probe at the run finds nothing.
    DroppedProbes m_droppedProbes;
    // The window the drop's probe threads post their answers to: set by OnInitDialog, read by
    // them (m_hWnd is written at the window's end, which they may not see).
    std::atomic<HWND> m_hAnswerWindow{nullptr};
    // The drop's probes, on threads of their own; declared after what their threads read, so
    // that they are stopped and joined first. Their answers reach the list through
    // kMsgDropProbeAnswers, carried out on the user-interface thread.
    DropProbes m_dropProbes;

    // The temporary files of this tool's encodes not yet finished, and the removal of those a
    // killed tool left (worker thread; tests set its list folder before any run).
    UnfinishedEncodes m_unfinished;

    // The last report of each row that has one, by item id (ReportRowEnd); guarded by
    // m_rowEndLock, which is held for nothing else.
    mutable std::mutex m_rowEndLock;
    std::map<UINT, RowReport> m_rowEnds;

    // Thread-safety additions.
    std::mutex m_probeLock;      // one probe at a time on m_probeProc; held only around the run
    std::mutex m_optionsLock;    // guards m_options
    TranscodeOptions m_options;  // written by OnTranscode after an accepted exchange, read by
                                 // the worker at each row under m_optionsLock
    UniqueKernelHandle m_hStopEvent;   // set when a stop is asked for; wakes the worker's poll wait
    UniqueKernelHandle m_hWorkerDone;  // set by the worker as its very last act
    bool m_bClosing = false;  // the window is closing: no run starts any more (user-interface
                              // thread only)

    // What a run tells Windows beyond the window. The system entries (tests replace them before
    // any run); the worker's reports (written by the worker, read here); the taskbar button and
    // the tips of the rows (user-interface thread only).
    SystemCalls m_systemCalls;
    RunStatus m_runStatus;
    std::atomic<bool> m_bRunStatusPosted{false};
    TaskbarButton m_taskbar{m_systemCalls};
    RowTips m_rowTips;

    // Stops a run: the stop request, the end of the running FFmpeg, the worker joined. The
    // user-interface thread keeps carrying out the worker's list calls while it waits.
    void StopRun();
    // For the worker: whether a stop has been asked for, from the moment StopRun sets the stop
    // event, before it has the lock to say so in m_runState as well.
    bool StopAsked() const;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;
    const MessageMap* GetMessageMap() const override;
};
