"""What scripts/run.sh does with video files: starts the built tool, drops the files on its list as
a file manager does, presses Transcode, reports each row's progress while it waits, takes
screenshots before, during and after the run, lists the MP4 files written and closes the tool.
Without files it first makes two short sample clips with FFmpeg's test sources.

With --leave-open it stops after the drop and leaves the window to the user.

It drives the tool with the driver the end-to-end tests use too (driver/: the XDND drop, the
window reader vexlo_peek.exe), so the Wine prefix, the display and the build must be ready: run.sh
sees to that. Exit code 0 when every output was written, 1 when a step failed, 2 for bad arguments.
"""
import argparse
import os
import subprocess
import sys
import time

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, TOP)

from driver import (BUILD, IDOK, Peek, Tool, make_clip, media_report, output_of,  # noqa: E402
                    screenshot, texts, wait_until, xdnd)

SAMPLES = os.path.join(BUILD, "demo")
SHOTS = os.path.join(BUILD, "run-shots")

# (name, seconds, size, sound): different sizes, one silent, short enough for a first run.
SAMPLE_CLIPS = [("tone 640x360.avi", 4, "640x360", True),
                ("silent 320x240.avi", 3, "320x240", False)]
# The samples are encoded at no more than their own speed (FFmpeg's -readrate 1, through the
# tests' paced FFmpeg): a fast machine encodes them in well under the tool's one-second look at
# FFmpeg, and the rows would go from "Ready" to "OK" with nothing to watch in between. Files of
# the user's own run at the machine's full speed.
SAMPLE_PACE = 1

# Between two files the tool runs FFmpeg again within a fraction of a second (the probe, then the
# encode); this long without any FFmpeg means the run is over, whatever the rows show.
RUN_OVER_QUIET_S = 6.0
POLL_S = 0.5
# Per-cent texts of one row are printed at most this often; a finished or failed row at once.
PRINT_EVERY_S = 2.0


class StepFailed(Exception):
    pass


def say(text):
    print("run: " + text, flush=True)


def count(n, noun):
    return "%d %s%s" % (n, noun, "" if n == 1 else "s")


def make_samples():
    os.makedirs(SAMPLES, exist_ok=True)
    say("making %s with FFmpeg's test sources in %s" % (count(len(SAMPLE_CLIPS), "sample clip"),
                                                         SAMPLES))
    paths = []
    for name, seconds, size, sound in SAMPLE_CLIPS:
        path = os.path.join(SAMPLES, name)
        # An output left by an earlier run would pass for this run's.
        for old in (path, output_of(path)):
            if os.path.exists(old):
                os.remove(old)
        try:
            make_clip(path, seconds, size, sound=sound)
        except RuntimeError as e:
            raise StepFailed(str(e))
        say("  %s (%d s, %s, %s)" % (path, seconds, size, "with sound" if sound else "no sound"))
        paths.append(path)
    return paths


def seconds_of(duration_text):
    """The list's duration column, HH:MM:SS.hh, in seconds; 0 for anything else."""
    try:
        h, m, s = duration_text.split(":")
        return int(h) * 3600 + int(m) * 60 + float(s)
    except ValueError:
        return 0.0


def shoot(name, tool=None):
    # The window alone when there is one: on the virtual display the rest is black.
    rect = None
    if tool:
        left, top, right, bottom = tool.window().get("rect") or (0, 0, 0, 0)
        if right > left and bottom > top:
            rect = (max(left, 0), max(top, 0), right, bottom)
    path = screenshot(name, SHOTS, rect)
    if os.path.exists(path):
        say("screenshot %s" % path)
    else:
        say("could not save the screenshot %s" % path)
    return path


def describe(path):
    """FFmpeg's report of an output, on one line: codecs, picture size, duration."""
    report = media_report(path)
    if not report["video"]:
        raise StepFailed("FFmpeg finds no video in %s:\n%s" % (path, report["text"][-800:]))
    codec, width, height = report["video"]
    audio = "%s %d Hz %s" % report["audio"] if report["audio"] else "no audio"
    return report, "%s %dx%d, %s, %s" % (codec, width, height, audio, report["duration_text"])


