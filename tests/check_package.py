"""The folder and the zip a Windows user gets: dist/ and the zip CPack makes of the same files
hold the tool, FFmpeg, FFmpeg's licence and a notice that names the very FFmpeg beside it.

Usage: check_package.py DIST BUILT_TOOL BUILD_DIR ZIP_NAME CPACK
The zip is made afresh in a temporary folder with the build's own CPack configuration, the one
`cmake --build build --target package` uses.
"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import unittest
import zipfile

DIST, BUILT_TOOL, BUILD_DIR, ZIP_NAME, CPACK = sys.argv[1:6]
FILES = ("vexlo.exe", "ffmpeg.exe", "FFmpeg-LICENSE.txt", "FFmpeg-NOTICE.txt")


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Folder(unittest.TestCase):
    def test_holds_the_four_files_and_the_tool_is_the_one_just_built(self):
        self.assertEqual(sorted(FILES), sorted(os.listdir(DIST)))
        self.assertEqual(sha256(read(BUILT_TOOL)), sha256(read(os.path.join(DIST, "vexlo.exe"))),
                         "dist/vexlo.exe is not the tool just built")

    def test_licence_is_the_gpl_version_3(self):
        text = read(os.path.join(DIST, "FFmpeg-LICENSE.txt")).decode("utf-8")
        self.assertRegex(text, r"^\s*GNU GENERAL PUBLIC LICENSE\s+Version 3, 29 June 2007")
        self.assertIn("END OF TERMS AND CONDITIONS", text)

    def test_notice_names_the_ffmpeg_beside_it(self):
        notice = read(os.path.join(DIST, "FFmpeg-NOTICE.txt")).decode("utf-8")
        ffmpeg = os.path.join(DIST, "ffmpeg.exe")
        out = subprocess.run(["wine", ffmpeg, "-version"], stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=300).stdout.decode("utf-8", "replace")
        version = re.search(r"^ffmpeg version (\S+)", out, re.M)
        self.assertIsNotNone(version, "ffmpeg.exe -version said: %r" % out[:300])
        self.assertIn("ffmpeg version " + version[1], notice)
        self.assertTrue(sha256(read(ffmpeg)) in notice, "the notice's SHA-256 is another ffmpeg.exe's")
        commit = re.search(r"-g([0-9a-f]+)$", version[1])
        if commit:
            self.assertRegex(notice, r"ffmpeg\.git, commit " + commit[1])
        self.assertIn("GNU", notice)
        self.assertIn("FFmpeg-LICENSE.txt", notice)


class Zip(unittest.TestCase):
    def test_holds_the_folder_and_nothing_else(self):
        with tempfile.TemporaryDirectory() as tmp:
            made = subprocess.run([CPACK, "-G", "ZIP", "-B", tmp, "--config",
                                   os.path.join(BUILD_DIR, "CPackConfig.cmake")],
                                  capture_output=True, timeout=600)
            self.assertEqual(0, made.returncode, made.stdout.decode() + made.stderr.decode())
            path = os.path.join(tmp, ZIP_NAME + ".zip")
            self.assertTrue(os.path.isfile(path), os.listdir(tmp))
            with zipfile.ZipFile(path) as z:
                names = sorted(n for n in z.namelist() if not n.endswith("/"))
                self.assertEqual(sorted(ZIP_NAME + "/" + f for f in FILES), names)
                for f in FILES:
                    with self.subTest(file=f):
                        self.assertEqual(sha256(read(os.path.join(DIST, f))),
                                         sha256(z.read(ZIP_NAME + "/" + f)))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
