// Deinterlacing, the colours' route to BT.709 and the chain of filters built from them.
#include "process/picture_rules.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// One frame out per frame in, so the encode's rate (and cost) stays the source's; only frames the
// decoder flags interlaced are touched, so the progressive stretches of a mixed recording (a film
// in a TV broadcast) keep every line; each frame's own flag gives its field order (a DV camcorder's
// bottom field first, HD's top field first). Chosen by measurement on pictures in steady motion
// made interlaced, through the whole encode to 1080p (SSIM against the progressive picture):
// bwdif 0.977 (1080i) and 0.964 (576i, 4 pixels of motion a field), yadif 0.976 and 0.963.
const wchar_t kDeinterlace[] = L"bwdif=mode=send_frame:parity=auto:deint=interlaced";

// The codecs whose FFmpeg decoders flag each frame interlaced or not by what that frame says
// (libavcodec sets AV_FRAME_FLAG_INTERLACED from the picture's own header), and whose interlaced
// frames hold both fields woven. Not HEVC: FFmpeg hands on its fields one by one, each a picture
// of half the height that the deinterlacer would halve again; not PNG, whose "interlaced" is
// Adam7's order of passes, a whole picture. Raw video and v210 take the flag from the container,
// which the stream line names.
const char* const kCodecsFlaggingEachFrame[] = {
    "mpeg2video", "h264",  "mpeg4", "vc1",     "mjpeg", "dvvideo",
    "prores",     "dnxhd", "ffv1",  "utvideo", "cfhd",
};

// The pixel formats bwdif takes (FFmpeg 7.1's vf_bwdif.c, little-endian names as a Windows build
// reports them). Any other is converted in front of it, which costs a pass over every frame and
// may change a progressive source's pixels.
const char* const kDeinterlacerFormats[] = {
    "yuv410p",      "yuv411p",      "yuv420p",      "yuv422p",      "yuv440p",      "yuv444p",
    "yuvj411p",     "yuvj420p",     "yuvj422p",     "yuvj440p",     "yuvj444p",     "yuv420p9le",
    "yuv422p9le",   "yuv444p9le",   "yuv420p10le",  "yuv422p10le",  "yuv444p10le",  "yuv420p12le",
    "yuv422p12le",  "yuv444p12le",  "yuv420p14le",  "yuv422p14le",  "yuv444p14le",  "yuv420p16le",
    "yuv422p16le",  "yuv444p16le",  "yuva420p",     "yuva422p",     "yuva444p",     "yuva420p9le",
    "yuva422p9le",  "yuva444p9le",  "yuva420p10le", "yuva422p10le", "yuva444p10le", "yuva420p16le",
    "yuva422p16le", "yuva444p16le", "gbrp",         "gbrp9le",      "gbrp10le",     "gbrp12le",
    "gbrp14le",     "gbrp16le",     "gbrap",        "gbrap16le",    "gray",         "gray16le",
};

// The report writes rates to two decimals; two texts one apart in their last digit may be one
// rate rounded two ways (29.97 and 29.98), and count as the same.
constexpr double kRateRounding = 0.015;

// bwdif refuses planes under 3 columns or 4 lines. Without knowing the chroma's subsampling, the
// widest (4:1:1, a quarter of the width) and the tallest (4:2:0, half the lines) count.
constexpr int kDeinterlacerMinWidth = 12;
constexpr int kDeinterlacerMinHeight = 8;

template <size_t N>
bool Among(const std::string& name, const char* const (&names)[N]) {
    for (const char* candidate : names)
        if (name == candidate) return true;
    return false;
}

// Unless converted earlier (below), the colours are converted by the scaler that -s adds at the
// end of the chain, in the same pass as the scaling: FFmpeg negotiates the matrix between filters,
// and the output's "-colorspace bt709" makes that scaler convert from whatever matrix the frames
// carry (RGB included). The chain's part is to say what the frames are, with setparams, which
// changes no pixel: an untagged frame would be taken as BT.601 at any size, so an HD one is named
// BT.709 and keeps its pixels. The primaries and transfer are named BT.709 too: FFmpeg tags the
// output with the frames' own values and not with the options. The primaries of BT.601 (and sRGB's,
// which are BT.709's) are so close to BT.709's that players do not convert them; the matrix is what
// shifts the colours.
const wchar_t kFramesAreBt601[] =
    L"setparams=colorspace=bt470bg:color_primaries=bt709:color_trc=bt709";
