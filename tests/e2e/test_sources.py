"""Sources beyond ordinary clips, through the window as a user drops them: an MP3 with its cover
art, a still picture, a full-range MJPEG camera clip, an FLV with Sorenson video and MP3 sound,
and HDR video (PQ and HLG) made from an ordinary picture. Each must come out as a playable H.264
MP4 that looks like its source.

Run by ctest (tests/e2e.cmake) inside scripts/test.sh, like test_e2e.
"""
import os
import re
import shutil
import subprocess
import unittest

from test_e2e import Scenario, wait_until  # noqa: F401  (the shared fresh tool and folder)
from driver import FFMPEG, SHOTS, media_report, output_of, run_wine, sha256, wine_path

# The HDR pictures: an ordinary 8-bit picture taken to PQ or HLG in BT.2020 with zscale, as
# 10-bit lossless FFV1, with sound.
TO_HDR = ("format=yuv420p,zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t={trc}:m=2020_ncl:p=2020:"
          "r=tv:npl={nits},format=yuv420p10le")
HDR_TAGS = ["-color_primaries", "bt2020", "-colorspace", "bt2020nc", "-color_range", "tv"]
PICTURE = "testsrc2=size=1280x720:rate=25:duration=3"
# Where the bright picture's ramp stands, and the row read from the output (in its 1920x1080).
RAMP = (440, 210, 400, 300)


def ffmpeg(*args, timeout=600):
    code, text = run_wine([FFMPEG, "-hide_banner", "-y", "-loglevel", "error"] + list(args),
                          timeout)
    if code != 0:
        raise RuntimeError("ffmpeg %s: %s" % (" ".join(args), text[-800:]))
    return text


def ssim(output, reference, size="1280:720"):
    """SSIM of the output, scaled back to the reference's size, against the reference."""
    _, text = run_wine([FFMPEG, "-hide_banner", "-i", wine_path(output), "-i",
                        wine_path(reference), "-lavfi",
                        "[0:v]scale=%s:flags=bicubic,format=yuv420p[a];[a][1:v]ssim" % size,
                        "-f", "null", "-"], 600)
    m = re.search(r"All:([0-9.]+)", text)
    if not m:
        raise AssertionError("no SSIM: " + text[-500:])
    return float(m[1])


