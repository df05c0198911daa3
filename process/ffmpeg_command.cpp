// Building FFmpeg's command lines.
#include "process/ffmpeg_command.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "process/command_line.h"
#include "process/plain_text.h"

namespace {

// Frame rates above this are encoded at this rate: the players the files are made for do no more.
const float kMaxFrameRate = 60.0f;
// Positive rates below this are written as this: "%4.2f" would show them as 0.00, which FFmpeg
// refuses.
const double kMinFrameRate = 0.01;

// One frame out per frame in, so the encode's rate (and cost) stays the source's; only frames the
// decoder flags interlaced are touched, so the progressive stretches of a mixed recording (a film
// in a TV broadcast) keep every line; each frame's own flag gives its field order (a DV camcorder's
// bottom field first, HD's top field first). Chosen by measurement on pictures in steady motion
// made interlaced, through the whole encode to 1080p (SSIM against the progressive picture):
// bwdif 0.977 (1080i) and 0.964 (576i, 4 pixels of motion a field), yadif 0.976 and 0.963.
const wchar_t kDeinterlace[] = L"bwdif=mode=send_frame:parity=auto:deint=interlaced";

// The colours are converted by the scaler that -s adds at the end of the chain, in the same pass as
// the scaling, so the conversion costs nothing: FFmpeg negotiates the matrix between filters, and
// the output's "-colorspace bt709" makes that scaler convert from whatever matrix the frames carry
// (RGB included). The chain's part is to say what the frames are, with setparams, which changes
// no pixel: an untagged frame would be taken as BT.601 at any size, so an HD one is named BT.709
// and keeps its pixels. The primaries and transfer are named BT.709 too: FFmpeg tags the output
// with the frames' own values and not with the options. The primaries of BT.601 (and sRGB's, which
// are BT.709's) are so close to BT.709's that players do not convert them; the matrix is what
// shifts the colours.
const wchar_t kFramesAreBt601[] =
    L"setparams=colorspace=bt470bg:color_primaries=bt709:color_trc=bt709";
const wchar_t kFramesAreBt709[] =
    L"setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709";
const wchar_t kFramesAreRgb[] = L"setparams=color_primaries=bt709:color_trc=bt709";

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

CString FfmpegPath(const CString& programFolder) { return programFolder + L"\\ffmpeg.exe"; }

CString BuildProbeCommandLine(const CString& ffmpegPath, const CString& source) {
    return QuoteArgument(ffmpegPath) + L" -i " + QuoteArgument(source);
}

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
    return traits.height <= kLargestSdHeight ? ColourRoute::FromBt601 : ColourRoute::Kept;
}

bool NeedsDeinterlacing(const PictureTraits& traits) {
    // DV's stream line never names a field order, although nearly every DV recording is
    // interlaced; its decoder flags each frame, so the deinterlacer leaves a progressive one as it
    // is.
    return IsInterlaced(traits.fieldOrder) ||
           (traits.fieldOrder == FieldOrder::Unknown && traits.codec == "dvvideo");
}