const wchar_t kFramesAreBt709[] =
    L"setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709";
const wchar_t kFramesAreRgb[] = L"setparams=color_primaries=bt709:color_trc=bt709";

// A picture whose pixels' shape is not stated is named square: players show it so, while the
// scaler that -s adds keeps an unknown shape unknown, so a 4:3 source at 1920x1080 would be shown
// stretched to 16:9. Named square, its shape is carried through the rotation, and the scaler
// states the output's pixels as whatever shape shows the source's picture at its own proportions
// (3:4 for a 4:3 source at 1920x1080). A frame taken this way keeps its pixels.
const wchar_t kSquarePixels[] = L"setsar=1";

// Where it can, a BT.601 picture is converted before it is scaled, at the source's size: an SD
// picture has a quarter of the output's pixels or fewer, and FFmpeg's colorspace filter converts
// only the matrix here (primaries and transfer named the same on both sides, as the scaler's
// conversion leaves them), which measured cheaper than the scaler's conversion at the output's
// size and closer to the source's colours. It takes its range from each frame (full-range MJPEG
// stays full until the last scaler makes it limited; a frame that names none is taken as
// limited, as every player takes it). It takes only these pixel formats and an even size, and
// fails the whole encode on any other: those keep the scaler's conversion.
const wchar_t kBt601ToBt709[] =
    L"colorspace=ispace=bt470bg:space=bt709:iprimaries=bt709:primaries=bt709:itrc=bt709:"
    L"trc=bt709";
const char* const kColourConverterFormats[] = {
    "yuv420p",     "yuv422p",     "yuv444p",     "yuv420p10le", "yuv422p10le", "yuv444p10le",
    "yuv420p12le", "yuv422p12le", "yuv444p12le", "yuvj420p",    "yuvj422p",    "yuvj444p",
};

bool ConvertsAtSourceSize(const PictureTraits& traits) {
    return traits.width > 0 && traits.height > 0 && traits.width % 2 == 0 &&
           traits.height % 2 == 0 && Among(traits.pixelFormat, kColourConverterFormats);
}

// FFmpeg's transpose turns a quarter clockwise with 1 and counter-clockwise with 2.
CString RotationChain(int rotation) {
    switch (rotation) {
        case 1:
            return L"transpose=1";
        case 2:
            return L"transpose=1,transpose=1";
        case 3:
            return L"transpose=2";
        default:
            return CString();
    }
}

// The source's transfer is named rather than read from each frame, so a file whose frames lack
// the tag its stream has is still converted; its primaries likewise when they are BT.2020, the
// primaries HDR video is made in. The curve and its knee were chosen by measurement on pictures
// taken to PQ and HLG and back through the whole encode (SSIM against the picture before HDR):
// the straight conversion without a curve reaches 0.97 but turns all above SDR white flat; hable
// gave 0.88, reinhard 0.94, mobius 0.95 at its default knee 0.3, 0.96 at 0.5 and 0.97 at 0.8. At
// 0.5 a ramp from 100 to 1000 nits still spans about 27 code values (7 at 0.8, 1 without a
// curve), for whites a little dimmer: the best balance.
CString HdrToBt709(const PictureTraits& traits) {
    CString input = traits.hdr == HdrTransfer::Pq ? L"tin=smpte2084" : L"tin=arib-std-b67";
    if (traits.primaries == "bt2020") input += L":pin=2020";
    return L"zscale=" + input +
           L":t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
           L"tonemap=tonemap=mobius:param=0.5:peak=10:desat=0,"
           L"zscale=t=bt709:m=bt709:r=tv,format=yuv420p";
}

}  // namespace

