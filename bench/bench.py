"""The tool's figures under Wine: batch overhead against FFmpeg alone, start-up and memory against
a minimal dialog, and the size of the executable. Prints figures only; nothing here passes or
fails.

Run through bench/run.sh, which provides the private Wine prefix, the virtual display and a
running Wine server.
"""
import argparse
import datetime
import json
import os
import re
import statistics
import subprocess
import sys
import time

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))

import xdnd  # noqa: E402
from harness import (BUILD, DIST, FFMPEG, IDC_JOB_LIST, IDOK, Folder, Peek, Tool, make_clip, run_wine,  # noqa: E402
                     texts, unix_pids, wait_until, wine_path)

TOOL = os.path.join(DIST, "vexlo.exe")
TIMER = os.path.join(BUILD, "bin", "bench_timer.exe")
MIN_DIALOG = os.path.join(BUILD, "bin", "bench_min_dialog.exe")
MB = 1024 * 1024

# The tool's default options, as its option bar shows them after start.
RESOLUTION = "1920x1080"
BITRATE_KBPS = 4000
MAX_FRAME_RATE = 60.0


# --- The tool's command line, rebuilt here to run FFmpeg without the tool ----------------------

def quote_argument(arg):
    """The C runtime's quoting, as the tool's QuoteArgument does it."""
    out, backslashes = '"', 0
    for ch in arg:
        if ch == "\\":
            backslashes += 1
            continue
        out += "\\" * (backslashes * 2 + 1 if ch == '"' else backslashes) + ch
        backslashes = 0
    return out + "\\" * (backslashes * 2) + '"'


def probed_frame_rate(path):
    """The frame rate the tool reads from FFmpeg's -i report: the item before "fps,"."""
    _, report = run_wine([FFMPEG, "-i", wine_path(path)], 120)
    at = report.find("fps,")
    if at < 0:
        return 0.0
    item = report[:at].rsplit(", ", 1)[-1]
    m = re.match(r"\s*[+-]?(\d+\.?\d*|\.\d+)", item)
    return min(float(m[0]), MAX_FRAME_RATE) if m else 0.0


def transcode_command(source, frame_rate, output):
    """BuildTranscodeCommandLine with no rotation (an empty filter leaves two blanks)."""
    options = ("%s %s -vcodec libx264 -s %s -r %4.2f -g %4.0f -pix_fmt yuv420p -b:v %uk "
               '-x264opts "bframes=0" -acodec aac -b:a 128k -ac 2 -ar 48000 -f mp4 %s'
               % (quote_argument(source), "", RESOLUTION, frame_rate, frame_rate, BITRATE_KBPS,
                  quote_argument(output)))
    return quote_argument(wine_path(FFMPEG)) + " -y -i " + options


# --- Processes and their memory --------------------------------------------------------------

def timer(args, timeout=600):
    """bench_timer.exe's one JSON answer."""
    code, text = run_wine([TIMER] + args, timeout)
    lines = [l for l in text.splitlines() if l.startswith("{")]
    answer = json.loads(lines[-1]) if lines else {"error": text[-300:]}
    if "error" in answer:
        raise RuntimeError("bench_timer %s: %s" % (args[0], answer))
    return answer


def timer_list(folder, name, lines):
    path = folder.file(name)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return timer(["run", wine_path(path)], 3600)


def our_unix_pid(exe_name):
    # unix_pids counts only this prefix's processes: tests may run the same programs beside us.
    pids = unix_pids(exe_name)
    return pids[0] if pids else None


def running_argvs(exe_name):
    """The arguments of our running processes of this name, as Wine shows them to Linux: the
    Windows command line already split by the C runtime's rules."""
    argvs = set()
    for pid in unix_pids(exe_name):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                args = f.read().decode("utf-8", "replace").split("\0")
            # Wine pads the argument area with empty strings, and while a process starts its
            # arguments are still behind the loader's path.
            while args and not args[-1]:
                args.pop()
            while args and not args[0].lower().endswith(exe_name.lower()):
                args.pop(0)
            if args:
                argvs.add(tuple(args))
        except OSError:
            pass
    return argvs


