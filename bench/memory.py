"""Figure 3: memory, the tool idle, with many rows and while they are transcoded, against a
minimal dialog (Wine's own cost)."""
import time

from common import MIN_DIALOG, TOOL, close_window, links, mb, memory, timer
from driver import IDOK, Tool, make_clip, texts, wait_until, wine_path


def idle(peek, folder, args, figures):
    """Both programs started the same way and left alone for a few seconds."""
    for key, exe, name in (("tool", TOOL, "vexlo.exe"), ("min", MIN_DIALOG,
                                                         "bench_min_dialog.exe")):
        answer = timer(["start", wine_path(exe)], 120)
        time.sleep(3)
        figures["mem_idle_" + key] = memory(peek, answer["pid"], name)
        close_window(peek, answer["hwnd"], name)


def many_rows(peek, folder, args, figures):
    """Rows of one short clip: memory with the list full, and while that list is transcoded."""
    paths = links(folder, make_clip(folder.file("short.avi"), 1), "row", args.rows)
    tool = Tool(peek, TOOL)
    try:
        start = time.monotonic()
        # The drop is finished only after every row's probe, a minute or more.
        tool.drop(paths, timeout=60 * 30)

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




def rows(f, row):
    if "mem_idle_tool" not in f and "mem_rows" not in f:
        return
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
