"""Sample clips made by FFmpeg, and FFmpeg's own report of a file."""
import os
import re

from .places import FFMPEG, wine_path
from .wine import run_wine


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
