"""The ffmpeg.exe we build and ship: the pinned FFmpeg with our own patches doing what they say,
reading every kind of file but reaching no network and no device, importing only Windows' own
DLLs, burning subtitles with libass in the attached font or Windows' own (DirectWrite, no
fontconfig); and its build refuses a tarball that is not the pinned one before unpacking
anything, applies Debian's patches and then ours as strictly, stops at a failed command, lets a
second build wait for the first, and trusts no cached ffmpeg.exe whose bytes changed (on stand-in
components: a real build takes minutes).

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

    def test_decodes_every_kind_of_subtitle_and_av1_through_dav1d_only(self):
        # The first letter of a -decoders line is the stream type: V, A, S (subtitle) or D (data).
        decoders = run("-decoders").split("------", 1)[1]
        kinds = dict((name, kind) for kind, name in
                     re.findall(r"^\s*([VASD])\S*\s+(\S+)", decoders, re.M))
        for name in ("ass", "ssa", "srt", "subrip", "webvtt", "mov_text", "text", "dvdsub",
                     "pgssub", "dvbsub"):
            with self.subTest(decoder=name):
                self.assertEqual("S", kinds.get(name), decoders[:300])
        # FFmpeg's own AV1 decoder decodes through hardware only, which this build has not.
        self.assertEqual("V", kinds.get("libdav1d"))
        self.assertNotIn("av1", kinds)

    def test_writes_mp4_text_subtitles_and_the_test_clips_kinds(self):
        encoders = listed(run("-encoders"), "------")
        muxers = listed(run("-muxers"), "--")
        filters = listed(run("-filters"), "=")
        # mov_text for the tool's MP4s; the rest for the clips the tests make.
        for name in ("mov_text", "ass", "ssa", "srt", "subrip", "webvtt", "dvdsub", "dvbsub",
                     "cinepak", "msmpeg4v2", "msmpeg4"):
            with self.subTest(encoder=name):
                self.assertIn(name, encoders)
        for name in ("mp4", "matroska", "ass", "srt", "webvtt", "sup"):
            with self.subTest(muxer=name):
                self.assertIn(name, muxers)
        for name in ("subtitles", "ass", "overlay", "scale", "setsar"):
            with self.subTest(filter=name):
                self.assertIn(name, filters)

    def test_imports_only_system_dlls(self):
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", FFMPEG], capture_output=True,
                              check=True).stdout.decode()
        imports = {m.lower() for m in re.findall(r"DLL Name: (\S+)", dump)}
        self.assertTrue(imports)
        self.assertLessEqual(imports, SYSTEM_DLLS)


def patched_font(path, family, new_family):
    """A copy of an installed font whose family is renamed, in the UTF-16 of its name table: a
    font that only a file's attachment can provide."""
    data = read_bytes(path)
    old, new = family.encode("utf-16-be"), new_family.encode("utf-16-be")
    assert len(old) == len(new) and old in data
    return data.replace(old, new)


ASS = """[Script Info]
ScriptType: v4.00+
PlayResX: 320
PlayResY: 180

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,%s,40,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,0,0,5,0,0,0,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.00,0:00:02.00,Default,,0,0,0,,%s
"""
HAN, MIXED = "\u5b57\u5e55", "\u5b57\u5e55 Sub"
DEJAVU_SERIF = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"


