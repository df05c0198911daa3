"""Figure 1: a batch through the tool against the same command lines run by FFmpeg alone, in turn.

The command lines of FFmpeg alone are the tool's own: bench_timer watches the FFmpeg processes of
an uncounted first batch through the tool and records each one's command line as the tool passed
it to CreateProcessW; FFmpeg alone then runs exactly those lines, so it writes the same files the
tool wrote, and each side's output sizes are read right after it ran.
"""
import json
import os
import re
import statistics
import subprocess
import tempfile
import time

from common import (MB, TIMER, TOOL, describe, ffmpeg_lines_of, links, spread, started_text,
                    timer_list)
from driver import (IDOK, Tool, make_clip, output_of, texts, unix_path, wait_until, wine_path,
                    xdotool)
from watch import ENCODER, CpuWindow, Watcher, boot_clock, is_encode, is_probe

# The rate the batch's clips are made with.
CLIP_RATE = 25
# How often the observer looks at /proc: a fifth of a second's error on a start or an end is a
# tenth of the tool's own time per file, and one look costs a few milliseconds.
WATCH_INTERVAL = 0.1
# How often the tool's list is read while none of its encodes runs; while one runs the list is
# not read at all: each read is work for the tool's window thread, which the FFmpeg beside it
# would pay for.
LIST_INTERVAL = 1.0
# How a child may get its console: a hidden new one, none shown, or none at all.
CONSOLES = ("new-console", "no-window", "detached")
# The targets: the batch through the tool at most this much slower than FFmpeg alone (median of
# interleaved rounds, five rounds of five files), and the tool's own time per file at most this.
TARGET_RATIO = 1.03
TARGET_OWN_SECONDS = 0.1


def clips(folder, args, stem):
    """The batch's files: one clip made by FFmpeg's test source, under args.files names."""
    clip = make_clip(folder.file(stem + ".avi"), args.clip_seconds, args.clip_size, CLIP_RATE)
    return links(folder, clip, stem, args.files)


def clip_text(args):
    return "%s s, %s, %.2f fps" % (args.clip_seconds, args.clip_size, CLIP_RATE)


def encode_lines(lines):
    return [l for l in lines if ENCODER in l]


def probe_lines(lines):
    # Each file is probed at the drop (and again before its encode if it changed): one line per
    # file.
    return list(dict.fromkeys(l for l in lines if ENCODER not in l))


def spans_of(encodes, begin, end):
    """Where one side's time went, from the encodes seen in it and its own start and end."""
    spans = [(p.start, p.end or end) for p in encodes]
    return {
        "total": end - begin,
        "encodes": len(spans),
        "alive": sum(b - a for a, b in spans),
        "each": [b - a for a, b in spans],
        "cpu_each": [p.cpu for p in encodes],
        "argv_each": [p.argv for p in encodes],
        "gaps": [spans[i + 1][0] - spans[i][1] for i in range(len(spans) - 1)],
        "first": spans[0][0] - begin if spans else 0.0,
        "tail": end - spans[-1][1] if spans else 0.0,
        # Without the file each line writes: the tool names its temporary file when the encode
        # starts, the first name free then, so a later batch's names differ from the recorded ones.
        "argvs": sorted(p.argv[:-1] for p in encodes),
    }


def probe_place(probes, encodes, begin):
    """For each encode, the probe run just before it: from the press or the previous encode's
    end to the probe's start, the probe's own run, the probe's end to the encode's start."""
    parts = []
    ends = [begin] + [e.end for e in encodes]
    for since, after in zip(ends, encodes):
        # The watcher's error on an end is a few hundredths of a second.
        inside = [p for p in probes if since and since - 0.1 <= p.start <= after.start and p.end]
        if len(inside) == 1:
            p = inside[0]
            parts.append((p.start - since, p.end - p.start, after.start - p.end))
        else:
            parts.append(None)
    return parts


# The worker's line at the end of each row: its own time by piece, in milliseconds.
PIECES_LINE = re.compile(r"worker ms: probe ([\d.]+) \((.*?)\) start ([\d.]+) polls (\d+) in "
                         r"([\d.]+) check ([\d.]+) flush ([\d.]+) replace ([\d.]+)")
PIECES = ("probe", "start", "polls", "check", "flush", "replace")


