// JPEG XL through libjxl: bare codestream or container, with the EXIF ("Exif") and XMP
// ("xml ") boxes, also when stored Brotli-compressed. The pixels come as stored; the
// codestream's orientation, which the format puts above the EXIF one, is handed to the document
// as the EXIF orientation item, so that the document turns the image by its usual rule.
#include "platform/ImageCodecsPrivate.h"

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/resizable_parallel_runner.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace LxCodecs {
namespace {

// Metadata boxes larger than this are skipped rather than read.
constexpr size_t kMaxBoxBytes = size_t(64) << 20;

// A decoder with its thread pool, always destroyed. libjxl 0.7 takes no memory limit (its
// memory manager sees only small allocations); the declared size is what is checked.
struct TDecoder {
  JxlDecoder* Dec = nullptr;
  void* Runner = nullptr;
  TDecoder(const TDecoder&) = delete;
  TDecoder& operator=(const TDecoder&) = delete;
  TDecoder() { Dec = JxlDecoderCreate(nullptr); }
  ~TDecoder()
  {
    if (Dec) JxlDecoderDestroy(Dec);
    if (Runner) JxlResizableParallelRunnerDestroy(Runner);
  }
  // The pool only splits the work: every group lands in the same pixels whatever the thread
  // count, so results do not depend on it.
  bool UseThreads()
  {
    Runner = JxlResizableParallelRunnerCreate(nullptr);
    return Runner && JxlDecoderSetParallelRunner(Dec, JxlResizableParallelRunner, Runner) == JXL_DEC_SUCCESS;
  }
  // Called at BASIC_INFO, before the decoder allocates for the image.
  bool AcceptSize(const JxlBasicInfo& basic)
  {
    if (!SizeAcceptable(basic.xsize, basic.ysize)) return false;
    if (Runner)
      JxlResizableParallelRunnerSetThreads(Runner, JxlResizableParallelRunnerSuggestThreads(basic.xsize, basic.ysize));
    return true;
  }
};

bool IsTiffHeader(const uint8_t* p, size_t n)
{
  return n >= 4 && ((p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0) ||
                    (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42));
}

// The TIFF-structured block inside an "Exif" box: a big-endian offset to the TIFF header
// first. Some writers put a JPEG-style "Exif\0\0" before the header; it is skipped too.
bool ExifBoxItems(const std::vector<uint8_t>& box, TLxPropertyItems& items)
{
  if (box.size() < 4) return false;
  const uint32_t offset = (uint32_t(box[0]) << 24) | (uint32_t(box[1]) << 16) | (uint32_t(box[2]) << 8) | box[3];
  if (offset > box.size() - 4) return false;
  size_t start = 4 + size_t(offset);
  if (!IsTiffHeader(box.data() + start, box.size() - start) && box.size() - start >= 6 &&
      std::memcmp(box.data() + start, "Exif\0\0", 6) == 0)
    start += 6;
  if (!IsTiffHeader(box.data() + start, box.size() - start)) return false;
  return LxDecodeExifBlock(box.data() + start, box.size() - start, items);
}

// Collects the contents of the boxes wanted, growing the buffer as the decoder asks.
struct TBoxReader {
  std::vector<uint8_t> Exif, Xmp;
  std::vector<uint8_t>* Current = nullptr;
  size_t Used = 0;

  bool Start(JxlDecoder* dec)
  {
    Finish(dec);
    JxlBoxType type;
    if (JxlDecoderGetBoxType(dec, type, JXL_TRUE) != JXL_DEC_SUCCESS) return false;
    std::vector<uint8_t>* target = nullptr;
    if (std::memcmp(type, "Exif", 4) == 0) target = &Exif;
    else if (std::memcmp(type, "xml ", 4) == 0) target = &Xmp;
    if (!target || !target->empty()) return true;  // the first of each kind counts
    try {
      target->resize(size_t(1) << 16);
    } catch (const std::bad_alloc&) {
      return false;
    }
    Current = target;
    Used = 0;
    return JxlDecoderSetBoxBuffer(dec, Current->data(), Current->size()) == JXL_DEC_SUCCESS;
  }
  bool Grow(JxlDecoder* dec)
  {
    if (!Current) return false;
    Used = Current->size() - JxlDecoderReleaseBoxBuffer(dec);
    if (Current->size() >= kMaxBoxBytes) {
      Current->clear();
      Current = nullptr;
      return true;  // too large to keep: the rest of the box is skipped
    }
    try {
      Current->resize(std::min(Current->size() * 2, kMaxBoxBytes));
    } catch (const std::bad_alloc&) {
      return false;
    }
    return JxlDecoderSetBoxBuffer(dec, Current->data() + Used, Current->size() - Used) == JXL_DEC_SUCCESS;
  }
  void Finish(JxlDecoder* dec)
  {
    if (!Current) return;
    Current->resize(Current->size() - JxlDecoderReleaseBoxBuffer(dec));
    Current = nullptr;
  }
};

// The pixels of the image to 8-bit blue-green-red: alpha over white, 16-bit samples rounded.
struct TOutput {
  uint8_t* Bits = nullptr;
  ptrdiff_t Stride = 0;
  size_t Width = 0, Height = 0;
  int Channels = 3;
  bool Wide = false;
  std::atomic<bool> OutOfRange{false};

  static uint8_t Reduce(uint16_t v) { return uint8_t((uint32_t(v) * 255u + 32767u) / 65535u); }

  static void Write(void* opaque, size_t x, size_t y, size_t count, const void* pixels)
  {
    auto* o = static_cast<TOutput*>(opaque);
    if (y >= o->Height || x > o->Width || count > o->Width - x) {
      o->OutOfRange = true;
      return;
    }
    uint8_t* out = o->Bits + ptrdiff_t(y) * o->Stride + ptrdiff_t(x) * 3;
    const int c = o->Channels;
    if (o->Wide) {
      const auto* in = static_cast<const uint16_t*>(pixels);
      for (size_t i = 0; i < count; ++i, in += c, out += 3) {
        const uint8_t r = Reduce(in[0]), g = Reduce(in[1]), b = Reduce(in[2]);
        if (c == 4) {
          const uint8_t a = Reduce(in[3]);
          out[0] = OverWhite(b, a);
          out[1] = OverWhite(g, a);
          out[2] = OverWhite(r, a);
        } else {
          out[0] = b;
          out[1] = g;
          out[2] = r;
        }
      }
    } else {
      const auto* in = static_cast<const uint8_t*>(pixels);
      for (size_t i = 0; i < count; ++i, in += c, out += 3) {
        if (c == 4) {
          out[0] = OverWhite(in[2], in[3]);
          out[1] = OverWhite(in[1], in[3]);
          out[2] = OverWhite(in[0], in[3]);
        } else {
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
        }
      }
    }
  }
};

// One pass over the file. Without Out it reads the header and the metadata boxes and counts
// the frames; with Out it decodes the first frame into the caller's rows.
bool Run(const uint8_t* data, size_t size, TInfo* info, TOutput* out)
{
  if (!data || size == 0) return false;
  TDecoder d;
  if (!d.Dec) return false;
  int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING;
  events |= out ? JXL_DEC_FULL_IMAGE : (JXL_DEC_BOX | JXL_DEC_FRAME);
  if (JxlDecoderSubscribeEvents(d.Dec, events) != JXL_DEC_SUCCESS) return false;
  if (JxlDecoderSetKeepOrientation(d.Dec, JXL_TRUE) != JXL_DEC_SUCCESS) return false;
  if (JxlDecoderSetUnpremultiplyAlpha(d.Dec, JXL_TRUE) != JXL_DEC_SUCCESS) return false;
  if (!out) {
    // Brotli-compressed ("brob") boxes come decompressed; without Brotli they are skipped.
    JxlDecoderSetDecompressBoxes(d.Dec, JXL_TRUE);
  } else if (!d.UseThreads()) {
    return false;
  }
  if (JxlDecoderSetInput(d.Dec, data, size) != JXL_DEC_SUCCESS) return false;
  JxlDecoderCloseInput(d.Dec);

  JxlBasicInfo basic{};
  bool haveBasic = false, haveColor = false;
  int frames = 0;
  TBoxReader boxes;
  JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(d.Dec);
    switch (status) {
      case JXL_DEC_BASIC_INFO:
        if (JxlDecoderGetBasicInfo(d.Dec, &basic) != JXL_DEC_SUCCESS || !d.AcceptSize(basic)) return false;
        if (basic.num_color_channels != 1 && basic.num_color_channels != 3) return false;
        haveBasic = true;
        break;
      case JXL_DEC_COLOR_ENCODING: {
        haveColor = true;
        JxlColorEncoding original{};
        const bool encoded = JxlDecoderGetColorAsEncodedProfile(d.Dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                                                &original) == JXL_DEC_SUCCESS;
        if (out && !basic.uses_original_profile) {
          // XYB pixels can be had in any space; without a preference an image with an ICC
          // profile would come in linear light.
          JxlColorEncoding srgb{};
          JxlColorEncodingSetToSRGB(&srgb, basic.num_color_channels == 1 ? JXL_TRUE : JXL_FALSE);
          if (JxlDecoderSetPreferredColorProfile(d.Dec, &srgb) != JXL_DEC_SUCCESS) return false;
        }
        // The profile is told only when the pixels come in it, that is when they are not
        // converted from XYB: the ICC profile the file carries, or one made from the colour
        // encoding it states when that is not plain sRGB.
        const bool srgb = encoded && original.white_point == JXL_WHITE_POINT_D65 &&
                          original.transfer_function == JXL_TRANSFER_FUNCTION_SRGB &&
                          (original.color_space == JXL_COLOR_SPACE_GRAY || original.primaries == JXL_PRIMARIES_SRGB);
        if (info && !srgb && basic.uses_original_profile) {
          size_t iccSize = 0;
          if (JxlDecoderGetICCProfileSize(d.Dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &iccSize) ==
                  JXL_DEC_SUCCESS &&
              iccSize > 0 && iccSize <= kMaxBoxBytes) {
            try {
              info->IccProfile.resize(static_cast<qsizetype>(iccSize));
            } catch (const std::bad_alloc&) {
              return false;
            }
            if (JxlDecoderGetColorAsICCProfile(d.Dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                               reinterpret_cast<uint8_t*>(info->IccProfile.data()),
                                               iccSize) != JXL_DEC_SUCCESS)
              info->IccProfile.clear();
          }
        }
        break;
      }
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        if (!out || !haveBasic) return false;
        out->Width = basic.xsize;
        out->Height = basic.ysize;
        out->Channels = basic.alpha_bits > 0 ? 4 : 3;
        out->Wide = basic.bits_per_sample > 8;
        format.num_channels = uint32_t(out->Channels);
        format.data_type = out->Wide ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8;
        if (JxlDecoderSetImageOutCallback(d.Dec, &format, &TOutput::Write, out) != JXL_DEC_SUCCESS) return false;
        break;
      }
      case JXL_DEC_FULL_IMAGE:
        // The first frame (the whole still image, or an animation's first) is all we show.
        return !out->OutOfRange;
      case JXL_DEC_FRAME:
        ++frames;
        break;
      case JXL_DEC_BOX:
        if (!boxes.Start(d.Dec)) return false;
        break;
      case JXL_DEC_BOX_NEED_MORE_OUTPUT:
        if (!boxes.Grow(d.Dec)) return false;
        break;
      case JXL_DEC_SUCCESS:
      case JXL_DEC_NEED_MORE_INPUT:
      case JXL_DEC_ERROR:
      default: {
        // A header read to its end is enough for the information; metadata cut off with the
        // rest of the file is left out, and the decode tells the damage.
        if (out || !haveBasic || !haveColor) return false;
        if (status == JXL_DEC_SUCCESS) boxes.Finish(d.Dec);
        info->Format = TLxRawFormat::Jxl;
        info->Width = int(basic.xsize);
        info->Height = int(basic.ysize);
        info->Loss.HighBitDepth = basic.bits_per_sample > 8;
        info->Loss.Alpha = basic.alpha_bits > 0;
        info->Frames = basic.have_animation ? std::max(1, frames) : 1;
        info->Loss.Pages = info->Frames;
        info->Properties.clear();
        if (status == JXL_DEC_SUCCESS && !boxes.Exif.empty() && !ExifBoxItems(boxes.Exif, info->Properties))
          info->Properties.clear();
        if (status == JXL_DEC_SUCCESS && !boxes.Xmp.empty())
          info->Xmp = QByteArray(reinterpret_cast<const char*>(boxes.Xmp.data()), qsizetype(boxes.Xmp.size()));
        // The codestream's orientation stands above the EXIF one.
        const uint16_t orientation = basic.orientation >= 1 && basic.orientation <= 8 ? uint16_t(basic.orientation) : 1;
        auto it = std::find_if(info->Properties.begin(), info->Properties.end(),
                               [](const TLxPropertyItem& i) { return i.Id == 0x0112; });
        if (it != info->Properties.end() || orientation != 1) {
          TLxPropertyItem item{0x0112, 3, 1, QByteArray(reinterpret_cast<const char*>(&orientation), 2)};
          if (it != info->Properties.end()) *it = item;
          else info->Properties.push_back(item);
        }
        double x = 0, y = 0;
        if (ExifResolution(info->Properties, x, y)) {
          info->XResolution = x;
          info->YResolution = y;
        } else {
          info->XResolution = info->YResolution = 0;
        }
        return true;
      }
    }
  }
}

}  // namespace

