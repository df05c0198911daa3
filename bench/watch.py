"""This Wine prefix's processes watched from Linux, cheaply: when each started (exact, from /proc),
when it ended, its arguments and the CPU time it used; and the CPU used meanwhile by everything
else on the machine."""
import os
import re
import time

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


# How long after its start a process's environment and arguments may still be those of its start.
YOUNG = 2.0


class Proc:
    def __init__(self, pid, start):
        self.pid, self.start, self.end = pid, start, None
        self.argv, self.cpu, self.alive_at = (), 0.0, start
        # The kernel's name of the process, and when it last changed.
        self.comm, self.renamed = "", start

    @property
    def name(self):
        return re.split(r"[\\/]", self.argv[0])[-1].lower() if self.argv else "?"


class Watcher:
    """The processes of this Wine prefix as Linux sees them: when each started (exact, from
    /proc), when it was last seen alive, and the CPU time it had used by then.

    One poll lists /proc and reads one small file per process of ours; a process's environment
    is read once, when it is first seen, and its arguments in its first two seconds. That keeps
    the observer's own CPU use far below what a 0.2 s poll of every process's command line and
    environment costs, which on a two-core machine is taken from the FFmpeg being measured."""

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
                comm, rest = f.read().split("(", 1)[1].rsplit(")", 1)
        except OSError:
            return False
        fields = rest.split()
        if fields[0] in "ZX":
            return False
        proc.cpu = (int(fields[11]) + int(fields[12])) * TICK
        proc.alive_at = boot_clock()
        if comm != proc.comm:
            proc.comm, proc.renamed = comm, proc.alive_at
        # A new Wine process shows its parent's arguments until its loader has started, which
        # also names the process: on a busy machine that may take more than a second or two.
        if not proc.argv or proc.alive_at - proc.renamed < YOUNG:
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
                try:
                    with open("/proc/%d/stat" % pid) as f:
                        started = int(f.read().rsplit(")", 1)[1].split()[19]) * TICK
                except OSError:
                    continue
                if not self._ours(pid):
                    # A process caught between its fork and its exec may show no environment
                    # (or its parent's) for a moment: a young one is asked again at the next
                    # poll, or an encode would be missed for good.
                    if now - started > YOUNG:
                        self.foreign.add(pid)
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


# Of the tool's FFmpeg runs, only an encode names an encoder; a probe has no output at all.
ENCODER = "libx264"


def is_encode(proc):
    return proc.name == "ffmpeg.exe" and ENCODER in proc.argv


def is_probe(proc):
    return proc.name == "ffmpeg.exe" and ENCODER not in proc.argv


def machine_busy():
    """CPU seconds spent by the whole machine (every core, user and system) since boot."""
    with open("/proc/stat") as f:
        fields = f.readline().split()[1:]
    busy = sum(int(x) for x in fields[:8]) - int(fields[3]) - int(fields[4])  # less idle, iowait
    return busy * TICK


class CpuWindow:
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


