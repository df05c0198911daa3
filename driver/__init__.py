"""Drives the built tool from outside, as a user does: the end-to-end tests, scripts/run.sh's demo
and the benchmark all import it from here.

The tool runs as its own Wine process on an X display. Files arrive by an XDND drag from the X
desktop (xdnd), keys and clicks by xdotool, and what the window shows is read back by
vexlo_peek.exe, a Windows program that looks at the tool's window from another process (window).
Sample clips are made, and files described, by FFmpeg itself (media). The caller provides the
Wine prefix, the display and the build (scripts/test.sh, scripts/run.sh, bench/run.sh).
"""
from .controls import (IDC_BITRATE, IDC_BITRATE_LABEL, IDC_JOB_LIST, IDC_RESOLUTION,
                       IDC_RESOLUTION_LABEL, IDC_ROTATION, IDC_ROTATION_LABEL, IDOK)
from .files import Folder, sha256, tree
from .media import make_clip, media_report
from .places import (BUILD, DIST, FFMPEG, PEEK, SHOTS, TOP, output_of, unix_path, wine_path)
from .wine import run_wine, unix_pids, wait_until
from .window import CHINESE, ENGLISH, Peek, Tool, screenshot, texts, xdotool
from . import xdnd

__all__ = [
    "IDC_BITRATE", "IDC_BITRATE_LABEL", "IDC_JOB_LIST", "IDC_RESOLUTION", "IDC_RESOLUTION_LABEL",
    "IDC_ROTATION", "IDC_ROTATION_LABEL", "IDOK", "Folder", "sha256", "tree", "make_clip",
    "media_report", "BUILD", "DIST", "FFMPEG", "PEEK", "SHOTS", "TOP", "output_of", "unix_path",
    "wine_path", "run_wine", "unix_pids", "wait_until", "CHINESE", "ENGLISH", "Peek", "Tool",
    "screenshot", "texts", "xdotool", "xdnd",
]
