// Tests of the job list on the real dialog: real drops of real clips and of odd items, and the
// yellow background of finished rows, read back from the painted window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "joblist/size_text.h"
#include "process/probe_text.h"
#include "tests/support/test_support.h"
#include "transcode/progress_text.h"

using namespace testing_support;

namespace {

constexpr COLORREF kYellow = RGB(255, 255, 0);

bool IsDigit(wchar_t ch) { return ch >= L'0' && ch <= L'9'; }

// "HH:MM:SS.hh", as FFmpeg writes a duration.
bool IsClockText(const CString& text) {
    const wchar_t* form = L"00:00:00.00";
    if (text.GetLength() != 11) return false;
    for (int i = 0; i < 11; ++i) {
        if (form[i] == L'0' ? !IsDigit(text.GetAt(i)) : text.GetAt(i) != form[i]) return false;
    }
    return true;
}

// "NNN kb/s": digits, then the unit.
bool IsBitrateText(const CString& text) {
    const int digits = text.GetLength() - 5;
    if (digits < 1 || text.Right(5) != L" kb/s") return false;
    for (int i = 0; i < digits; ++i) {
        if (!IsDigit(text.GetAt(i))) return false;
    }
    return true;
}

// What one row must show after a drop.
struct ExpectedRow {
    CString path;
    CString size;     // empty: the file could not be opened for its size
    MediaInfo probe;  // the defaults when FFmpeg cannot read the file
};

void ExpectRow(CVexloDlg& dlg, int row, const ExpectedRow& want, const std::string& label) {
    RowText got = ReadRow(dlg.m_listJobs, row);
    EXPECT_EQ(got.cells[0], want.path) << label << ": " << Narrow(got.cells[0]);
    EXPECT_EQ(got.cells[1], want.size) << label << ": " << Narrow(got.cells[1]);
    EXPECT_EQ(got.cells[2], want.probe.strDuration) << label << ": " << Narrow(got.cells[2]);
    EXPECT_EQ(got.cells[3], want.probe.strBitrate) << label << ": " << Narrow(got.cells[3]);
    EXPECT_EQ(got.cells[4], (*dlg.m_pText)[kTextReady]) << label << ": " << Narrow(got.cells[4]);
    EXPECT_EQ(got.mark, 0u) << label;
}

}  // namespace

// Real clips, made once for the suite; each test drops them (or copies) on a fresh dialog.
class DropFilesTest : public ::testing::Test {
protected:
    struct Clip {
        CString path;
        double seconds = 0;
        MediaInfo report;  // what FFmpeg's own "-i" report says of it
    };

