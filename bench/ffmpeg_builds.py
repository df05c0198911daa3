"""Figure 6: the FFmpeg the tool ships against the 2018 build it shipped before: the same batch
through the tool with each, in turn; FFmpeg's CPU time split into stages with each; one probe
run with each; the size of each ffmpeg.exe.

The tool's side with the old build is a copy of dist/ with the old ffmpeg.exe beside vexlo.exe.
The probe runs replay the probe command lines each tool gave its own FFmpeg. The stages are the
tool's own encode line (as each tool gave it to its FFmpeg) cut short: without its audio, without
its video, with the video only decoded and scaled (to the null muxer, each frame handed on as it
is), the input only decoded, and x264 alone (the line without audio, its input the same pictures
decoded and scaled beforehand into a raw file); each build runs each in turn, started from Linux,
its CPU time taken from the kernel's account of the process (user and system, all threads).
"""
import hashlib
import os
import shutil
import statistics
import subprocess
import tarfile
import tempfile
import time

import batch
from common import MB, ffmpeg_lines_of, spread, timer_list
from driver import DIST, FFMPEG, run_wine, wine_path
from watch import TICK, Watcher, machine_busy

OLD_PACKAGE = "@ffmpeg-installer/win32-x64@4.1.0"
# The old build is downloaded and then run: only the very file the tool shipped until now is.
OLD_SHA256 = "c8abc49e7be62dde8e12972af373959e0076a7b8dc8040eb45978e0608f8781e"
OLD_CACHED = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"),
                          "vexlo", "ffmpeg-4.1", "ffmpeg.exe")
# The way the tool starts FFmpeg (bench_timer describe shows no console); the console's own cost
# is figure 1's.
PROBE_CONSOLE = "detached"
# The stages, each a cut of the tool's encode line (stage_args), in the order they are printed.
STAGES = (
    ("start", "process start and exit (ffmpeg -version)"),
    ("decode", "input decoded only (-an, null muxer)"),
    ("scale", "decoded and scaled (-an, null muxer)"),
    ("video", "the tool's line without audio (-an)"),
    ("x264", "x264 alone from raw frames (-an, input decoded and scaled beforehand)"),
    ("audio", "the tool's line without video (-vn)"),
    ("full", "the tool's whole line"),
)


