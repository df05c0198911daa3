"""The tool's control ids, read from app/resource.h when the driver is imported: the C++ and the
driver take them from the same lines, so they cannot drift apart."""
import os
import re

from .places import TOP

RESOURCE_H = os.path.join(TOP, "app", "resource.h")


def read_ids(path=RESOURCE_H):
    """Every `#define ID... number` of a resource header, by name."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return {m[1]: int(m[2], 0) for m in re.finditer(
        r"^\s*#define\s+(ID\w*)\s+(0[xX][0-9a-fA-F]+|\d+)\s*$", text, re.M)}


_IDS = read_ids()

# Windows' own (winuser.h), not the tool's: the default button, Transcode.
IDOK = 1
# A name missing from the header fails here, at import, naming it.
IDC_JOB_LIST = _IDS["IDC_JOB_LIST"]
IDC_RESOLUTION = _IDS["IDC_RESOLUTION"]
IDC_BITRATE = _IDS["IDC_BITRATE"]
IDC_ROTATION = _IDS["IDC_ROTATION"]
IDC_RESOLUTION_LABEL = _IDS["IDC_RESOLUTION_LABEL"]
IDC_BITRATE_LABEL = _IDS["IDC_BITRATE_LABEL"]
IDC_ROTATION_LABEL = _IDS["IDC_ROTATION_LABEL"]