    static void SetUpTestSuite() {
        s_dir = std::make_unique<TempDir>();
        s_short = {s_dir->File(L"two seconds.avi"), 2.0, {}};
        s_long = {s_dir->File(L"three seconds.avi"), 3.0, {}};
        for (Clip* clip : {&s_short, &s_long}) {
            ASSERT_TRUE(MakeClip(clip->path, static_cast<int>(clip->seconds)))
                << "FFmpeg could not make " << Narrow(clip->path);
            clip->report = CutProbeTexts(ProbeReport(clip->path));
            ASSERT_NE(clip->report.strDuration, DefaultMediaInfo().strDuration)
                << "FFmpeg could not read " << Narrow(clip->path);
        }
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    static ExpectedRow Readable(const CString& path, const MediaInfo& probe) {
        return {path, FormatSizeText(FileSize(path)), probe};
    }

    // A copy of the short clip under another name in the suite's folder.
    static CString CopyOfShortClip(const CString& name) {
        const CString path = s_dir->File(name);
        EXPECT_TRUE(::CopyFileW(s_short.path, path, FALSE)) << Narrow(path);
        return path;
    }

    CVexloDlg& dlg() { return m_fixture.dlg(); }

    static std::unique_ptr<TempDir> s_dir;
    static Clip s_short;
    static Clip s_long;

    DialogFixture m_fixture;
};

std::unique_ptr<TempDir> DropFilesTest::s_dir;
DropFilesTest::Clip DropFilesTest::s_short;
DropFilesTest::Clip DropFilesTest::s_long;

TEST_F(DropFilesTest, RealClipsShowTheirPathSizeDurationAndBitrate) {
    for (const Clip* clip : {&s_short, &s_long}) {
        // The texts FFmpeg gives must look as the tool's users know them, whatever the row says.
        EXPECT_TRUE(IsClockText(clip->report.strDuration)) << Narrow(clip->report.strDuration);
        EXPECT_NEAR(ParseClock(CStringToAnsi(clip->report.strDuration)), clip->seconds, 0.06)
            << Narrow(clip->report.strDuration);
        EXPECT_TRUE(IsBitrateText(clip->report.strBitrate)) << Narrow(clip->report.strBitrate);
        EXPECT_NE(clip->report.strBitrate, L"0000 kb/s");
    }

    DropFiles(m_fixture.hwnd(), {s_short.path});
    ASSERT_EQ(dlg().m_listJobs.GetItemCount(), 1);
    ExpectRow(dlg(), 0, Readable(s_short.path, s_short.report), "first drop");

    // A second drop of several files goes after the rows already there, in the shell's order.
    DropFiles(m_fixture.hwnd(), {s_long.path, s_short.path});
    ASSERT_EQ(dlg().m_listJobs.GetItemCount(), 3);
    ExpectRow(dlg(), 0, Readable(s_short.path, s_short.report), "row of the first drop");
    ExpectRow(dlg(), 1, Readable(s_long.path, s_long.report), "second drop, first file");
    ExpectRow(dlg(), 2, Readable(s_short.path, s_short.report), "second drop, second file");
}

// Whatever is dropped gets its row, in order; FFmpeg's texts where it can read the file, the
// defaults where it cannot; nothing hangs.
TEST_F(DropFilesTest, OddItemsEachGetTheirRow) {
    const MediaInfo none = DefaultMediaInfo();
    const MediaInfo clip = s_short.report;

    const CString text = s_dir->File(L"text, not a video.avi");
    ASSERT_TRUE(WriteFileBytes(text, "This is a text file, not a video.\r\n"));
    const CString empty = s_dir->File(L"empty.avi");
    ASSERT_TRUE(WriteFileBytes(empty, std::string()));
    const CString folder = s_dir->File(L"a folder.avi");
    ASSERT_TRUE(::CreateDirectoryW(folder, nullptr));
    const CString missing = s_dir->File(L"never made.avi");
    // Longer than MAX_PATH: the name must come through whole.
    const CString longName = s_dir->File(CString(L'v', 300) + L".avi");

    const CString held = CopyOfShortClip(L"held open for writing.avi");
    // Another program writing the file: it denies our share-deny-write open, not FFmpeg's read.
    UniqueFileHandle writer(::CreateFileW(held, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer) << "could not hold the file open";

    const std::vector<ExpectedRow> rows = {
        Readable(text, none),
        {empty, L" 0.00Byte", none},
        {folder, CString(), none},
        Readable(CopyOfShortClip(L"twice.avi"), clip),
        Readable(s_dir->File(L"twice.avi"), clip),
        {held, CString(), clip},
        Readable(CopyOfShortClip(L"clip  with blanks .avi"), clip),
        // A command interpreter would expand this; FFmpeg must be given the name as it is.
        Readable(CopyOfShortClip(L"clip%TEMP%.avi"), clip),
        Readable(CopyOfShortClip(L"clip & more.avi"), clip),
        Readable(CopyOfShortClip(L"clip^caret.avi"), clip),
        Readable(CopyOfShortClip(L"clip!bang!.avi"), clip),
        Readable(CopyOfShortClip(L"\u65E5\u672C\u8A9E.avi"), clip),
        // U+1F3AC, a surrogate pair in UTF-16.
        Readable(CopyOfShortClip(L"\xD83C\xDFAC clip.avi"), clip),
        {missing, CString(), none},
        {longName, CString(), none},
    };
    std::vector<CString> paths;
    for (const ExpectedRow& row : rows) paths.push_back(row.path);

    DropFiles(m_fixture.hwnd(), paths);

    ASSERT_EQ(dlg().m_listJobs.GetItemCount(), static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        ExpectRow(dlg(), static_cast<int>(i), rows[i],
                  "item " + std::to_string(i) + " " + Narrow(rows[i].path));
    }
}

// Rows are added during a run as well: the worker never inserts or deletes rows.
TEST_F(DropFilesTest, DropDuringARunIsTaken) {
    dlg().m_runState = 1;
    DropFiles(m_fixture.hwnd(), {s_short.path});
    dlg().m_runState = -1;
    ASSERT_EQ(dlg().m_listJobs.GetItemCount(), 1);
    ExpectRow(dlg(), 0, Readable(s_short.path, s_short.report), "dropped during a run");
}

namespace {

// The client area of a window as it is now on the screen, one COLORREF per pixel.
class ClientPixels {
public:
    explicit ClientPixels(HWND hwnd) {
        RECT client{};
        ::GetClientRect(hwnd, &client);
        m_width = client.right;
        m_height = client.bottom;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = m_width;
        info.bmiHeader.biHeight = -m_height;  // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        HDC windowDc = ::GetDC(hwnd);
        HDC memoryDc = ::CreateCompatibleDC(windowDc);
        void* bits = nullptr;
        HBITMAP bitmap = ::CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap != nullptr) {
            HGDIOBJ old = ::SelectObject(memoryDc, bitmap);
            m_ok = ::BitBlt(memoryDc, 0, 0, m_width, m_height, windowDc, 0, 0, SRCCOPY) != FALSE;
            ::GdiFlush();
            const auto* pixels = static_cast<const uint32_t*>(bits);
            m_pixels.assign(pixels, pixels + static_cast<size_t>(m_width) * m_height);
            ::SelectObject(memoryDc, old);
            ::DeleteObject(bitmap);
        }
        ::DeleteDC(memoryDc);
        ::ReleaseDC(hwnd, windowDc);
    }

    bool ok() const { return m_ok; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // How many pixels inside the rectangle (clipped to the client area) have the colour.
    int Count(RECT area, COLORREF colour) const {
        int count = 0;
        for (int y = std::max<LONG>(area.top, 0); y < std::min<LONG>(area.bottom, m_height); ++y) {
            for (int x = std::max<LONG>(area.left, 0); x < std::min<LONG>(area.right, m_width);
                 ++x) {
                const uint32_t p = m_pixels[static_cast<size_t>(y) * m_width + x];
                if (RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF) == colour) ++count;
            }
        }
        return count;
    }

private:
    bool m_ok = false;
    int m_width = 0;
    int m_height = 0;
    std::vector<uint32_t> m_pixels;
};

int Area(const RECT& r) { return (r.right - r.left) * (r.bottom - r.top); }

}  // namespace

class JobListPaintTest : public ::testing::Test {
protected:
    // Paints the list now, through its own WM_PAINT, and reads it back.
    ClientPixels Paint() {
        HWND hwnd = list().m_hWnd;
        ::InvalidateRect(hwnd, nullptr, TRUE);
        ::UpdateWindow(hwnd);
        return ClientPixels(hwnd);
    }
    CListCtrl& list() { return m_fixture.list(); }

