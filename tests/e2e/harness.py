"""What the end-to-end tests use to meet the tool as a user does.

The tool runs as its own Wine process on the test's X display. Files arrive by an XDND drag from
the X desktop, keys and clicks by xdotool, and what the window shows is read back by vexlo_peek.exe,
a Windows program of the test suite that looks at the tool's window from another process.
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import tempfile
import time

import xdnd

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("VEXLO_BUILD_DIR", os.path.join(TOP, "build"))
DIST = os.path.join(TOP, "dist")
PEEK = os.path.join(BUILD, "bin", "vexlo_peek.exe")
FFMPEG = os.path.join(DIST, "ffmpeg.exe")
SHOTS = os.path.join(BUILD, "e2e-shots")

IDOK = 1
IDC_JOB_LIST = 1001
IDC_RESOLUTION = 1002
IDC_BITRATE = 1003
IDC_ROTATION = 1004

ENGLISH = {"waiting": "Ready", "done": "OK", "caption": "TranscodeV2.0.0.2"}
CHINESE = {"waiting": "未转码", "done": "已转码", "caption": "VexloV2.0.0.2"}


def texts():
    return CHINESE if os.environ.get("LC_ALL", "").startswith("zh") else ENGLISH


def wait_until(condition, timeout, interval=0.2):
    """Polls until condition() gives a true value; returns it, or None after the time-out."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= end:
            return None
        time.sleep(interval)


def wine_path(path):
    # Wine shows the Unix root as drive Z:, the form dropped files arrive in.
    return "Z:" + path.replace("/", "\\")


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


def _our_wine(pid):
    """Whether the process belongs to this test's Wine prefix, not to another Wine beside it."""
    try:
        with open("/proc/%s/environ" % pid, "rb") as f:
            env = f.read().split(b"\0")
    except OSError:
        return False
    prefix = os.environ.get("WINEPREFIX", "").encode()
    return (b"WINEPREFIX=" + prefix) in env


def unix_pids(fragment):
    """Unix processes whose command line holds the fragment: a Windows program shows there by the
    path it was started with, Unix or Windows."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
            with open("/proc/%s/stat" % entry) as f:
                zombie = f.read().rsplit(")", 1)[1].split()[0] == "Z"
        except OSError:
            continue
        if fragment.lower() in cmdline.lower() and not zombie and _our_wine(entry):
            pids.append(int(entry))
    return pids


def output_of(source):
    """Where the tool writes a source's MP4: play_<name>.mp4 beside it."""
    folder, name = os.path.split(source)
    return os.path.join(folder, "play_" + os.path.splitext(name)[0] + ".mp4")


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def tree(folder):
    """Every file under the folder with its size and modification time."""
    found = {}
    for dirpath, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            found[path] = (st.st_size, st.st_mtime_ns)
    return found


def run_wine(args, timeout):
    """Runs a Windows program to its end; returns its exit code and everything it wrote.

    Its output goes through a file, not a pipe: a Wine process started meanwhile may inherit the
    pipe's end and keep it open, and a pipe reader would then wait for an end that never comes.
    """
    with tempfile.TemporaryFile() as out:
        proc = subprocess.Popen(["wine"] + args, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT)
        try:
            code = proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            raise
        out.seek(0)
        return code, out.read().decode("utf-8", "replace")


def make_clip(path, seconds, size="320x240", rate=25, sound=True):
    """A small real clip from FFmpeg's test picture and tone (MPEG-4 + MP2 in AVI)."""
    tmp = os.path.join(os.path.dirname(path), ".making.avi")
    tone = ["-f", "lavfi", "-i", "sine=duration=%s" % seconds, "-c:a", "mp2"] if sound else []
    code, text = run_wine(
        [FFMPEG, "-y", "-loglevel", "error", "-f", "lavfi", "-i",
         "testsrc=duration=%s:size=%s:rate=%d" % (seconds, size, rate)] + tone
        + ["-c:v", "mpeg4", wine_path(tmp)], 300)
    if code != 0:
        raise RuntimeError("ffmpeg could not make %s: %s" % (path, text[-500:]))
    # Made under a plain name, then renamed: the clip's own name may be one FFmpeg's argument
    # parsing would take for an option.
    os.replace(tmp, path)
    return path


