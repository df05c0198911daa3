"""What every figure uses: the benchmark's Windows timer, a process's memory from both sides,
closing a window, and the figures' printed form."""
import datetime
import json
import os
import statistics
import subprocess

from driver import BUILD, DIST, run_wine, unix_pids, wait_until, wine_path

TOOL = os.path.join(DIST, "vexlo.exe")
TIMER = os.path.join(BUILD, "bin", "bench_timer.exe")
MIN_DIALOG = os.path.join(BUILD, "bin", "bench_min_dialog.exe")
SAME_DIALOG = os.path.join(BUILD, "bin", "bench_same_dialog.exe")
MB = 1024 * 1024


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


def ffmpeg_lines_of(folder, run):
    """Calls run() while bench_timer watches every ffmpeg.exe that starts meanwhile; returns what
    run() returned and the command lines those processes were given, byte for byte as the tool
    passed them to CreateProcessW, in the order they started."""
    out_path, stop = folder.file("watch.txt"), folder.file("watch.stop")
    if os.path.exists(stop):
        os.remove(stop)

    def seen():
        with open(out_path, encoding="utf-8") as f:
            return [json.loads(l) for l in f if l.startswith("{")]

    with open(out_path, "wb") as out:
        proc = subprocess.Popen(["wine", TIMER, "watch", "ffmpeg.exe", wine_path(stop)],
                                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
    try:
        if not wait_until(lambda: any("watching" in a for a in seen()), 60, 0.1):
            raise RuntimeError("bench_timer watch did not begin: %s" % seen())
        result = run()
    finally:
        open(stop, "w").close()
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
    errors = [a for a in seen() if "error" in a]
    if errors:
        raise RuntimeError("bench_timer watch: %s" % errors)
    return result, [a["command_line"] for a in seen() if "command_line" in a]


def links(folder, clip, stem, count):
    """count names for one clip (hard links, so that no copy's disk cache differs):
    stem1.avi, stem2.avi, ..."""
    paths = []
    for i in range(count):
        path = folder.file("%s%d.avi" % (stem, i + 1))
        os.link(clip, path)
        paths.append(path)
    return paths


def our_unix_pid(exe_name):
    # unix_pids counts only this prefix's processes: tests may run the same programs beside us.
    pids = unix_pids(exe_name)
    return pids[0] if pids else None


def unix_cpu(pid):
    """CPU seconds (user and system, every thread) a Unix process has used so far; None when it
    is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (OSError, TypeError):
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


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


def fd_count(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except (OSError, TypeError):
        return None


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