    // The colour the control gives a cell of its own.
    COLORREF Background() {
        COLORREF colour = static_cast<COLORREF>(list().SendMessage(LVM_GETTEXTBKCOLOR));
        if (colour == CLR_DEFAULT || colour == CLR_NONE) {
            colour = static_cast<COLORREF>(list().SendMessage(LVM_GETBKCOLOR));
        }
        return colour == CLR_DEFAULT || colour == CLR_NONE ? ::GetSysColor(COLOR_WINDOW) : colour;
    }

    DialogFixture m_fixture;
};

TEST_F(JobListPaintTest, FinishedRowsPaintEveryCellYellowOthersKeepTheDefault) {
    const DWORD_PTR marks[] = {0, 1, 2, 1, 0};
    for (int row = 0; row < 5; ++row) {
        list().InsertItem(row, L"C:\\clips\\row.avi");
        for (int column = 1; column < 5; ++column) list().SetItemText(row, column, L"x");
        list().SetItemData(row, marks[row]);
    }
    const COLORREF background = Background();
    ASSERT_NE(background, kYellow);

    ClientPixels pixels = Paint();
    ASSERT_TRUE(pixels.ok());
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 5; ++column) {
            RECT cell{};
            ASSERT_TRUE(
                list().GetSubItemRect(row, column, column == 0 ? LVIR_LABEL : LVIR_BOUNDS, &cell));
            // Away from the grid lines.
            ::InflateRect(&cell, -2, -2);
            const int yellow = pixels.Count(cell, kYellow);
            const int plain = pixels.Count(cell, background);
            const std::string label = "row " + std::to_string(row) + " (mark " +
                                      std::to_string(marks[row]) + "), column " +
                                      std::to_string(column);
            if (marks[row] == 1) {
                EXPECT_GT(yellow, Area(cell) / 2) << label;
                EXPECT_EQ(plain, 0) << label;
            } else {
                EXPECT_EQ(yellow, 0) << label;
                EXPECT_GT(plain, Area(cell) / 2) << label;
            }
        }
    }
}

