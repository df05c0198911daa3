"""The built tool, dist/vexlo.exe, driven as a user drives it: files dragged from the X desktop,
real clicks and keys, the window read from outside, the files on disk checked afterwards.

Run by ctest (tests/e2e.cmake) inside scripts/test.sh, which provides the Wine prefix, the virtual
display and a running Wine server. Screenshots of each scenario land in build/e2e-shots.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from driver import (DIST, IDC_BITRATE, IDC_JOB_LIST, IDC_RESOLUTION, IDC_ROTATION,  # noqa: E402
                    IDOK, Folder, Peek, Tool, make_clip, media_report, output_of, screenshot,
                    sha256, texts, tree, unix_pids, wait_until, wine_path)

YELLOW = (255, 255, 0)
PERCENT = re.compile(r"^\d+(\.\d+)?%$")


class Scenario(unittest.TestCase):
    """One fresh tool and one fresh folder per test; both are gone afterwards."""

    @classmethod
    def setUpClass(cls):
        cls.peek = Peek()
        cls.text = texts()

    @classmethod
    def tearDownClass(cls):
        cls.peek.close()

    def setUp(self):
        # A window left from an earlier test would be read in place of this test's.
        self.assertEqual(self.peek.ask("window").get("hwnd"), 0, "a tool is still running")
        self.folder = Folder()
        self.tools = []

    def shot(self, label):
        """A screenshot kept as the scenario's artefact: build/e2e-shots/<language>-<test>-<label>."""
        language = "zh" if self.text["done"] == "已转码" else "en"
        screenshot("%s-%s-%s" % (language, self.id().split(".", 1)[1], label))

    def tearDown(self):
        try:
            self.shot("end")
        finally:
            for tool in self.tools:
                tool.close()
            self.folder.remove()

    def start_tool(self, **kwargs):
        """pace: for a check that needs an encode still under way when it looks (Tool's pace)."""
        tool = Tool(self.peek, **kwargs)
        self.tools.append(tool)
        return tool

    def clip(self, name, seconds, size="320x240", rate=25):
        return make_clip(self.folder.file(name), seconds, size, rate)

    def wait_progress(self, tool, row, timeout=120):
        """Waits until the row shows a per-cent; the encode is then under way."""
        ok = wait_until(lambda: PERCENT.match(tool.progress()[row]), timeout)
        self.assertTrue(ok, "row %d never showed a per-cent: %s" % (row, tool.rows()))

    def wait_done(self, tool, rows, timeout):
        done = self.text["done"]
        ok = wait_until(lambda: all(tool.progress()[r] == done for r in rows), timeout, 0.5)
        self.assertTrue(ok, "rows %s not all finished: %s" % (rows, tool.progress()))

    def wait_no_ffmpeg(self, quiet=2.5, timeout=120):
        """Waits until no FFmpeg has run for a while: the run has ended."""
        end = time.monotonic() + timeout
        quiet_since = None
        while time.monotonic() < end:
            if self.peek.ask("procs", "ffmpeg.exe")["pids"]:
                quiet_since = None
            elif quiet_since is None:
                quiet_since = time.monotonic()
            elif time.monotonic() - quiet_since >= quiet:
                return
            time.sleep(0.2)
        self.fail("an FFmpeg still runs after %s s" % timeout)

    def assert_no_ffmpeg_left(self):
        self.assertEqual(self.peek.ask("procs", "ffmpeg.exe")["pids"], [])
        self.assertEqual(unix_pids("ffmpeg.exe"), [])


