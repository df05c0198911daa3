"""The ffmpeg.exe we build and ship: the pinned FFmpeg, reading every kind of file but reaching no
network and no device, importing only Windows' own DLLs; and its build refuses a tarball that is
not the pinned one before unpacking anything.

Usage: check_ffmpeg.py FFMPEG_EXE SCRIPTS_DIR SOURCE_DIR
SCRIPTS_DIR holds build.sh and pins; SOURCE_DIR the pinned tarballs (third_party/ffmpeg/source).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

FFMPEG, SCRIPTS, SOURCES = sys.argv[1:4]
# What a Windows installation has in System32 and FFmpeg may use; anything else would have to
# travel beside it, and nothing does.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "bcrypt.dll", "shell32.dll", "user32.dll",
               "advapi32.dll", "ole32.dll", "ws2_32.dll", "gdi32.dll", "psapi.dll"}


def run(*args):
    done = subprocess.run(["wine", FFMPEG, "-hide_banner"] + list(args), stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=300)
    return done.stdout.decode("utf-8", "replace")


def pinned_version():
    for line in open(os.path.join(SCRIPTS, "pins")):
        fields = line.split()
        if fields and fields[0] == "ffmpeg":
            return re.match(r"ffmpeg_(.+)\.orig\.tar", fields[3])[1]
    raise AssertionError("no ffmpeg pin")


def listed(text, after):
    """The names of a -decoders/-demuxers style list: the second column after the '---' line."""
    names = set()
    body = text.split(after, 1)[1] if after in text else text
    for line in body.splitlines():
        fields = line.split()
        if len(fields) >= 2 and not fields[0].startswith("-") and fields[0] != "=":
            names.add(fields[1])
    return names


class TheBinary(unittest.TestCase):
    def test_is_the_pinned_version(self):
        out = subprocess.run(["wine", FFMPEG, "-version"], stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=300).stdout.decode()
        self.assertRegex(out, r"^ffmpeg version %s " % re.escape(pinned_version()))

    def test_opens_local_files_only(self):
        out = run("-protocols")
        inputs = out.split("Input:")[1].split("Output:")[0].split()
        outputs = out.split("Output:")[1].split()
        self.assertEqual({"file", "pipe"}, set(inputs), out)
        self.assertEqual({"file", "pipe"}, set(outputs), out)

    def test_has_no_capture_or_output_device(self):
        # lavfi is FFmpeg's own generator of test pictures and tones, not a device of the machine.
        devices = re.findall(r"^\s*([DE]+)\s+(\S+)", run("-devices").split("--", 1)[1], re.M)
        self.assertEqual([("D", "lavfi")], devices)

    def test_probes_no_hardware(self):
        out = run("-hwaccels")
        self.assertEqual([], out.split("Hardware acceleration methods:", 1)[1].split(), out)

    def test_reads_what_users_drop(self):
        decoders = listed(run("-decoders"), "------")
        demuxers = listed(run("-demuxers"), "--")
        for name in ("h264", "hevc", "libdav1d", "vp9", "prores", "mpeg4", "mpeg2video", "mjpeg",
                     "png", "magicyuv", "flv", "aac", "mp3float", "ac3", "opus", "flac"):
            with self.subTest(decoder=name):
                self.assertIn(name, decoders)
        for name in ("mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "avi", "mpegts", "flv", "mxf",
                     "mp3", "image2", "png_pipe"):
            with self.subTest(demuxer=name):
                self.assertIn(name, demuxers)

    def test_imports_only_system_dlls(self):
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", FFMPEG], capture_output=True,
                              check=True).stdout.decode()
        imports = {m.lower() for m in re.findall(r"DLL Name: (\S+)", dump)}
        self.assertTrue(imports)
        self.assertLessEqual(imports, SYSTEM_DLLS)


class TheBuild(unittest.TestCase):
    def test_a_changed_tarball_stops_it_before_anything_is_unpacked(self):
        with tempfile.TemporaryDirectory() as tmp:
            cache = os.path.join(tmp, "cache")
            os.makedirs(os.path.join(cache, "sources"))
            changed = None
            for name in os.listdir(SOURCES):
                if ".orig.tar" in name:
                    shutil.copy(os.path.join(SOURCES, name), os.path.join(cache, "sources"))
                    if name.startswith("x264_"):
                        changed = os.path.join(cache, "sources", name)
            self.assertIsNotNone(changed)
            with open(changed, "r+b") as f:
                f.seek(1000)
                byte = f.read(1)
                f.seek(1000)
                f.write(bytes([byte[0] ^ 0xFF]))
            dest = os.path.join(tmp, "dest")
            done = subprocess.run(["bash", os.path.join(SCRIPTS, "build.sh"), dest],
                                  env=dict(os.environ, VEXLO_CACHE=cache), capture_output=True,
                                  timeout=300)
            said = done.stdout.decode() + done.stderr.decode()
            self.assertNotEqual(0, done.returncode, said)
            self.assertIn("SHA-256 MISMATCH for " + os.path.basename(changed), said)
            self.assertFalse(os.path.exists(dest))
            unpacked = [d for d in os.listdir(cache) if d.startswith("work-") and
                        os.path.exists(os.path.join(cache, d, "src"))]
            self.assertEqual([], unpacked)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