TEST_F(JobListPaintTest, EmptyListPaintsNothingYellow) {
    ClientPixels pixels = Paint();
    ASSERT_TRUE(pixels.ok());
    const RECT all{0, 0, pixels.width(), pixels.height()};
    EXPECT_EQ(pixels.Count(all, kYellow), 0);
    EXPECT_GT(pixels.Count(all, Background()), Area(all) / 2);
}

TEST_F(JobListPaintTest, EachDrawStageGetsItsAnswer) {
    const COLORREF kUntouchedBack = RGB(1, 2, 3);
    const COLORREF kUntouchedText = RGB(4, 5, 6);
    const LRESULT kUnwritten = 0x5A5A;
    const DWORD kCell = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
    struct Case {
        const char* name;
        DWORD stage;
        LPARAM mark;
        LRESULT result;
        COLORREF background;
    };
    const Case cases[] = {
        {"prepaint", CDDS_PREPAINT, 1, CDRF_NOTIFYITEMDRAW, kUntouchedBack},
        {"item prepaint, finished row", CDDS_ITEMPREPAINT, 1, CDRF_NOTIFYSUBITEMDRAW,
         kUntouchedBack},
        {"item prepaint, waiting row", CDDS_ITEMPREPAINT, 0, CDRF_NOTIFYSUBITEMDRAW,
         kUntouchedBack},
        {"cell, mark 1", kCell, 1, CDRF_DODEFAULT, kYellow},
        {"cell, mark 0", kCell, 0, CDRF_DODEFAULT, kUntouchedBack},
        {"cell, mark 2", kCell, 2, CDRF_DODEFAULT, kUntouchedBack},
        {"cell, mark 0x101", kCell, 0x101, CDRF_DODEFAULT, kUntouchedBack},
        {"cell, mark -1", kCell, -1, CDRF_DODEFAULT, kUntouchedBack},
        {"postpaint", CDDS_POSTPAINT, 1, 0, kUntouchedBack},
        {"preerase", CDDS_PREERASE, 1, 0, kUntouchedBack},
        {"item postpaint", CDDS_ITEMPOSTPAINT, 1, 0, kUntouchedBack},
        {"cell postpaint", CDDS_ITEMPOSTPAINT | CDDS_SUBITEM, 1, 0, kUntouchedBack},
    };
    for (const Case& c : cases) {
        NMLVCUSTOMDRAW draw{};
        draw.nmcd.hdr.hwndFrom = list().m_hWnd;
        draw.nmcd.hdr.idFrom = IDC_JOB_LIST;
        draw.nmcd.hdr.code = NM_CUSTOMDRAW;
        draw.nmcd.dwDrawStage = c.stage;
        draw.nmcd.lItemlParam = c.mark;
        draw.clrText = kUntouchedText;
        draw.clrTextBk = kUntouchedBack;
        LRESULT result = kUnwritten;
        m_fixture.dlg().OnListCustomDraw(&draw.nmcd.hdr, &result);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(draw.clrTextBk, c.background) << c.name;
        EXPECT_EQ(draw.clrText, kUntouchedText) << c.name;
    }
}

