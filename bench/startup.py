"""Figure 2: start-up to a visible, responsive window, the tool against the fair baseline (a dialog
on the tool's own resources: its template with the list view, its manifest, its icon), against
that baseline with one piece of the tool's start-up added at a time, and against the bare minimal
dialog of the earlier figures."""
import statistics
import time

from common import MIN_DIALOG, SAME_DIALOG, TOOL, close_window, our_unix_pid, timer, unix_cpu
from driver import wine_path

# What bench_same_dialog adds for each word (bench/same_dialog.cpp).
PIECES = (
    ("columns", "list columns, styles, texts, combo entries"),
    ("icon", "icon loaded and set"),
    ("move", "window centred and grown"),
    ("sockets", "Windows Sockets started"),
    ("restart", "restart manager registration"),
    ("shell", "shell32 loaded"),
)
TARGET = 1.2


def programs():
    """(key, exe, words, process name) of every start timed, in the order of one round."""
    same = "bench_same_dialog.exe"
    found = [("tool", TOOL, [], "vexlo.exe"), ("same", SAME_DIALOG, [], same)]
    found += [("same+" + word, SAME_DIALOG, [word], same) for word, _ in PIECES]
    found += [("same+all", SAME_DIALOG, [w for w, _ in PIECES], same),
              ("min", MIN_DIALOG, [], "bench_min_dialog.exe")]
    return found


def measure(peek, folder, args, figures):
    """Every program started by bench_timer from inside Windows, timed to a visible dialog that
    answers a message, then closed; one of each in turn, --repeats rounds, so that all see the
    same drift of the machine's load. The first round is a warm-up and is not counted.

    Beside the time, the CPU the program's process had used once its window answered (read from
    Linux at once; the program is idle by then): the wall time waits for a core on a busy machine,
    the CPU time hardly does."""
    samples = {key: [] for key, _, _, _ in programs()}
    cpu = {key: [] for key, _, _, _ in programs()}
    for rep in range(args.repeats + 1):
        # Each round begins one program later: a start right after another's window closed may
        # pay for what that one left behind, and no program should always be the one that pays.
        every = programs()
        for key, exe, words, name in every[rep % len(every):] + every[:rep % len(every)]:
            answer = timer(["start", wine_path(exe), "120"] + words, 120)
            used = unix_cpu(our_unix_pid(name))
            if rep > 0:
                samples[key].append(answer["seconds"])
                if used is not None:
                    cpu[key].append(used)
            close_window(peek, answer["hwnd"], name)
            time.sleep(0.5)
    figures["startup"] = samples
    figures["startup_cpu"] = cpu


def rows(f, row):
    if "startup" not in f:
        return
    s = f["startup"]
    med = {k: statistics.median(v) for k, v in s.items()}
    row("2. start-up to visible, responsive window (%d runs of each, in turn)" % len(s["tool"]), "")
    row("   vexlo.exe median / min", "%.3f / %.3f s" % (med["tool"], min(s["tool"])))
    row("   baseline: the tool's template, manifest and icon, no code of its own",
        "%.3f / %.3f s" % (med["same"], min(s["same"])))
    row("   ratio of medians / of mins, tool / baseline",
        "%.2fx / %.2fx" % (med["tool"] / med["same"], min(s["tool"]) / min(s["same"])),
        "<= %.1fx" % TARGET)
    row("   the tool beyond the baseline, medians", "%+.3f s" % (med["tool"] - med["same"]),
        "<= %+.3f s" % ((TARGET - 1) * med["same"]))
    row("   where it goes: the baseline plus one piece of the tool's start-up, median "
        "(less the baseline)", "")
    for word, text in PIECES:
        key = "same+" + word
        row("     + %s" % text, "%.3f s (%+.3f)" % (med[key], med[key] - med["same"]))
    row("     + all %d" % len(PIECES), "%.3f s (%+.3f)" % (med["same+all"],
                                                     med["same+all"] - med["same"]))
    row("     the tool less the baseline with all of them (the rest of its code)",
        "%+.3f s" % (med["tool"] - med["same+all"]))
    c = {k: statistics.median(v) for k, v in f.get("startup_cpu", {}).items() if v}
    if "tool" in c and "same" in c:
        row("   the process's CPU at that moment, median: tool / baseline",
            "%.3f / %.3f s = %.2fx" % (c["tool"], c["same"], c["tool"] / c["same"]))
        row("     baseline plus each piece: %s" % ", ".join(
            "%s %+.3f" % (word, c["same+" + word] - c["same"]) for word, _ in PIECES
            if "same+" + word in c), "")
        if "same+all" in c:
            row("     baseline plus all, less the baseline / the tool less that",
                "%+.3f / %+.3f s" % (c["same+all"] - c["same"], c["tool"] - c["same+all"]))
    row("   bare minimal dialog (one button, no manifest) median / min",
        "%.3f / %.3f s" % (med["min"], min(s["min"])))
    row("   ratio of medians tool / bare minimal dialog (the earlier figure)",
        "%.2fx" % (med["tool"] / med["min"]))


def notes(f):
    if "startup" not in f:
        return []
    return ["start-up samples, s: %s" % "; ".join(
        "%s %s" % (key, " ".join("%.3f" % x for x in values))
        for key, values in f["startup"].items()),
        "start-up CPU samples, s: %s" % "; ".join(
        "%s %s" % (key, " ".join("%.2f" % x for x in values))
        for key, values in f.get("startup_cpu", {}).items())]
