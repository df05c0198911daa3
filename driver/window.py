"""The tool's window, read from outside by vexlo_peek.exe and driven with real X input (xdotool),
as a user drives it."""
import json
import os
import shutil
import subprocess
import tempfile
import time

from . import xdnd
from .controls import IDC_BITRATE, IDC_JOB_LIST
from .places import DIST, FFMPEG, PACED_FFMPEG, PEEK, SHOTS, wine_path
from .wine import unix_pids, wait_until

# Windows' double-click time is 500 ms by default (Wine's too), with a little to spare.
DOUBLE_CLICK_S = 0.6

ENGLISH = {"waiting": "Ready", "done": "OK", "caption": "TranscodeV2.0.0.2"}
CHINESE = {"waiting": "未转码", "done": "已转码", "caption": "VexloV2.0.0.2"}


def texts():
    return CHINESE if os.environ.get("LC_ALL", "").startswith("zh") else ENGLISH


class Peek:
    """vexlo_peek.exe kept running: one command line in, one JSON line out."""

    def __init__(self):
        self.proc = subprocess.Popen(["wine", PEEK], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def ask(self, *words):
        line = " ".join(str(w) for w in words) + "\n"
        self.proc.stdin.write(line.encode("utf-8"))
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline()
        if not answer:
            raise RuntimeError("vexlo_peek ended")
        return json.loads(answer.decode("utf-8"))

    def close(self):
        try:
            self.proc.stdin.write(b"quit\n")
            self.proc.stdin.flush()
            self.proc.wait(10)
        except Exception:
            self.proc.kill()
        self.proc.stdin.close()
        self.proc.stdout.close()


def screenshot(name, folder=SHOTS, rect=None):
    """The whole display, or only the screen rectangle (left, top, right, bottom)."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name + ".png")
    crop = []
    if rect:
        left, top, right, bottom = rect
        crop = ["-crop", "%dx%d+%d+%d" % (right - left, bottom - top, left, top), "+repage"]
    subprocess.run(["import", "-window", "root"] + crop + [path], check=False, timeout=60,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], check=True, timeout=30)


def move_pointer(x, y):
    """Moves the pointer there and returns once X has it there. xdotool's "mousemove --sync" to
    where the pointer already stands waits 15 s for a motion that never comes (its own time-out),
    which a second click on the same control, or the next tool's window opening where the last
    one stood, met at every step. A pointer already in place steps one pixel aside and back, so
    the window under it still sees it arrive, as it does a user's."""
    where = subprocess.run(["xdotool", "getmouselocation", "--shell"], check=True, timeout=30,
                           stdout=subprocess.PIPE, text=True).stdout
    at = dict(line.split("=", 1) for line in where.split() if "=" in line)
    if (at.get("X"), at.get("Y")) == (str(x), str(y)):
        xdotool("mousemove", "--sync", x, y + 1 if y == 0 else y - 1)
    xdotool("mousemove", "--sync", x, y)


class Tool:
    """The tool as a process: started from its folder's vexlo.exe, ended at close()."""

    def __init__(self, peek, exe=os.path.join(DIST, "vexlo.exe"), workdir=None, trace=None,
                 wine_debug=None, pace=None):
        """wine_debug: (channels, file): Wine's messages on those channels (WINEDEBUG) go to the
        file, to see calls that Wine carries out as stubs.
        pace: the tool's FFmpeg held to that pace (FFmpeg's -readrate: at most that many times
        the clip's own speed), for a check that needs an encode still under way when it looks:
        an encode of S seconds of clip then lasts at least S / pace seconds on any machine. The
        tool is then a copy of exe in a folder of its own, beside the paced FFmpeg
        (tests/children/paced_ffmpeg.cpp), which runs the real one of dist/."""
        self.peek = peek
        self._last_click = None
        self.paced_folder = None
        env = dict(os.environ)
        if pace is not None:
            self.paced_folder = tempfile.mkdtemp(prefix="vexlo-paced-")
            shutil.copy(exe, self.paced_folder)
            shutil.copy(PACED_FFMPEG, os.path.join(self.paced_folder, "ffmpeg.exe"))
            exe = os.path.join(self.paced_folder, os.path.basename(exe))
            env.update(VEXLO_PACED_READRATE=str(pace), VEXLO_PACED_FFMPEG=wine_path(FFMPEG))
        self.exe = exe
        # Its trace lines go to a file when asked for, never to a pipe, which could be inherited
        # and held.
        out = open(trace, "wb") if trace else subprocess.DEVNULL
        err = open(wine_debug[1], "wb") if wine_debug else subprocess.DEVNULL
        if wine_debug:
            env["WINEDEBUG"] = wine_debug[0]
        try:
            self.proc = subprocess.Popen(["wine", exe], cwd=workdir or os.path.dirname(exe),
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                         env=env)
        finally:
            if trace:
                out.close()
            if wine_debug:
                err.close()
        win = wait_until(self._shown, 60)
        if not win:
            raise RuntimeError("the tool's window did not appear")
        self.pid = win["pid"]
        self.hwnd = win["hwnd"]

    def _shown(self):
        w = self.peek.ask("window")
        return w if w.get("hwnd") and w.get("visible") else None

    # What the window shows.
    def window(self):
        return self.peek.ask("window")

    def rows(self):
        answer = self.peek.ask("rows")
        if "rows" not in answer:
            raise RuntimeError("cannot read the rows: %s" % answer)
        return answer["rows"]

    def progress(self):
        """The Progress cell of every row: what the waits poll, a fifth of what rows() reads."""
        answer = self.peek.ask("progress")
        if "progress" not in answer:
            raise RuntimeError("cannot read the rows: %s" % answer)
        return answer["progress"]

    def rect(self, control):
        return self.peek.ask("rect", control)["rect"]

    def text(self, control):
        return self.peek.ask("text", control)["text"]

    def cell_rgb(self, row, column):
        return tuple(self.peek.ask("cellcolor", row, column)["rgb"])

    def responsive(self):
        return self.peek.ask("responsive").get("responsive", False)

    def gone(self):
        return self.peek.ask("window").get("hwnd", 0) == 0

    # What the user does.
    def drop(self, paths, timeout=60, filled=True):
        """Drops the files on the list. Wine reports the drop finished once the window has handled
        it: the rows are listed then, with their paths and sizes. Each file's probe answers later
        (its duration, bit rate and "Ready"); with filled, this waits until every row of the drop
        has its answer, as a user who waits for the rows to fill in."""
        first = len(self.rows()) if filled else 0
        left, top, right, bottom = self.rect(IDC_JOB_LIST)
        xdnd.drop(paths, (left + right) // 2, (top + bottom) // 2, timeout=timeout)
        if filled:
            end = first + len(paths)

            def answered():
                progress = self.progress()
                return len(progress) >= end and all(progress[first:end])

            # A probe ends within 3 s; the probes run a few at a time.
            if not wait_until(answered, max(timeout, 3 * len(paths)), 0.2):
                raise RuntimeError("the dropped rows were not all filled in: %s" % self.rows())

    def start_pulse(self):
        """Starts taking the window's pulse (vexlo_peek pulse); stop_pulse() gives the longest
        time it took the window to answer meanwhile, in seconds."""
        self.peek.ask("pulse", "start")

    def stop_pulse(self):
        answer = self.peek.ask("pulse", "stop")
        if "longest_ms" not in answer:
            raise RuntimeError("no pulse: %s" % answer)
        return answer["longest_ms"] / 1000.0, answer["answers"]

    def click(self, x, y, button=1, repeat=1):
        # A second click on the same spot within the double-click time is a double click to
        # Windows (a combo box then takes it as the close of its list): a user who means two
        # clicks leaves more time between them, and so does this.
        last = self._last_click
        if last and last[:3] == (x, y, button):
            time.sleep(max(0.0, last[3] + DOUBLE_CLICK_S - time.monotonic()))
        move_pointer(x, y)
        xdotool("click", "--repeat", repeat, "--delay", 80, button)
        self._last_click = (x, y, button, time.monotonic())

    def click_control(self, control):
        left, top, right, bottom = self.rect(control)
        # The lower half: the list's scroll bar may reach over the option bar's top edge.
        self.click((left + right) // 2, (top + 3 * bottom) // 4)

    def click_row(self, row, button=1, repeat=1):
        left, top, right, bottom = self.peek.ask("rowrect", row)["rect"]
        self.click(left + 40, (top + bottom) // 2, button, repeat)

    def tip_over(self, row, timeout=10):
        """Rests the pointer on a row as a user does and returns the text of the tip the tool
        shows for it, or None when none shows within the time. The pointer leaves the list
        first, so a tip already up goes."""
        left, top, right, bottom = self.rect(IDC_JOB_LIST)
        move_pointer(left + 5, bottom + 40)
        wait_until(lambda: self.peek.ask("tip")["tip"] is None, timeout)
        left, top, right, bottom = self.peek.ask("rowrect", row)["rect"]
        y = (top + bottom) // 2
        move_pointer(left + 40, y)
        time.sleep(0.1)
        move_pointer(left + 43, y)
        shown = []
        wait_until(lambda: shown.append(self.peek.ask("tip")["tip"]) or shown[-1] is not None,
                   timeout)
        return shown[-1] if shown else None

    def key(self, *names):
        # Keys go to the window under the pointer (no window manager on the test display).
        left, top, right, bottom = self.rect(IDC_JOB_LIST)
        move_pointer((left + right) // 2, top + 5)
        for name in names:
            xdotool("key", "--delay", 60, name)

    def menu_command(self, row, position):
        """Right-clicks a row and picks the context menu's item at this position (1 = first).
        Returns once the menu has closed; the tool carries the command out when it next reads its
        queue, so a caller waits for the change it expects."""
        self.click_row(row, button=3)
        if not wait_until(self.menu_open, 20, 0.05):
            raise RuntimeError("the row's context menu did not open")
        for _ in range(position):
            xdotool("key", "Down")
        xdotool("key", "Return")
        if not wait_until(lambda: not self.menu_open(), 20, 0.05):
            raise RuntimeError("the context menu stayed open")

    def menu_open(self):
        return self.peek.ask("menu").get("open", False)

    def list_open(self, combo):
        return self.peek.ask("dropped", combo).get("open", False)

    def open_list(self, combo):
        self.click_control(combo)
        if not wait_until(lambda: self.list_open(combo), 20, 0.05):
            raise RuntimeError("the drop-down list of control %d did not open" % combo)

    def choose(self, combo, wanted, tries=6):
        """Picks a combo box item with the keyboard, as a user tabbing through would."""
        self.open_list(combo)
        xdotool("key", "Home")
        for _ in range(tries):
            # Return takes the highlighted item and closes the list.
            xdotool("key", "Return")
            wait_until(lambda: not self.list_open(combo), 20, 0.05)
            if self.text(combo) == wanted:
                return True
            self.open_list(combo)
            xdotool("key", "Down")
        return self.text(combo) == wanted

    def type_bitrate(self, value):
        self.click_control(IDC_BITRATE)
        xdotool("key", "End")
        xdotool("key", "--repeat", 8, "BackSpace")
        xdotool("type", "--delay", 60, str(value))
        # xdotool returns once X has the keys; Wine turns them into the edit's messages later,
        # and on a busy machine the last ones may still be on their way when the caller reads.
        wait_until(lambda: self.text(IDC_BITRATE) == str(value), 10, 0.05)

    # How it ends.
    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        """Closes the window if it is still there, and makes sure nothing of it is left."""
        if not self.gone():
            self.peek.ask("closewindow", self.hwnd)
            wait_until(self.gone, 20)
        if self.wait_exit(20) is None:
            self.proc.kill()
            for pid in unix_pids(self.exe):
                os.kill(pid, 9)
        self.peek.ask("kill", "ffmpeg.exe")
        if self.paced_folder:
            shutil.rmtree(self.paced_folder, True)
