"""Figure 10: a drop of many short clips (a season of episodes, a phone's camera folder): how long
until the last row is complete, and the longest time the window does not answer meanwhile; and the
drop's probes alone with one to four threads, which chose how many run at once."""
import json
import os
import statistics
import time

from common import TOOL, links
from driver import BUILD, FFMPEG, Tool, make_clip, run_wine, wait_until, wine_path

PROBES = os.path.join(BUILD, "bin", "bench_drop_probes.exe")
THREADS = (1, 2, 3, 4)


def tool_drop(peek, tool_exe, paths):
    """One drop on a fresh tool: seconds until the rows are listed, until every row is complete,
    and the window's longest silence (vexlo_peek's pulse, a message every 10 ms) in between."""
    tool = Tool(peek, tool_exe)
    try:
        time.sleep(1)
        tool.start_pulse()
        start = time.monotonic()
        # A tool that probes on its window's thread finishes the drop only after every probe.
        tool.drop(paths, timeout=600, filled=False)
        listed = time.monotonic() - start

        def complete():
            progress = tool.progress()
            return len(progress) == len(paths) and all(progress)

        # Read every 0.2 s: each look reads every cell from another process, which costs the
        # tool time too.
        if not wait_until(complete, 600, 0.2):
            raise RuntimeError("the rows were not all filled in: %s" % tool.rows())
        done = time.monotonic() - start
        longest, answers = tool.stop_pulse()
    finally:
        tool.close()
    return {"listed": listed, "complete": done, "longest_silence": longest, "answers": answers}


def probes_alone(threads, wine_paths):
    """The drop's probes without the window (bench_drop_probes.exe): seconds until the last."""
    _, text = run_wine([PROBES, wine_path(FFMPEG), str(threads)] + wine_paths, 600)
    lines = [l for l in text.splitlines() if l.startswith("{")]
    if not lines:
        raise RuntimeError("bench_drop_probes: %s" % text[-300:])
    return json.loads(lines[-1])


def measure(peek, folder, args, figures):
    paths = links(folder, make_clip(folder.file("drop.avi"), 1), "drop", args.drop_files)
    wine_paths = [wine_path(p) for p in paths]
    tools = [("tool", TOOL)] + ([("other", args.drop_tool)] if args.drop_tool else [])
    # One uncounted drop first: the first start of FFmpeg reads it from the disk.
    tool_drop(peek, TOOL, paths[:5])
    rounds = []
    for n in range(args.drop_rounds):
        # In turn, so that each side sees about the same load of the machine.
        one = {key: tool_drop(peek, exe, paths) for key, exe in tools}
        for threads in THREADS:
            one["threads_%d" % threads] = probes_alone(threads, wine_paths)
        rounds.append(one)
        print("bench:   drop round %d of %d" % (n + 1, args.drop_rounds), flush=True)
    figures["drop"] = {"files": len(paths), "other": args.drop_tool, "rounds": rounds}


def rows(f, row):
    if "drop" not in f:
        return
    d = f["drop"]
    n = d["files"]
    row("10. a drop of %d one-second clips (median, min-max of %d rounds)" % (n, len(d["rounds"])),
        "")

    def spread(values, fmt):
        return (fmt + " (" + fmt + "-" + fmt + ")") % (statistics.median(values), min(values),
                                                       max(values))

    sides = [("tool", "this tool")] + ([("other", d["other"])] if d["other"] else [])
    for key, name in sides:
        drops = [r[key] for r in d["rounds"]]
        row("   %s" % name, "")
        row("     rows listed after", spread([x["listed"] for x in drops], "%.2f s"))
        row("     last row complete after", spread([x["complete"] for x in drops], "%.2f s"))
        row("     the same per file", spread([x["complete"] / n for x in drops], "%.3f s"),
            "<= 0.1 s")
        row("     longest time the window did not answer",
            spread([x["longest_silence"] for x in drops], "%.3f s"), "<= 0.25 s")
    row("   the drop's probes alone, by threads at once", "")
    for threads in THREADS:
        runs = [r["threads_%d" % threads] for r in d["rounds"]]
        row("     %d thread%s" % (threads, "" if threads == 1 else "s"),
            spread([x["seconds"] / n for x in runs], "%.3f s") + " a file")
