"""Figure 4: the size of the tool as shipped."""
import os

from common import MB, TOOL


def rows(f, row):
    size = os.path.getsize(TOOL)
    row("4. dist/vexlo.exe size", "%d bytes = %.2f MB" % (size, size / MB), "< 3 MB")
