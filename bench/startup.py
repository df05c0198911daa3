"""Figure 2: start-up to a visible, responsive window, the tool against a minimal dialog."""
import statistics
import time

from common import MIN_DIALOG, TOOL, close_window, timer
from driver import wine_path


def measure(peek, folder, args, figures):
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


def rows(f, row):
    if "startup" not in f:
        return
    s = f["startup"]
    tm, mm = statistics.median(s["tool"]), statistics.median(s["min"])
    row("2. start-up to visible, responsive window (%d runs)" % len(s["tool"]), "")
    row("   vexlo.exe median / min", "%.3f / %.3f s" % (tm, min(s["tool"])))
    row("   minimal dialog median / min", "%.3f / %.3f s" % (mm, min(s["min"])))
    row("   ratio of medians / of mins",
        "%.2fx / %.2fx" % (tm / mm, min(s["tool"]) / min(s["min"])), "< 1.5x")


def notes(f):
    if "startup" not in f:
        return []
    return ["start-up samples, s: vexlo %s; minimal %s" % (
        " ".join("%.3f" % x for x in f["startup"]["tool"]),
        " ".join("%.3f" % x for x in f["startup"]["min"]))]