class Sources(Scenario):
    def make_sources(self):
        f = self.folder.file
        made = {}
        # An MP3 with its cover: the FFmpeg we ship has no MP3 encoder, lame makes the song.
        ffmpeg("-f", "lavfi", "-i", "sine=duration=4:sample_rate=44100", "-ac", "2",
               wine_path(f("song.wav")))
        subprocess.run(["lame", "--quiet", "-b", "128", f("song.wav"), f("song.mp3")],
                       check=True, timeout=120)
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=500x500", "-frames:v", "1",
               wine_path(f("cover.png")))
        ffmpeg("-i", wine_path(f("song.mp3")), "-i", wine_path(f("cover.png")), "-map", "0",
               "-map", "1", "-c", "copy", "-disposition:v", "attached_pic", "-id3v2_version", "3",
               wine_path(f("song with cover.mp3")))
        made["cover"] = f("song with cover.mp3")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=640x480", "-frames:v", "1",
               wine_path(f("still picture.png")))
        made["still"] = f("still picture.png")
        ffmpeg("-f", "lavfi", "-i", "testsrc=duration=2:size=320x240:rate=25", "-f", "lavfi",
               "-i", "sine=duration=2", "-c:v", "mjpeg", "-c:a", "pcm_s16le",
               wine_path(f("camera.avi")))
        made["mjpeg"] = f("camera.avi")
        ffmpeg("-f", "lavfi", "-i", "testsrc=duration=3:size=320x240:rate=25", "-i",
               wine_path(f("song.mp3")), "-t", "3", "-c:v", "flv", "-c:a", "copy",
               wine_path(f("old flash.flv")))
        made["flv"] = f("old flash.flv")
        # The picture before HDR, kept out of the list: what the outputs are measured against.
        os.makedirs(f("reference"))
        ffmpeg("-f", "lavfi", "-i", PICTURE, "-vf", "format=yuv420p", "-c:v", "ffv1",
               wine_path(f("reference/picture.mkv")))
        for kind, trc in (("pq", "smpte2084"), ("hlg", "arib-std-b67")):
            ffmpeg("-i", wine_path(f("reference/picture.mkv")), "-f", "lavfi", "-i",
                   "sine=duration=3", "-vf", TO_HDR.format(trc=trc, nits=100), "-c:v", "ffv1",
                   "-color_trc", trc, *HDR_TAGS, "-c:a", "pcm_s16le",
                   wine_path(f("%s clip.mkv" % kind)))
            made[kind] = f("%s clip.mkv" % kind)
        # PQ with highlights: a ramp of the three primaries up to 1000 nits set into the picture.
        x, y, w, h = RAMP
        ffmpeg("-f", "lavfi", "-i", PICTURE, "-f", "lavfi",
               "-i", "rgbtestsrc=size=%dx%d:rate=25:duration=3" % (w, h), "-filter_complex",
               "[0]%s[b];[1]%s[i];[b][i]overlay=x=%d:y=%d:format=yuv420p10" % (
                   TO_HDR.format(trc="smpte2084", nits=100),
                   TO_HDR.format(trc="smpte2084", nits=1000), x, y),
               "-c:v", "ffv1", "-color_trc", "smpte2084", *HDR_TAGS,
               wine_path(f("bright highlights.mkv")))
        made["bright"] = f("bright highlights.mkv")
        return made

    def test_each_kind_becomes_a_playable_mp4_that_looks_like_its_source(self):
        made = self.make_sources()
        order = ["cover", "still", "mjpeg", "flv", "pq", "hlg", "bright"]
        sources = [made[k] for k in order]
        hashes = {s: sha256(s) for s in sources}
        tool = self.start_tool()
        tool.drop(sources)
        self.assertTrue(wait_until(lambda: len(tool.rows()) == len(sources), 60), tool.rows())
        # An HDR row looks like any other.
        for row in tool.rows():
            self.assertEqual(row["cells"][4], self.text["waiting"])
            self.assertNotEqual(row["cells"][2], "00:00:00.00", row)
        tool.key("Return")
        done = self.text["done"]
        finished = wait_until(lambda: all(p == done for p in tool.progress()), 900, 0.5)
        self.shot("finished")
        self.assertTrue(finished, tool.rows())

        reports = {k: media_report(output_of(made[k])) for k in order}
        for kind in order:
            with self.subTest(kind=kind):
                self.assertEqual(sha256(made[kind]), hashes[made[kind]], "source changed")
                self.assertEqual(reports[kind]["video"], ("h264", 1920, 1080),
                                 reports[kind]["text"])
        # The song whole, with its cover as the picture; sound kept where the source has it.
        self.assertAlmostEqual(reports["cover"]["duration"], media_report(made["cover"])["duration"],
                               delta=0.2)
        for kind in ("cover", "mjpeg", "flv", "pq"):
            self.assertEqual(reports[kind]["audio"], ("aac", 48000, "stereo"), kind)
        # Limited range, as every other output: a full-range H.264 looks washed out or crushed in
        # players that ignore the flag.
        self.assertRegex(reports["mjpeg"]["text"], r"Video: h264.*yuv420p\(tv")
        # HDR comes out as ordinary BT.709, tagged so, and looks like the picture before HDR.
        for kind in ("pq", "hlg", "bright"):
            self.assertRegex(reports[kind]["text"], r"Video: h264.*yuv420p\(tv, bt709", kind)
        for kind in ("pq", "hlg"):
            score = ssim(output_of(made[kind]), self.folder.file("reference/picture.mkv"))
            print("SSIM of the %s output against the picture before HDR: %.4f" % (kind, score))
            self.assertGreaterEqual(score, 0.92, kind)
        self.assert_highlights_keep_detail(output_of(made["bright"]))

    def assert_highlights_keep_detail(self, output):
        """The red ramp climbs from black to 1000 nits: SDR white (100 nits) is reached about a third
        of the way along. Without a tone curve all beyond turns one flat value; with it the rest
        must still climb through many values."""
        x, y, w, h = RAMP
        scale = 1920 / 1280
        row = os.path.join(self.folder.path, "ramp.rgb")
        ffmpeg("-i", wine_path(output), "-vf",
               "crop=%d:2:%d:%d,format=rgb24" % (int(w * scale), int(x * scale),
                                                 int((y + h / 6) * scale)),
               "-frames:v", "1", "-update", "1", "-c:v", "rawvideo", "-f", "image2",
               wine_path(row))
        with open(row, "rb") as fh:
            data = fh.read()
        width = int(w * scale)
        red = [data[3 * i] for i in range(width)]
        highlights = red[int(width * 0.4):int(width * 0.95)]
        print("red along the ramp's upper part:", highlights[::20])
        self.assertGreaterEqual(len(set(highlights)), 12, highlights)
        self.assertLess(highlights[0], max(highlights) - 10, highlights)
        # A frame to look at, beside the run's screenshots.
        os.makedirs(SHOTS, exist_ok=True)
        ffmpeg("-ss", "1", "-i", wine_path(output), "-frames:v", "1", "-update", "1",
               wine_path(os.path.join(SHOTS, "hdr-bright-highlights-frame.png")))


if __name__ == "__main__":
    unittest.main()
