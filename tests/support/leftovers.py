"""After an entry: the project's own Windows programs still running in this session's Wine prefix
(WINEPREFIX), which the next entry in the session would meet as its own (the scenarios check that
no FFmpeg is left). A moment is given for children a job ends with their parent; whatever is still
there then is named on standard error, with its command line, and ended. One pass over /proc
reads a few files per process: a shell loop starting programs for each was seen to take most of a
minute on a busy machine."""
import os
import re
import signal
import sys
import time

OURS = re.compile(r"ffmpeg\.exe|vexlo\.exe|vexlo_peek\.exe|_tests\.exe|child_[a-z]*\.exe|"
                  r"close_during_run\.exe", re.I)


def ours(prefix):
    found = []
    marker = b"WINEPREFIX=" + prefix.encode()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            # Windows processes only (Wine's loader runs them): not the entry's shells, nor ctest.
            if "/wine" not in os.readlink("/proc/%s/exe" % pid):
                continue
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                cmd = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
            if not OURS.search(cmd):
                continue
            with open("/proc/%s/environ" % pid, "rb") as f:
                if marker not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue
        except OSError:
            continue
        found.append((int(pid), cmd))
    return found


def main():
    prefix = os.environ.get("WINEPREFIX", "")
    if not prefix:
        return 0
    for _ in range(6):
        left = ours(prefix)
        if not left:
            return 0
        time.sleep(0.5)
    for pid, cmd in left:
        print("session.sh: left running by this entry, now ended: %s" % cmd, file=sys.stderr)
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
