"""Figure 9: what single steps of the tool's chain of filters cost FFmpeg, on progressive clips.

The tool's own command line for each clip is recorded during an uncounted batch (pairs.record);
then that line and variants of it that differ in one step of its -vf chain are run by FFmpeg alone
(bench_timer, as figure 1's other side), in a rotating order, and each encode's CPU time is
compared:

- a progressive 1080p H.264 clip: the tool's line, whose deinterlacer (bwdif with
  deint=interlaced) runs because an H.264 frame may be flagged interlaced, against the same line
  without the deinterlacer: what the deinterlacer costs a source that never needs it;
- a progressive, untagged 576-line MPEG-2 clip (BT.601 by its size): the tool's line, whose
  colorspace filter converts the colours to BT.709 at the source's size (the scaler then only
  scales), against the line before it, which named the frames BT.601 and let the last scaler
  convert them as it scales to 1920x1080, and against no conversion at all (the frames named
  BT.709, so the scaler keeps their values: the cost before SD colours were converted).
"""
import re
import statistics

import batch
import pairs
from common import spread
from driver import make_clip
from watch import Watcher

KINDS = ("progressive 1080p", "progressive 576")
PAN = "crop=1920:1080:x='t*400':y=0"
VIDEO = {
    "progressive 1080p": ["-vf", PAN, "-c:v", "libx264", "-b:v", "8M"],
    "progressive 576": ["-c:v", "mpeg2video", "-b:v", "8M"],
}
PICTURE = {"progressive 1080p": ("2560x1080", "testsrc2"), "progressive 576": ("720x576",
                                                                               "smptebars")}
RATE = 25

DEINTERLACER = re.compile(r"^bwdif=")
# The tool's conversion of an SD frame at the source's size, and what the line before it had in its
# place: the frames named BT.601, for the last scaler to convert as it scales.
COLORSPACE = re.compile(r"^colorspace=")
FRAMES_ARE_BT601 = "setparams=colorspace=bt470bg:color_primaries=bt709:color_trc=bt709"
# No conversion at all: the frames named BT.709, so the last scaler keeps their values (without a
# name it would take them for BT.601 and convert them all the same, for the output's BT.709).
FRAMES_ARE_BT709 = "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709"


def with_steps(line, change):
    """The command line with its -vf chain's steps passed through change (a list in, a list out);
    without -vf when no step is left. The steps compared here hold no comma of their own."""
    m = re.search(r'-vf "([^"]*)" ', line)
    if not m:
        raise RuntimeError("no -vf in the tool's line: %s" % line)
    steps = change(m[1].split(","))
    chain = '-vf "%s" ' % ",".join(steps) if steps else ""
    return line[:m.start()] + chain + line[m.end():]


def without(pattern):
    return lambda steps: [s for s in steps if not pattern.search(s)]


def replaced(pattern, step):
    return lambda steps: [step if pattern.search(s) else s for s in steps]


def variants(lines):
    """Each variant's name and its command line, by the clip it reads."""
    hd, sd = lines["progressive 1080p"], lines["progressive 576"]
    for line, step in ((hd, DEINTERLACER), (sd, COLORSPACE)):
        if not any(step.search(s) for s in re.search(r'-vf "([^"]*)"', line)[1].split(",")):
            raise RuntimeError("the tool's line has no step %s: %s" % (step.pattern, line))
    return {
        "1080p: the tool's line": hd,
        "1080p: without the deinterlacer": with_steps(hd, without(DEINTERLACER)),
        "576: the tool's line (colorspace at the source's size)": sd,
        "576: the scaler converts (the line before)": with_steps(sd, replaced(COLORSPACE,
                                                                              FRAMES_ARE_BT601)),
        "576: no conversion": with_steps(sd, replaced(COLORSPACE, FRAMES_ARE_BT709)),
    }


def measure(peek, folder, args, figures):
    sources = {kind: make_clip(folder.file("%s.ts" % kind.replace(" ", "-")), args.filter_seconds,
                               PICTURE[kind][0], RATE, picture=PICTURE[kind][1],
                               video=VIDEO[kind])
               for kind in KINDS}
    watcher = Watcher()
    lines = variants(pairs.record(peek, folder, watcher, sources, KINDS))
    names = list(lines)
    rounds = []
    for n in range(args.filter_rounds):
        print("bench:   round %d of %d" % (n + 1, args.filter_rounds), flush=True)
        # Each variant goes first once in every len(names) rounds.
        order = names[n % len(names):] + names[:n % len(names)]
        side = batch.alone_side(watcher, folder, [lines[name] for name in order])
        if side["encodes"] != len(order):
            raise RuntimeError("saw %d encodes in round %d" % (side["encodes"], n + 1))
        rounds.append({"order": order, "others_cores": side["use"]["others_cores"],
                       "encodes": {name: {"wall": wall, "cpu": cpu} for name, wall, cpu in zip(
                           order, side["each"], side["cpu_each"])}})
    figures["filters"] = {"clip": "%s s, %d fps" % (args.filter_seconds, RATE), "rounds": rounds,
                          "lines": lines}


def median(rounds, name):
    return statistics.median(pairs.every(rounds, name, "cpu"))


def rows(f, row):
    if "filters" not in f:
        return
    g = f["filters"]
    rounds = g["rounds"]
    row("9. steps of the chain of filters on progressive clips (%s each), FFmpeg alone, %d rounds, "
        "order rotating" % (g["clip"], len(rounds)), "")
    for name in g["lines"]:
        row("   %s: CPU / wall" % name, "%s / %s" % (spread(pairs.every(rounds, name, "cpu")),
                                                    spread(pairs.every(rounds, name, "wall"))))

    def change(name, base):
        ratios = " ".join("%+.1f%%" % (100 * (r["encodes"][name]["cpu"] /
                                              r["encodes"][base]["cpu"] - 1)) for r in rounds)
        return "%+.1f%% (rounds: %s)" % (100 * (median(rounds, name) / median(rounds, base) - 1),
                                         ratios)

    row("   deinterlacer on a progressive 1080p source, CPU", change(
        "1080p: the tool's line", "1080p: without the deinterlacer"), "<= +2%")
    row("   SD conversion by colorspace (after) against the scaler's (before), CPU", change(
        "576: the tool's line (colorspace at the source's size)",
        "576: the scaler converts (the line before)"), "< 0")
    row("   SD conversion by the scaler against none, CPU", change(
        "576: the scaler converts (the line before)", "576: no conversion"))
    row("   other load on the machine, cores", spread([r["others_cores"] for r in rounds], ""))
    for name, line in g["lines"].items():
        row("   command line, %s: %s" % (name, line), "")