class HappyPath(Scenario):
    """Drop three clips, choose options, start, watch, and check the files FFmpeg wrote."""

    def run_batch(self, options, start):
        # The FFmpeg we ship encodes a short clip faster than a look at the window (on 15 cores
        # every row went from "Ready" to "OK" unseen), so it is paced: the last clip encodes for
        # at least 4.75 s on any machine, and its per-cent texts stand to be seen.
        sources = [self.clip("first clip.avi", 2), self.clip("second.avi", 3),
                   self.clip("third one.avi", 10)]
        hashes = {s: sha256(s) for s in sources}
        # What the run asks of Windows beyond the window: Wine carries out these calls as stubs
        # and names each on these channels.
        calls = os.path.join(tempfile.mkdtemp(prefix="vexlo-e2e-calls-"), "wine.txt")
        self.addCleanup(shutil.rmtree, os.path.dirname(calls), True)
        tool = self.start_tool(wine_debug=("-all,warn+ntdll,fixme+explorerframe", calls), pace=2)
        self.assertEqual(tool.window()["title"], self.text["caption"])

        tool.drop(sources)
        self.assertTrue(wait_until(lambda: len(tool.rows()) == 3, 30), tool.rows())
        rows = tool.rows()
        self.assertEqual([r["cells"][0] for r in rows], [wine_path(s) for s in sources])
        self.assertEqual([r["cells"][2] for r in rows], 
                         [media_report(s)["duration_text"] for s in sources])
        for r in rows:
            self.assertRegex(r["cells"][1], r"^\d+\.\d\dKB$")
            self.assertRegex(r["cells"][3], r"^\d+ kb/s$")
            self.assertEqual((r["cells"][4], r["mark"]), (self.text["waiting"], 0))

        resolution, bitrate, rotation = options
        self.assertTrue(tool.choose(IDC_RESOLUTION, resolution[0]), tool.text(IDC_RESOLUTION))
        tool.type_bitrate(bitrate)
        self.assertEqual(tool.text(IDC_BITRATE), str(bitrate))
        self.assertTrue(tool.choose(IDC_ROTATION, rotation), tool.text(IDC_ROTATION))
        self.shot("options")

        if start == "button":
            tool.click_control(IDOK)
        else:
            tool.key("Return")
        seen = set()

        def finished():
            progress = tool.progress()
            seen.update(p for p in progress if PERCENT.match(p))
            return all(p == self.text["done"] for p in progress)

        self.assertTrue(wait_until(finished, 240, 0.2), tool.rows())
        self.assertTrue(seen, "no per-cent text was ever shown")
        self.shot("finished")
        self.check_run_signals(calls)
        for row in range(3):
            self.assertEqual(tool.rows()[row]["mark"], 1)
            for column in (0, 4):
                self.assertEqual(tool.cell_rgb(row, column), YELLOW, (row, column))

        for source in sources:
            self.assertEqual(sha256(source), hashes[source], "source changed: " + source)
            report = media_report(output_of(source))
            self.assertEqual(report["video"], ("h264",) + resolution[1], report["text"])
            # The 4:3 test picture keeps its shape unrotated and stands upright turned by 90°.
            self.assertEqual(report["aspect"], "3:4" if rotation.startswith("90") else "4:3")
            self.assertEqual(report["audio"], ("aac", 48000, "stereo"), report["text"])
            self.assertAlmostEqual(report["duration"], media_report(source)["duration"], delta=0.2)
        self.assertEqual(len(os.listdir(self.folder.path)), 6, os.listdir(self.folder.path))
        return tool

    def check_run_signals(self, calls):
        """The real tool under Wine: the system asked to stay awake once, from the run's own
        thread, and let go once at its end; the shell's taskbar list made and given the run's
        three rows at its start. Wine names only the first call of each taskbar stub, so the
        button's later values are checked through the tool's own seam (transcode_signal_tests)."""
        def text():
            with open(calls, "rb") as f:
                return f.read().decode("utf-8", "replace")

        released = "NtSetThreadExecutionState (0x80000000"
        self.assertTrue(wait_until(lambda: released in text(), 10), text()[-2000:])
        log = text()
        states = re.findall(r"(\w+):warn:ntdll:NtSetThreadExecutionState \((0x[0-9a-f]+)", log)
        self.assertEqual([flags for _, flags in states], ["0x80000001", "0x80000000"], log)
        self.assertEqual(states[0][0], states[1][0], "asked and let go on different threads")
        first = re.search(r"SetProgressValue .*?ullCompleted ([0-9a-f]+), ullTotal ([0-9a-f]+)",
                          log)
        self.assertIsNotNone(first, "the taskbar button got no progress: " + log)
        self.assertEqual((int(first.group(1), 16), int(first.group(2), 16)), (0, 300))

    def test_button_720p_1500_rotated(self):
        rotate = "90\u00b0"
        self.run_batch((("1280x720", (1280, 720)), 1500, rotate), "button")

    def test_enter_key_1080p_2500_default_rotation(self):
        none = "禁用" if self.text["done"] == "已转码" else "Disable"
        self.run_batch((("1920x1080", (1920, 1080)), 2500, none), "enter")