def split_command_line(line):
    """The C runtime's splitting of a command line (backslashes count only before a quote)."""
    args, arg, quoted, backslashes, started = [], "", False, 0, False
    for ch in line:
        if ch == "\\":
            backslashes += 1
            continue
        if ch == '"':
            arg += "\\" * (backslashes // 2)
            if backslashes % 2:
                arg += '"'
            else:
                quoted = not quoted
            started = True
        elif ch in " \t" and not quoted:
            arg += "\\" * backslashes
            if started or arg:
                args.append(arg)
            arg, started = "", False
        else:
            arg += "\\" * backslashes + ch
            started = True
        backslashes = 0
    arg += "\\" * backslashes
    if started or arg:
        args.append(arg)
    return tuple(args)


def unix_memory(pid):
    """VmHWM, VmRSS and the RSS's parts (anonymous: heaps and stacks; file: mapped DLLs and
    programs; shared memory: Wine's shared pages) of a Unix process, in bytes."""
    found = {}
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                key, _, value = line.partition(":")
                if key in ("VmHWM", "VmRSS", "RssAnon", "RssFile", "RssShmem"):
                    found[key] = int(value.split()[0]) * 1024
    except (OSError, TypeError):
        pass
    return found


def memory(peek, pid, exe_name):
    """What Windows says (working set, its peak, private bytes) and what Linux says."""
    answer = peek.ask("mem", pid)
    answer.update(unix_memory(our_unix_pid(exe_name)))
    return answer


def close_window(peek, hwnd, exe_name):
    """WM_CLOSE, as the close button; then waits until the process is gone."""
    peek.ask("closewindow", hwnd)
    gone = wait_until(lambda: not peek.ask("procs", exe_name)["pids"], 30)
    if not gone:
        peek.ask("kill", exe_name)
    peek.ask("kill", "ffmpeg.exe")


# --- The measurements ------------------------------------------------------------------------

def batch(peek, folder, args, figures):
    clip = make_clip(folder.file("source.avi"), args.clip_seconds, args.clip_size)
    sources = []
    for i in range(args.files):
        path = folder.file("clip%d.avi" % (i + 1))
        os.link(clip, path)
        sources.append(path)
    frame_rate = probed_frame_rate(clip)
    done = texts()["done"]

    # Through the tool: every row probed at the drop, then Transcode pressed.
    tool = Tool(peek, TOOL)
    run_memory = []
    try:
        tool.drop(sources)
        ready = wait_until(lambda: tool.progress() == [texts()["waiting"]] * len(sources), 120)
        if not ready:
            raise RuntimeError("the rows did not appear: %s" % tool.rows())
        start = time.monotonic()
        tool.click_control(IDOK)

        # When each of the tool's encodes was first and last seen running (every 0.2 s or so):
        # the gaps between them are the tool's own time between two files.
        seen = {}

        def finished():
            run_memory.append(peek.ask("mem", tool.pid).get("working_set", 0))
            now = time.monotonic()
            for argv in running_argvs("ffmpeg.exe"):
                if "libx264" in argv:
                    seen.setdefault(argv, [now, now])[1] = now
            return all(p == done for p in tool.progress())

        if not wait_until(finished, 60 * 60, 0.2):
            raise RuntimeError("the run did not finish: %s" % tool.progress())
        end = time.monotonic()
    finally:
        tool.close()
    spans = sorted(seen.values())
    encodes = {
        "first_start": spans[0][0] - start if spans else 0,
        "alive": sum(b - a for a, b in spans),
        "gaps": [spans[i + 1][0] - spans[i][1] for i in range(len(spans) - 1)],
        "tail": end - spans[-1][1] if spans else 0,
    }

    # The same command lines, FFmpeg alone, one after the other, to other output names.
    def command(source, prefix):
        name = prefix + os.path.splitext(os.path.basename(source))[0] + ".mp4"
        return transcode_command(wine_path(source), frame_rate, wine_path(folder.file(name)))

    tool_lines = [command(s, "play_") for s in sources]
    direct = timer_list(folder, "direct.txt", [command(s, "direct_") for s in sources])
    if any(r["exit"] != 0 for r in direct["runs"]):
        raise RuntimeError("FFmpeg failed in the direct run: %s" % direct)
    sizes = [os.path.getsize(folder.file(p + "clip%d.mp4" % (i + 1)))
             for p in ("play_", "direct_") for i in range(len(sources))]

    # The tool's extra work per file: one more FFmpeg start (the probe before the encode).
    probes = timer_list(folder, "probes.txt",
                        [quote_argument(wine_path(FFMPEG)) + " -i " + quote_argument(wine_path(s))
                         for s in sources])

    figures["batch"] = {
        "files": args.files,
        "clip": "%s s, %s, %.2f fps" % (args.clip_seconds, args.clip_size, frame_rate),
        "tool": end - start, "direct": direct["total_seconds"], "encodes": encodes,
        "direct_each": [r["seconds"] for r in direct["runs"]],
        "probe_each": [r["seconds"] for r in probes["runs"]],
        "same_lines": sorted(seen) == sorted(split_command_line(l) for l in tool_lines),
        "seen": sorted(seen), "sample_line": tool_lines[0], "output_sizes": sizes,
        "run_working_set": max(run_memory) if run_memory else 0,
    }


def start_up(peek, folder, args, figures):
    """Both programs started by bench_timer from inside Windows, timed to a visible dialog that
    answers a message, then closed. The first start of each is a warm-up and is not counted."""
    samples = {"tool": [], "min": []}
    for rep in range(args.repeats + 1):
        for key, exe, name in (("tool", TOOL, "vexlo.exe"), ("min", MIN_DIALOG,
                                                             "bench_min_dialog.exe")):
            answer = timer(["start", wine_path(exe)], 120)
            if rep > 0:
                samples[key].append(answer["seconds"])
            close_window(peek, answer["hwnd"], name)
            time.sleep(0.5)
    figures["startup"] = samples


def idle_memory(peek, folder, args, figures):
    """Both programs started the same way and left alone for a few seconds."""
    for key, exe, name in (("tool", TOOL, "vexlo.exe"), ("min", MIN_DIALOG,
                                                         "bench_min_dialog.exe")):
        answer = timer(["start", wine_path(exe)], 120)
        time.sleep(3)
        figures["mem_idle_" + key] = memory(peek, answer["pid"], name)
        close_window(peek, answer["hwnd"], name)


def many_rows(peek, folder, args, figures):
    """Rows of one short clip: memory with the list full, and while that list is transcoded."""
    clip = make_clip(folder.file("short.avi"), 1)
    paths = []
    for i in range(args.rows):
        path = folder.file("row%03d.avi" % i)
        os.link(clip, path)
        paths.append(path)
    tool = Tool(peek, TOOL)
    try:
        start = time.monotonic()
        # Tool.drop waits 20 s for the drop to be finished; this one is handled only after
        # every row's probe, a minute or more.
        left, top, right, bottom = tool.rect(IDC_JOB_LIST)
        xdnd.drop(paths, (left + right) // 2, (top + bottom) // 2, timeout=60 * 30)

        def all_listed():
            progress = tool.progress()
            return len(progress) == len(paths) and all(p == texts()["waiting"] for p in progress)

        # Each dropped file is probed while the drop is handled: a few hundred ms a row.
        if not wait_until(all_listed, 60 * 30, 1.0):
            raise RuntimeError("the rows did not all appear: %d" % len(tool.rows()))
        figures["rows_drop_seconds"] = time.monotonic() - start
        time.sleep(2)
        figures["mem_rows"] = memory(peek, tool.pid, "vexlo.exe")

        tool.click_control(IDOK)
        end = time.monotonic() + args.run_seconds
        highest = 0
        while time.monotonic() < end:
            highest = max(highest, peek.ask("mem", tool.pid).get("working_set", 0))
            time.sleep(0.5)
        figures["mem_run"] = memory(peek, tool.pid, "vexlo.exe")
        figures["mem_run"]["highest_sampled"] = highest
        figures["rows_done_in_sample"] = sum(p == texts()["done"] for p in tool.progress())
    finally:
        tool.close()


# --- The report ------------------------------------------------------------------------------

def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    wine = subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip()
    return {"cpu": model, "cores": os.cpu_count(), "wine": wine,
            "kernel": os.uname().release,
            "date": datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z")}


def mb(n):
    return "n/a" if n is None else "%.1f MB" % (n / MB)


def report(m, f):
    print()
    print("Vexlo benchmark")
    print("  machine: %s, %d cores; %s; Linux %s; %s" % (m["cpu"], m["cores"], m["wine"],
                                                        m["kernel"], m["date"]))
    rows = []

    def row(name, value, target=""):
        rows.append((name, value, target))

    if "batch" in f:
        b = f["batch"]
        over = (b["tool"] - b["direct"]) / b["files"]
        row("1. batch of %d clips (%s)" % (b["files"], b["clip"]), "")
        row("   tool: press of Transcode to last row OK", "%.2f s" % b["tool"])
        row("   FFmpeg alone, same command lines", "%.2f s" % b["direct"])
        row("   ratio tool / FFmpeg alone", "%.3f" % (b["tool"] / b["direct"]))
        row("   overhead per file", "%.2f s" % over, "< 1.5 s")
        row("   FFmpeg alone per file (min-max)", "%.2f-%.2f s" % (min(b["direct_each"]),
                                                                 max(b["direct_each"])))
        row("   one probe run (ffmpeg -i), median", "%.2f s" % statistics.median(b["probe_each"]))
        e = b["encodes"]
        row("   tool: press to first encode seen", "%.2f s" % e["first_start"])
        row("   tool: encodes seen running, sum", "%.2f s" % e["alive"])
        if e["gaps"]:
            row("   tool: gap between encodes, median (min-max)", "%.2f s (%.2f-%.2f)" % (
                statistics.median(e["gaps"]), min(e["gaps"]), max(e["gaps"])))
        row("   tool: last encode gone to last row OK", "%.2f s" % e["tail"])
        row("   tool's time outside its encodes, per file", "%.2f s" % (
            (b["tool"] - e["alive"]) / b["files"]), "< 1.5 s")
        row("   tool's FFmpeg command lines equal these", "%s (%d seen)" % (
            "yes" if b["same_lines"] else "NO", len(b["seen"])))
        row("   output sizes, tool's and FFmpeg alone", "%.2f-%.2f MB" % (
            min(b["output_sizes"]) / MB, max(b["output_sizes"]) / MB))
    if "startup" in f:
        s = f["startup"]
        tm, mm = statistics.median(s["tool"]), statistics.median(s["min"])
        row("2. start-up to visible, responsive window (%d runs)" % len(s["tool"]), "")
        row("   vexlo.exe median / min", "%.3f / %.3f s" % (tm, min(s["tool"])))
        row("   minimal dialog median / min", "%.3f / %.3f s" % (mm, min(s["min"])))
        row("   ratio of medians / of mins", "%.2fx / %.2fx" % (tm / mm, min(s["tool"]) / min(s["min"])),
            "< 1.5x")
    if "mem_idle_tool" in f or "mem_rows" in f:
        row("3. memory: working set (peak) | Linux RSS: anon + file + shmem (VmHWM)", "")

        def mem_row(name, d, target=""):
            value = "%s (%s) | %s: %s + %s + %s (%s)" % (
                mb(d.get("working_set")), mb(d.get("peak_working_set")), mb(d.get("VmRSS")),
                mb(d.get("RssAnon")), mb(d.get("RssFile")), mb(d.get("RssShmem")),
                mb(d.get("VmHWM")))
            row("   " + name, value, target)

        base = f.get("mem_idle_min")
        if base:
            mem_row("minimal dialog, idle (Wine's own cost)", base)
        if "mem_idle_tool" in f:
            mem_row("vexlo.exe, idle after start", f["mem_idle_tool"])
        if "mem_rows" in f:
            mem_row("vexlo.exe, %d rows" % f["rows"], f["mem_rows"], "< 20 MB")
            if base:
                row("   the same less the minimal dialog", mb(
                    f["mem_rows"]["working_set"] - base["working_set"]))
        if "mem_run" in f:
            mem_row("vexlo.exe, after %d s of their run" % f["run_seconds"], f["mem_run"])
            row("   highest working set sampled in that run", "%s (%d rows done)" % (
                mb(f["mem_run"]["highest_sampled"]), f["rows_done_in_sample"]))
            row("   time to drop and probe %d rows" % f["rows"], "%.1f s" % f["rows_drop_seconds"])
        if "batch" in f:
            row("   highest working set sampled in the batch", mb(f["batch"]["run_working_set"]))
    size = os.path.getsize(TOOL)
    row("4. dist/vexlo.exe size", "%d bytes = %.2f MB" % (size, size / MB), "< 3 MB")

    width = max(len(r[0]) for r in rows) + 2
    vwidth = max(len(r[1]) for r in rows) + 2
    print("  %-*s%-*s%s" % (width, "figure", vwidth, "value", "target"))
    for name, value, target in rows:
        print("  %-*s%-*s%s" % (width, name, vwidth, value, target))
    if "startup" in f:
        print("  start-up samples, s: vexlo %s; minimal %s" % (
            " ".join("%.3f" % x for x in f["startup"]["tool"]),
            " ".join("%.3f" % x for x in f["startup"]["min"])))
    if "batch" in f:
        print("  FFmpeg alone, per file, s: %s" % " ".join("%.2f" % x for x in f["batch"]["direct_each"]))
        print("  the tool's command line for the first file: %s" % f["batch"]["sample_line"])
        if not f["batch"]["same_lines"]:
            print("  the tool's, as Linux shows them: %s" % f["batch"]["seen"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--files", type=int, default=5, help="clips in the batch (5)")
    parser.add_argument("--clip-seconds", type=int, default=10, help="length of each clip (10)")
    parser.add_argument("--clip-size", default="640x480", help="picture size of the clips")
    parser.add_argument("--repeats", type=int, default=5, help="start-up runs of each program (5)")
    parser.add_argument("--rows", type=int, default=200, help="rows for the memory figure (200)")
    parser.add_argument("--run-seconds", type=int, default=20,
                        help="how long memory is sampled while those rows are transcoded (20)")
    parser.add_argument("--only", choices=["batch", "startup", "memory", "size"], action="append",
                        help="run only these measurements (repeatable)")
    args = parser.parse_args()
    wanted = set(args.only or ["batch", "startup", "memory", "size"])

    m = machine()
    figures = {"rows": args.rows, "run_seconds": args.run_seconds}
    peek = Peek()
    folder = Folder("vexlo-bench-")
    try:
        if peek.ask("window").get("hwnd"):
            raise RuntimeError("a vexlo.exe window is already open in this Wine prefix")
        steps = [("startup", "start-up", start_up), ("memory", "memory idle", idle_memory),
                 ("batch", "batch of %d clips" % args.files, batch),
                 ("memory", "memory with %d rows" % args.rows, many_rows)]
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