def worker_pieces(trace_text):
    rows = []
    for m in PIECES_LINE.finditer(trace_text):
        probe, how, start, polls, poll_ms, check, flush, replace = m.groups()
        rows.append({"probe": float(probe), "probed_again": how != "the drop's",
                     "start": float(start), "poll_count": int(polls), "polls": float(poll_ms),
                     "check": float(check), "flush": float(flush), "replace": float(replace)})
    return rows


def tool_side(peek, watcher, sources, look=None, exe=TOOL):
    """The tool's batch: a fresh tool, the files dropped, Transcode pressed, to the last row OK."""
    done = texts()["done"]
    handle, trace = tempfile.mkstemp(prefix="vexlo-trace-", suffix=".txt")
    os.close(handle)
    tool = Tool(peek, exe, trace=trace)
    try:
        tool.drop(sources)
        if not wait_until(lambda: tool.progress() == [texts()["waiting"]] * len(sources), 120):
            raise RuntimeError("the rows did not appear: %s" % tool.rows())
        # xdotool's "mousemove --sync" to where the pointer already is waits about 15 s for a
        # motion that never comes: the last tool's button stood at the very same place.
        xdotool("mousemove", 0, 0)
        window = CpuWindow(watcher)
        begin = boot_clock()
        tool.click_control(IDOK)
        # Then off the window, as a user's hand moves on. While the pointer rests on a push button
        # of the common controls 6, Wine polls the pointer about 90 times a second for the
        # button's hover look: 0.05 of a core in the program and 0.04 in the Wine server, the
        # same for the baseline dialog on the tool's own resources (figure 2's), which has no code
        # of the tool's. Windows tracks the pointer without such polling.
        xdotool("mousemove", 0, 0)
        state = {"read": 0.0, "looked": look is None}

        def finished():
            now = watcher.poll()
            running = watcher.alive(is_encode)
            if running and not state["looked"] and now - running[0].start > 1.0:
                state["looked"] = True
                look(running[0])
            seen = len(watcher.since(begin, is_encode))
            if running or (seen < len(sources) and now - state["read"] < LIST_INTERVAL):
                return False
            state["read"] = now
            return all(p == done for p in tool.progress())

        if not wait_until(finished, 60 * 60, WATCH_INTERVAL):
            raise RuntimeError("the run did not finish: %s" % tool.progress())
        end = boot_clock()
        used = window.close()
        working_set = peek.ask("mem", tool.pid).get("working_set", 0)
    finally:
        tool.close()
        with open(trace, "rb") as f:
            pieces = worker_pieces(f.read().decode("utf-8", "replace"))
        os.remove(trace)
    encodes = watcher.since(begin, is_encode)
    if os.environ.get("VEXLO_BENCH_DEBUG"):
        for p in watcher.since(begin - 5, lambda p: True):
            print("%7.2f %7.2f %5.2f %s" % (p.start - begin, (p.end or end) - begin, p.cpu,
                                           " ".join(p.argv)[:90]))
    side = spans_of(encodes, begin, end)
    side.update(use=used, working_set=working_set,
                probes=probe_place(watcher.since(begin - 0.1, is_probe), encodes, begin),
                run_probes=len(watcher.since(begin - 0.1, is_probe)), pieces=pieces,
                sizes=[os.path.getsize(output_of(s)) for s in sources])
    return side


