"""Where things are: the checkout, the build, the tool's folder, and the two ways of naming a file
(Unix, and Windows as Wine shows the Unix root: drive Z:)."""
import os

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
BUILD = os.environ.get("VEXLO_BUILD_DIR", os.path.join(TOP, "build"))
DIST = os.path.join(TOP, "dist")
PEEK = os.path.join(BUILD, "bin", "vexlo_peek.exe")
# The test's stand-in that holds the real FFmpeg to a pace (window.Tool's pace).
PACED_FFMPEG = os.path.join(BUILD, "bin", "paced_ffmpeg.exe")
FFMPEG = os.path.join(DIST, "ffmpeg.exe")
SHOTS = os.path.join(BUILD, "e2e-shots")


def wine_path(path):
    # The form dropped files arrive in.
    return "Z:" + path.replace("/", "\\")


def unix_path(path):
    """The Unix file behind a Z: path, as a Windows program's arguments name it."""
    if path[:2].upper() != "Z:":
        raise ValueError("not on drive Z: %s" % path)
    return path[2:].replace("\\", "/")


def output_of(source):
    """Where the tool writes a source's MP4: play_<name>.mp4 beside it."""
    folder, name = os.path.split(source)
    return os.path.join(folder, "play_" + os.path.splitext(name)[0] + ".mp4")