CString VideoFilterFor(int rotation, const PictureTraits& traits) {
    // The steps run in this order, each on what the one before made:
    // - the deinterlacer first: it must see the fields as the camera took them, line by line;
    //   a step before it that moves or resamples lines (the HDR conversion's chroma, a rotation
    //   that makes the lines columns) blends the fields into each other, and the comb teeth stay
    //   as ghosts it can no longer find;
    // - then the colours: the HDR conversion at the source's size, where it has the fewest pixels
    //   to convert, or the name of the frames' colours that the last scaler converts from;
    // - then the rotation, which moves pixels without changing them;
    // - -s scales last, as before, converting BT.601 and RGB colours to BT.709 in the same pass.
    std::vector<CString> steps;
    if (NeedsDeinterlacing(traits)) steps.push_back(kDeinterlace);
    switch (ColourRouteFor(traits)) {
        case ColourRoute::FromHdr:
            steps.push_back(HdrToBt709(traits));
            break;
        case ColourRoute::FromBt601:
            steps.push_back(kFramesAreBt601);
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
    const CString rotate = RotationChain(rotation);
    if (!rotate.IsEmpty()) steps.push_back(rotate);
    if (steps.empty()) return CString();
    CString chain = steps[0];
    for (size_t i = 1; i < steps.size(); ++i) chain += L"," + steps[i];
    return L"-vf \"" + chain + L"\"";
}

float ParseFrameRate(const CString& frameRateText) {
    const std::string text = CStringToAnsi(frameRateText);
    size_t end = 0;
    const std::string number = LeadingDecimal(text, end);
    if (number.empty()) return 0.0f;
    // The text holds only a plain decimal number here; one too large for a float reads as
    // infinity and is limited like any other large rate.
    float rate = std::strtof(number.c_str(), nullptr);
    if (end < text.size() && text[end] == 'k') rate *= 1000.0f;
    return rate > kMaxFrameRate ? kMaxFrameRate : rate;
}

CString OutputPathFor(const CString& source) {
    CString name = NameOfPath(source);
    // The folder with its backslash, or nothing: the output stands beside its source.
    const CString folder = source.Left(source.GetLength() - name.GetLength());
    int dot = name.ReverseFind(L'.');
    if (dot >= 0) name = name.Left(dot) + L".mp4";
    return folder + L"play_" + name;
}

namespace {
constexpr wchar_t kTempPrefix[] = L"~vx";
constexpr int kTempDigits = 3;
constexpr wchar_t kBase36[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
}  // namespace

CString TempOutputPathFor(const CString& output, unsigned number) {
    CString name = kTempPrefix;
    wchar_t digits[kTempDigits + 1] = {};
    for (int i = kTempDigits - 1; i >= 0; --i, number /= 36) digits[i] = kBase36[number % 36];
    name += digits;
    const CString folder = output.Left(output.GetLength() - NameOfPath(output).GetLength());
    return folder + name;
}

bool IsTempOutputName(const CString& name) {
    const int prefix = static_cast<int>(std::wcslen(kTempPrefix));
    if (name.GetLength() != prefix + kTempDigits) return false;
    if (::CompareStringOrdinal(name.GetString(), prefix, kTempPrefix, prefix, TRUE) != CSTR_EQUAL)
        return false;
    for (int i = prefix; i < name.GetLength(); ++i)
        if (std::wcschr(kBase36, static_cast<wchar_t>(std::towlower(name.GetAt(i)))) == nullptr)
            return false;
    return true;
}

namespace {

// The path as Windows resolves it; the text itself when the system cannot tell.
std::wstring NormalPath(const CString& path) {
    std::wstring text = path.str();
    if (text.empty()) return text;
    DWORD length = ::GetFullPathNameW(text.c_str(), 0, nullptr, nullptr);
    if (length != 0) {
        std::wstring full(length, L'\0');
        DWORD written = ::GetFullPathNameW(text.c_str(), length, &full[0], nullptr);
        if (written != 0 && written < length) text.assign(full.c_str(), written);
    }
    length = ::GetLongPathNameW(text.c_str(), nullptr, 0);
    if (length != 0) {
        std::wstring longer(length, L'\0');
        DWORD written = ::GetLongPathNameW(text.c_str(), &longer[0], length);
        if (written != 0 && written < length) text.assign(longer.c_str(), written);
    }
    return text;
}

}  // namespace

bool SamePath(const CString& a, const CString& b) {
    const std::wstring left = NormalPath(a), right = NormalPath(b);
    return ::CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                  static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

bool OverwritesOutputOf(const CString& source, const CString& other) {
    return !SamePath(source, other) && SamePath(OutputPathFor(source), OutputPathFor(other));
}

CString BuildTranscodeCommandLine(const CString& ffmpegPath, const CString& source,
                                  const CString& filter, const CString& resolution, float frameRate,
                                  unsigned bitrateKbps, const CString& output,
                                  const PictureTraits& traits) {
    CString rate;
    if (frameRate > 0.0f) {
        const double shown = frameRate < kMinFrameRate ? kMinFrameRate : frameRate;
        rate.Format(L"-r %4.2f -g %4.0f ", shown, shown < 1.0 ? 1.0 : shown);
    }
    const ColourRoute colours = ColourRouteFor(traits);
    CString tags;
    if (colours != ColourRoute::Untouched)
        tags = L"-color_primaries bt709 -color_trc bt709 -colorspace bt709 ";
    if (traits.bFullRange && colours != ColourRoute::FromHdr) tags += L"-color_range tv ";
    const wchar_t* cover = traits.bCoverArtOnly ? L"-disposition:v:0 0 " : L"";
    // An empty filter leaves two blanks between the source and -vcodec; FFmpeg does not mind.
    CString options;
    options.Format(
        L"%s %s -vcodec libx264 -s %s %s-pix_fmt yuv420p %s-b:v %uk "
        L"-x264opts \"bframes=0\" -acodec aac -b:a 128k -ac 2 -ar 48000 %s-f mp4 %s",
        QuoteArgument(source).GetString(), filter.GetString(), resolution.GetString(),
        rate.GetString(), tags.GetString(), bitrateKbps, cover, QuoteArgument(output).GetString());
    return QuoteArgument(ffmpegPath) + L" -y -i " + options;
}