CString RotationFilter(int rotation) {
    const CString chain = RotationChain(rotation);
    return chain.IsEmpty() ? CString() : L"-vf \"" + chain + L"\"";
}

ColourRoute ColourRouteFor(const PictureTraits& traits) {
    if (traits.hdr != HdrTransfer::None) return ColourRoute::FromHdr;
    const std::string& m = traits.matrix;
    if (m == "bt709") return ColourRoute::Kept;
    if (m == "bt470bg" || m == "smpte170m") return ColourRoute::FromBt601;
    if (m == "gbr") return ColourRoute::FromRgb;
    const bool named = !m.empty() && m != "unknown" && m != "unspecified" && m != "reserved";
    // Another named matrix (BT.2020 without HDR, SMPTE 240M, YCgCo...) or no size to judge by:
    // left as they were.
    if (named || traits.height <= 0) return ColourRoute::Untouched;
    // Untagged: what players assume, by the size.
    const bool hd = traits.width >= kSmallestHdWidth || traits.height > kLargestSdHeight;
    return hd ? ColourRoute::Kept : ColourRoute::FromBt601;
}

bool NeedsDeinterlacing(const PictureTraits& traits) {
    const bool sizeKnown = traits.width > 0 && traits.height > 0;
    if (sizeKnown &&
        (traits.width < kDeinterlacerMinWidth || traits.height < kDeinterlacerMinHeight))
        return false;
    if (IsInterlaced(traits.fieldOrder)) return true;
    return Among(traits.codec, kCodecsFlaggingEachFrame) &&
           Among(traits.pixelFormat, kDeinterlacerFormats);
}

bool HasUnstatedPixelShape(const PictureTraits& traits) {
    return traits.width > 0 && traits.height > 0 && !traits.bPixelShapeStated;
}

bool HasVariableFrameRate(const PictureTraits& traits) {
    return traits.averageRate > 0.0 && traits.baseRate > traits.averageRate + kRateRounding;
}

CString VideoFilterFor(int rotation, const PictureTraits& traits) {
    // The steps run in this order, each on what the one before made:
    // - the deinterlacer first: it must see the fields as the camera took them, line by line;
    //   a step before it that moves or resamples lines (the HDR conversion's chroma, a rotation
    //   that makes the lines columns) blends the fields into each other, and the comb teeth stay
    //   as ghosts it can no longer find;
    // - then the colours: the HDR conversion and, where the filter takes the frames, BT.601's
    //   at the source's size, where they have the fewest pixels to convert; otherwise the name
    //   of the frames' colours that the last scaler converts from;
    // - then, for a picture whose pixels' shape is not stated, the name of its pixels as square,
    //   before the rotation and the scaler, which carry that shape through to the output;
    // - then the rotation, which moves pixels without changing them;
    // - -s scales last, as before, converting BT.601 and RGB colours to BT.709 in the same pass.
    std::vector<CString> steps;
    if (NeedsDeinterlacing(traits)) steps.push_back(kDeinterlace);
    switch (ColourRouteFor(traits)) {
        case ColourRoute::FromHdr:
            steps.push_back(HdrToBt709(traits));
            break;
        case ColourRoute::FromBt601:
            steps.push_back(ConvertsAtSourceSize(traits) ? kBt601ToBt709 : kFramesAreBt601);
            break;
        case ColourRoute::FromRgb:
            steps.push_back(kFramesAreRgb);
            break;
        case ColourRoute::Kept:
            steps.push_back(kFramesAreBt709);
            break;
        case ColourRoute::Untouched:
            break;
    }
    if (HasUnstatedPixelShape(traits)) steps.push_back(kSquarePixels);
    const CString rotate = RotationChain(rotation);
    if (!rotate.IsEmpty()) steps.push_back(rotate);
    if (steps.empty()) return CString();
    CString chain = steps[0];
    for (size_t i = 1; i < steps.size(); ++i) chain += L"," + steps[i];
    return L"-vf \"" + chain + L"\"";
}
