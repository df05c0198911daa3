"""Sample clips made by FFmpeg, and FFmpeg's own report of a file."""
import os
import re

from .places import FFMPEG, wine_path
from .wine import run_wine


def make_clip(path, seconds, size="320x240", rate=25, sound=True, picture="testsrc",
              video=("-c:v", "mpeg4"), audio=("-c:a", "mp2")):
    """A small real clip from one of FFmpeg's test pictures and its tone: by default MPEG-4 + MP2
    in AVI; video and audio are the output options of each, the container follows the name."""
    tmp = os.path.join(os.path.dirname(path), ".making" + os.path.splitext(path)[1])
    tone = ["-f", "lavfi", "-i", "sine=duration=%s" % seconds] + list(audio) if sound else []
    # Small pictures with one encoder thread: under Wine each hand-over between FFmpeg's threads
    # is a round trip to the Wine server, and they gain nothing from more (a minute of 320x240:
    # 1.4 processor seconds against 1.9). Large ones keep FFmpeg's threads, which shorten the wait.
    width, height = (int(n) for n in size.split("x"))
    threads = ["-threads", "1"] if width * height <= 640 * 480 else []
    code, text = run_wine(
        [FFMPEG, "-y", "-loglevel", "error", "-f", "lavfi", "-i",
         "%s=duration=%s:size=%s:rate=%d" % (picture, seconds, size, rate)] + tone
        + list(video) + threads + [wine_path(tmp)], 600)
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
