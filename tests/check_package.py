"""The folder and the zips a Windows user gets: dist/ holds the tool, FFmpeg, a notice naming every
component of that FFmpeg and each component's licence, the tool's own licence and the notices of
the runtime linked into both exes, which keep ASLR and DEP and carry no time stamp; the zip of
the same files, and beside it a zip with the complete corresponding source of that ffmpeg.exe
(the pinned tarballs, each Debian tarball beside its upstream one, and the scripts that build it).

Usage: check_package.py DIST BUILT_TOOL BUILD_DIR ZIP_NAME CPACK PINS
The zips are made afresh in a temporary folder with the build's own CPack configuration, the one
`cmake --build build --target package` uses.
"""
import hashlib
import io
import os
import re
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

DIST, BUILT_TOOL, BUILD_DIR, ZIP_NAME, CPACK, PINS = sys.argv[1:7]
LICENCES = {
    # file in dist/: (component in the pins, what its text must say)
    "FFmpeg-LICENSE.txt": ("ffmpeg", r"GNU GENERAL PUBLIC LICENSE\s+Version 2, June 1991"),
    "x264-LICENSE.txt": ("x264", r"GNU GENERAL PUBLIC LICENSE\s+Version 2, June 1991"),
    "dav1d-LICENSE.txt": ("dav1d", r"Redistributions in binary form must reproduce"),
    "zimg-LICENSE.txt": ("zimg", r"DO WHAT THE FUCK YOU WANT TO PUBLIC LICENSE"),
    "zlib-LICENSE.txt": ("zlib", r"This software is provided 'as-is'"),
    "freetype-LICENSE.txt": ("freetype", r"The FreeType Project LICENSE"),
    "fribidi-LICENSE.txt": ("fribidi", r"GNU LESSER GENERAL PUBLIC LICENSE\s+Version 2\.1, February 1999"),
    "harfbuzz-LICENSE.txt": ("harfbuzz", r"HarfBuzz is licensed under the so-called \"Old MIT\" license"),
    "libass-LICENSE.txt": ("libass", r"ISC License\s+Copyright \(C\) 2006-2016 libass contributors"),
}
# The tool's own licence and the notices of the runtime linked statically into both exes, from the
# toolchain's copyright files.
OWN_LICENCES = {
    "LICENSE.txt": r"either version 2 of the\s+License, or \(at your option\) any later version",
    "mingw-w64-runtime-LICENSE.txt": r"Files: mingw-w64-libraries/winpthreads/\*",
    "gcc-runtime-LICENSE.txt": r"GCC RUNTIME LIBRARY EXCEPTION",
}
FILES = ("vexlo.exe", "ffmpeg.exe", "FFmpeg-NOTICE.txt") + tuple(LICENCES) + tuple(OWN_LICENCES)
SCRIPTS = ("README.txt", "build.sh", "recipe.sh", "pins", "patches-left-out", "toolchain",
           "update.sh", "ffmpeg.exe.sha256")
# Our own patches to the components, applied after Debian's: patches/NAME/series and its files.
OWN_PATCHES = tuple(sorted(
    os.path.relpath(os.path.join(folder, f), os.path.dirname(PINS))
    for folder, _, files in os.walk(os.path.join(os.path.dirname(PINS), "patches")) for f in files))
# PE optional header: DllCharacteristics bits that must stay set on both exes.
HIGH_ENTROPY_VA, DYNAMIC_BASE, NX_COMPAT = 0x0020, 0x0040, 0x0100


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def pins():
    """name -> (package, version, tarball, sha256, licence file, Debian tarball or None, its sha256)
    from the pins file."""
    out = {}
    for line in read(PINS).decode().splitlines():
        if line.strip() and not line.lstrip().startswith("#"):
            name, package, version, tarball, digest, debian, debian_digest, licence = line.split()
            out[name] = (package, version, tarball, digest, licence,
                         None if debian == "-" else debian, debian_digest)
    return out


def member(tar_bytes, suffix):
    with tarfile.open(fileobj=io.BytesIO(tar_bytes)) as t:
        for m in t.getmembers():
            # The licence's path inside the tarball's one top folder (FreeType's is docs/FTL.TXT).
            if m.name.split("/", 1)[1:] == [suffix]:
                return t.extractfile(m).read()
    raise AssertionError("no %s in the tarball" % suffix)


def make_zips(tmp):
    made = subprocess.run([CPACK, "-G", "ZIP", "-B", tmp, "--config",
                           os.path.join(BUILD_DIR, "CPackConfig.cmake")],
                          capture_output=True, timeout=600)
    assert made.returncode == 0, made.stdout.decode() + made.stderr.decode()
    return (os.path.join(tmp, ZIP_NAME + ".zip"),
            os.path.join(tmp, ZIP_NAME + "-ffmpeg-source.zip"))


