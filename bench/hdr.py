"""Figure 7: what an HDR source's encode costs against an ordinary source's of the same size, length
and codec, both through the tool (pairs.py).

Both clips are one test picture in ProRes 10-bit, the HDR one taken to PQ with BT.2020 colours by
FFmpeg's zscale: their decodes cost the same, so the difference is the tool's conversion of the
HDR picture.
"""
import os

import pairs
from common import MB, spread
from driver import make_clip

KINDS = ("ordinary", "hdr")
NAMES = {"ordinary": "ordinary", "hdr": "HDR"}
SIZE = "1920x1080"
RATE = 25
# The same codec and pixel format for both, so that only the colours differ.
PRORES = ["-c:v", "prores_ks", "-pix_fmt", "yuv422p10le"]
PICTURE = {
    "ordinary": ["-vf", "format=yuv422p10le", "-color_trc", "bt709", "-color_primaries", "bt709",
                 "-colorspace", "bt709"],
    "hdr": ["-vf", "format=yuv422p10le,zscale=tin=bt709:min=bt709:pin=bt709:rin=tv"
            ":t=smpte2084:m=2020_ncl:p=2020:r=tv,format=yuv422p10le",
            "-color_trc", "smpte2084", "-color_primaries", "bt2020", "-colorspace", "bt2020nc"],
}
# PCM, as ProRes files from cameras carry their sound.
SOUND = ["-c:a", "pcm_s16le"]


def clips(folder, seconds):
    return {kind: make_clip(folder.file("%s.mov" % kind), seconds, SIZE, RATE,
                            picture="testsrc2", video=PRORES + PICTURE[kind], audio=SOUND)
            for kind in KINDS}


def measure(peek, folder, args, figures):
    sources = clips(folder, args.hdr_seconds)
    pair = pairs.measure(peek, folder, sources, KINDS, args.hdr_rounds)
    figures["hdr"] = {"clip": "%s s, %s, %d fps, ProRes 10-bit" % (args.hdr_seconds, SIZE, RATE),
                      "rounds": pair["rounds"], "lines": pair["lines"],
                      "sizes": {k: os.path.getsize(path) for k, path in sources.items()}}


def rows(f, row):
    if "hdr" not in f:
        return
    h = f["hdr"]
    rounds = h["rounds"]

    def every(kind, what):
        return pairs.every(rounds, kind, what)

    def ratio(what):
        return pairs.ratio(rounds, "hdr", "ordinary", what)

    row("7. HDR (PQ, BT.2020) against an ordinary source (BT.709), one clip each (%s), %d rounds, "
        "order alternating" % (h["clip"], len(rounds)), "")
    row("   source clips: ordinary / HDR", "%.1f MB / %.1f MB" % (
        h["sizes"]["ordinary"] / MB, h["sizes"]["hdr"] / MB))
    row("   one encode, wall: ordinary / HDR", "%s / %s" % (spread(every("ordinary", "wall")),
                                                         spread(every("hdr", "wall"))))
    row("   one encode, FFmpeg's CPU: ordinary / HDR", "%s / %s" % (
        spread(every("ordinary", "cpu")), spread(every("hdr", "cpu"))))
    row("   ratio of medians HDR / ordinary, wall", "%.3f" % ratio("wall"), "<= 1.5")
    row("   ratio of medians HDR / ordinary, CPU", "%.3f" % ratio("cpu"))
    row("   ratio in each round, wall", pairs.round_ratios(rounds, "hdr", "ordinary"))
    row("   other load on the machine, cores", spread([r["others_cores"] for r in rounds], ""))
    row("   HDR conversion (zscale) in the tool's HDR command line",
        "yes" if "zscale" in h["lines"]["hdr"] else "no")
    for kind in KINDS:
        row("   the tool's command line, %s: %s" % (NAMES[kind], h["lines"][kind]), "")


def notes(f):
    if "hdr" not in f:
        return []
    return ["HDR round %d (%s first): wall, s: ordinary %.2f, HDR %.2f; CPU, s: ordinary %.2f, "
            "HDR %.2f" % (n + 1, r["order"][0], r["encodes"]["ordinary"]["wall"],
                          r["encodes"]["hdr"]["wall"], r["encodes"]["ordinary"]["cpu"],
                          r["encodes"]["hdr"]["cpu"]) for n, r in enumerate(f["hdr"]["rounds"])]
