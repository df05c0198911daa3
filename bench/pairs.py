"""Two kinds of clip of the same size and length through the tool in turn: what one kind's encode
costs against the other's (figures 7 and 8). The command lines are the tool's own, recorded during
an uncounted batch, so a figure measures whatever the tool runs for each kind (figure 9 records
them the same way)."""
import statistics

import batch
from common import ffmpeg_lines_of
from driver import wine_path
from watch import Watcher


def kind_of(command, sources):
    """Which clip an encode read, from its arguments (as Linux shows them) or its command line."""
    found = [k for k, path in sources.items() if wine_path(path) in command]
    if len(found) != 1:
        raise RuntimeError("an encode of neither clip: %s" % (command,))
    return found[0]


def record(peek, folder, watcher, sources, kinds):
    """One uncounted batch of the clips through the tool: caches warm, and the tool's command line
    for each kind, as it passed it to CreateProcessW."""
    _, lines = ffmpeg_lines_of(
        folder, lambda: batch.tool_side(peek, watcher, [sources[k] for k in kinds]))
    recorded = {kind_of(line, sources): line for line in batch.encode_lines(lines)}
    if sorted(recorded) != sorted(kinds):
        raise RuntimeError("recorded encodes %s of the clips: %s" % (sorted(recorded), lines))
    return recorded


def measure(peek, folder, sources, kinds, rounds_wanted):
    """One uncounted batch of both clips, then rounds_wanted batches with the kinds' order
    alternating; each encode's wall and CPU time per kind and round, and the tool's command line
    for each kind."""
    watcher = Watcher()
    recorded = record(peek, folder, watcher, sources, kinds)

    # The machine's load drifts, and the first encode of a batch may find other caches than the
    # second: each kind goes first in every other round.
    rounds = []
    for n in range(rounds_wanted):
        print("bench:   round %d of %d" % (n + 1, rounds_wanted), flush=True)
        order = kinds if n % 2 == 0 else kinds[::-1]
        side = batch.tool_side(peek, watcher, [sources[k] for k in order])
        if side["encodes"] != len(kinds):
            raise RuntimeError("saw %d encodes in round %d" % (side["encodes"], n + 1))
        encodes = {kind_of(argv, sources): {"wall": wall, "cpu": cpu} for argv, wall, cpu in zip(
            side["argv_each"], side["each"], side["cpu_each"])}
        rounds.append({"order": list(order), "encodes": encodes,
                       "others_cores": side["use"]["others_cores"]})
    return {"rounds": rounds, "lines": recorded}


def every(rounds, kind, what):
    return [r["encodes"][kind][what] for r in rounds]


def ratio(rounds, kind, base, what):
    """The ratio of the medians of kind's and base's encodes."""
    return statistics.median(every(rounds, kind, what)) / statistics.median(
        every(rounds, base, what))


def round_ratios(rounds, kind, base, what="wall"):
    return " ".join("%.3f" % (r["encodes"][kind][what] / r["encodes"][base][what])
                    for r in rounds)