class Folder(unittest.TestCase):
    def test_holds_exactly_the_files_and_the_tool_is_the_one_just_built(self):
        self.assertEqual(sorted(FILES), sorted(os.listdir(DIST)))
        self.assertEqual(sha256(read(BUILT_TOOL)), sha256(read(os.path.join(DIST, "vexlo.exe"))),
                         "dist/vexlo.exe is not the tool just built")

    def test_each_licence_is_its_components_own(self):
        for name, (component, says) in LICENCES.items():
            with self.subTest(licence=name):
                text = read(os.path.join(DIST, name)).decode("utf-8")
                self.assertRegex(text, says)
        for name, says in OWN_LICENCES.items():
            with self.subTest(licence=name):
                self.assertRegex(read(os.path.join(DIST, name)).decode("utf-8"), says)

    def test_both_exes_keep_aslr_and_dep_and_carry_no_time_stamp(self):
        for exe in ("vexlo.exe", "ffmpeg.exe"):
            with self.subTest(exe=exe):
                data = read(os.path.join(DIST, exe))
                pe = struct.unpack_from("<I", data, 0x3C)[0]
                self.assertEqual(b"PE\0\0", data[pe:pe + 4])
                stamp = struct.unpack_from("<I", data, pe + 8)[0]
                optional = pe + 24
                self.assertEqual(0x20B, struct.unpack_from("<H", data, optional)[0], "not PE32+")
                flags = struct.unpack_from("<H", data, optional + 70)[0]
                for bit, name in ((HIGH_ENTROPY_VA, "HIGH_ENTROPY_VA"),
                                  (DYNAMIC_BASE, "DYNAMIC_BASE"), (NX_COMPAT, "NX_COMPAT")):
                    self.assertTrue(flags & bit, "%s lost %s (0x%04x)" % (exe, name, flags))
                self.assertEqual(0, stamp, "a time stamp in the PE header makes every build differ")

    def test_notice_names_the_ffmpeg_beside_it_and_every_component(self):
        notice = read(os.path.join(DIST, "FFmpeg-NOTICE.txt")).decode("utf-8")
        ffmpeg = os.path.join(DIST, "ffmpeg.exe")
        out = subprocess.run(["wine", ffmpeg, "-version"], stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=300).stdout.decode("utf-8", "replace")
        version = re.search(r"^ffmpeg version (\S+)", out, re.M)
        self.assertIsNotNone(version, "ffmpeg.exe -version said: %r" % out[:300])
        self.assertIn("ffmpeg version " + version[1], notice)
        self.assertIn(sha256(read(ffmpeg)), notice, "the notice's SHA-256 is another ffmpeg.exe's")
        for name, (package, deb_version, tarball, digest, _, debian, debian_digest) in pins().items():
            with self.subTest(component=name):
                self.assertIn("%s %s" % (package, deb_version), notice)
                self.assertIn(tarball, notice)
                self.assertIn(digest, notice)
                if debian:
                    self.assertIn(debian, notice)
                    self.assertIn(debian_digest, notice)
                else:
                    # No Debian patch of this revision is in the binary, and the notice says so.
                    self.assertRegex(notice, r"%s %s\n.*\n.*\n +Debian patches: NOT applied"
                                     % (re.escape(package), re.escape(deb_version)))
        # The configure line in the notice is the one this ffmpeg.exe was really configured with.
        # -version quotes a flag's list ('file,pipe'); the notice gives it as typed.
        configured = re.search(r"^\s*configuration: (.*)$", out, re.M)[1].replace("'", "").split()
        line = re.search(r"^\s*\./configure (.*)$", notice, re.M)
        self.assertIsNotNone(line, "no configure line in the notice")
        for flag in line[1].split():
            self.assertIn(flag, configured)
        for licence in LICENCES:
            self.assertIn(licence, notice)
        # Each patch of ours, with the why its series gives.
        self.assertTrue(OWN_PATCHES)
        for series in (p for p in OWN_PATCHES if os.path.basename(p) == "series"):
            for line in read(os.path.join(os.path.dirname(PINS), series)).decode().splitlines():
                if line.strip() and not line.startswith("#"):
                    patch, why = line.split(None, 1)
                    with self.subTest(patch=patch):
                        self.assertIn("Vexlo patch applied: %s: %s" % (patch, why), notice)


class Zips(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.tool_zip, cls.source_zip = make_zips(cls.tmp.name)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_the_tool_zip_holds_the_folder_and_nothing_else(self):
        with zipfile.ZipFile(self.tool_zip) as z:
            names = sorted(n for n in z.namelist() if not n.endswith("/"))
            self.assertEqual(sorted(ZIP_NAME + "/" + f for f in FILES), names)
            for f in FILES:
                with self.subTest(file=f):
                    self.assertEqual(sha256(read(os.path.join(DIST, f))),
                                     sha256(z.read(ZIP_NAME + "/" + f)))

    def test_the_source_zip_holds_the_pinned_tarballs_and_the_build_scripts(self):
        # Unpacked beside the tool's zip, the source lands in a folder of its own inside the tool's.
        folder = ZIP_NAME + "/ffmpeg-source/"
        expected = {p[2]: p for p in pins().values()}
        debians = {p[5]: p[6] for p in pins().values() if p[5]}
        with zipfile.ZipFile(self.source_zip) as z:
            names = sorted(n for n in z.namelist() if not n.endswith("/"))
            self.assertEqual(sorted([folder + "sources/" + f for f in list(expected) + list(debians)] +
                                    [folder + f for f in SCRIPTS + OWN_PATCHES]), names)
            # Each Debian tarball, whose patch series the build applies, beside its upstream one.
            for debian, digest in debians.items():
                with self.subTest(debian=debian):
                    data = z.read(folder + "sources/" + debian)
                    self.assertEqual(digest, sha256(data))
                    with tarfile.open(fileobj=io.BytesIO(data)) as t:
                        self.assertIn("debian/changelog", t.getnames())
            for script in SCRIPTS + OWN_PATCHES:
                with self.subTest(script=script):
                    self.assertEqual(read(os.path.join(os.path.dirname(PINS), script)),
                                     z.read(folder + script))
            for tarball, (_, _, _, digest, licence, _, _) in expected.items():
                with self.subTest(tarball=tarball):
                    data = z.read(folder + "sources/" + tarball)
                    self.assertEqual(digest, sha256(data))
                    # The licence beside ffmpeg.exe is the one in this very tarball.
                    dist_name = [n for n, (c, _) in LICENCES.items()
                                 if pins()[c][2] == tarball][0]
                    self.assertEqual(member(data, licence), read(os.path.join(DIST, dist_name)))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