class Run:
    """One tool on the display: the files dropped, then either left to the user or transcoded."""

    def __init__(self, peek, files, pace=None):
        self.peek = peek
        self.files = files
        self.pace = pace
        self.text = texts()
        self.tool = None

    def start_and_drop(self):
        if self.peek.ask("window").get("hwnd"):
            raise StepFailed("a Vexlo window is already open in this Wine prefix; close it first")
        try:
            self.tool = Tool(self.peek, pace=self.pace)
        except RuntimeError as e:
            raise StepFailed(str(e))
        say("started dist/vexlo.exe (window \"%s\")" % self.tool.window()["title"])
        if self.pace:
            say("its FFmpeg reads the samples no faster than they play, so that the run can be "
                "watched")
        # The tool reads every dropped file with FFmpeg before the drop ends.
        try:
            self.tool.drop(self.files, timeout=60 + 2 * len(self.files))
        except xdnd.DropError as e:
            raise StepFailed("the drop did not reach the list: %s" % e)
        if not wait_until(lambda: len(self.tool.rows()) >= len(self.files), 30):
            raise StepFailed("dropped %s, the list shows %s" % (
                count(len(self.files), "file"), count(len(self.tool.rows()), "row")))
        say("dropped %s on the list:" % count(len(self.files), "file"))
        for i, row in enumerate(self.tool.rows(), 1):
            path, size, duration, bitrate = row["cells"][:4]
            say("  row %d: %s  %s  %s  %s" % (i, path, size, duration, bitrate))

    def leave_open(self):
        say("the window is yours now: press Transcode there; close the window to end")
        self.tool.proc.wait()
        self.tool = None

    def finished(self, row):
        return row["cells"][4] == self.text["done"] and row["mark"] == 1

    def transcode(self, time_limit):
        names = [os.path.basename(f) for f in self.files]
        shoot("before", self.tool)
        started = time.time()
        self.tool.click_control(IDOK)
        say("pressed Transcode; waiting for %s (time limit %d s)" % (count(len(names), "row"),
                                                                    time_limit))

        shown = [None] * len(names)
        printed_at = [0.0] * len(names)
        during_taken = False
        last_ffmpeg = time.monotonic()
        end = last_ffmpeg + time_limit
        while True:
            rows = self.tool.rows()
            now = time.monotonic()
            for i, row in enumerate(rows[:len(names)]):
                progress = row["cells"][4]
                if progress == shown[i]:
                    continue
                is_percent = progress.endswith("%")
                if is_percent and now - printed_at[i] < PRINT_EVERY_S:
                    continue
                say("  row %d (%s): %s" % (i + 1, names[i], progress))
                shown[i], printed_at[i] = progress, now
                if is_percent and not during_taken:
                    shoot("during", self.tool)
                    during_taken = True
            if all(self.finished(r) for r in rows):
                break
            if self.tool.proc.poll() is not None:
                raise StepFailed("the tool ended during the run (exit code %s)"
                                 % self.tool.proc.returncode)
            if self.peek.ask("procs", "ffmpeg.exe")["pids"]:
                last_ffmpeg = now
            elif now - last_ffmpeg > RUN_OVER_QUIET_S:
                raise StepFailed("the run ended with rows not finished: "
                                 + self.unfinished(rows, names))
            if now > end:
                raise StepFailed("not finished after %d s: %s; a longer limit: --time-limit "
                                 "SECONDS" % (time_limit, self.unfinished(rows, names)))
            time.sleep(POLL_S)
        say("%s finished (\"%s\") in %.1f s" % (count(len(names), "row"), self.text["done"],
                                                time.time() - started))
        if not during_taken:
            say("every row went from \"Ready\" to \"OK\" between two looks at the window (the tool "
                "looks at FFmpeg once a second; this machine encoded faster), so there is no "
                "\"during\" picture")
        shoot("after", self.tool)
        return started

    def unfinished(self, rows, names):
        return "; ".join("row %d (%s) shows \"%s\"" % (i + 1, names[i], r["cells"][4])
                         for i, r in enumerate(rows[:len(names)]) if not self.finished(r))

    def list_outputs(self, started):
        say("outputs (FFmpeg's report of each):")
        for source in self.files:
            out = output_of(source)
            if not os.path.exists(out):
                raise StepFailed("the row of %s finished, but %s is not there" % (source, out))
            # A second's slack: the file system's times may be coarser than the clock's.
            if os.path.getmtime(out) < started - 1:
                raise StepFailed("%s was not written by this run" % out)
            _, line = describe(out)
            say("  %s" % out)
            say("      %s" % line)

    def close(self):
        if self.tool:
            self.tool.close()
            self.tool = None


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("files", nargs="*", help="video files (default: two sample clips)")
    parser.add_argument("--leave-open", action="store_true",
                        help="drop the files and leave the window to the user")
    parser.add_argument("--time-limit", type=float, default=None,
                        help="seconds to wait for the rows (default: from their durations)")
    args = parser.parse_args(argv)

    files = [os.path.abspath(f) for f in args.files]
    missing = [f for f in files if not os.path.isfile(f)]
    if missing:
        for f in missing:
            print("run: not a file: %s" % f, file=sys.stderr)
        return 2
    # Pictures of an earlier run would pass for this one's.
    for name in ("before", "during", "after", "failed"):
        if os.path.exists(os.path.join(SHOTS, name + ".png")):
            os.remove(os.path.join(SHOTS, name + ".png"))
    peek = Peek()
    run = None
    try:
        pace = None if files else SAMPLE_PACE
        files = files or make_samples()
        run = Run(peek, files, pace)
        run.start_and_drop()
        if args.leave_open:
            run.leave_open()
            return 0
        # The samples, 7 s of video, took 7 to 17 s here; ten times the duration leaves room
        # for a busier or slower machine.
        limit = args.time_limit or 120 + 10 * sum(seconds_of(r["cells"][2])
                                                  for r in run.tool.rows())
        started = run.transcode(limit)
        run.list_outputs(started)
        run.close()
        say("closed the tool; screenshots in %s" % SHOTS)
        return 0
    except (StepFailed, RuntimeError, OSError, subprocess.SubprocessError) as e:
        # The window reader or xdotool giving up ends the run as plainly as a failed step.
        print("run: failed: %s" % e, file=sys.stderr)
        if run and run.tool and not isinstance(e, RuntimeError):
            shoot("failed", run.tool)
        return 1
    except KeyboardInterrupt:
        print("run: interrupted; closing the tool", file=sys.stderr)
        return 130
    finally:
        if run:
            try:
                run.close()
            except RuntimeError:
                # Without the window reader the tool cannot be closed the user's way.
                run.tool.proc.kill()
        peek.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
