"""Figure 8: what an interlaced source's encode costs against a progressive source's of the same
size, length and codec, both through the tool (pairs.py).

Both clips are FFmpeg's test picture panning steadily, as H.264 in MPEG-TS with MP2 sound, the way a
camcorder or a TV recording stores it: the progressive one at 25 frames a second, the interlaced
one made by FFmpeg's interlace filter from the same picture at 50, so each of its 25 frames holds
two fields, coded as interlaced, top field first. The difference is what the tool adds for an
interlaced source (its deinterlacer) and what decoding interlaced H.264 costs.
"""
import os

import pairs
from common import MB, spread
from driver import make_clip

KINDS = ("progressive", "interlaced")
SIZE = "1920x1080"
RATE = 25
# The picture is wider than the frame and slides through it 400 pixels a second.
PAN = "crop=1920:1080:x='t*400':y=0"
H264 = ["-c:v", "libx264", "-b:v", "8M"]
VIDEO = {
    "progressive": ["-vf", PAN] + H264,
    "interlaced": ["-vf", PAN + ",interlace"] + H264 + ["-flags", "+ilme+ildct",
                                                       "-x264opts", "tff=1"],
}
SOURCE_RATE = {"progressive": RATE, "interlaced": 2 * RATE}


def clips(folder, seconds):
    return {kind: make_clip(folder.file("%s.ts" % kind), seconds, "2560x1080", SOURCE_RATE[kind],
                            picture="testsrc2", video=VIDEO[kind])
            for kind in KINDS}


def measure(peek, folder, args, figures):
    sources = clips(folder, args.interlace_seconds)
    pair = pairs.measure(peek, folder, sources, KINDS, args.interlace_rounds)
    figures["interlace"] = {
        "clip": "%s s, %s, %d fps, H.264 in MPEG-TS" % (args.interlace_seconds, SIZE, RATE),
        "rounds": pair["rounds"], "lines": pair["lines"],
        "sizes": {k: os.path.getsize(path) for k, path in sources.items()}}


def rows(f, row):
    if "interlace" not in f:
        return
    i = f["interlace"]
    rounds = i["rounds"]
    row("8. interlaced (1080i, top field first) against progressive (1080p), one clip each (%s), "
        "%d rounds, order alternating" % (i["clip"], len(rounds)), "")
    row("   source clips: progressive / interlaced", "%.1f MB / %.1f MB" % (
        i["sizes"]["progressive"] / MB, i["sizes"]["interlaced"] / MB))
    for what, name in (("wall", "wall"), ("cpu", "FFmpeg's CPU")):
        row("   one encode, %s: progressive / interlaced" % name, "%s / %s" % (
            spread(pairs.every(rounds, "progressive", what)),
            spread(pairs.every(rounds, "interlaced", what))))
    row("   ratio of medians interlaced / progressive, wall",
        "%.3f" % pairs.ratio(rounds, "interlaced", "progressive", "wall"), "<= 1.15")
    row("   ratio of medians interlaced / progressive, CPU",
        "%.3f" % pairs.ratio(rounds, "interlaced", "progressive", "cpu"))
    row("   ratio in each round, wall", pairs.round_ratios(rounds, "interlaced", "progressive"))
    row("   other load on the machine, cores", spread([r["others_cores"] for r in rounds], ""))
    row("   deinterlacer (bwdif) in the tool's interlaced command line",
        "yes" if "bwdif" in i["lines"]["interlaced"] else "no")
    for kind in KINDS:
        row("   the tool's command line, %s: %s" % (kind, i["lines"][kind]), "")


def notes(f):
    if "interlace" not in f:
        return []
    return ["interlaced round %d (%s first): wall, s: progressive %.2f, interlaced %.2f; CPU, s: "
            "progressive %.2f, interlaced %.2f" % (
                n + 1, r["order"][0], r["encodes"]["progressive"]["wall"],
                r["encodes"]["interlaced"]["wall"], r["encodes"]["progressive"]["cpu"],
                r["encodes"]["interlaced"]["cpu"]) for n, r in enumerate(f["interlace"]["rounds"])]