bool JxlSniff(const uint8_t* data, size_t size)
{
  static const uint8_t kContainer[12] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  if (!data) return false;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0x0A) return true;
  return size >= 12 && std::memcmp(data, kContainer, 12) == 0;
}

bool JxlReadInfo(const uint8_t* data, size_t size, TInfo& info)
{
  if (!JxlSniff(data, size)) return false;
  TInfo read;
  try {
    if (!Run(data, size, &read, nullptr)) return false;
  } catch (...) {
    return false;
  }
  info = std::move(read);
  return true;
}

bool JxlDecode(const uint8_t* data, size_t size, uint8_t* bits, ptrdiff_t stride)
{
  if (!bits || !JxlSniff(data, size)) return false;
  TOutput out;
  out.Bits = bits;
  out.Stride = stride;
  try {
    return Run(data, size, nullptr, &out);
  } catch (...) {
    return false;
  }
}

namespace {

// The distance the reference encoder gives a quality: 0.1 + (100 - q) * 0.09 from 30 up,
// growing faster below. With no quality asked, 80: distance 1.9, about the look of a JPEG
// of quality 80, which is what the other formats' defaults aim for too.
float DistanceOfQuality(int quality)
{
  const int q = quality < 0 ? 80 : std::min(quality, 100);
  if (q >= 30) return 0.1f + float(100 - q) * 0.09f;
  return 6.4f + float(std::pow(2.5, (30.0 - q) / 5.0) / 6.25);
}

struct TEncoder {
  JxlEncoder* Enc = nullptr;
  void* Runner = nullptr;
  TEncoder(const TEncoder&) = delete;
  TEncoder& operator=(const TEncoder&) = delete;
  TEncoder() { Enc = JxlEncoderCreate(nullptr); }
  ~TEncoder()
  {
    if (Enc) JxlEncoderDestroy(Enc);
    if (Runner) JxlResizableParallelRunnerDestroy(Runner);
  }
};

uint32_t OrientationOf(const TLxPropertyItems& items)
{
  for (const TLxPropertyItem& i : items)
    if (i.Id == 0x0112 && i.Type == 3 && i.Value.size() >= 2) {
      uint16_t v = 0;
      std::memcpy(&v, i.Value.constData(), 2);
      return v >= 1 && v <= 8 ? v : 1;
    }
  return 1;
}

}  // namespace

