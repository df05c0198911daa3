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
import tempfile
import time

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, TOP)

from driver import (BUILD, DIST, FFMPEG, IDC_JOB_LIST, IDOK, Folder, Peek, Tool, make_clip,  # noqa: E402
                    run_wine, texts, unix_pids, wait_until, wine_path, xdnd, xdotool)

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


def timer_list(folder, name, lines, console=None):
    path = folder.file(name)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return timer(["run", wine_path(path)] + ([console] if console else []), 3600)


def our_unix_pid(exe_name):
    # unix_pids counts only this prefix's processes: tests may run the same programs beside us.
    pids = unix_pids(exe_name)
    return pids[0] if pids else None


# --- Watching this prefix's processes from Linux, cheaply --------------------------------------

TICK = 1.0 / os.sysconf("SC_CLK_TCK")


def boot_clock():
    # /proc/PID/stat gives each process's start in ticks of this clock.
    return time.clock_gettime(time.CLOCK_BOOTTIME)


def windows_argv(args):
    """A Wine process's arguments as the Windows program got them: while it starts, its
    arguments are still behind the loader's path, and Wine pads the area with empty strings.
    Wine's own Unix programs (the Wine server) keep their Unix path."""
    while args and not args[-1]:
        args.pop()
    start = next((i for i, a in enumerate(args) if a.lower().endswith(".exe")), None)
    if start is None:
        return tuple(args[:1])
    return tuple(args[start:])


class Proc:
    def __init__(self, pid, start):
        self.pid, self.start, self.end = pid, start, None
        self.argv, self.cpu, self.alive_at = (), 0.0, start

    @property
    def name(self):
        return re.split(r"[\\/]", self.argv[0])[-1].lower() if self.argv else "?"