def old_build(path):
    """The old ffmpeg.exe: the given one, or the npm package's, fetched once into a cache outside
    the working tree and reused."""
    if path:
        if not os.path.isfile(path):
            raise RuntimeError("no old ffmpeg.exe at %s" % path)
        return path
    if os.path.isfile(OLD_CACHED):
        return OLD_CACHED
    print("bench:   fetching %s into %s" % (OLD_PACKAGE, os.path.dirname(OLD_CACHED)), flush=True)
    os.makedirs(os.path.dirname(OLD_CACHED), exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        # The package's "os" field refuses an install on Linux: its tarball is unpacked instead.
        name = subprocess.run(["npm", "pack", "--silent", OLD_PACKAGE], cwd=tmp, check=True,
                              capture_output=True, text=True).stdout.split()[-1]
        with tarfile.open(os.path.join(tmp, name)) as tar:
            tar.extract("package/ffmpeg.exe", tmp)
        with open(os.path.join(tmp, "package", "ffmpeg.exe"), "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        if digest != OLD_SHA256:
            raise RuntimeError("the downloaded old ffmpeg.exe is not the pinned one: SHA-256 %s, "
                               "expected %s" % (digest, OLD_SHA256))
        # Whole or not at all: a cut download must not pass for the build next time.
        shutil.move(os.path.join(tmp, "package", "ffmpeg.exe"), OLD_CACHED + ".part")
        os.replace(OLD_CACHED + ".part", OLD_CACHED)
    return OLD_CACHED


def option_of(options, name):
    return options[options.index(name) + 1]


def raw_frames(folder, encode_argv):
    """The pictures x264 gets in the tool's encode, as a raw file: the tool's input decoded and
    taken to its output's size, rate and pixel format by the new build's scaler."""
    options = list(encode_argv[1:-1])
    path = folder.file("stage_frames.yuv")
    code, text = run_wine([FFMPEG, "-y", "-loglevel", "error", "-i", option_of(options, "-i"),
                           "-an", "-s", option_of(options, "-s"), "-r", option_of(options, "-r"),
                           "-pix_fmt", option_of(options, "-pix_fmt"), "-f", "rawvideo",
                           wine_path(path)], 600)
    if code != 0:
        raise RuntimeError("ffmpeg could not make the raw frames: %s" % text[-400:])
    return path


def stage_args(encode_argv, stage, output, raw=None):
    """The arguments (after the program) of one stage, cut from the tool's encode line as Linux
    shows it: the program, the options, the output file last."""
    options = list(encode_argv[1:-1])
    source = options[options.index("-i") + 1]
    if stage == "x264":
        # The frames already have the output's size, rate and format, so the line's -s, -r and
        # -pix_fmt find nothing left to do: what remains is x264 and the MP4.
        at = options.index("-i")
        raw_input = ["-f", "rawvideo", "-pix_fmt", option_of(options, "-pix_fmt"),
                     "-s", option_of(options, "-s"), "-r", option_of(options, "-r"),
                     "-i", wine_path(raw)]
        return options[:at] + raw_input + options[at + 2:] + ["-an", output]
    if stage == "start":
        return ["-hide_banner", "-version"]
    if stage == "decode":
        return ["-y", "-i", source, "-an", "-f", "null", "NUL"]
    # Later options win over the line's own: the encoder, the muxer. The scaled frames go on by
    # reference (wrapped_avframe): rawvideo would copy each 1920x1080 frame into a new packet,
    # which costs 3 CPU seconds a file in allocations that the tool's encode never makes.
    extra = {"scale": ["-an", "-c:v", "wrapped_avframe", "-f", "null"], "video": ["-an"],
             "audio": ["-vn"], "full": []}[stage]
    return options + extra + (["NUL"] if stage == "scale" else [output])


def cpu_run(exe, args):
    """One run of a Windows program started from Linux to its end: its CPU seconds (user and
    system, every thread) as the kernel counted them, its wall time, its exit code and the other
    load on the machine meanwhile, in cores."""
    with tempfile.TemporaryFile() as out:
        begin, busy = time.monotonic(), machine_busy()
        proc = subprocess.Popen(["wine", exe] + args, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        wall = time.monotonic() - begin
        cpu = usage.ru_utime + usage.ru_stime
        others = max(0.0, machine_busy() - busy - cpu) / wall
        if proc.returncode != 0:
            out.seek(0)
            raise RuntimeError("%s %s failed: %s" % (exe, " ".join(args), out.read()[-400:]))
    return {"cpu": cpu, "wall": wall, "others": others}


def stage_split(folder, exes, encodes, rounds):
    """Each stage with each build, in turn, rounds times; the first build of each pair alternates
    by round, so that neither always runs right after the other's output was written."""
    found = {stage: {key: [] for key in exes} for stage, _ in STAGES}
    order = list(exes)
    # One raw file for both builds, so that their x264 sees the very same pictures.
    raw = raw_frames(folder, encodes["new"])
    try:
        for n in range(rounds):
            print("bench:   stages, round %d of %d" % (n + 1, rounds), flush=True)
            for stage, _ in STAGES:
                for key in order if n % 2 == 0 else order[::-1]:
                    output = wine_path(folder.file("stage_%s.mp4" % key))
                    found[stage][key].append(cpu_run(exes[key], stage_args(
                        encodes[key], stage, output, raw)))
    finally:
        # 3 MB a frame at 1920x1080: not left for the rest of the run.
        os.remove(raw)
    return found


def version_line(exe):
    _, text = run_wine([exe, "-version"], 120)
    return text.splitlines()[0] if text else "?"


def measure(peek, folder, args, figures):
    old_dist = folder.file("old-dist")
    shutil.copytree(DIST, old_dist)
    shutil.copyfile(old_build(args.old_ffmpeg), os.path.join(old_dist, "ffmpeg.exe"))
    tools = {"new": os.path.join(DIST, "vexlo.exe"), "old": os.path.join(old_dist, "vexlo.exe")}
    exes = {"new": FFMPEG, "old": os.path.join(old_dist, "ffmpeg.exe")}
    sources = batch.clips(folder, args, "build")
    watcher = Watcher()

    # One uncounted file through each tool first: caches warm, and the probe lines and the
    # encode's arguments recorded.
    probes, encodes = {}, {}
    for key, exe in tools.items():
        first, lines = ffmpeg_lines_of(folder, lambda: batch.tool_side(peek, watcher, sources[:1],
                                                                       exe=exe))
        probes[key] = batch.probe_lines(lines)
        encodes[key] = first["argv_each"][0]
    rounds = []
    for n in range(args.rounds):
        print("bench:   round %d of %d" % (n + 1, args.rounds), flush=True)
        rounds.append({key: batch.tool_side(peek, watcher, sources, exe=exe)
                       for key, exe in tools.items()})
    probe_each = {key: [] for key in tools}
    for _ in range(max(args.rounds, 3)):
        for key in tools:
            probe_each[key] += [r["seconds"] for r in timer_list(
                folder, "probes.txt", probes[key] * args.files, PROBE_CONSOLE)["runs"]]
    stages = stage_split(folder, exes, encodes, max(args.rounds, 3))
    figures["ffmpeg"] = {
        "files": args.files, "clip": batch.clip_text(args), "rounds": rounds,
        "probe_each": probe_each, "stages": stages, "encode_argv": encodes["new"],
        "version": {key: version_line(exe) for key, exe in exes.items()},
        "size": {key: os.path.getsize(exe) for key, exe in exes.items()},
        "old_path": args.old_ffmpeg or OLD_CACHED,
    }


def rows(f, row):
    if "ffmpeg" not in f:
        return
    b = f["ffmpeg"]
    rounds = b["rounds"]

    def each(key):
        return [r[key]["total"] for r in rounds]

    def every(key, what):
        return [x for r in rounds for x in r[key][what]]

    new, old = each("new"), each("old")
    row("6. FFmpeg builds: batch of %d clips (%s) through the tool, %d rounds: new, old, in turn"
        % (b["files"], b["clip"], len(rounds)), "")
    row("   new (dist/ffmpeg.exe): " + b["version"]["new"], "")
    row("   old (%s): %s" % (b["old_path"], b["version"]["old"]), "")
    row("   tool with the new build: press of Transcode to last row OK", spread(new))
    row("   tool with the old build: press of Transcode to last row OK", spread(old))
    row("   ratio of medians new / old", "%.3f" % (statistics.median(new) / statistics.median(old)),
        "<= 1.05")
    row("   ratio in each round", " ".join("%.3f" % (n / o) for n, o in zip(new, old)))
    row("   one encode, wall: new / old", "%s / %s" % (spread(every("new", "each")),
                                                    spread(every("old", "each"))))
    row("   one encode, FFmpeg's CPU: new / old", "%s / %s" % (spread(every("new", "cpu_each")),
                                                            spread(every("old", "cpu_each"))),
        "new <= old")
    row("   output sizes: new / old", "%.2f-%.2f MB / %.2f-%.2f MB" % (
        min(every("new", "sizes")) / MB, max(every("new", "sizes")) / MB,
        min(every("old", "sizes")) / MB, max(every("old", "sizes")) / MB))
    pn, po = statistics.median(b["probe_each"]["new"]), statistics.median(b["probe_each"]["old"])
    row("   one probe run (ffmpeg -i), %d runs each: new / old" % len(b["probe_each"]["new"]),
        "%s / %s" % (spread(b["probe_each"]["new"]), spread(b["probe_each"]["old"])),
        "new <= old")
    row("   ratio of probe medians new / old", "%.3f" % (pn / po))
    stage_rows(b, row)
    row("   ffmpeg.exe size: new / old", "%.1f MB / %.1f MB" % (b["size"]["new"] / MB,
                                                            b["size"]["old"] / MB))


def stage_rows(b, row):
    stages = b.get("stages")
    if not stages:
        return

    def cpu(stage, key):
        return statistics.median(r["cpu"] for r in stages[stage][key])

    n = len(stages["full"]["new"])
    row("   FFmpeg's CPU by stage, one file, %d runs of each with each build in turn: "
        "new / old (new - old)" % n, "")
    for stage, text in STAGES:
        new, old = cpu(stage, "new"), cpu(stage, "old")
        row("     %s" % text, "%s / %s (%+.2f)" % (
            spread([r["cpu"] for r in stages[stage]["new"]]),
            spread([r["cpu"] for r in stages[stage]["old"]]), new - old),
            "new <= old" if stage == "full" else "")
    # Each stage less the one it builds on: what that part of the work costs by itself.
    row("   by difference, median CPU s: new / old (new - old)", "")
    for text, more, less in (("decoding (decode - start)", "decode", "start"),
                             ("scaling to the output size (scale - decode)", "scale", "decode"),
                             ("x264 and the MP4 (video - scale)", "video", "scale"),
                             # Reading 3 MB a frame from the file is no small part of it: the
                             # raw stage weighs the builds against each other, not x264 alone.
                             ("x264 and the MP4, raw frames read (x264 - start)", "x264", "start"),
                             ("audio: decode, resample, AAC, MP4 (audio - start)", "audio",
                              "start"),
                             ("both at once against each alone (full - video - audio + start)",
                              None, None)):
        if more is None:
            new, old = (cpu("full", k) - cpu("video", k) - cpu("audio", k) + cpu("start", k)
                        for k in ("new", "old"))
        else:
            new, old = (cpu(more, k) - cpu(less, k) for k in ("new", "old"))
        row("     %s" % text, "%.2f / %.2f (%+.2f)" % (new, old, new - old))
    row("   other load during the stage runs, cores", spread(
        [r["others"] for s in stages.values() for k in s.values() for r in k], ""))