bool JxlEncode(const uint8_t* bits, ptrdiff_t stride, int width, int height, const TLxEncoderParams& params,
               const TLxPropertyItems& items, QByteArray& out)
{
  if (!bits || width <= 0 || height <= 0) return false;
  try {
    TEncoder e;
    if (!e.Enc) return false;
    e.Runner = JxlResizableParallelRunnerCreate(nullptr);
    if (!e.Runner) return false;
    JxlResizableParallelRunnerSetThreads(e.Runner, JxlResizableParallelRunnerSuggestThreads(width, height));
    if (JxlEncoderSetParallelRunner(e.Enc, JxlResizableParallelRunner, e.Runner) != JXL_ENC_SUCCESS) return false;

    QByteArray exif = ExifEncodeBlock(items);
    const bool withBoxes = !exif.isEmpty() || !params.Xmp.isEmpty();
    if (withBoxes) {
      if (JxlEncoderUseContainer(e.Enc, JXL_TRUE) != JXL_ENC_SUCCESS) return false;
      if (JxlEncoderUseBoxes(e.Enc) != JXL_ENC_SUCCESS) return false;
    }

    JxlBasicInfo basic;
    JxlEncoderInitBasicInfo(&basic);
    basic.xsize = uint32_t(width);
    basic.ysize = uint32_t(height);
    basic.bits_per_sample = 8;
    basic.num_color_channels = 3;
    basic.alpha_bits = 0;
    // With a profile the pixels stay in its space, also when lossy: a reader then gets them and
    // the profile back as they were. Converted out of XYB they could only come back as sRGB,
    // and without the profile.
    basic.uses_original_profile = params.Lossless || !params.IccProfile.isEmpty() ? JXL_TRUE : JXL_FALSE;
    // Readers that know only the codestream turn the image as the EXIF says.
    basic.orientation = JxlOrientation(OrientationOf(items));
    if (JxlEncoderSetBasicInfo(e.Enc, &basic) != JXL_ENC_SUCCESS) return false;

    // A profile the library cannot parse is left out: the pixels are then stated as sRGB,
    // as a reader that ignores profiles shows them anyway.
    bool colourSet = !params.IccProfile.isEmpty() &&
                     JxlEncoderSetICCProfile(e.Enc, reinterpret_cast<const uint8_t*>(params.IccProfile.constData()),
                                             size_t(params.IccProfile.size())) == JXL_ENC_SUCCESS;
    if (!colourSet) {
      JxlColorEncoding srgb;
      JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
      if (JxlEncoderSetColorEncoding(e.Enc, &srgb) != JXL_ENC_SUCCESS) return false;
    }

    if (!exif.isEmpty()) {
      exif.prepend(QByteArray(4, '\0'));  // offset of the TIFF header: right after
      if (JxlEncoderAddBox(e.Enc, "Exif", reinterpret_cast<const uint8_t*>(exif.constData()), size_t(exif.size()),
                           JXL_FALSE) != JXL_ENC_SUCCESS)
        return false;
    }
    if (!params.Xmp.isEmpty() &&
        JxlEncoderAddBox(e.Enc, "xml ", reinterpret_cast<const uint8_t*>(params.Xmp.constData()),
                         size_t(params.Xmp.size()), JXL_FALSE) != JXL_ENC_SUCCESS)
      return false;
    if (withBoxes) JxlEncoderCloseBoxes(e.Enc);

    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(e.Enc, nullptr);
    if (!settings) return false;
    if (params.Lossless) {
      if (JxlEncoderSetFrameLossless(settings, JXL_TRUE) != JXL_ENC_SUCCESS) return false;
    } else if (JxlEncoderSetFrameDistance(settings, DistanceOfQuality(params.Quality)) != JXL_ENC_SUCCESS) {
      return false;
    }

    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
      const uint8_t* in = bits + ptrdiff_t(y) * stride;
      uint8_t* o = rgb.data() + size_t(y) * size_t(width) * 3;
      for (int x = 0; x < width; ++x, in += 3, o += 3) {
        o[0] = in[2];
        o[1] = in[1];
        o[2] = in[0];
      }
    }
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    if (JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size()) != JXL_ENC_SUCCESS) return false;
    JxlEncoderCloseInput(e.Enc);
    std::vector<uint8_t>().swap(rgb);

    QByteArray file(qsizetype(1) << 16, Qt::Uninitialized);
    size_t used = 0;
    for (;;) {
      uint8_t* next = reinterpret_cast<uint8_t*>(file.data()) + used;
      size_t avail = size_t(file.size()) - used;
      const JxlEncoderStatus status = JxlEncoderProcessOutput(e.Enc, &next, &avail);
      used = size_t(next - reinterpret_cast<uint8_t*>(file.data()));
      if (status == JXL_ENC_SUCCESS) break;
      if (status != JXL_ENC_NEED_MORE_OUTPUT) return false;
      file.resize(file.size() * 2);
    }
    file.resize(qsizetype(used));
    out = std::move(file);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace LxCodecs
