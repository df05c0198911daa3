"""Figure 5: the soak, many short runs in one tool: whether anything it holds grows, and whether
any FFmpeg stays behind."""
import re
import time

from common import MB, TOOL, fd_count, links, memory, our_unix_pid, timer, unix_memory
from driver import IDOK, Tool, make_clip, texts, wait_until, xdotool


def measure(peek, folder, args, figures):
    """Many short runs in one tool, the rows deleted and the same files dropped again between
    runs: after each run, what the tool holds and whether any FFmpeg stayed behind."""
    sources = links(folder, make_clip(folder.file("soak.avi"), 1), "soak", 2)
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
            xdotool("mousemove", 0, 0)  # see batch.tool_side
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


def rows(figures, row):
    if "soak" not in figures:
        return
    f = figures["soak"]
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