def media_report(path):
    """FFmpeg's own report of a file: codecs, picture size, duration, audio."""
    _, text = run_wine([FFMPEG, "-hide_banner", "-i", wine_path(path)], 120)
    report = {"text": text}
    m = re.search(r"Duration: ((\d+):(\d+):(\d+\.\d+))", text)
    report["duration_text"] = m[1] if m else None
    m = re.search(r"Duration: (\d+):(\d+):(\d+\.\d+)", text)
    report["duration"] = int(m[1]) * 3600 + int(m[2]) * 60 + float(m[3]) if m else None
    m = re.search(r"Video: (\w+).*?, (\d+)x(\d+)", text)
    report["video"] = (m[1], int(m[2]), int(m[3])) if m else None
    m = re.search(r"Video: .*?DAR (\d+:\d+)", text)
    report["aspect"] = m[1] if m else None
    m = re.search(r"Audio: (\w+).*?, (\d+) Hz, (\w+)", text)
    report["audio"] = (m[1], int(m[2]), m[3]) if m else None
    return report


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


class Tool:
    """The tool as a process: started from its folder's vexlo.exe, ended at close()."""

    def __init__(self, peek, exe=os.path.join(DIST, "vexlo.exe"), workdir=None):
        self.peek = peek
        self.exe = exe
        # Its trace lines are of no use here, and a pipe for them could be inherited and held.
        self.proc = subprocess.Popen(["wine", exe], cwd=workdir or os.path.dirname(exe),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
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
        return [r["cells"][4] for r in self.rows()]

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
    def drop(self, paths, timeout=60):
        """Drops the files on the list. Wine reports the drop finished once the window has handled
        it, and the tool reads every file before that: allow time for large drops."""
        left, top, right, bottom = self.rect(IDC_JOB_LIST)
        xdnd.drop(paths, (left + right) // 2, (top + bottom) // 2, timeout=timeout)

    def click(self, x, y, button=1, repeat=1):
        xdotool("mousemove", "--sync", x, y)
        xdotool("click", "--repeat", repeat, "--delay", 80, button)

    def click_control(self, control):
        left, top, right, bottom = self.rect(control)
        # The lower half: the list's scroll bar may reach over the option bar's top edge.
        self.click((left + right) // 2, (top + 3 * bottom) // 4)

    def click_row(self, row, button=1, repeat=1):
        left, top, right, bottom = self.peek.ask("rowrect", row)["rect"]
        self.click(left + 40, (top + bottom) // 2, button, repeat)

    def key(self, *names):
        # Keys go to the window under the pointer (no window manager on the test display).
        left, top, right, bottom = self.rect(IDC_JOB_LIST)
        xdotool("mousemove", "--sync", (left + right) // 2, top + 5)
        for name in names:
            xdotool("key", "--delay", 60, name)

    def menu_command(self, row, position):
        """Right-clicks a row and picks the context menu's item at this position (1 = first)."""
        self.click_row(row, button=3)
        time.sleep(0.5)
        for _ in range(position):
            xdotool("key", "Down")
        xdotool("key", "Return")
        time.sleep(0.3)

    def choose(self, combo, wanted, tries=6):
        """Picks a combo box item with the keyboard, as a user tabbing through would."""
        self.click_control(combo)  # opens the drop-down list
        time.sleep(0.3)
        xdotool("key", "Home")
        for _ in range(tries):
            xdotool("key", "Return")
            time.sleep(0.2)
            if self.text(combo) == wanted:
                return True
            self.click_control(combo)
            time.sleep(0.3)
            xdotool("key", "Down")
        return self.text(combo) == wanted

    def type_bitrate(self, value):
        self.click_control(IDC_BITRATE)
        xdotool("key", "End")
        xdotool("key", "--repeat", 8, "BackSpace")
        xdotool("type", "--delay", 60, str(value))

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


class Folder:
    """A fresh folder for one scenario's files, removed at the end."""

    def __init__(self, prefix="vexlo-e2e-"):
        self.path = tempfile.mkdtemp(prefix=prefix)

    def file(self, name):
        return os.path.join(self.path, name)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)