class TheSubtitleRenderer(unittest.TestCase):
    """libass inside ffmpeg.exe: text drawn in the font of the file's attachment, else in the one
    Windows' DirectWrite falls back to; never fontconfig, and never boxes for Chinese text."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)

    def ass(self, name, font, text=MIXED):
        with open(os.path.join(self.tmp, name), "w", encoding="utf-8") as f:
            f.write(ASS % (font, text))

    def ffmpeg(self, *args):
        # Relative names from the folder itself: a filter's file name is free of drive colons.
        done = subprocess.run(["wine", FFMPEG, "-hide_banner", "-nostdin"] + list(args),
                              cwd=self.tmp, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=300)
        self.assertEqual(0, done.returncode, done.stderr.decode("utf-8", "replace")[-3000:])
        return done

    def frame(self, source):
        """The first frame of a black 320x180 picture with SOURCE's subtitles burned in, as grey
        bytes, and what FFmpeg said while drawing it."""
        done = self.ffmpeg("-loglevel", "verbose", "-f", "lavfi", "-i",
                           "color=black:s=320x180:d=1", "-vf", "subtitles=" + source,
                           "-frames:v", "1", "-pix_fmt", "gray", "-f", "rawvideo", "-")
        self.assertEqual(320 * 180, len(done.stdout))
        return done.stdout, done.stderr.decode("utf-8", "replace")

    def lit(self, frame):
        return sum(1 for b in frame if b > 128)

    def test_a_font_neither_attached_nor_installed_falls_back_to_one_with_the_glyphs(self):
        # Microsoft YaHei is on no machine here: DirectWrite's fallback chooses, Latin in the
        # "Arial" it lays text out in and Han in a font that has it. Under Wine those are DejaVu
        # Sans and WenQuanYi Micro Hei (scripts/env.sh says why): the Han drawn is WenQuanYi's
        # own, and the mixed line is what a style naming DejaVu Sans gives (whose Han takes the
        # same fallback). Tofu boxes or an empty frame would match neither.
        self.ass("han-missing.ass", "Microsoft YaHei", HAN)
        self.ass("han-named.ass", "WenQuanYi Micro Hei", HAN)
        self.ass("missing.ass", "Microsoft YaHei")
        self.ass("latin-named.ass", "DejaVu Sans")
        han, log = self.frame("han-missing.ass")
        self.assertIn("Using font provider directwrite", log)
        self.assertNotIn("fontconfig", log.lower())
        self.assertGreater(self.lit(han), 300, log[-2000:])
        self.assertEqual(self.frame("han-named.ass")[0], han)
        mixed, log = self.frame("missing.ass")
        self.assertGreater(self.lit(mixed), self.lit(han), log[-2000:])
        self.assertEqual(self.frame("latin-named.ass")[0], mixed)

    def test_a_font_attached_to_the_mkv_is_the_one_drawn(self):
        # DejaVu Serif renamed: no font provider knows "VexloT Serif", only the attachment does.
        with open(os.path.join(self.tmp, "font.ttf"), "wb") as f:
            f.write(patched_font(DEJAVU_SERIF, "DejaVu Serif", "VexloT Serif"))
        self.ass("attached.ass", "VexloT Serif")
        self.ass("serif.ass", "DejaVu Serif")
        self.ffmpeg("-f", "lavfi", "-i", "color=black:s=320x180:d=1", "-i", "attached.ass",
                    "-attach", "font.ttf", "-metadata:s:t", "mimetype=application/x-truetype-font",
                    "-map", "0:v", "-map", "1:s", "-c:v", "ffv1", "-c:s", "ass", "clip.mkv")
        attached, log = self.frame("clip.mkv")
        serif, _ = self.frame("serif.ass")
        without, _ = self.frame("attached.ass")
        self.assertGreater(self.lit(attached), 200, log[-2000:])
        self.assertEqual(serif, attached)
        self.assertNotEqual(without, attached, "the attachment made no difference")


SRT = b"1\n00:00:00,000 --> 00:00:00,800\n%s\n\n2\n00:00:01,000 --> 00:00:01,800\n%s\n\n"


class OurPatches(unittest.TestCase):
    """What scripts/ffmpeg/patches changes in FFmpeg 7.1, seen from outside: a subtitle track the
    command line made not default stays so in the MP4, a track is named by its title, and a burned
    track whose last event does not decode costs that event only."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)

    def ffmpeg(self, *args, ok=True):
        done = subprocess.run(["wine", FFMPEG, "-hide_banner", "-nostdin"] + list(args),
                              cwd=self.tmp, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=300)
        # (Wine's console ends FFmpeg's lines with CR LF)
        log = done.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        if ok:
            self.assertEqual(0, done.returncode, log[-3000:])
        return done, log

    def srt(self, name, first, second):
        with open(os.path.join(self.tmp, name), "wb") as f:
            f.write(SRT % (first, second))

    def test_an_mp4_subtitle_track_not_made_default_stays_so(self):
        self.srt("en.srt", b"one", b"two")
        self.srt("fr.srt", b"un", b"deux")
        self.ffmpeg("-f", "lavfi", "-i", "color=black:s=160x90:d=2", "-f", "lavfi", "-i",
                    "sine=d=2", "-i", "en.srt", "-i", "fr.srt", "-map", "0", "-map", "1",
                    "-map", "2", "-map", "3", "-c:v", "mpeg4", "-c:a", "aac", "-c:s", "srt",
                    "two-tracks.mkv")
        # (the subtitles' disposition on the command line, which streams FFmpeg's reader then
        # calls default: the video and the audio always, a subtitle track only when asked)
        cases = ((["-disposition:s", "0"], ["Video", "Audio"]),
                 (["-disposition:s", "0", "-disposition:s:1", "default"],
                  ["Video", "Audio", "Subtitle fre"]))
        for disposition, default in cases:
            with self.subTest(disposition=disposition):
                self.ffmpeg("-y", "-i", "two-tracks.mkv", "-map", "0", "-c:v", "copy", "-c:a",
                            "copy", "-c:s", "mov_text", "-metadata:s:s:0", "language=eng",
                            "-metadata:s:s:1", "language=fre", *disposition, "out.mp4")
                _, log = self.ffmpeg("-i", "out.mp4", ok=False)
                streams = re.findall(r"^\s*Stream #0:\d+(?:\[\w+\])?(?:\((\w+)\))?: (\w+):"
                                     r".*?(\(default\))?$", log, re.M)
                self.assertEqual(4, len(streams), log)
                self.assertEqual(default, [("%s %s" % (kind, lang) if kind == "Subtitle" else kind)
                                           for lang, kind, flag in streams if flag], log)

    def test_an_mp4_track_is_named_by_its_title(self):
        # A Matroska source names its tracks by title; the MP4's name for a track is its handler
        # name, which FFmpeg's reader (and players) show.
        self.srt("zh.srt", b"one", b"two")
        self.ffmpeg("-f", "lavfi", "-i", "color=black:s=160x90:d=2", "-f", "lavfi", "-i",
                    "sine=d=2", "-i", "zh.srt", "-map", "0", "-map", "1", "-map", "2", "-c:v",
                    "mpeg4", "-c:a", "aac", "-c:s", "srt", "-metadata:s:a:0",
                    "title=\u56fd\u8bed\u914d\u97f3", "-metadata:s:s:0",
                    "title=\u7b80\u4f53\u4e2d\u6587", "titled.mkv")
        self.ffmpeg("-y", "-i", "titled.mkv", "-map", "0", "-c:v", "copy", "-c:a", "copy",
                    "-c:s", "mov_text", "out.mp4")
        _, log = self.ffmpeg("-i", "out.mp4", ok=False)
        names = re.findall(r"^\s*handler_name\s*: (.*)$", log, re.M)
        # The picture has no title: it keeps the muxer's own name.
        self.assertEqual(["VideoHandler", "\u56fd\u8bed\u914d\u97f3",
                          "\u7b80\u4f53\u4e2d\u6587"], names, log)

    def test_a_burned_track_whose_last_event_does_not_decode_loses_that_event_only(self):
        # The second event is GBK, not UTF-8: its decoder fails on it, as on any damaged event.
        self.srt("good.srt", b"SUB", b"SUB")
        self.srt("bad.srt", b"SUB", "\u5b57\u5e55".encode("gbk"))
        for name in ("good", "bad"):
            self.ffmpeg("-i", name + ".srt", "-c:s", "copy", name + ".mkv")
        frames = {}
        for name in ("good", "bad"):
            done, log = self.ffmpeg("-f", "lavfi", "-i", "color=black:s=320x180:d=2:r=5", "-vf",
                                    "subtitles=%s.mkv" % name, "-pix_fmt", "gray", "-f",
                                    "rawvideo", "-")
            frames[name] = [done.stdout[i:i + 320 * 180]
                            for i in range(0, len(done.stdout), 320 * 180)]
            self.assertEqual(10, len(frames[name]), log[-2000:])
        self.assertIn("Error decoding", log)
        lit = [sum(1 for b in f if b > 128) for f in frames["bad"]]
        # The good first event drawn as on the whole track; the bad one's time left black.
        self.assertEqual(frames["good"][:4], frames["bad"][:4])
        self.assertGreater(min(lit[:4]), 20, lit)
        self.assertEqual([0] * 4, lit[5:9], lit)
        self.assertNotEqual(frames["good"][5], frames["bad"][5])


