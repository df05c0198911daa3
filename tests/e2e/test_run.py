"""scripts/run.sh as a newcomer's first command on a machine without a display: the sample clips
transcoded through the window, the outputs listed, the screenshots saved, the tool closed; and a
clear failure for files it cannot do.

Run by ctest inside scripts/test.sh. The script is run whole, as the README tells a newcomer to
run it, with DISPLAY removed so that it takes the path of a machine without one: its own virtual
display, beside the test suite's. Its install and build steps find everything done already.
"""
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from driver import TOP, Folder, media_report, output_of, unix_pids  # noqa: E402

sys.path.insert(0, os.path.join(TOP, "scripts"))
import demo  # noqa: E402

RUN = os.path.join(TOP, "scripts", "run.sh")


def run_script(*args, timeout=900):
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    proc = subprocess.run([RUN] + list(args), env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
    return proc.returncode, proc.stdout.decode("utf-8", "replace")


def yellow_share(png):
    """The share of pure yellow pixels, the colour of finished rows."""
    share = subprocess.run(
        ["convert", png, "-fill", "black", "+opaque", "rgb(255,255,0)", "-fill", "white",
         "-opaque", "rgb(255,255,0)", "-colorspace", "gray", "-format", "%[fx:mean]", "info:"],
        check=True, stdout=subprocess.PIPE, timeout=60).stdout
    return float(share)


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode("utf-8", "replace")
    except OSError:
        return "(gone)"


class FirstRun(unittest.TestCase):

    def setUp(self):
        # What runs in this Wine prefix before the script is another entry's, not the script's:
        # the check below is that the script leaves nothing of its own.
        self.before = {name: set(unix_pids(name)) for name in ("vexlo.exe", "ffmpeg.exe")}

    def assert_nothing_left(self, out):
        for name, before in self.before.items():
            left = sorted(set(unix_pids(name)) - before)
            self.assertEqual([command_line(pid) for pid in left], [], out)

    def test_samples_transcoded_listed_and_shown(self):
        code, out = run_script()
        self.assertEqual(code, 0, out)
        self.assert_nothing_left(out)

        listed = re.findall(r"^run:   (/\S.*\.mp4)\nrun:       (.*)$", out, re.M)
        sources = [os.path.join(demo.SAMPLES, clip[0]) for clip in demo.SAMPLE_CLIPS]
        self.assertEqual([path for path, _ in listed], [output_of(s) for s in sources], out)
        for (path, line), source_path, (_, _, size, sound) in zip(listed, sources,
                                                                 demo.SAMPLE_CLIPS):
            with self.subTest(path=path):
                source, report = media_report(source_path), media_report(path)
                self.assertIsNotNone(source["video"], source["text"])
                self.assertIsNotNone(report["video"], report["text"])
                self.assertEqual(source["video"][1:], tuple(int(n) for n in size.split("x")))
                self.assertEqual(source["audio"] is not None, sound, source["text"])
                # The default options: 1080p H.264, AAC only where the source has sound.
                self.assertEqual(report["video"], ("h264", 1920, 1080), report["text"])
                self.assertEqual(report["audio"], ("aac", 48000, "stereo") if sound else None)
                self.assertAlmostEqual(report["duration"], source["duration"], delta=0.2)
                # What was printed is FFmpeg's report of the file on disk.
                self.assertIn("h264 1920x1080", line)
                self.assertIn(report["duration_text"], line)
                self.assertIn("aac 48000 Hz stereo" if sound else "no audio", line)

        shots = {name: os.path.join(demo.SHOTS, name + ".png")
                 for name in ("before", "during", "after")}
        for name, path in shots.items():
            self.assertIn("run: screenshot " + path, out)
            self.assertTrue(os.path.getsize(path) > 0, path)
        self.assertFalse(os.path.exists(os.path.join(demo.SHOTS, "failed.png")))
        self.assertEqual(yellow_share(shots["before"]), 0.0)
        self.assertGreater(yellow_share(shots["after"]), 0.02, "no finished row in the picture")

    def test_files_it_cannot_do_fail_with_the_reason(self):
        folder = Folder()
        self.addCleanup(folder.remove)
        text = folder.file("notes.avi")
        with open(text, "w") as f:
            f.write("not a video\n")
        missing = folder.file("missing.avi")
        cases = [
            ("missing file", [missing], 2, "run: not a file: " + missing),
            ("not a video", [text], 1, "rows not finished: row 1 (notes.avi)"),
        ]
        for name, args, expected_code, reason in cases:
            with self.subTest(name):
                code, out = run_script(*args)
                self.assertEqual(code, expected_code, out)
                self.assertIn(reason, out)
                self.assertFalse(os.path.exists(output_of(text)), out)
                self.assert_nothing_left(out)


if __name__ == "__main__":
    unittest.main()