def alone_side(watcher, folder, lines, look=None):
    """The command lines run one after the other by bench_timer, watched the same way."""
    path = folder.file("direct.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    window = CpuWindow(watcher)
    begin = boot_clock()
    with tempfile.TemporaryFile() as out:
        proc = subprocess.Popen(["wine", TIMER, "run", wine_path(path)], stdin=subprocess.DEVNULL,
                                stdout=out, stderr=subprocess.STDOUT)
        looked = look is None
        while proc.poll() is None:
            time.sleep(WATCH_INTERVAL)
            now = watcher.poll()
            running = watcher.alive(is_encode)
            if running and not looked and now - running[0].start > 1.0:
                looked = True
                look(running[0])
        end = boot_clock()
        used = window.close()
        out.seek(0)
        text = out.read().decode("utf-8", "replace")
    answers = [json.loads(l) for l in text.splitlines() if l.startswith("{")]
    if not answers or "runs" not in answers[-1] or any(r["exit"] for r in answers[-1]["runs"]):
        raise RuntimeError("FFmpeg alone failed: %s" % text[-500:])
    encodes = watcher.since(begin, is_encode)
    side = spans_of(encodes, begin, end)
    # Timed from inside Windows, as before: from the first start to the last end. Each
    # encode's last argument is the file it wrote.
    side.update(total=answers[-1]["total_seconds"], timer_each=[
        r["seconds"] for r in answers[-1]["runs"]], use=used,
        sizes=[os.path.getsize(unix_path(p.argv[-1])) for p in encodes])
    return side


def measure(peek, folder, args, figures):
    sources = clips(folder, args, "clip")
    watcher = Watcher()

    # One uncounted batch each way first: caches warm, the tool's command lines recorded, and a
    # look at how each side's FFmpeg was started while it runs.
    started = {}

    def looker(key, parent):
        def look(proc):
            started[key] = describe("ffmpeg.exe", proc)
            started[key]["conhosts"] = len(watcher.alive(lambda p: p.name == "conhost.exe"))
            if parent:
                started[key + "_parent"] = describe(parent)
        return look

    _, lines = ffmpeg_lines_of(folder, lambda: tool_side(
        peek, watcher, sources, looker("tool", "vexlo.exe")))
    encodes = encode_lines(lines)
    if len(encodes) != len(sources):
        raise RuntimeError("recorded %d encodes of %d files: %s" % (len(encodes), len(sources),
                                                                    lines))
    alone_side(watcher, folder, encodes[:1], looker("alone", None))

    rounds = []
    for n in range(args.rounds):
        print("bench:   round %d of %d" % (n + 1, args.rounds), flush=True)
        rounds.append({"tool": tool_side(peek, watcher, sources),
                       "alone": alone_side(watcher, folder, encodes)})

    # The tool's extra work per file: one more FFmpeg start (the probe before the encode). Each
    # way of giving it a console in turn: a new console costs a console host process per child.
    probes = {way: [] for way in CONSOLES}
    for _ in range(args.rounds):
        for way in CONSOLES:
            probes[way] += [r["seconds"] for r in timer_list(folder, "probes.txt",
                                                              probe_lines(lines), way)["runs"]]
    figures["batch"] = {
        "files": args.files, "clip": clip_text(args),
        "rounds": rounds, "started": started,
        "probe_each": probes,
        "same_lines": all(r["tool"]["argvs"] == r["alone"]["argvs"] for r in rounds),
        "sample_line": encodes[0],
        "output_sizes": [s for r in rounds for side in ("tool", "alone") for s in r[side]["sizes"]],
    }


def rows(f, row):
    if "batch" not in f:
        return
    b = f["batch"]
    rounds = b["rounds"]
    n = b["files"]

    def each(side, key):
        return [r[side][key] for r in rounds]

    def every(side, key):
        return [x for r in rounds for x in r[side][key]]

    tool, alone = each("tool", "total"), each("alone", "total")
    outside = [(r["tool"]["total"] - r["tool"]["alive"]) / n for r in rounds]
    row("1. batch of %d clips (%s), %d rounds: tool, FFmpeg alone, in turn" % (
        n, b["clip"], len(rounds)), "")
    row("   tool: press of Transcode to last row OK", spread(tool))
    row("   FFmpeg alone, same command lines", spread(alone))
    row("   ratio of medians tool / FFmpeg alone", "%.3f" % (
        statistics.median(tool) / statistics.median(alone)), "<= %.2f" % TARGET_RATIO)
    row("   ratio in each round", " ".join("%.3f" % (t / a) for t, a in zip(tool, alone)))
    row("   overhead per file, (tool - alone) / files", spread(
        [(t - a) / n for t, a in zip(tool, alone)]), "< 1.5 s")
    row("   tool's own time per file, (tool - its encodes) / files", spread(outside),
        "<= %.1f s" % TARGET_OWN_SECONDS)
    row("   - press to first encode", spread(each("tool", "first")))
    row("   - gap between encodes", spread(every("tool", "gaps")))
    # The drop's probe serves a file unchanged since: no probe runs then, and the three lines
    # below say n/a.
    row("   probes run between the press and the last row OK, per file", spread(
        [r["tool"].get("run_probes", 0) / n for r in rounds], ""))
    parts = [p for r in rounds for p in r["tool"]["probes"][1:] if p]
    firsts = [r["tool"]["probes"][0] for r in rounds if r["tool"]["probes"][:1] != [None]]
    for name, index in (("to the probe's start", 0), ("the probe before the encode", 1),
                        ("the probe's end to the encode's start", 2)):
        row("     %s: after the press / between encodes" % name, "%s / %s" % (
            spread([p[index] for p in firsts]), spread([p[index] for p in parts])))
    row("   - last encode gone to last row OK", spread(each("tool", "tail")))
    pieces = [p for r in rounds for p in r["tool"].get("pieces", [])]
    if not pieces:
        row("   the worker's own time per file by piece", "n/a: no worker line in its trace")
    else:
        row("   the worker's own time per file by piece, ms, %d files (its trace)" % len(pieces), "")
        for name, text in (("probe", "probe: the drop's kept probe, or a new one"),
                           ("start", "temporary file taken, command line, FFmpeg started"),
                           ("polls", "polls: pipe read, trace, progress, list texts"),
                           ("check", "FFmpeg's exit, the end test, the MP4 check"),
                           ("flush", "the file's flush to the disk"),
                           ("replace", "the replace, the marks")):
            row("     %s" % text, spread([p[name] for p in pieces], "ms", 1))
        row("     polls per file", spread([p["poll_count"] for p in pieces], "", 0))
        row("     all of them", spread([sum(p[k] for k in PIECES) for p in pieces], "ms", 1))
    row("   FFmpeg alone: gap between encodes", spread(every("alone", "gaps")))
    for way in CONSOLES:
        row("   one probe run alone (ffmpeg -i), %s" % way, spread(b["probe_each"][way]))
    row("   one encode, wall: tool / alone", "%s / %s" % (spread(every("tool", "each")),
                                                       spread(every("alone", "each"))))
    row("   one encode, FFmpeg's CPU: tool / alone", "%s / %s" % (
        spread(every("tool", "cpu_each")), spread(every("alone", "cpu_each"))))
    row("   other load on the machine, cores: tool / alone", "%s / %s" % (
        spread([r["tool"]["use"]["others_cores"] for r in rounds], ""),
        spread([r["alone"]["use"]["others_cores"] for r in rounds], "")))
    for side in ("tool", "alone"):
        names = sorted({k for r in rounds for k in r[side]["use"]["cpu"]})
        used = ", ".join("%s %.2f" % (k, statistics.median(
            [r[side]["use"]["cpu"].get(k, 0.0) for r in rounds])) for k in names)
        row("   CPU s per batch, %s side: %s" % (side, used), "")
        row("     this observer", spread([r[side]["use"]["observer"] for r in rounds]))
    st = b["started"]
    row("   tool's FFmpeg: " + started_text(st.get("tool")), "")
    row("   FFmpeg alone:  " + started_text(st.get("alone")), "")
    row("   conhost.exe running beside FFmpeg: tool / alone", "%s / %s" % (
        st.get("tool", {}).get("conhosts"), st.get("alone", {}).get("conhosts")))
    parent = st.get("tool_parent", {})
    row("   vexlo.exe: priority %s, threads %s, handles %s" % (
        parent.get("priority"), parent.get("threads"), parent.get("handles")), "")
    row("   tool's FFmpeg command lines equal these", "yes" if b["same_lines"] else "NO")
    row("   output sizes, tool's and FFmpeg alone", "%.2f-%.2f MB" % (
        min(b["output_sizes"]) / MB, max(b["output_sizes"]) / MB))


def notes(f):
    if "batch" not in f:
        return []
    b = f["batch"]
    lines = ["round %d: tool %.2f s, alone %.2f s; FFmpeg per file, s: tool %s; alone %s" % (
        n + 1, r["tool"]["total"], r["alone"]["total"],
        " ".join("%.2f" % x for x in r["tool"]["each"]),
        " ".join("%.2f" % x for x in r["alone"]["each"])) for n, r in enumerate(b["rounds"])]
    lines.append("the tool's command line for the first file: %s" % b["sample_line"])
    if not b["same_lines"]:
        lines.append("as Linux shows them, tool's: %s; alone: %s" % (
            [r["tool"]["argvs"] for r in b["rounds"]], [r["alone"]["argvs"] for r in b["rounds"]]))
    return lines