class Watcher:
    """The processes of this Wine prefix as Linux sees them: when each started (exact, from
    /proc), when it was last seen alive, and the CPU time it had used by then.

    One poll lists /proc and reads one small file per process of ours; a process's environment
    is read once, when it is first seen, and its arguments in its first two seconds. That keeps the observer's own CPU use
    far below what a 0.2 s poll of every process's command line and environment costs, which
    on a two-core machine is taken from the FFmpeg being measured."""

    def __init__(self):
        self.prefix = b"WINEPREFIX=" + os.environ.get("WINEPREFIX", "").encode()
        self.foreign, self.procs, self.done = set(), {}, []
        self.me = os.getpid()
        self.poll()

    def _ours(self, pid):
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                return self.prefix in f.read().split(b"\0")
        except OSError:
            return False

    def _stat(self, proc):
        try:
            with open("/proc/%d/stat" % proc.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            return False
        if fields[0] in "ZX":
            return False
        proc.cpu = (int(fields[11]) + int(fields[12])) * TICK
        proc.alive_at = boot_clock()
        # A new Wine process shows its parent's arguments until its loader has started.
        if not proc.argv or proc.alive_at - proc.start < 2.0:
            try:
                with open("/proc/%d/cmdline" % proc.pid, "rb") as f:
                    proc.argv = windows_argv(f.read().decode("utf-8", "replace").split("\0"))
            except OSError:
                pass
        return True

    def poll(self):
        now = boot_clock()
        present = set()
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            pid = int(entry)
            present.add(pid)
            if pid in self.foreign or pid == self.me:
                continue
            proc = self.procs.get(pid)
            if proc is None:
                if not self._ours(pid):
                    self.foreign.add(pid)
                    continue
                try:
                    with open("/proc/%d/stat" % pid) as f:
                        started = int(f.read().rsplit(")", 1)[1].split()[19]) * TICK
                except OSError:
                    continue
                proc = self.procs[pid] = Proc(pid, started)
            if not self._stat(proc):
                self._ended(proc, now)
        for pid in [pid for pid in self.procs if pid not in present]:
            self._ended(self.procs[pid], now)
        # A pid given back by the system may come again as one of ours.
        self.foreign &= present
        return now

    def _ended(self, proc, now):
        # It ended between the last look that saw it alive and this one: the middle halves the
        # error of either.
        proc.end = (proc.alive_at + now) / 2
        self.done.append(self.procs.pop(proc.pid))

    def everything(self):
        return list(self.procs.values()) + self.done

    def alive(self, predicate=lambda p: True):
        return [p for p in self.procs.values() if predicate(p)]

    def since(self, moment, predicate):
        return merge_twins(p for p in self.everything() if predicate(p) and p.start >= moment)

    def cpu_by_name(self):
        totals = {}
        for p in self.everything():
            totals[p.name] = totals.get(p.name, 0.0) + p.cpu
        return totals


def merge_twins(procs):
    """Now and then one start shows as two processes with the same arguments alive at once (one
    of them for a few hundredths of a second, a step of Wine's process start): one start, from
    the earliest start seen to the latest end, with the CPU time of both."""
    merged = []
    for p in sorted(procs, key=lambda p: p.start):
        twin = next((m for m in merged if m.argv == p.argv and p.start <= (m.end or p.start)), None)
        if twin is None:
            copy = Proc(p.pid, p.start)
            copy.argv, copy.cpu, copy.end = p.argv, p.cpu, p.end
            merged.append(copy)
            continue
        twin.cpu += p.cpu
        twin.end = None if twin.end is None or p.end is None else max(twin.end, p.end)
    return merged


def is_encode(proc):
    return proc.name == "ffmpeg.exe" and "libx264" in proc.argv


def is_probe(proc):
    return proc.name == "ffmpeg.exe" and "libx264" not in proc.argv


def machine_busy():
    """CPU seconds spent by the whole machine (every core, user and system) since boot."""
    with open("/proc/stat") as f:
        fields = f.readline().split()[1:]
    busy = sum(int(x) for x in fields[:8]) - int(fields[3]) - int(fields[4])  # less idle, iowait
    return busy * TICK


class Window:
    """CPU used during one side of a round: by our processes, by name; by this observer; and by
    everything else on the machine (the other engineers' builds and tests)."""

    def __init__(self, watcher):
        self.watcher = watcher
        watcher.poll()
        self.start = boot_clock()
        self.cpu0 = watcher.cpu_by_name()
        self.busy0 = machine_busy()
        self.self0 = sum(os.times()[:2])

    def close(self):
        self.watcher.poll()
        wall = boot_clock() - self.start
        cpu1 = self.watcher.cpu_by_name()
        ours = {k: v - self.cpu0.get(k, 0.0) for k, v in cpu1.items()}
        ours = {k: v for k, v in ours.items() if v > 0.005}
        observer = sum(os.times()[:2]) - self.self0
        busy = machine_busy() - self.busy0
        return {"wall": wall, "cpu": ours, "observer": observer,
                "others_cores": max(0.0, busy - sum(ours.values()) - observer) / wall}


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

# How often the batch's observer looks at /proc: a fifth of a second's error on a start or an
# end is a tenth of the tool's own time per file, and one look costs a few milliseconds.
WATCH_INTERVAL = 0.1
# How often the tool's list is read while none of its encodes runs; while one runs the list is
# not read at all: each read is work for the tool's window thread, which the FFmpeg beside it
# would pay for.
LIST_INTERVAL = 1.0


# How a child may get its console: as the tool gives it (a hidden new one), as FFmpeg alone gets
# it here, and none.
CONSOLES = ("new-console", "no-window", "detached")


def spans_of(encodes, begin, end):
    """Where one side's time went, from the encodes seen in it and its own start and end."""
    spans = [(p.start, p.end or end) for p in encodes]
    return {
        "total": end - begin,
        "encodes": len(spans),
        "alive": sum(b - a for a, b in spans),
        "each": [b - a for a, b in spans],
        "cpu_each": [p.cpu for p in encodes],
        "gaps": [spans[i + 1][0] - spans[i][1] for i in range(len(spans) - 1)],
        "first": spans[0][0] - begin if spans else 0.0,
        "tail": end - spans[-1][1] if spans else 0.0,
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


def describe(exe_name, unix_proc=None):
    """How a running process was started (bench_timer describe), and its Unix side's nice value
    and standard descriptors."""
    found = timer(["describe", exe_name], 60)["processes"]
    answer = found[0] if found else {}
    if unix_proc is not None:
        try:
            with open("/proc/%d/stat" % unix_proc.pid) as f:
                answer["nice"] = int(f.read().rsplit(")", 1)[1].split()[16])
            answer["unix_fds"] = [os.readlink("/proc/%d/fd/%d" % (unix_proc.pid, fd))
                                  .split(":[")[0] for fd in range(3)]
        except OSError:
            pass
    return answer


def tool_side(peek, watcher, sources, look=None):
    """The tool's batch: a fresh tool, the files dropped, Transcode pressed, to the last row OK."""
    done = texts()["done"]
    tool = Tool(peek, TOOL)
    try:
        tool.drop(sources)
        if not wait_until(lambda: tool.progress() == [texts()["waiting"]] * len(sources), 120):
            raise RuntimeError("the rows did not appear: %s" % tool.rows())
        # xdotool's "mousemove --sync" to where the pointer already is waits about 15 s for a
        # motion that never comes: the last tool's button stood at the very same place.
        xdotool("mousemove", 0, 0)
        window = Window(watcher)
        begin = boot_clock()
        tool.click_control(IDOK)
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
    encodes = watcher.since(begin, is_encode)
    if os.environ.get("VEXLO_BENCH_DEBUG"):
        for p in watcher.since(begin - 5, lambda p: True):
            print("%7.2f %7.2f %5.2f %s" % (p.start - begin, (p.end or end) - begin, p.cpu,
                                           " ".join(p.argv)[:90]))
    side = spans_of(encodes, begin, end)
    side.update(use=used, argvs=sorted(p.argv for p in encodes), working_set=working_set,
                probes=probe_place(watcher.since(begin - 0.1, is_probe), encodes, begin))
    return side


def alone_side(watcher, folder, lines, look=None):
    """The same command lines run one after the other by bench_timer, watched the same way."""
    path = folder.file("direct.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    window = Window(watcher)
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
    # Timed from inside Windows, as before: from the first start to the last end.
    side.update(total=answers[-1]["total_seconds"], timer_each=[
        r["seconds"] for r in answers[-1]["runs"]], use=used)
    return side


def batch(peek, folder, args, figures):
    clip = make_clip(folder.file("source.avi"), args.clip_seconds, args.clip_size)
    sources = []
    for i in range(args.files):
        path = folder.file("clip%d.avi" % (i + 1))
        os.link(clip, path)
        sources.append(path)
    frame_rate = probed_frame_rate(clip)

    def command(source, prefix):
        name = prefix + os.path.splitext(os.path.basename(source))[0] + ".mp4"
        return transcode_command(wine_path(source), frame_rate, wine_path(folder.file(name)))

    tool_lines = [command(s, "play_") for s in sources]
    alone_lines = [command(s, "direct_") for s in sources]
    watcher = Watcher()

    # One uncounted file each way first: caches warm, and a look at how each side's FFmpeg was
    # started while it runs.
    started = {}

    def looker(key, parent):
        def look(proc):
            started[key] = describe("ffmpeg.exe", proc)
            started[key]["conhosts"] = len(watcher.alive(lambda p: p.name == "conhost.exe"))
            if parent:
                started[key + "_parent"] = describe(parent)
        return look

    tool_side(peek, watcher, sources[:1], looker("tool", "vexlo.exe"))
    alone_side(watcher, folder, alone_lines[:1], looker("alone", None))

    rounds = []
    for n in range(args.rounds):
        print("bench:   round %d of %d" % (n + 1, args.rounds), flush=True)
        rounds.append({"tool": tool_side(peek, watcher, sources),
                       "alone": alone_side(watcher, folder, alone_lines)})

    sizes = [os.path.getsize(folder.file(p + "clip%d.mp4" % (i + 1)))
             for p in ("play_", "direct_") for i in range(len(sources))]
    # The tool's extra work per file: one more FFmpeg start (the probe before the encode). Each
    # way of giving it a console in turn: a new console costs a console host process per child.
    probe_lines = [quote_argument(wine_path(FFMPEG)) + " -i " + quote_argument(wine_path(s))
                   for s in sources]
    probes = {way: [] for way in CONSOLES}
    for _ in range(args.rounds):
        for way in CONSOLES:
            probes[way] += [r["seconds"] for r in timer_list(folder, "probes.txt", probe_lines,
                                                              way)["runs"]]
    wanted = sorted(split_command_line(l) for l in tool_lines)
    figures["batch"] = {
        "files": args.files,
        "clip": "%s s, %s, %.2f fps" % (args.clip_seconds, args.clip_size, frame_rate),
        "rounds": rounds, "started": started,
        "probe_each": probes,
        "same_lines": all(r["tool"]["argvs"] == wanted for r in rounds),
        "sample_line": tool_lines[0], "output_sizes": sizes,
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


def fd_count(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except (OSError, TypeError):
        return None


def soak(peek, folder, args, figures):
    """Many short runs in one tool, the rows deleted and the same files dropped again between
    runs: after each run, what the tool holds and whether any FFmpeg stayed behind."""
    clip = make_clip(folder.file("soak.avi"), 1)
    sources = []
    for i in range(2):
        path = folder.file("soak%d.avi" % (i + 1))
        os.link(clip, path)
        sources.append(path)
    waiting, done = texts()["waiting"], texts()["done"]
    samples = []
    began = time.monotonic()
    tool = Tool(peek, TOOL)
    try:
        unix = our_unix_pid(tool.exe)
        server = our_unix_pid("wineserver")
        for n in range(1, args.soak_runs + 1):
            tool.drop(sources)
            if not wait_until(lambda: tool.progress() == [waiting] * len(sources), 60):
                raise RuntimeError("run %d: the rows did not appear: %s" % (n, tool.rows()))
            xdotool("mousemove", 0, 0)  # see tool_side
            tool.click_control(IDOK)
            if not wait_until(lambda: tool.progress() == [done] * len(sources), 120):
                raise RuntimeError("run %d did not finish: %s" % (n, tool.progress()))
            for _ in sources:
                xdotool("mousemove", 0, 0)  # the last delete's click stood on the same row
                tool.menu_command(0, 1)  # Delete
            if not wait_until(lambda: not tool.rows(), 20):
                raise RuntimeError("run %d: the rows were not deleted: %s" % (n, tool.rows()))
            # An FFmpeg that has just ended is still leaving; one left behind stays.
            wait_until(lambda: not peek.ask("procs", "ffmpeg.exe")["pids"], 5)
            sample = {"run": n, "ffmpeg": len(peek.ask("procs", "ffmpeg.exe")["pids"]),
                      "conhost": len(peek.ask("procs", "conhost.exe")["pids"]),
                      "fds": fd_count(unix), "server_fds": fd_count(server)}
            sample.update(memory(peek, tool.pid, "vexlo.exe"))
            status = unix_memory(unix)
            try:
                with open("/proc/%d/status" % unix) as f:
                    sample["threads"] = int(re.search(r"^Threads:\s+(\d+)", f.read(), re.M)[1])
            except (OSError, TypeError):
                pass
            sample.update(status)
            # A Windows program's look costs a process start: every tenth run, and the first.
            if n == 1 or n % 10 == 0 or n == args.soak_runs:
                found = timer(["describe", "vexlo.exe"], 60)["processes"]
                if found:
                    sample["win_threads"] = found[0].get("threads")
                    sample["handles"] = found[0].get("handles")
            samples.append(sample)
            if n % 10 == 0:
                print("bench:   soak run %d of %d" % (n, args.soak_runs), flush=True)
    finally:
        tool.close()
    figures["soak"] = {"runs": args.soak_runs, "minutes": (time.monotonic() - began) / 60,
                       "samples": samples}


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


def spread(values, unit="s", digits=2):
    """Median (min-max) of a list of figures."""
    if not values:
        return "n/a"
    fmt = "%%.%df" % digits
    return (fmt + " %s (" + fmt + "-" + fmt + ")") % (statistics.median(values), unit, min(values),
                                                     max(values))


def started_text(d):
    if not d:
        return "n/a"
    return "console %s, in/out/err %s/%s/%s, show %s, priority %s, nice %s, Unix fds %s" % (
        "yes" if d.get("console") else "no", d.get("stdin"), d.get("stdout"), d.get("stderr"),
        d.get("show_window"), d.get("priority"), d.get("nice"), "/".join(d.get("unix_fds", [])))


def batch_rows(b, row):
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
        statistics.median(tool) / statistics.median(alone)), "<= 1.05")
    row("   ratio in each round", " ".join("%.3f" % (t / a) for t, a in zip(tool, alone)))
    row("   overhead per file, (tool - alone) / files", spread(
        [(t - a) / n for t, a in zip(tool, alone)]), "< 1.5 s")
    row("   tool's own time per file, (tool - its encodes) / files", spread(outside), "<= 0.5 s")
    row("   - press to first encode", spread(each("tool", "first")))
    row("   - gap between encodes", spread(every("tool", "gaps")))
    parts = [p for r in rounds for p in r["tool"]["probes"][1:] if p]
    firsts = [r["tool"]["probes"][0] for r in rounds if r["tool"]["probes"][:1] != [None]]
    for name, index in (("to the probe's start", 0), ("the probe before the encode", 1),
                        ("the probe's end to the encode's start", 2)):
        row("     %s: after the press / between encodes" % name, "%s / %s" % (
            spread([p[index] for p in firsts]), spread([p[index] for p in parts])))
    row("   - last encode gone to last row OK", spread(each("tool", "tail")))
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


def soak_rows(f, row):
    samples = f["samples"]
    if not samples:
        return
    shown = [s for s in samples if s["run"] in (1, 2, 5) or s["run"] % 10 == 0 or
             s["run"] == f["runs"]]
    row("5. soak: %d runs of 2 clips of 1 s, rows deleted and dropped again between them "
        "(%.1f min)" % (f["runs"], f["minutes"]), "")
    row("   after run  " + "".join("%8d" % s["run"] for s in shown), "")

    def line(name, key, scale=1, fmt="%8d"):
        cells = "".join(fmt % (s[key] / scale) if s.get(key) is not None else "       -"
                        for s in shown)
        row("   %-11s" % name + cells, "")

    line("threads", "threads")
    line("Win threads", "win_threads")
    line("handles", "handles")
    line("tool fds", "fds")
    line("server fds", "server_fds")
    line("working set", "working_set", MB, "%8.1f")
    line("RssAnon", "RssAnon", MB, "%8.1f")
    line("FFmpeg left", "ffmpeg")
    line("conhost", "conhost")
    last = samples[-1]
    row("   FFmpeg left behind after any run", str(max(s["ffmpeg"] for s in samples)), "0")
    settled = samples[min(4, len(samples) - 1)]
    for name, key, scale, unit in (("threads", "threads", 1, ""), ("working set", "working_set",
                                                                   MB, " MB"),
                                   ("Linux RSS", "VmRSS", MB, " MB"),
                                   ("tool's Unix descriptors", "fds", 1, ""),
                                   ("Wine server's descriptors", "server_fds", 1, "")):
        if settled.get(key) is None or last.get(key) is None:
            continue
        row("   %s, run %d to run %d" % (name, settled["run"], last["run"]), "%+.1f%s" % (
            (last[key] - settled[key]) / scale, unit), "flat")


def report(m, f):
    print()
    print("Vexlo benchmark")
    print("  machine: %s, %d cores; %s; Linux %s; %s" % (m["cpu"], m["cores"], m["wine"],
                                                        m["kernel"], m["date"]))
    rows = []

    def row(name, value, target=""):
        rows.append((name, value, target))

    if "batch" in f:
        batch_rows(f["batch"], row)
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
            row("   working set at the end of a batch", mb(max(
                r["tool"]["working_set"] for r in f["batch"]["rounds"])))
    size = os.path.getsize(TOOL)
    row("4. dist/vexlo.exe size", "%d bytes = %.2f MB" % (size, size / MB), "< 3 MB")
    if "soak" in f:
        soak_rows(f["soak"], row)

    # Rows without a value or a target are headings and notes: they may run past the columns.
    width = max(len(r[0]) for r in rows if r[1]) + 2
    vwidth = max(len(r[1]) for r in rows if r[2]) + 2
    print("  %-*s%-*s%s" % (width, "figure", vwidth, "value", "target"))
    for name, value, target in rows:
        print("  %-*s%-*s%s" % (width, name, vwidth, value, target))
    if "startup" in f:
        print("  start-up samples, s: vexlo %s; minimal %s" % (
            " ".join("%.3f" % x for x in f["startup"]["tool"]),
            " ".join("%.3f" % x for x in f["startup"]["min"])))
    if "batch" in f:
        for n, r in enumerate(f["batch"]["rounds"]):
            print("  round %d: tool %.2f s, alone %.2f s; FFmpeg per file, s: tool %s; alone %s" % (
                n + 1, r["tool"]["total"], r["alone"]["total"],
                " ".join("%.2f" % x for x in r["tool"]["each"]),
                " ".join("%.2f" % x for x in r["alone"]["each"])))
        print("  the tool's command line for the first file: %s" % f["batch"]["sample_line"])
        if not f["batch"]["same_lines"]:
            print("  the tool's, as Linux shows them: %s" % [
                r["tool"]["argvs"] for r in f["batch"]["rounds"]])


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
    parser.add_argument("--only", choices=["batch", "startup", "memory", "size", "soak"],
                        action="append",
                        help="run only these measurements (repeatable)")
    args = parser.parse_args()
    wanted = set(args.only or ["batch", "startup", "memory", "size", "soak"])

    m = machine()
    figures = {"rows": args.rows, "run_seconds": args.run_seconds}
    peek = Peek()
    folder = Folder("vexlo-bench-")
    try:
        if peek.ask("window").get("hwnd"):
            raise RuntimeError("a vexlo.exe window is already open in this Wine prefix")
        steps = [("startup", "start-up", start_up), ("memory", "memory idle", idle_memory),
                 ("batch", "batch of %d clips" % args.files, batch),
                 ("memory", "memory with %d rows" % args.rows, many_rows),
                 ("soak", "soak of %d runs" % args.soak_runs, soak)]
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
