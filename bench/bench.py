"""The tool's figures under Wine: batch overhead against FFmpeg alone, start-up and memory against
a minimal dialog, the size of the executable, a soak of many runs, the bundled FFmpeg against
the old build, an HDR source's encode against an ordinary one's, an interlaced source's against a
progressive one's, and single steps of the chain of filters. Prints figures only; nothing here passes or fails.

Run through bench/run.sh, which provides the private Wine prefix, the virtual display and a
running Wine server. Each figure is measured and printed by its own module.
"""
import argparse
import json
import os
import sys

# The driver (driver/) lives beside bench/; the figures' modules import it too.
sys.path.insert(0, os.path.abspath(os.path.join(os.path.dirname(__file__), "..")))

import batch  # noqa: E402
import ffmpeg_builds  # noqa: E402
import filters  # noqa: E402
import hdr  # noqa: E402
import interlace  # noqa: E402
import memory  # noqa: E402
import size  # noqa: E402
import soak  # noqa: E402
import startup  # noqa: E402
from common import machine  # noqa: E402
from driver import Folder, Peek  # noqa: E402

FIGURES = ("batch", "startup", "memory", "size", "soak", "ffmpeg", "hdr", "interlace",
           "filters")


def report(m, f):
    print()
    print("Vexlo benchmark")
    print("  machine: %s, %d cores; %s; Linux %s; %s" % (m["cpu"], m["cores"], m["wine"],
                                                        m["kernel"], m["date"]))
    rows = []

    def row(name, value, target=""):
        rows.append((name, value, target))

    for module in (batch, startup, memory, size, soak, ffmpeg_builds, hdr, interlace, filters):
        module.rows(f, row)
    # Rows without a value or a target are headings and notes: they may run past the columns.
    width = max(len(r[0]) for r in rows if r[1]) + 2
    vwidth = max(len(r[1]) for r in rows if r[2]) + 2
    print("  %-*s%-*s%s" % (width, "figure", vwidth, "value", "target"))
    for name, value, target in rows:
        print("  %-*s%-*s%s" % (width, name, vwidth, value, target))
    for line in startup.notes(f) + batch.notes(f) + hdr.notes(f) + interlace.notes(f):
        print("  " + line)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--files", type=int, default=5, help="clips in the batch (5)")
    parser.add_argument("--clip-seconds", type=int, default=10, help="length of each clip (10)")
    parser.add_argument("--clip-size", default="640x480", help="picture size of the clips")
    parser.add_argument("--rounds", type=int, default=3,
                        help="batches of each side, tool and FFmpeg alone in turn (3)")
    parser.add_argument("--repeats", type=int, default=5, help="start-up runs of each program (5)")
    parser.add_argument("--rows", type=int, default=200, help="rows for the memory figure (200)")
    parser.add_argument("--run-seconds", type=int, default=20,
                        help="how long memory is sampled while those rows are transcoded (20)")
    parser.add_argument("--soak-runs", type=int, default=50, help="runs of the soak (50)")
    parser.add_argument("--old-ffmpeg", metavar="PATH",
                        help="the old ffmpeg.exe to compare with (default: the npm package's "
                             "4.1.0 build, fetched once into %s)" % ffmpeg_builds.OLD_CACHED)
    parser.add_argument("--hdr-seconds", type=int, default=10,
                        help="length of the two clips of the HDR figure (10)")
    parser.add_argument("--hdr-rounds", type=int, default=4,
                        help="tool batches of the two clips for the HDR figure (4)")
    parser.add_argument("--interlace-seconds", type=int, default=10,
                        help="length of the two clips of the interlaced figure (10)")
    parser.add_argument("--interlace-rounds", type=int, default=4,
                        help="tool batches of the two clips for the interlaced figure (4)")
    parser.add_argument("--filter-seconds", type=int, default=10,
                        help="length of the two clips of the filters figure (10)")
    parser.add_argument("--filter-rounds", type=int, default=5,
                        help="rounds of the filters figure's command lines (5)")
    parser.add_argument("--only", choices=FIGURES, action="append",
                        help="run only these measurements (repeatable)")
    args = parser.parse_args()
    wanted = set(args.only or FIGURES)

    m = machine()
    figures = {"rows": args.rows, "run_seconds": args.run_seconds}
    peek = Peek()
    folder = Folder("vexlo-bench-")
    try:
        if peek.ask("window").get("hwnd"):
            raise RuntimeError("a vexlo.exe window is already open in this Wine prefix")
        steps = [("startup", "start-up", startup.measure), ("memory", "memory idle", memory.idle),
                 ("batch", "batch of %d clips" % args.files, batch.measure),
                 ("memory", "memory with %d rows" % args.rows, memory.many_rows),
                 ("soak", "soak of %d runs" % args.soak_runs, soak.measure),
                 ("ffmpeg", "FFmpeg builds, batch of %d clips" % args.files,
                  ffmpeg_builds.measure),
                 ("hdr", "HDR against ordinary, %d rounds" % args.hdr_rounds, hdr.measure),
                 ("interlace", "interlaced against progressive, %d rounds" % args.interlace_rounds,
                  interlace.measure),
                 ("filters", "steps of the chain of filters, %d rounds" % args.filter_rounds,
                  filters.measure)]
        for key, title, step in steps:
            if key not in wanted:
                continue
            print("bench: %s..." % title, flush=True)
            # One failed measurement leaves the others' figures standing.
            try:
                step(peek, folder, args, figures)
            except Exception as e:  # noqa: BLE001
                print("bench: %s failed: %s" % (title, e), flush=True)
                peek.ask("kill", "vexlo.exe")
    finally:
        peek.ask("kill", "ffmpeg.exe")
        peek.close()
        folder.remove()
    if os.environ.get("VEXLO_BENCH_RAW"):
        print(json.dumps(figures, indent=1))
    report(m, figures)


if __name__ == "__main__":
    main()
