"""The ffmpeg.exe we build and ship: the pinned FFmpeg, reading every kind of file but reaching no
network and no device, importing only Windows' own DLLs; and its build refuses a tarball that is
not the pinned one before unpacking anything, stops at a failed command, lets a second build
wait for the first, and trusts no cached ffmpeg.exe whose bytes changed (on stand-in components:
a real build takes minutes).

Usage: check_ffmpeg.py FFMPEG_EXE SCRIPTS_DIR
SCRIPTS_DIR holds build.sh, pins and sources/.
"""
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

FFMPEG, SCRIPTS = sys.argv[1:3]
# What a Windows installation has in System32 and FFmpeg may use; anything else would have to
# travel beside it, and nothing does.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "bcrypt.dll", "shell32.dll", "user32.dll",
               "advapi32.dll", "ole32.dll", "ws2_32.dll", "gdi32.dll", "psapi.dll"}


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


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

    def test_decodes_no_subtitles(self):
        # The first letter of a -decoders line is the stream type: V, A, S (subtitle) or D (data).
        decoders = run("-decoders").split("------", 1)[1]
        kinds = re.findall(r"^\s*([VASD])\S*\s+(\S+)", decoders, re.M)
        self.assertTrue(any(kind == "V" for kind, _ in kinds), decoders[:300])
        self.assertEqual([], [name for kind, name in kinds if kind in "SD"])

    def test_imports_only_system_dlls(self):
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", FFMPEG], capture_output=True,
                              check=True).stdout.decode()
        imports = {m.lower() for m in re.findall(r"DLL Name: (\S+)", dump)}
        self.assertTrue(imports)
        self.assertLessEqual(imports, SYSTEM_DLLS)


STANDIN_RECIPE = r"""
libraries=(liba libb)
ffmpeg_steps=(configure make)
step_liba() { cd "$work/src/liba"; cp VERSION "$prefix/liba"; }
step_libb() { cd "$work/src/libb"; cp VERSION "$prefix/libb"; }
step_configure() { cd "$work/src/ffmpeg"; cat VERSION "$prefix/liba" "$prefix/libb" >config; }
step_make() {
  cd "$work/src/ffmpeg"
  echo "make in $work" >>"$work/../builds.log"
  sleep %(sleep)s
  %(fail)s
  cp config ffmpeg.exe
}
"""


class TheBuild(unittest.TestCase):
    """build.sh on stand-in components: tiny tarballs, pins and a recipe of a few shell lines."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.sources = os.path.join(self.tmp, "sources")
        os.makedirs(self.sources)
        self.cache = os.path.join(self.tmp, "cache")
        pins = []
        for name, licence in (("ffmpeg", "COPYING.GPLv2"), ("liba", "COPYING"), ("libb", "LICENSE")):
            tarball = "%s_1.0.orig.tar.gz" % name
            with tarfile.open(os.path.join(self.sources, tarball), "w:gz") as t:
                for member, text in (("VERSION", name + "-1.0\n"), (licence, name + " licence\n")):
                    data = text.encode()
                    info = tarfile.TarInfo("%s-1.0/%s" % (name, member))
                    info.size = len(data)
                    t.addfile(info, io.BytesIO(data))
            with open(os.path.join(self.sources, tarball), "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            pins.append("%s %s 1.0-1 %s %s %s" % (name, name, tarball, digest, licence))
        self.pins = os.path.join(self.tmp, "pins")
        with open(self.pins, "w") as f:
            f.write("\n".join(pins) + "\n")
        self.recipe(sleep=0, fail="")

    def recipe(self, sleep, fail):
        self.recipe_file = os.path.join(self.tmp, "recipe.sh")
        with open(self.recipe_file, "w") as f:
            f.write(STANDIN_RECIPE % {"sleep": sleep, "fail": fail})

    def env(self):
        return dict(os.environ, VEXLO_CACHE=self.cache, VEXLO_FFMPEG_PINS=self.pins,
                    VEXLO_FFMPEG_RECIPE=self.recipe_file, VEXLO_FFMPEG_SOURCES=self.sources)

    def start(self, dest):
        return subprocess.Popen(["bash", os.path.join(SCRIPTS, "build.sh"), os.path.join(self.tmp, dest)],
                                env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def build(self, dest="dest"):
        p = self.start(dest)
        out = p.communicate(timeout=300)[0].decode()
        return p.returncode, out

    def builds(self):
        path = os.path.join(self.cache, "builds.log")
        return read_bytes(path).decode().splitlines() if os.path.exists(path) else []

    def exe(self, dest="dest"):
        return read_bytes(os.path.join(self.tmp, dest, "ffmpeg.exe"))

    def test_builds_the_standin_and_fills_dest(self):
        rc, out = self.build()
        self.assertEqual(0, rc, out)
        self.assertEqual(b"ffmpeg-1.0\nliba-1.0\nlibb-1.0\n", self.exe())
        self.assertEqual(b"liba licence\n", read_bytes(os.path.join(self.tmp, "dest", "liba-LICENSE.txt")))
        self.assertEqual(1, len(self.builds()))
        # A second run takes the cache.
        rc, out = self.build("dest2")
        self.assertEqual(0, rc, out)
        self.assertEqual(1, len(self.builds()), out)

    def test_a_changed_tarball_stops_it_before_anything_is_unpacked(self):
        changed = os.path.join(self.sources, "liba_1.0.orig.tar.gz")
        with open(changed, "r+b") as f:
            f.seek(20)
            byte = f.read(1)
            f.seek(20)
            f.write(bytes([byte[0] ^ 0xFF]))
        rc, out = self.build()
        self.assertNotEqual(0, rc, out)
        self.assertIn("SHA-256 MISMATCH for liba_1.0.orig.tar.gz", out)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "dest")))
        self.assertEqual([], [d for d in os.listdir(self.cache) if d.startswith("work-")])

    def test_a_failed_command_inside_a_step_stops_the_build_with_its_name(self):
        # The command after the failed one would make a whole ffmpeg.exe.
        self.recipe(sleep=0, fail="false")
        rc, out = self.build()
        self.assertNotEqual(0, rc, out)
        self.assertIn("step make FAILED", out)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "dest")))
        self.assertEqual([], [d for d in os.listdir(self.cache) if d.startswith("ffmpeg-")])

    def test_a_second_build_waits_for_the_first_and_takes_its_result(self):
        self.recipe(sleep=4, fail="")
        first = self.start("dest1")
        for _ in range(100):
            if self.builds():
                break
            time.sleep(0.1)
        self.assertEqual(1, len(self.builds()), "the first build never reached its make step")
        rc, out = self.build("dest2")
        first_out = first.communicate(timeout=300)[0].decode()
        self.assertEqual(0, first.returncode, first_out)
        self.assertEqual(0, rc, out)
        self.assertIn("waiting", out)
        self.assertEqual(1, len(self.builds()), out)
        self.assertEqual(self.exe("dest1"), self.exe("dest2"))

    def test_a_cached_ffmpeg_whose_bytes_changed_is_built_again(self):
        rc, out = self.build()
        self.assertEqual(0, rc, out)
        cached = [os.path.join(self.cache, d, "ffmpeg.exe") for d in os.listdir(self.cache)
                  if d.startswith("ffmpeg-")]
        self.assertEqual(1, len(cached))
        with open(cached[0], "ab") as f:
            f.write(b"tampered")
        rc, out = self.build("dest2")
        self.assertEqual(0, rc, out)
        self.assertEqual(2, len(self.builds()), out)
        self.assertEqual(self.exe("dest"), self.exe("dest2"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