namespace {

// A stand-in "clip" for the scripted FFmpeg (tests/children/scripted_ffmpeg.cpp): its probe
// reports this file's own duration and bit rate, after a wait of its own.
struct StandInClip {
    CString path;
    MediaInfo report;
};

StandInClip MakeStandInClip(const TempDir& dir, int n, int probeMs) {
    StandInClip clip;
    clip.path.Format(L"%s\\clip %d.avi", dir.Path().GetString(), n);
    // Sizes differ too, so a row's Size cell names its file.
    EXPECT_TRUE(WriteFileBytes(clip.path, std::string(100 * n, 'x')));
    char report[300];
    std::snprintf(report, sizeof report,
                  "Input #0, avi, from 'stand-in':\r\n"
                  "  Duration: 00:00:%02d.00, start: 0.000000, bitrate: %d kb/s\r\n"
                  "    Stream #0:0: Video: mpeg4, yuv420p, 320x240, 400 kb/s, 25 fps, 25 tbr\r\n",
                  n, 1000 + n);
    EXPECT_TRUE(WriteFileBytes(clip.path + L".report", report));
    EXPECT_TRUE(WriteFileBytes(clip.path + L".slowprobe", std::to_string(probeMs)));
    clip.report = CutProbeTexts(report);
    return clip;
}

size_t ProbesOf(const CString& path) {
    const std::string probes = ReadFileBytes(path + L".probes");
    return static_cast<size_t>(std::count(probes.begin(), probes.end(), '\n'));
}

void SelectOnly(CListCtrl& list, int row) {
    list.SetItemState(-1, 0, LVIS_SELECTED);
    list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
}

}  // namespace

// A drop lists its rows at once, path and size, and each probe's answer fills its own row later,
// found by the row's item id: rows deleted or moved meanwhile (while their probes are queued,
// running, or answered but not yet shown) keep their own file's texts. A file dropped twice while
// its probe waits in the queue is probed once for both rows.
TEST(DropProbesTest, RowsAreListedAtOnceAndEachAnswerFindsItsOwnRow) {
    TempDir dir;
    std::vector<StandInClip> clips;
    for (int n = 1; n <= 6; ++n) clips.push_back(MakeStandInClip(dir, n, 700));
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    CListCtrl& list = fixture.list();
    dlg.m_strFfmpegPath = GetProgramFolder() + L"\\scripted_ffmpeg.exe";

    // Clip 4 twice: the second row joins the probe still queued behind the first few.
    std::vector<CString> paths;
    for (const StandInClip& clip : clips) paths.push_back(clip.path);
    paths.push_back(clips[3].path);
    const ULONGLONG before = ::GetTickCount64();
    SendDrop(fixture.hwnd(), paths);
    const ULONGLONG handled = ::GetTickCount64() - before;
    ASSERT_EQ(list.GetItemCount(), 7);
    for (int row = 0; row < 7; ++row) {
        const RowText got = ReadRow(list, row);
        EXPECT_EQ(got.cells[0], paths[row]) << "row " << row;
        EXPECT_EQ(got.cells[1], FormatSizeText(FileSize(paths[row]))) << "row " << row;
        // Seven probes of 0.7 s each were not waited for.
        for (int column = 2; column < 5; ++column)
            EXPECT_EQ(got.cells[column], CString()) << "row " << row << ", column " << column;
    }
    EXPECT_LT(handled, 2000u) << "the drop waited for its probes";

    // While the first probes run and the rest wait: clip 2 deleted, clip 6 moved up twice.
    SelectOnly(list, 1);
    dlg.OnDeleteItems();
    SelectOnly(list, 4);
    dlg.OnMoveUp();
    dlg.OnMoveUp();
    // Rows: clip 1, 3, 6, 4, 5, 4. Not pumping meanwhile: the first answers wait untaken.
    ::Sleep(1500);
    SelectOnly(list, 0);
    dlg.OnMoveDown();
    // Rows: clip 3, 1, 6, 4, 5, 4.
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_dropProbes.PendingRows() == 0; }, 60000));
    PumpMessages(100);

    const int order[] = {3, 1, 6, 4, 5, 4};
    ASSERT_EQ(list.GetItemCount(), 6);
    for (int row = 0; row < 6; ++row) {
        const StandInClip& clip = clips[order[row] - 1];
        const RowText got = ReadRow(list, row);
        const std::string label = "row " + std::to_string(row) + ", clip " +
                                  std::to_string(order[row]);
        EXPECT_EQ(got.cells[0], clip.path) << label;
        EXPECT_EQ(got.cells[1], FormatSizeText(FileSize(clip.path))) << label;
        EXPECT_EQ(got.cells[2], clip.report.strDuration) << label;
        EXPECT_EQ(got.cells[3], clip.report.strBitrate) << label;
        EXPECT_EQ(got.cells[4], (*dlg.m_pText)[kTextReady]) << label;
        EXPECT_EQ(got.mark, 0u) << label;
        EXPECT_EQ(ProbesOf(clip.path), 1u) << label;
    }
}