class Editing(Scenario):
    """During a run moves are refused, deletes and drops are not; moves after the run carry the
    rows' marks."""

    def test_edit_during_and_after_a_run(self):
        names = ["a long.avi", "b.avi", "c.avi", "d.avi"]
        # Paced, the first clip encodes for at least 9.5 s on any machine: the edits fall in it.
        a = self.clip(names[0], 10, "640x480")
        b, c, d = (self.clip(n, 2) for n in names[1:])
        e, f = self.clip("e.avi", 1), self.clip("f.avi", 1)
        tool = self.start_tool(pace=1)
        tool.drop([a, b, c, d])
        self.assertTrue(wait_until(lambda: len(tool.rows()) == 4, 30))
        tool.click_control(IDOK)
        self.wait_progress(tool, 0)

        def paths():
            return [os.path.basename(r["cells"][0].replace("\\", "/")) for r in tool.rows()]

        def marks():
            return [r["mark"] for r in tool.rows()]

        tool.menu_command(2, 2)  # Up, refused during a run
        # Read at once; a wrongly made move would also show in the next step's order, which waits
        # for the delete behind it.
        self.assertEqual(paths(), names)
        tool.menu_command(3, 1)  # Delete a row not yet reached
        self.assertTrue(wait_until(lambda: paths() == names[:3], 10), paths())
        tool.drop([e])  # joins the run going on
        self.assertEqual(paths(), names[:3] + ["e.avi"])
        self.assertEqual(tool.progress()[3], self.text["waiting"])
        tool.menu_command(0, 1)  # Delete the row being transcoded: the run goes on
        self.assertTrue(wait_until(lambda: paths() == ["b.avi", "c.avi", "e.avi"], 10), paths())
        self.shot("deleted-during-run")
        self.wait_done(tool, [0, 1, 2], 120)
        self.wait_no_ffmpeg()
        self.assertFalse(os.path.exists(output_of(d)), "a deleted row was transcoded")
        for source in (b, c, e):
            self.assertEqual(media_report(output_of(source))["video"][0], "h264")

        tool.drop([f])
        self.assertTrue(wait_until(lambda: len(tool.rows()) == 4, 30))
        tool.menu_command(3, 2)  # Up, now allowed
        moved = ["b.avi", "c.avi", "f.avi", "e.avi"]
        self.assertTrue(wait_until(lambda: paths() == moved, 10), paths())
        self.assertEqual(marks(), [1, 1, 0, 1])
        tool.menu_command(0, 3)  # Down
        moved = ["c.avi", "b.avi", "f.avi", "e.avi"]
        self.assertTrue(wait_until(lambda: paths() == moved, 10), paths())
        rows = tool.rows()
        self.assertEqual(paths(), moved)
        self.assertEqual(marks(), [1, 1, 0, 1])
        done, waiting = self.text["done"], self.text["waiting"]
        self.assertEqual([r["cells"][4] for r in rows], [done, done, waiting, done])
        self.assertEqual([r["selected"] for r in rows], [False, True, False, False])
        # A selected row shows the selection colour; a click on the list's empty part clears it.
        left, top, right, bottom = tool.rect(IDC_JOB_LIST)
        tool.click((left + right) // 2, bottom - 40)
        self.assertTrue(wait_until(lambda: not any(r["selected"] for r in tool.rows()), 5))

        def yellow_rows():
            return [tool.cell_rgb(row, 0) == YELLOW for row in range(4)]

        # The rows are painted anew once the selection has gone.
        wait_until(lambda: yellow_rows() == [True, True, False, True], 5, 0.1)
        self.assertEqual(yellow_rows(), [True, True, False, True])


class OpenFolder(Scenario):
    def test_double_click_opens_the_folder_in_explorer(self):
        source = self.clip("clip.avi", 1)
        tool = self.start_tool()
        tool.drop([source])
        self.assertTrue(wait_until(lambda: len(tool.rows()) == 1, 30))
        folder_name = os.path.basename(self.folder.path)

        def explorer_window():
            for w in self.peek.ask("windows", "explorer.exe")["windows"]:
                if folder_name in w["title"]:
                    return w
            return None

        self.assertIsNone(explorer_window())
        tool.click_row(0, repeat=2)
        window = wait_until(explorer_window, 30)
        self.shot("explorer-opened")
        self.assertTrue(window, self.peek.ask("windows", "explorer.exe"))
        self.assertTrue(tool.responsive())
        self.peek.ask("closewindow", window["hwnd"])
        self.assertTrue(wait_until(lambda: not explorer_window(), 10))
        # Wine's Explorer stays as a process after its window is closed.
        for pid in unix_pids(self.folder.path.replace("/", "\\")):
            os.kill(pid, 9)


class Closing(Scenario):
    """However the window is closed during an encode, it goes at once and takes FFmpeg with it."""

    def encode_long_clip(self):
        # Made once per test: each way of closing only reads it.
        source = self.folder.file("long.avi")
        if not os.path.exists(source):
            self.clip("long.avi", 20)
        # Paced, the encode lasts at least 19.5 s on any machine, and so outlasts every close.
        tool = self.start_tool(pace=1)
        tool.encode_floor_s = 19.5
        tool.drop([source])
        self.assertTrue(wait_until(lambda: len(tool.rows()) == 1, 30))
        # The smaller size costs the machine less.
        self.assertTrue(tool.choose(IDC_RESOLUTION, "1280x720"), tool.text(IDC_RESOLUTION))
        # The encode starts after the press, so it cannot end before this.
        tool.encode_cannot_end_before = time.monotonic() + tool.encode_floor_s
        tool.click_control(IDOK)
        self.wait_progress(tool, 0)
        self.assertTrue(self.peek.ask("procs", "ffmpeg.exe")["pids"])
        return tool

    def test_close_during_an_encode(self):
        ways = {
            "close button": lambda tool: tool.click(*self.peek.ask("closepoint")["point"]),
            "Escape": lambda tool: tool.key("Escape"),
            "Alt+F4": lambda tool: tool.key("alt+F4"),
        }
        for way, act in ways.items():
            with self.subTest(way=way):
                tool = self.encode_long_clip()
                asked = time.monotonic()
                act(tool)
                # Not a measure of speed (a quiet machine took 0.1 s, a two-core one busy with
                # a busy loop beside four entries 9.6 s): the window and the process must be gone
                # before the paced encode could have ended, which a close that waited for the
                # encode, or for FFmpeg, cannot do. The figures printed are the measure.
                left = max(0.0, tool.encode_cannot_end_before - time.monotonic())
                self.assertTrue(wait_until(tool.gone, left, 0.05),
                                "the window stayed until the encode could have ended")
                gone = time.monotonic() - asked
                left = max(0.0, tool.encode_cannot_end_before - time.monotonic())
                self.assertIsNotNone(tool.wait_exit(left),
                                     "the process stayed until the encode could have ended")
                ended = time.monotonic() - asked
                print("%s: window gone after %.2f s, process ended after %.2f s" %
                      (way, gone, ended))
                self.assertEqual(tool.proc.returncode, 0)
                self.assert_no_ffmpeg_left()

    def test_killed_outright_during_an_encode(self):
        def unix_kill(tool):
            pids = unix_pids(tool.exe)
            self.assertTrue(pids)
            for pid in pids:
                os.kill(pid, 9)

        ways = {
            "signal 9 to its Unix process": unix_kill,
            "TerminateProcess, as the Task Manager ends it": lambda tool: self.assertEqual(
                self.peek.ask("kill", "vexlo.exe")["ended"], 1),
        }
        for way, kill in ways.items():
            with self.subTest(way=way):
                tool = self.encode_long_clip()
                kill(tool)
                self.assertTrue(wait_until(lambda: not unix_pids("ffmpeg.exe"), 10),
                                "FFmpeg outlived the killed tool")
                self.assertTrue(
                    wait_until(lambda: not self.peek.ask("procs", "ffmpeg.exe")["pids"], 10))
                self.assertTrue(wait_until(tool.gone, 10))

    def test_a_later_run_removes_only_what_a_killed_tool_left(self):
        """A tool killed mid-encode leaves its unfinished encode as ~vxNNN beside the source. The
        next run in that folder removes it, and only it: a user's file of the same form stays,
        also one that took a killed tool's name after that tool was gone."""
        def killed_encode():
            tool = self.encode_long_clip()
            self.assertEqual(self.peek.ask("kill", "vexlo.exe")["ended"], 1)
            self.assertTrue(wait_until(lambda: not unix_pids("ffmpeg.exe"), 10))
            self.assertTrue(wait_until(tool.gone, 10))

        def temporary_names():
            return sorted(n for n in os.listdir(self.folder.path) if n.startswith("~vx"))

        killed_encode()
        self.assertEqual(temporary_names(), ["~vx000"], "the killed encode left nothing")
        # The user removes the leftover and puts a file of their own under its name; a second
        # tool is killed mid-encode too, its encode beside as the next free name.
        os.remove(self.folder.file("~vx000"))
        with open(self.folder.file("~vx000"), "wb") as mine:
            mine.write(b"a file of the user's own")
        with open(self.folder.file("~vx0zz"), "wb") as mine:
            mine.write(b"another")
        killed_encode()
        self.assertEqual(temporary_names(), ["~vx000", "~vx001", "~vx0zz"])

        short = self.clip("short.avi", 2)
        tool = self.start_tool()
        tool.drop([short])
        self.assertTrue(tool.choose(IDC_RESOLUTION, "1280x720"), tool.text(IDC_RESOLUTION))
        tool.click_control(IDOK)
        self.wait_done(tool, [0], 120)
        self.wait_no_ffmpeg()
        self.assertEqual(temporary_names(), ["~vx000", "~vx0zz"], "leftovers: the killed one "
                         "stayed, or a user's file went")
        with open(self.folder.file("~vx000"), "rb") as mine:
            self.assertEqual(mine.read(), b"a file of the user's own")
        self.assertTrue(os.path.exists(output_of(short)))
        tool.close()

    def test_ffmpeg_ended_from_outside(self):
        # The Task Manager ends a process with exit code 1; other killers (Wine's taskkill /F,
        # some shutdown tools) with 0, which must not pass for a finished encode either.
        for code in (1, 0):
            with self.subTest(exit_code=code):
                # Paced: the first encode is still under way when FFmpeg is ended.
                a = self.clip("a long %d.avi" % code, 20)
                b, c = self.clip("b%d.avi" % code, 2), self.clip("c%d.avi" % code, 2)
                tool = self.start_tool(pace=1)
                tool.drop([a, b, c])
                self.assertTrue(wait_until(lambda: len(tool.rows()) == 3, 30))
                # The smaller size, as in the closes: what is checked does not depend on it.
                self.assertTrue(tool.choose(IDC_RESOLUTION, "1280x720"), tool.text(IDC_RESOLUTION))
                tool.click_control(IDOK)
                self.wait_progress(tool, 0)
                self.assertGreaterEqual(
                    self.peek.ask("kill", "ffmpeg.exe %d" % code)["ended"], 1)
                self.wait_done(tool, [1, 2], 120)
                self.shot("ended-with-exit-code-%d" % code)
                rows = tool.rows()
                self.assertTrue(PERCENT.match(rows[0]["cells"][4]), rows[0])
                self.assertEqual(rows[0]["mark"], 0)
                self.assertNotEqual(tool.cell_rgb(0, 0), YELLOW)
                self.assertTrue(tool.responsive())
                tool.close()


class FullDisk(Scenario):
    """The disk of an output fills up during its encode: FFmpeg writes its closing summary, fails
    on the file's trailer and exits with an error. The row must not say "OK" over a file that does
    not play, and the run goes on with the next file."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("mounting a small disk needs root")
        self.disk = tempfile.mkdtemp(prefix="vexlo-e2e-disk-")

    def mount(self, size):
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs",
                               self.disk], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_output_disk_full(self):
        clip = self.clip("on a small disk.avi", 6, "640x480")
        next_clip = self.clip("next.avi", 1)
        # Room for the source and a little more: the output's first megabytes do not fit.
        self.mount(os.path.getsize(clip) + 256 * 1024)
        try:
            source = os.path.join(self.disk, "on a small disk.avi")
            shutil.copy(clip, source)
            digest = sha256(source)
            tool = self.start_tool()
            tool.drop([source, next_clip])
            self.assertTrue(wait_until(lambda: len(tool.rows()) == 2, 30))
            tool.click_control(IDOK)
            self.wait_done(tool, [1], 180)
            self.wait_no_ffmpeg()
            self.shot("disk-full-after-run")
            rows = tool.rows()
            self.assertNotEqual(rows[0]["cells"][4], self.text["done"], rows[0])
            self.assertEqual(rows[0]["mark"], 0)
            self.assertNotEqual(tool.cell_rgb(0, 0), YELLOW)
            self.assertEqual(tool.cell_rgb(1, 0), YELLOW)
            # The row says why when the pointer rests on it; its cells stay as they were.
            tip = tool.tip_over(0)
            self.assertIsNotNone(tip, "no tip over the failed row")
            self.assertIn("The disk is full", tip)
            self.assertEqual(tool.rows()[0]["cells"], rows[0]["cells"])
            self.shot("disk-full-tip")
            self.assertEqual(sha256(source), digest)
            # What FFmpeg left on the full disk is no playable file.
            left = output_of(source)
            if os.path.exists(left):
                report = media_report(left)
                self.assertNotEqual((report["video"] or ("none",))[0], "h264", report["text"])
            tool.close()
        finally:
            for tool in self.tools:
                tool.close()
            subprocess.run(["umount", self.disk])
            os.rmdir(self.disk)


def temporary_files(folder):
    """The encodes' temporary files left in a folder: "~vx" and three base-36 digits."""
    return [n for n in os.listdir(folder) if re.fullmatch(r"~vx[0-9a-z]{3}", n, re.IGNORECASE)]


def mp4_boxes(path):
    """The top-level boxes of an MP4 file: (type, size) in file order."""
    boxes = []
    with open(path, "rb") as f:
        end = os.fstat(f.fileno()).st_size
        at = 0
        while at + 8 <= end:
            f.seek(at)
            header = f.read(16)
            size, kind = int.from_bytes(header[:4], "big"), header[4:8].decode("latin1")
            if size == 1:
                size = int.from_bytes(header[8:16], "big")
            elif size == 0:
                size = end - at
            boxes.append((kind, size))
            if size < 8:
                break
            at += size
    return boxes


class IndexDisk(Scenario):
    """The output's disk has room for all the encoded data but not for the index FFmpeg writes
    at the very end: FFmpeg reaches the end of the source and fails only on its trailer (FFmpeg 4
    may then still exit with 0). The row must not say "OK", no temporary file stays, the next row
    is "OK"."""

    PAGE = 4096

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("mounting a small disk needs root")
        self.disk = tempfile.mkdtemp(prefix="vexlo-e2e-disk-")

    def run_rows(self, sources, wait_rows):
        tool = self.start_tool()
        tool.drop(sources)
        self.assertTrue(wait_until(lambda: len(tool.rows()) == len(sources), 30))
        self.assertTrue(tool.choose(IDC_RESOLUTION, "1280x720"), tool.text(IDC_RESOLUTION))
        tool.type_bitrate(300)
        seen = set()

        def over():
            progress = tool.progress()
            seen.update(p for p in progress[:1] if PERCENT.match(p))
            return all(progress[r] == self.text["done"] for r in wait_rows)

        tool.click_control(IDOK)
        self.assertTrue(wait_until(over, 300, 0.2), tool.rows())
        self.wait_no_ffmpeg()
        return tool, seen

    def test_disk_fills_at_the_index(self):
        # A long clip of small frames: an index of some 13 KB, several pages, behind the data.
        # Most of it lists the sound's packets, so 5 pictures a second do: at 25 the two encodes
        # cost three times the processor for no more of what is checked.
        clip = self.clip("index.avi", 40, rate=5)
        # The same encode on a roomy disk first: how large the file and its index come out.
        tool, _ = self.run_rows([clip], [0])
        tool.close()
        reference = output_of(clip)
        boxes = mp4_boxes(reference)
        self.assertEqual(boxes[-1][0], "moov", boxes)
        whole, index = os.path.getsize(reference), boxes[-1][1]
        os.remove(reference)
        # Room for the source and everything before the index, and half the index at most.
        room = (whole - index // 2) // self.PAGE * self.PAGE
        self.assertGreaterEqual(room, whole - index, "the index is too small to split by pages")
        source_pages = -(-os.path.getsize(clip) // self.PAGE) * self.PAGE
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % (source_pages + room),
                               "tmpfs", self.disk], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        try:
            source = os.path.join(self.disk, "index.avi")
            shutil.copy(clip, source)
            digest = sha256(source)
            next_clip = self.clip("next.avi", 1)
            tool, seen = self.run_rows([source, next_clip], [1])
            self.shot("index-disk-after-run")
            rows = tool.rows()
            print("index disk: output %d bytes, index %d, room %d; row 0 showed %s, ends at %r" %
                  (whole, index, room, sorted(seen), rows[0]["cells"][4]))
            # FFmpeg got to the end of the source: the disk filled only at the index. The row
            # that is not "OK" never read as done, and keeps the highest per-cent below that.
            self.assertEqual(rows[0]["cells"][4], "99.00%", rows[0])
            self.assertFalse({"100%", "100.00%"} & seen, sorted(seen))
            self.assertEqual(rows[0]["mark"], 0)
            self.assertNotEqual(tool.cell_rgb(0, 0), YELLOW)
            self.assertEqual(rows[1]["mark"], 1)
            self.assertEqual(tool.cell_rgb(1, 0), YELLOW)
            # The row says why when the pointer rests on it; its cells stay as they were.
            tip = tool.tip_over(0)
            self.assertIsNotNone(tip, "no tip over the failed row")
            self.assertIn("The disk is full", tip)
            self.assertEqual(tool.rows()[0]["cells"], rows[0]["cells"])
            self.shot("disk-full-tip")
            self.assertEqual(sha256(source), digest)
            self.assertEqual(temporary_files(self.disk), [])
            self.assertFalse(os.path.exists(output_of(source)), os.listdir(self.disk))
            tool.close()
        finally:
            for tool in self.tools:
                tool.close()
            subprocess.run(["umount", self.disk])
            os.rmdir(self.disk)


class TruncatedSource(Scenario):
    """The source is cut short on disk while FFmpeg reads it (a pulled USB stick, a dropped
    share): FFmpeg takes the read error for the end of the input, writes a whole but short file
    and may exit with 0. The row must not say "OK", the earlier output stays as it was, no
    temporary file stays, the next row is "OK"."""

    def test_source_truncated_during_its_encode(self):
        source = self.clip("cut.avi", 15, "640x480")
        next_clip = self.clip("next.avi", 1)
        earlier = output_of(source)
        with open(earlier, "wb") as f:
            f.write(b"the output of an earlier run")
        digest = sha256(earlier)
        # Paced, FFmpeg has read at most a few seconds of the clip when it is cut to 40 % (6 s),
        # on any machine: unpaced, a fast one could have read past the cut already.
        tool = self.start_tool(pace=1)
        tool.drop([source, next_clip])
        self.assertTrue(wait_until(lambda: len(tool.rows()) == 2, 30))
        # The smaller size halves the encode's cost; the cut still comes early in the clip.
        self.assertTrue(tool.choose(IDC_RESOLUTION, "1280x720"), tool.text(IDC_RESOLUTION))
        tool.click_control(IDOK)
        self.wait_progress(tool, 0)
        at = tool.progress()[0]
        os.truncate(source, os.path.getsize(source) * 2 // 5)
        self.wait_done(tool, [1], 240)
        self.wait_no_ffmpeg()
        self.shot("truncated-after-run")
        rows = tool.rows()
        print("source cut to 40%% at %s: row 0 ends at %r" % (at, rows[0]["cells"][4]))
        self.assertNotEqual(rows[0]["cells"][4], self.text["done"], rows[0])
        self.assertEqual(rows[0]["mark"], 0)
        self.assertNotEqual(tool.cell_rgb(0, 0), YELLOW)
        self.assertEqual(tool.cell_rgb(1, 0), YELLOW)
        self.assertEqual(sha256(earlier), digest, "the earlier output was touched")
        self.assertEqual(temporary_files(self.folder.path), [])
        tool.close()


def long_path_folder(base):
    """A folder whose files' full Windows paths pass 260 characters."""
    path = base
    while len(wine_path(path)) < 250:
        path = os.path.join(path, "a long folder name for the path limit")
    os.makedirs(path)
    return path


def size_text(length):
    """The Size cell's text for a file of that many bytes (units of 1024, two decimals)."""
    x, unit = float(length), "Byte"
    for bigger in ("KB", "MB", "GB"):
        if x < 1024.0:
            break
        x, unit = x / 1024.0, bigger
    return "%5.2f%s" % (x, unit)


def clips_for(scenario, count, kinds=3):
    """count names for kinds short clips of different lengths (hard links, in turn)."""
    clips = [scenario.clip("kind %d.avi" % k, k + 1) for k in range(kinds)]
    paths = []
    for i in range(count):
        path = scenario.folder.file("file %02d.avi" % i)
        os.link(clips[i % kinds], path)
        paths.append(path)
    return clips, paths


class Drops(Scenario):
    """A drop lists its rows at once and fills them in while the window goes on answering; the
    rows may be edited and the window closed before every probe has answered (and the run
    started: DropAndRun)."""

    # Above this the window counts as frozen: the drop that probed on the window's thread was
    # silent for 25 s to 29 s here. The target of 0.25 s is the benchmark's (figure 10): with the
    # machine's load at 10 to 16 on two cores the window was silent for up to 0.7 s at a time.
    SILENCE_LIMIT = 2.0

    def expected_row(self, path, report):
        bitrate = re.search(r"bitrate: (\d+ kb/s)", report["text"])[1]
        return [wine_path(path), size_text(os.path.getsize(path)), report["duration_text"],
                bitrate, self.text["waiting"]]

    def test_sixty_files_listed_at_once_filled_in_edited_meanwhile(self):
        kinds = 3
        clips, paths = clips_for(self, 60, kinds)
        # Each name is a hard link of one of the clips: FFmpeg's report of each clip serves all
        # its names (60 reports would take this entry, which runs alone, half a minute).
        reports = [media_report(clip) for clip in clips]
        expected = {wine_path(p): self.expected_row(p, reports[i % kinds])
                    for i, p in enumerate(paths)}
        tool = self.start_tool()
        tool.start_pulse()
        started = time.monotonic()
        tool.drop(paths, filled=False)
        listed = time.monotonic() - started
        rows = tool.rows()
        self.assertEqual(len(rows), 60)
        for row, path in zip(rows, paths):
            self.assertEqual(row["cells"][:2], expected[wine_path(path)][:2], row)
        waiting = sum(not row["cells"][4] for row in rows)
        self.shot("listed")
        # Deleted and moved while the probes run: every row keeps its own file's texts.
        tool.menu_command(1, 1)  # Delete
        tool.menu_command(10, 2)  # Up
        tool.menu_command(3, 3)  # Down
        edited_after = time.monotonic() - started
        done = wait_until(lambda: all(tool.progress()), 120, 0.2)
        complete = time.monotonic() - started
        longest, answers = tool.stop_pulse()
        self.shot("filled")
        print("60 files: listed after %.2f s (%d rows still waiting), edited by %.1f s, complete "
              "after %.1f s; the window's longest silence %.3f s (%d answers)" %
              (listed, waiting, edited_after, complete, longest, answers))
        self.assertTrue(done, tool.rows())
        rows = tool.rows()
        self.assertEqual(len(rows), 59)
        names = [r["cells"][0] for r in rows]
        order = [wine_path(p) for p in paths]
        del order[1]
        order[9], order[10] = order[10], order[9]
        order[3], order[4] = order[4], order[3]
        self.assertEqual(names, order)
        for row in rows:
            self.assertEqual(row["cells"], expected[row["cells"][0]], row)
            self.assertEqual(row["mark"], 0)
        self.assertLess(longest, self.SILENCE_LIMIT)

    def test_close_during_the_probes(self):
        _, paths = clips_for(self, 60, 1)
        tool = self.start_tool()
        tool.drop(paths, filled=False)
        self.assertTrue(wait_until(lambda: self.peek.ask("procs", "ffmpeg.exe")["pids"], 30, 0.05),
                        "no probe was seen running")
        asked = time.monotonic()
        self.peek.ask("closewindow", tool.hwnd)
        self.assertTrue(wait_until(tool.gone, 10, 0.05), "the window stayed")
        self.assertIsNotNone(tool.wait_exit(10), "the process stayed")
        print("closed during the probes: process ended after %.2f s" % (time.monotonic() - asked))
        self.assertEqual(tool.proc.returncode, 0)
        self.assert_no_ffmpeg_left()


class DropAndRun(Scenario):
    """Transcode pressed at once after a drop, while its probes still run: every row is encoded,
    each with its own file's texts. Apart from Drops, whose entry runs alone: this one runs beside
    others."""

    def test_transcode_pressed_at_once_after_a_drop(self):
        _, paths = clips_for(self, 20, 1)
        tool = self.start_tool()
        # The smaller size halves the encodes' time; the press still comes at once after the drop.
        self.assertTrue(tool.choose(IDC_RESOLUTION, "1280x720"), tool.text(IDC_RESOLUTION))
        tool.drop(paths, filled=False)
        tool.click_control(IDOK)
        self.wait_done(tool, range(20), 600)
        self.wait_no_ffmpeg()
        rows = tool.rows()
        self.assertEqual([r["cells"][0] for r in rows], [wine_path(p) for p in paths])
        self.assertEqual([r["mark"] for r in rows], [1] * 20)
        duration = media_report(paths[0])["duration_text"]
        self.assertEqual({r["cells"][2] for r in rows}, {duration})
        for path in paths:
            self.assertEqual(media_report(output_of(path))["video"][0], "h264")


class BadInput(Scenario):
    """Odd things dropped with good clips: no crash, no hang, no source changed, outputs only
    beside their sources, no row "OK" unless its file was transcoded."""

    def test_odd_files_and_names_in_one_drop(self):
        f = self.folder.file
        good = [self.clip(name, 1) for name in [
            "with blanks in it.avi", "%PATH%.avi", "a&b.avi", "a^b.avi", "bang!.avi",
            "it's.avi", "-leading dash.avi", "日本語の名前.avi", "clip \U0001F3AC.avi",
            "GoPro 60fps, slow.avi"]]
        long_dir = long_path_folder(self.folder.path)
        good.append(make_clip(os.path.join(long_dir, "long path clip.avi"), 1))
        exists = self.clip("exists.avi", 1)
        with open(output_of(exists), "wb") as out:
            out.write(b"an older output, to be replaced")
        good.append(exists)

        text = f("not a video.avi")
        with open(text, "w") as out:
            out.write("just some text\n" * 100)
        empty = f("empty.avi")
        open(empty, "wb").close()
        folder = f("a folder.avi")
        os.mkdir(folder)
        locked = self.clip("locked.avi", 1)
        deleted = self.clip("deleted.avi", 1)
        bad = [text, empty, folder, locked, deleted]

        everything = good + bad
        sources = [p for p in everything if os.path.isfile(p)]
        hashes = {p: sha256(p) for p in sources if p != locked}
        before = tree(self.folder.path)
        dist_before = tree(DIST)

        tool = self.start_tool()
        self.assertTrue(self.peek.ask("lock", wine_path(locked))["locked"])
        try:
            tool.drop(everything)
            self.assertTrue(wait_until(lambda: len(tool.rows()) == len(everything), 120),
                            len(tool.rows()))
            self.assertEqual([r["cells"][0] for r in tool.rows()],
                             [wine_path(p) for p in everything])
            os.remove(deleted)
            # The smaller size: what is checked here does not depend on it, and it halves the
            # encodes' time.
            self.assertTrue(tool.choose(IDC_RESOLUTION, "1280x720"), tool.text(IDC_RESOLUTION))
            tool.click_control(IDOK)
            self.wait_done(tool, range(len(good)), 300)
            self.wait_no_ffmpeg()
        finally:
            self.peek.ask("unlock")
        self.shot("bad-input-after-run")
        self.assertTrue(tool.responsive())

        rows = tool.rows()
        for row, path in zip(rows, everything):
            with self.subTest(path=os.path.basename(path)):
                if path in good:
                    self.assertEqual(row["cells"][4], self.text["done"])
                    report = media_report(output_of(path))
                    self.assertIsNotNone(report["video"], report["text"])
                    self.assertEqual(report["video"][0], "h264", report["text"])
                    self.assertEqual(report["audio"][0], "aac", report["text"])
                else:
                    self.assertNotEqual(row["cells"][4], self.text["done"])
                    self.assertEqual(row["mark"], 0)
        for path, digest in hashes.items():
            if os.path.exists(path):
                self.assertEqual(sha256(path), digest, "source changed: " + path)

        # New files: only outputs, each beside its own source.
        expected = {output_of(p) for p in everything}
        new = set(tree(self.folder.path)) - set(before)
        self.assertTrue(new <= expected, sorted(new - expected))
        self.assertEqual(tree(DIST), dist_before, "something was written beside the tool")

    def test_missing_ffmpeg(self):
        app = self.folder.file("app")
        os.mkdir(app)
        shutil.copy(os.path.join(DIST, "vexlo.exe"), app)
        source = self.clip("clip.avi", 1)
        digest = sha256(source)
        trace = os.path.join(tempfile.mkdtemp(prefix="vexlo-e2e-trace-"), "trace.txt")
        self.addCleanup(shutil.rmtree, os.path.dirname(trace), True)
        tool = self.start_tool(exe=os.path.join(app, "vexlo.exe"), trace=trace)
        tool.drop([source])
        self.assertTrue(wait_until(lambda: len(tool.rows()) == 1, 30))
        tool.click_control(IDOK)
        # The row's end line in the trace comes after everything the row did, its clean-up
        # included: the row is over.
        def row_over():
            with open(trace, "rb") as f:
                return b" ends: " in f.read()

        self.assertTrue(wait_until(row_over, 60), "the row never ended")
        with open(trace, "rb") as f:
            self.assertIn(b"ends: FfmpegDidNotStart", f.read())
        self.assertTrue(tool.responsive())
        row = tool.rows()[0]
        self.assertNotEqual(row["cells"][4], self.text["done"])
        self.assertEqual(row["mark"], 0)
        tip = tool.tip_over(0)
        self.assertIsNotNone(tip, "no tip over the row")
        self.assertIn("FFmpeg did not start", tip)
        self.assertIn("ffmpeg.exe", tip)
        self.assertEqual(sorted(os.listdir(self.folder.path)), ["app", "clip.avi"])
        self.assertEqual(os.listdir(app), ["vexlo.exe"])
        self.assertEqual(sha256(source), digest)


class LargeDrop(Scenario):
    """Two hundred files in one drop: every row listed with its duration. Each file is probed when
    it is dropped, and a probe has 3 s (the tool's limit); on a machine busy with other encodes
    some probes run out of it and their rows show no duration. So this one runs alone
    (tests/e2e.cmake)."""

    def test_two_hundred_files_in_one_drop(self):
        one = self.clip("source.avi", 1)
        paths = []
        for i in range(200):
            path = self.folder.file("clip %03d.avi" % i)
            os.link(one, path)
            paths.append(path)
        tool = self.start_tool()
        started = time.monotonic()
        tool.drop(paths, timeout=900)
        self.assertTrue(wait_until(lambda: len(tool.rows()) == 200, 60, 1.0),
                        len(tool.rows()))
        print("200 files listed after %.1f s" % (time.monotonic() - started))
        self.assertTrue(wait_until(tool.responsive, 60))
        rows = tool.rows()
        self.assertEqual([r["cells"][0] for r in rows], [wine_path(p) for p in paths])
        duration = media_report(one)["duration_text"]
        self.assertEqual({r["cells"][2] for r in rows}, {duration})
        self.shot("two-hundred-rows")


if __name__ == "__main__":
    unittest.main()
