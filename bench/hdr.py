"""Figure 7: what an HDR source's encode costs against an ordinary source's of the same size, length
and codec, both through the tool.

Both clips are one test picture in ProRes 10-bit, the HDR one taken to PQ with BT.2020 colours by
FFmpeg's zscale: their decodes cost the same, so the difference is the tool's conversion of the
HDR picture. The command lines are the tool's own, recorded during an uncounted batch, so the
figure measures whatever the tool runs for each kind.
"""
import os
import statistics

import batch
from common import MB, ffmpeg_lines_of, spread
from driver import make_clip, wine_path
from watch import Watcher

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


def kind_of(command, sources):
    """Which clip an encode read, from its arguments (as Linux shows them) or its command line."""
    found = [k for k, path in sources.items() if wine_path(path) in command]
    if len(found) != 1:
        raise RuntimeError("an encode of neither clip: %s" % (command,))
    return found[0]


def measure(peek, folder, args, figures):
    sources = clips(folder, args.hdr_seconds)
    watcher = Watcher()
    both = [sources[k] for k in KINDS]

    # One uncounted batch first: caches warm, and the tool's command line for each kind recorded.
    _, lines = ffmpeg_lines_of(folder, lambda: batch.tool_side(peek, watcher, both))
    recorded = {kind_of(line, sources): line for line in batch.encode_lines(lines)}
    if sorted(recorded) != sorted(KINDS):
        raise RuntimeError("recorded encodes %s of the two clips: %s" % (sorted(recorded), lines))

    # The machine's load drifts, and the first encode of a batch may find other caches than the
    # second: each kind goes first in every other round.
    rounds = []
    for n in range(args.hdr_rounds):
        print("bench:   round %d of %d" % (n + 1, args.hdr_rounds), flush=True)
        order = KINDS if n % 2 == 0 else KINDS[::-1]
        side = batch.tool_side(peek, watcher, [sources[k] for k in order])
        if side["encodes"] != len(KINDS):
            raise RuntimeError("saw %d encodes in round %d" % (side["encodes"], n + 1))
        encodes = {kind_of(argv, sources): {"wall": wall, "cpu": cpu} for argv, wall, cpu in zip(
            side["argv_each"], side["each"], side["cpu_each"])}
        rounds.append({"order": list(order), "encodes": encodes,
                       "others_cores": side["use"]["others_cores"]})
    figures["hdr"] = {"clip": "%s s, %s, %d fps, ProRes 10-bit" % (args.hdr_seconds, SIZE, RATE),
                      "rounds": rounds, "lines": recorded,
                      "sizes": {k: os.path.getsize(path) for k, path in sources.items()}}


def rows(f, row):
    if "hdr" not in f:
        return
    h = f["hdr"]
    rounds = h["rounds"]

    def every(kind, what):
        return [r["encodes"][kind][what] for r in rounds]

    def ratio(what):
        return statistics.median(every("hdr", what)) / statistics.median(every("ordinary", what))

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
    row("   ratio in each round, wall", " ".join("%.3f" % (
        r["encodes"]["hdr"]["wall"] / r["encodes"]["ordinary"]["wall"]) for r in rounds))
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
