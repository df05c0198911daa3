"""The option bar of the real window, read from outside in the language of the test's locale: below
the list's border and scroll bar, inside the window, no control over another, and every text it
shows whole in the control that shows it.

A text counts as whole when its extent in the control's font fits the room the control draws it
in (vexlo_peek.exe's "fit"): a cut text on the screen is exactly one that does not fit.
"""
import itertools
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from driver import (IDC_BITRATE, IDC_BITRATE_LABEL, IDC_JOB_LIST, IDC_RESOLUTION,  # noqa: E402
                    IDC_RESOLUTION_LABEL, IDC_ROTATION, IDC_ROTATION_LABEL, IDOK, Peek, Tool,
                    screenshot, texts)

BAR = (("resolution label", IDC_RESOLUTION_LABEL), ("resolution", IDC_RESOLUTION),
       ("bit rate label", IDC_BITRATE_LABEL), ("bit rate", IDC_BITRATE),
       ("rotation label", IDC_ROTATION_LABEL), ("rotation", IDC_ROTATION),
       ("Transcode button", IDOK))


def overlap(a, b):
    """Whether two screen rectangles [left, top, right, bottom] share a pixel."""
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


class OptionBar(unittest.TestCase):
    """One tool as it starts, read by every test and closed at the end."""

    @classmethod
    def setUpClass(cls):
        cls.peek = Peek()
        cls.tool = Tool(cls.peek)
        language = "zh" if texts()["done"] == "已转码" else "en"
        screenshot("%s-OptionBar-window" % language)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.tool.close()
        finally:
            cls.peek.close()

    def test_clear_of_the_list_and_inside_the_window(self):
        client = self.peek.ask("client")["rect"]
        job_list = self.tool.rect(IDC_JOB_LIST)
        rects = {name: self.tool.rect(control) for name, control in BAR}
        for name, r in rects.items():
            with self.subTest(control=name, rect=r, list=job_list, client=client):
                self.assertGreater(r[2], r[0], "no width")
                self.assertGreaterEqual(r[1], job_list[3], "reaches up into the list")
                self.assertGreaterEqual(r[0], client[0], "past the left edge")
                self.assertLessEqual(r[2], client[2], "past the right edge")
                self.assertLessEqual(r[3], client[3], "past the bottom edge")
        for (a, ra), (b, rb) in itertools.combinations(rects.items(), 2):
            with self.subTest(controls=(a, b)):
                self.assertFalse(overlap(ra, rb), "%s %s over %s %s" % (a, ra, b, rb))

    def test_every_text_whole(self):
        for name, control in BAR:
            fit = self.peek.ask("fit", control)
            with self.subTest(control=name, fit=fit):
                self.assertNotIn("error", fit)
                self.assertTrue(fit["text"], "shows no text")
                self.assertLessEqual(fit["extent"][0], fit["room"][0], "text wider than its room")
                self.assertLessEqual(fit["extent"][1], fit["room"][1], "text taller than its room")


if __name__ == "__main__":
    unittest.main()
