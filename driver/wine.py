"""Windows programs under Wine, seen from Linux: running one to its end, finding this prefix's
processes, waiting for a condition."""
import os
import subprocess
import tempfile
import time


def wait_until(condition, timeout, interval=0.2):
    """Polls until condition() gives a true value; returns it, or None after the time-out."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= end:
            return None
        time.sleep(interval)


def _our_wine(pid):
    """Whether the process belongs to this Wine prefix, not to another Wine beside it."""
    try:
        with open("/proc/%s/environ" % pid, "rb") as f:
            env = f.read().split(b"\0")
    except OSError:
        return False
    prefix = os.environ.get("WINEPREFIX", "").encode()
    return (b"WINEPREFIX=" + prefix) in env


def _is_wine(pid):
    """Whether the process is a Windows program (Wine's loader runs it), not a shell or a Python
    whose command line only names one (a test entry's own wrapper does)."""
    try:
        return "/wine" in os.readlink("/proc/%s/exe" % pid)
    except OSError:
        return False


def unix_pids(fragment):
    """Unix processes whose command line holds the fragment: a Windows program shows there by the
    path it was started with, Unix or Windows."""
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
            with open("/proc/%s/stat" % entry) as f:
                zombie = f.read().rsplit(")", 1)[1].split()[0] == "Z"
        except OSError:
            continue
        if fragment.lower() in cmdline.lower() and not zombie and _is_wine(entry) and \
                _our_wine(entry):
            pids.append(int(entry))
    return pids


def run_wine(args, timeout):
    """Runs a Windows program to its end; returns its exit code and everything it wrote.

    Its output goes through a file, not a pipe: a Wine process started meanwhile may inherit the
    pipe's end and keep it open, and a pipe reader would then wait for an end that never comes.
    """
    with tempfile.TemporaryFile() as out:
        proc = subprocess.Popen(["wine"] + args, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT)
        try:
            code = proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            raise
        out.seek(0)
        return code, out.read().decode("utf-8", "replace")