STANDIN_RECIPE = r"""
libraries=(liba libb)
ffmpeg_steps=(configure make)
ffmpeg_flags=(%(flags)s)
step_liba() {
  cd "$work/src/liba"
  cp VERSION "$prefix/liba"
  # What a step finds: its PATH, its TMPDIR (usable) and the nasm it would run.
  { echo "PATH=$PATH"; echo "TMPDIR=$TMPDIR"; echo "nasm=$(command -v nasm)"; } >"$work/../seen"
  mktemp "$TMPDIR/standin.XXXXXX" >>"$work/../seen"
}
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
# FFmpeg's configure as far as build.sh asks it: the names of each kind of component.
STANDIN_CONFIGURE = """#!/bin/sh
case "$1" in
  --list-muxers) echo "mp4                     mpeg1system"; echo "mpeg2vob" ;;
  --list-decoders) echo "h264 pcm_s16le pcm_u8" ;;
  *) echo "unknown option $1" >&2; exit 1 ;;
esac
"""
STANDIN_FLAGS = "--enable-gpl --enable-muxer=mp4,mpeg1system --disable-decoder=pcm_*"
# Debian's patch series of liba: the second patch changes a line the first one adds, so the pair
# applies only in the series' order.
PATCHES = {
    "01-first.patch": "--- a/VERSION\n+++ b/VERSION\n@@ -1 +1,2 @@\n liba-1.0\n+first\n",
    "02-second.patch": ("--- a/VERSION\n+++ b/VERSION\n@@ -1,2 +1,2 @@\n liba-1.0\n-first\n"
                        "+first then second\n"),
    "03-stale.patch": "--- a/VERSION\n+++ b/VERSION\n@@ -1 +1 @@\n-liba-0.9\n+liba-0.9 fixed\n",
}

# Our own patches of liba, applied after Debian's: the first needs the line Debian's pair leaves.
OURS = {
    "10-ours.patch": ("--- a/VERSION\n+++ b/VERSION\n@@ -1,2 +1,2 @@\n liba-1.0\n-first then second\n"
                      "+first then second then ours\n"),
    "11-stale.patch": "--- a/VERSION\n+++ b/VERSION\n@@ -1 +1 @@\n-liba-0.9\n+liba-0.9 fixed\n",
}


def tar_of(path, members, mode=0o644):
    with tarfile.open(path, "w:gz") as t:
        for name, text in members:
            data = text.encode()
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = 0o755 if name.endswith("/configure") else mode
            t.addfile(info, io.BytesIO(data))
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class TheBuild(unittest.TestCase):
    """build.sh on stand-in components: tiny tarballs, pins and a recipe of a few shell lines."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.sources = os.path.join(self.tmp, "sources")
        os.makedirs(self.sources)
        self.cache = os.path.join(self.tmp, "cache")
        self.pins = os.path.join(self.tmp, "pins")
        self.left_out = os.path.join(self.tmp, "patches-left-out")
        self.series(["01-first.patch", "02-second.patch"])
        self.write_left_out(["libb * its Debian tarball was not to be had"])
        self.recipe(sleep=0, fail="")

    def series(self, series):
        """Writes the tarballs and the pins: liba with a Debian tarball of this series, ffmpeg with
        one whose series is empty, libb with none."""
        pins = []
        for name, licence in (("ffmpeg", "COPYING.GPLv2"), ("liba", "COPYING"), ("libb", "LICENSE")):
            tarball = "%s_1.0.orig.tar.gz" % name
            members = [("%s-1.0/VERSION" % name, name + "-1.0\n"),
                       ("%s-1.0/%s" % (name, licence), name + " licence\n")]
            if name == "ffmpeg":
                members.append(("ffmpeg-1.0/configure", STANDIN_CONFIGURE))
            digest = tar_of(os.path.join(self.sources, tarball), members)
            debian, debian_digest = "-", "-"
            if name != "libb":
                debian = "%s_1.0-1.debian.tar.gz" % name
                files = [("debian/changelog", "%s (1.0-1) unstable\n" % name)]
                if name == "liba":
                    files.append(("debian/patches/series",
                                  "# in this order\n" + "".join(p + "\n" for p in series)))
                    files += [("debian/patches/" + p, PATCHES[p]) for p in PATCHES]
                debian_digest = tar_of(os.path.join(self.sources, debian), files)
            pins.append("%s %s 1.0-1 %s %s %s %s %s" % (name, name, tarball, digest, debian,
                                                        debian_digest, licence))
        with open(self.pins, "w") as f:
            f.write("\n".join(pins) + "\n")

    def write_left_out(self, lines):
        with open(self.left_out, "w") as f:
            f.write("# NAME PATCH why\n" + "".join(line + "\n" for line in lines))

    def own(self, folder, series, files):
        """Writes patches/FOLDER beside the pins: its series (lines as given) and those of OURS."""
        shutil.rmtree(os.path.join(self.tmp, "patches"), ignore_errors=True)
        path = os.path.join(self.tmp, "patches", folder)
        os.makedirs(path)
        if series is not None:
            with open(os.path.join(path, "series"), "w") as f:
                f.write("# PATCH why\n" + "".join(line + "\n" for line in series))
        for name in files:
            with open(os.path.join(path, name), "w") as f:
                f.write(OURS[name])

    def recipe(self, sleep, fail, flags=STANDIN_FLAGS):
        self.recipe_file = os.path.join(self.tmp, "recipe.sh")
        with open(self.recipe_file, "w") as f:
            f.write(STANDIN_RECIPE % {"sleep": sleep, "fail": fail, "flags": flags})

    def env(self, **extra):
        return dict(os.environ, VEXLO_CACHE=self.cache, VEXLO_FFMPEG_PINS=self.pins,
                    VEXLO_FFMPEG_RECIPE=self.recipe_file, VEXLO_FFMPEG_SOURCES=self.sources,
                    **extra)

    def start(self, dest, prefix=(), **extra):
        return subprocess.Popen(list(prefix) + ["bash", os.path.join(SCRIPTS, "build.sh"),
                                                os.path.join(self.tmp, dest)],
                                env=self.env(**extra), stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)

    def build(self, dest="dest", prefix=(), **extra):
        p = self.start(dest, prefix, **extra)
        out = p.communicate(timeout=300)[0].decode()
        return p.returncode, out

    def builds(self):
        path = os.path.join(self.cache, "builds.log")
        return read_bytes(path).decode().splitlines() if os.path.exists(path) else []

    def seen(self):
        return read_bytes(os.path.join(self.cache, "seen")).decode().splitlines()

    def exe(self, dest="dest"):
        return read_bytes(os.path.join(self.tmp, dest, "ffmpeg.exe"))

    def notice(self, dest="dest"):
        return read_bytes(os.path.join(self.tmp, dest, "FFmpeg-NOTICE.txt")).decode()

    def assert_nothing_built(self, out):
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "dest")), out)
        if os.path.exists(self.cache):
            self.assertEqual([], [d for d in os.listdir(self.cache) if d.startswith("ffmpeg-")], out)
        self.assertEqual([], self.builds(), out)

    def test_builds_the_standin_and_fills_dest(self):
        rc, out = self.build()
        self.assertEqual(0, rc, out)
        self.assertEqual(b"ffmpeg-1.0\nliba-1.0\nfirst then second\nlibb-1.0\n", self.exe())
        self.assertEqual(b"liba licence\n", read_bytes(os.path.join(self.tmp, "dest", "liba-LICENSE.txt")))
        self.assertEqual(1, len(self.builds()))
        # A second run takes the cache.
        rc, out = self.build("dest2")
        self.assertEqual(0, rc, out)
        self.assertEqual(1, len(self.builds()), out)

    def test_a_library_starts_only_once_those_it_needs_are_built(self):
        # libb needs liba, which takes its time: libb must find liba's result in the prefix; and
        # once liba fails, libb never starts.
        cases = (("sleep 2", 0, b"libb saw liba-1.0"), ("sleep 1; false", 1, None))
        for liba_first, rc_wanted, libb_saw in cases:
            with self.subTest(liba=liba_first):
                with open(self.recipe_file, "w") as f:
                    f.write(STANDIN_RECIPE % {"sleep": 0, "fail": "", "flags": STANDIN_FLAGS})
                    f.write('declare -A library_needs=([libb]="liba")\n'
                            'step_liba() { %s; cp "$work/src/liba/VERSION" "$prefix/liba"; }\n'
                            'step_libb() { echo "libb saw $(head -n1 "$prefix/liba")" >"$work/../libb"; '
                            'cp "$work/src/libb/VERSION" "$prefix/libb"; }\n' % liba_first)
                seen = os.path.join(self.cache, "libb")
                if os.path.exists(seen):
                    os.remove(seen)
                rc, out = self.build("dest-" + str(rc_wanted))
                self.assertEqual(rc_wanted, rc, out)
                if libb_saw is None:
                    self.assertIn("step liba FAILED", out)
                    self.assertNotIn("libb ...", out)
                    self.assertFalse(os.path.exists(seen), out)
                else:
                    self.assertEqual(libb_saw, read_bytes(seen).strip(), out)

    def test_a_changed_tarball_stops_it_before_anything_is_unpacked(self):
        for tarball in ("liba_1.0.orig.tar.gz", "liba_1.0-1.debian.tar.gz"):
            with self.subTest(tarball=tarball):
                changed = os.path.join(self.sources, tarball)
                original = read_bytes(changed)
                with open(changed, "r+b") as f:
                    f.seek(20)
                    f.write(bytes([original[20] ^ 0xFF]))
                try:
                    rc, out = self.build()
                finally:
                    with open(changed, "wb") as f:
                        f.write(original)
                self.assertNotEqual(0, rc, out)
                self.assertIn("SHA-256 MISMATCH for " + tarball, out)
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "dest")))
                self.assertEqual([], [d for d in os.listdir(self.cache) if d.startswith("work-")])

    def test_the_debian_series_is_applied_in_order_and_named_in_the_notice(self):
        rc, out = self.build()
        self.assertEqual(0, rc, out)
        self.assertIn(b"first then second", self.exe())
        notice = self.notice()
        first = notice.index("Debian patch applied: 01-first.patch")
        self.assertLess(first, notice.index("Debian patch applied: 02-second.patch"))
        self.assertIn("liba_1.0-1.debian.tar.gz", notice)
        self.assertIn("Debian patches: none (the series of ffmpeg_1.0-1.debian.tar.gz is empty)",
                      notice)
        self.assertIn("Debian patches: NOT applied, no Debian tarball is kept: its Debian tarball "
                      "was not to be had", notice)
        # The source that travels with it holds both tarballs and the list of patches left out.
        shipped = sorted(os.listdir(os.path.join(self.tmp, "dest", "source", "sources")))
        self.assertEqual(sorted(os.listdir(self.sources)), shipped)
        self.assertTrue(os.path.exists(os.path.join(self.tmp, "dest", "source", "patches-left-out")))

    def test_the_patches_decide_what_is_built(self):
        libb = "libb * its Debian tarball was not to be had"
        # (series, patches-left-out, what stops the build or None, liba's VERSION after it)
        cases = [
            (["02-second.patch", "01-first.patch"], [libb],
             "Debian patch liba/02-second.patch does not apply", None),
            (["01-first.patch", "03-stale.patch"], [libb],
             "Debian patch liba/03-stale.patch does not apply", None),
            (["01-first.patch", "03-stale.patch"], [libb, "liba 03-stale.patch not for Windows"],
             None, b"liba-1.0\nfirst\n"),
            (["01-first.patch"], [libb, "liba 02-second.patch no longer in the series"],
             "leaves out liba/02-second.patch, which is not in the series", None),
            (["01-first.patch", "02-second.patch"], [libb, "liba 02-second.patch"],
             "liba 02-second.patch is left out without a reason", None),
            (["01-first.patch", "02-second.patch"], [],
             "libb pins no Debian tarball and patches-left-out gives no reason", None),
        ]
        for series, left_out, stops, version in cases:
            with self.subTest(series=series, left_out=left_out):
                shutil.rmtree(self.cache, ignore_errors=True)
                self.series(series)
                self.write_left_out(left_out)
                rc, out = self.build()
                if stops:
                    self.assertNotEqual(0, rc, out)
                    self.assertIn(stops, out)
                    self.assert_nothing_built(out)
                else:
                    self.assertEqual(0, rc, out)
                    self.assertEqual(b"ffmpeg-1.0\n" + version + b"libb-1.0\n", self.exe())
                    self.assertIn("Debian patch left out: 03-stale.patch: not for Windows",
                                  self.notice())
                    shutil.rmtree(os.path.join(self.tmp, "dest"))

    def test_our_patches_come_after_debians_and_are_as_strict(self):
        ours = "10-ours.patch to show it"
        # (folder, its series, the patch files in it, what stops the build or None)
        cases = [
            ("liba", [ours], ["10-ours.patch"], None),
            ("liba", [ours, "11-stale.patch no longer needed"], list(OURS),
             "our patch liba/11-stale.patch"),
            ("liba", [ours], list(OURS), "11-stale.patch is not in"),
            ("liba", [ours, "11-stale.patch why"], ["10-ours.patch"],
             "series names 11-stale.patch, which is not there"),
            ("liba", ["10-ours.patch"], ["10-ours.patch"], "10-ours.patch without a reason"),
            ("liba", None, ["10-ours.patch"], "has no series"),
            ("libc", [ours], ["10-ours.patch"], "is not a folder named after a pin"),
        ]
        for folder, series, files, stops in cases:
            with self.subTest(folder=folder, series=series, files=files):
                shutil.rmtree(self.cache, ignore_errors=True)
                self.own(folder, series, files)
                rc, out = self.build()
                if stops:
                    self.assertNotEqual(0, rc, out)
                    self.assertIn(stops, out)
                    self.assert_nothing_built(out)
                    continue
                self.assertEqual(0, rc, out)
                self.assertEqual(b"ffmpeg-1.0\nliba-1.0\nfirst then second then ours\nlibb-1.0\n",
                                 self.exe())
                notice = self.notice()
                self.assertLess(notice.index("Debian patch applied: 02-second.patch"),
                                notice.index("Vexlo patch applied: 10-ours.patch: to show it"))
                self.assertEqual(OURS["10-ours.patch"].encode(), read_bytes(os.path.join(
                    self.tmp, "dest", "source", "patches", "liba", "10-ours.patch")))
                # A changed patch is another build, not the cached one.
                with open(os.path.join(self.tmp, "patches", "liba", "10-ours.patch"), "w") as f:
                    f.write(OURS["10-ours.patch"].replace("then ours", "then ours, changed"))
                rc, out = self.build("dest2")
                self.assertEqual(0, rc, out)
                self.assertEqual(2, len(self.builds()), out)
                self.assertIn(b"then ours, changed", self.exe("dest2"))
                shutil.rmtree(os.path.join(self.tmp, "dest"))

    def test_a_component_name_configure_does_not_know_stops_it(self):
        for flags, unknown in (
                ("--enable-muxer=mp4,mpeg,vob", ["muxer mpeg", "muxer vob"]),
                ("--disable-decoder=h264,srt", ["decoder srt"]),
                ("--disable-decoder=pcm_x*", ["decoder pcm_x*"])):
            with self.subTest(flags=flags):
                shutil.rmtree(self.cache, ignore_errors=True)
                self.recipe(sleep=0, fail="", flags=flags)
                rc, out = self.build()
                self.assertNotEqual(0, rc, out)
                self.assertIn("components FFmpeg's configure does not know", out)
                for name in unknown:
                    self.assertIn("  " + name + "\n", out)
                self.assertNotIn("  muxer mp4\n", out)
                self.assertNotIn("  decoder h264\n", out)
                self.assertNotIn("liba ...", out, "a library was built before the check")
                self.assert_nothing_built(out)

    def test_a_step_sees_the_system_folders_only_and_the_callers_tmpdir(self):
        # Stand-ins of a hand-installed tool first on PATH, as /usr/local/bin is: any use of one
        # leaves a mark.
        fake = os.path.join(self.tmp, "local-bin")
        marks = os.path.join(self.tmp, "used")
        os.makedirs(fake)
        for tool in ("nasm", "meson", "pkg-config", "patch", "tar", "sha256sum", "x86_64-w64-mingw32-gcc"):
            path = os.path.join(fake, tool)
            with open(path, "w") as f:
                f.write("#!/bin/sh\necho %s >>%s\nexit 1\n" % (tool, marks))
            os.chmod(path, 0o755)
        own_tmp = os.path.join(self.tmp, "my tmp")
        os.makedirs(own_tmp)
        rc, out = self.build(PATH=fake + ":" + os.environ["PATH"], TMPDIR=own_tmp)
        self.assertEqual(0, rc, out)
        self.assertFalse(os.path.exists(marks), out + (read_bytes(marks).decode() if os.path.exists(marks) else ""))
        seen = self.seen()
        self.assertEqual(["PATH=/usr/bin:/bin", "TMPDIR=" + own_tmp, "nasm=/usr/bin/nasm"], seen[:3])
        self.assertTrue(seen[3].startswith(own_tmp + "/standin."), seen)
        # The compiler the host name resolves to is named (and so part of the cache key).
        compiler = re.search(r"x86_64-w64-mingw32-gcc -> (/\S+): .*; Thread model: (\w+)",
                             self.notice())
        self.assertIsNotNone(compiler, self.notice())
        self.assertEqual(os.path.realpath("/usr/bin/x86_64-w64-mingw32-gcc"), compiler[1])

    def test_a_tmpdir_where_programs_cannot_run_is_replaced_by_the_builds_own(self):
        # FFmpeg's configure stops in a TMPDIR mounted noexec; a private mount namespace gives one
        # without touching the machine's.
        noexec = os.path.join(self.tmp, "noexec")
        os.makedirs(noexec)
        unshare = None
        for args in (["unshare", "-m"], ["unshare", "-rm"]):
            if subprocess.run(args + ["mount", "-t", "tmpfs", "-o", "noexec,size=1m", "tmpfs", noexec],
                              capture_output=True).returncode == 0:
                unshare = args
                break
        if unshare is None:
            self.skipTest("no mount namespace here to mount a noexec TMPDIR in")
        script = 'mount -t tmpfs -o noexec,size=1m tmpfs "$1" && shift && exec "$@"'
        rc, out = self.build(prefix=unshare + ["sh", "-c", script, "sh", noexec], TMPDIR=noexec)
        self.assertEqual(0, rc, out)
        self.assertIn(noexec + " cannot run programs", out)
        tmpdir = self.seen()[1][len("TMPDIR="):]
        self.assertRegex(tmpdir, "^" + re.escape(self.cache) + r"/work-[^/]+/tmp$")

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
        # Until the first build is in its make step (it checks the toolchain, unpacks and asks
        # configure first, which takes seconds or, on a busy machine, much longer).
        deadline = time.monotonic() + 300
        while not self.builds() and first.poll() is None and time.monotonic() < deadline:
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