// A row deleted while its probe still waits in the queue is forgotten by the probes: its file is
// never probed, and the rows after it get their answers. The first two probes (one per thread)
// wait for the test's cue, so the third is sure to be queued when its row goes.
TEST(DropProbesTest, ARowDeletedWhileItsProbeIsQueuedIsNeverProbed) {
    TempDir dir;
    std::vector<StandInClip> clips;
    for (int n = 1; n <= 4; ++n) clips.push_back(MakeStandInClip(dir, n, 0));
    ASSERT_EQ(2u, kDropProbeThreads) << "the cues below hold every probe thread";
    for (int n = 0; n < 2; ++n) ASSERT_TRUE(WriteFileBytes(clips[n].path + L".probewait", ""));
    DialogFixture fixture;
    CVexloDlg& dlg = fixture.dlg();
    CListCtrl& list = fixture.list();
    dlg.m_strFfmpegPath = GetProgramFolder() + L"\\scripted_ffmpeg.exe";
    std::vector<CString> paths;
    for (const StandInClip& clip : clips) paths.push_back(clip.path);
    SendDrop(fixture.hwnd(), paths);
    ASSERT_TRUE(PumpUntil([&] { return FileExists(clips[1].path + L".probes"); }, 30000))
        << "the second thread never started its probe";
    SelectOnly(list, 2);
    dlg.OnDeleteItems();
    for (int n = 0; n < 2; ++n) ASSERT_TRUE(::DeleteFileW(clips[n].path + L".probewait"));
    ASSERT_TRUE(PumpUntil([&] { return dlg.m_dropProbes.PendingRows() == 0; }, 60000));
    PumpMessages(100);
    EXPECT_EQ(0u, ProbesOf(clips[2].path)) << "the deleted row's file was probed";
    ASSERT_EQ(3, list.GetItemCount());
    EXPECT_EQ(clips[3].path, list.GetItemText(2, 0));
    EXPECT_EQ(clips[3].report.strDuration, list.GetItemText(2, 2));
    EXPECT_EQ(1u, ProbesOf(clips[3].path));
}

// Closing the window while probes run and wait ends them at once: no FFmpeg is left, and the
// window does not wait for a probe's time limit.
TEST(DropProbesTest, ClosingEndsEveryProbeAtOnce) {
    TempDir dir;
    std::vector<CString> paths;
    for (int n = 1; n <= 5; ++n) paths.push_back(MakeStandInClip(dir, n, 20000).path);
    DialogFixture fixture;
    fixture.dlg().m_strFfmpegPath = GetProgramFolder() + L"\\scripted_ffmpeg.exe";
    const auto probesStarted = [&] {
        size_t probes = 0;
        for (const CString& path : paths) probes += ProbesOf(path);
        return probes;
    };
    SendDrop(fixture.hwnd(), paths);
    // Each stand-in notes its probe as it begins.
    ASSERT_TRUE(PumpUntil([&] { return probesStarted() == kDropProbeThreads; }, 30000));
    EXPECT_EQ(ListProcesses(L"scripted_ffmpeg.exe", ::GetCurrentProcessId()).size(),
              kDropProbeThreads);

    const ULONGLONG before = ::GetTickCount64();
    ASSERT_TRUE(fixture.Close());
    const ULONGLONG closed = ::GetTickCount64() - before;
    EXPECT_LT(closed, static_cast<ULONGLONG>(kProbeTimeoutMs)) << "the close waited for a probe";
    EXPECT_TRUE(ListProcesses(L"scripted_ffmpeg.exe", ::GetCurrentProcessId()).empty());
    EXPECT_EQ(probesStarted(), kDropProbeThreads) << "the waiting probes ran after all";
}
