// WebP through libwebp: still images lossy or lossless, the first frame of an animation, alpha
// composited on white; the container's EXIF, ICC profile and XMP chunks read and written.
#include "platform/ImageCodecsPrivate.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace LxCodecs {
namespace {

// Default quality. libwebp's quality scale was tuned to track JPEG's, so the same number gives
// about the same look (at a smaller file); 80 matches the JPEG 80 the other formats aim for.
constexpr float kDefaultQuality = 80.0f;

// Owns the demuxer. D is null when libwebp refuses the data, which Canvas reports as failure.
// Copying is deleted so that the demuxer is never deleted twice.
struct TDemux {
  WebPDemuxer* D = nullptr;
  TDemux(const uint8_t* data, size_t size)
  {
    const WebPData d = {data, size};
    D = WebPDemux(&d);  // complete files only: a truncated one is refused here
  }
  ~TDemux() { WebPDemuxDelete(D); }
  TDemux(const TDemux&) = delete;
  TDemux& operator=(const TDemux&) = delete;
};

// Index 1 is the first chunk with that fourcc, and a missing chunk gives empty bytes. The bytes
// are copied before the iterator is released.
QByteArray Chunk(WebPDemuxer* demux, const char* fourcc)
{
  WebPChunkIterator it;
  QByteArray bytes;
  if (!WebPDemuxGetChunk(demux, fourcc, 1, &it)) return bytes;
  bytes = QByteArray(reinterpret_cast<const char*>(it.chunk.bytes), static_cast<qsizetype>(it.chunk.size));
  WebPDemuxReleaseChunkIterator(&it);
  return bytes;
}

// The chunk holds the TIFF header directly, but some writers put JPEG's "Exif\0\0" (or a
// variant of it) before it: start at the first byte-order mark near the front.
void ReadExif(const QByteArray& chunk, TLxPropertyItems& items)
{
  const auto* d = reinterpret_cast<const uint8_t*>(chunk.constData());
  const size_t n = static_cast<size_t>(chunk.size());
  // For example, with "Exif\0\0" in front, the TIFF header is found at offset 6. Only the first
  // match is decoded, and a chunk with no mark leaves items untouched.
  for (size_t at = 0; at + 8 <= n && at <= 8; ++at) {
    const uint8_t* p = d + at;
    if ((p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0) ||
        (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42)) {
      LxDecodeExifBlock(p, n - at, items);
      return;
    }
  }
}

// The canvas of a complete file, refused when the size is.
bool Canvas(WebPDemuxer* demux, int& width, int& height, int& frames, uint32_t& flags)
{
  if (!demux) return false;
  // These are canvas values, not the first frame's size. A frame count of 0 is refused below.
  width = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH));
  height = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT));
  frames = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT));
  flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
  return frames >= 1 && SizeAcceptable(width, height);
}

// BGRA rows (straight alpha) over white into the caller's rows.
void OverWhiteRows(const uint8_t* src, size_t srcStride, int width, int height, uint8_t* bits, ptrdiff_t stride)
{
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + size_t(y) * srcStride;
    uint8_t* out = bits + ptrdiff_t(y) * stride;
    for (int x = 0; x < width; ++x, s += 4, out += 3) {
      out[0] = OverWhite(s[0], s[3]);
      out[1] = OverWhite(s[1], s[3]);
      out[2] = OverWhite(s[2], s[3]);
    }
  }
}

// The first frame as the animation shows it: composited on the (transparent) canvas.
bool DecodeFirstFrame(const uint8_t* data, size_t size, int width, int height, uint8_t* bits, ptrdiff_t stride)
{
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return false;
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  const WebPData d = {data, size};
  WebPAnimDecoder* decoder = WebPAnimDecoderNew(&d, &options);
  if (!decoder) return false;
  WebPAnimInfo anim;
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  const bool ok = WebPAnimDecoderGetInfo(decoder, &anim) && int(anim.canvas_width) == width &&
                  int(anim.canvas_height) == height && WebPAnimDecoderGetNext(decoder, &canvas, &timestamp) &&
                  canvas;
  if (ok) OverWhiteRows(canvas, size_t(width) * 4, width, height, bits, stride);
  WebPAnimDecoderDelete(decoder);
  return ok;
}

// An opaque image with a stride that fits an int decodes straight into the caller's rows.
// Otherwise it decodes into a packed buffer: BGRA is composited over white, and BGR is copied row
// by row.
bool DecodeStill(const uint8_t* data, size_t size, int width, int height, uint8_t* bits, ptrdiff_t stride)
{
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return false;
  if (WebPGetFeatures(data, size, &config.input) != VP8_STATUS_OK) return false;
  if (config.input.width != width || config.input.height != height) return false;
  const size_t rowBytes = size_t(width) * 3;
  std::vector<uint8_t> buffer;
  config.output.is_external_memory = 1;
  if (!config.input.has_alpha && stride >= ptrdiff_t(rowBytes) && stride <= INT_MAX) {
    // Straight into the caller's rows: libwebp asks for no more than the last row's pixels.
    config.output.colorspace = MODE_BGR;
    config.output.u.RGBA.rgba = bits;
    config.output.u.RGBA.stride = static_cast<int>(stride);
    // For example, width 100, height 2 and stride 304 give 304 + 300 = 604 bytes, so no full
    // stride is asked for past the last row.
    config.output.u.RGBA.size = size_t(stride) * size_t(height - 1) + rowBytes;
  } else {
    const int channels = config.input.has_alpha ? 4 : 3;
    try {
      buffer.resize(size_t(width) * size_t(channels) * size_t(height));
    } catch (const std::bad_alloc&) {
      return false;
    }
    config.output.colorspace = channels == 4 ? MODE_BGRA : MODE_BGR;
    config.output.u.RGBA.rgba = buffer.data();
    config.output.u.RGBA.stride = width * channels;
    config.output.u.RGBA.size = buffer.size();
  }
  const bool ok = WebPDecode(data, size, &config) == VP8_STATUS_OK;
  WebPFreeDecBuffer(&config.output);  // external memory: frees only the decoder's own parts
  if (!ok) return false;
  // An empty buffer means the direct path was taken, and the pixels are already in place.
  if (buffer.empty()) return true;
  if (config.output.colorspace == MODE_BGRA) {
    OverWhiteRows(buffer.data(), size_t(width) * 4, width, height, bits, stride);
  } else {
    for (int y = 0; y < height; ++y)
      std::memcpy(bits + ptrdiff_t(y) * stride, buffer.data() + size_t(y) * rowBytes, rowBytes);
  }
  return true;
}

struct TMux {
  WebPMux* M = nullptr;
  ~TMux() { WebPMuxDelete(M); }
};

struct TWriter {
  WebPMemoryWriter W;
  TWriter() { WebPMemoryWriterInit(&W); }
  ~TWriter() { WebPMemoryWriterClear(&W); }
};

// Ready guards the free, because WebPPictureInit fails when the library version does not match the
// header.
struct TPicture {
  WebPPicture P;
  bool Ready = false;
  TPicture() { Ready = WebPPictureInit(&P) != 0; }
  ~TPicture()
  {
    if (Ready) WebPPictureFree(&P);
  }
};

// 0x011A/0x011B/0x0128 for the resolution when the items carry none: WebP states it only there.
void AddResolution(TLxPropertyItems& items, double xRes, double yRes)
{
  double x = 0, y = 0;
  if (xRes <= 0 || yRes <= 0 || xRes >= 1e6 || yRes >= 1e6 || ExifResolution(items, x, y)) return;
  auto rational = [](uint32_t id, double v) {
    const bool whole = std::fabs(v - std::nearbyint(v)) < 1e-9;
    // Whole values keep denominator 1 (72 → 72/1); others use 10000 (72.5 → 725000/10000).
    const uint32_t den = whole ? 1 : 10000, num = static_cast<uint32_t>(std::lround(v * den));
    QByteArray bytes(8, 0);
    std::memcpy(bytes.data(), &num, 4);
    std::memcpy(bytes.data() + 4, &den, 4);
    return TLxPropertyItem{id, 5, 1, bytes};
  };
  const uint16_t inch = 2;
  items.erase(std::remove_if(items.begin(), items.end(),
                             [](const TLxPropertyItem& i) { return i.Id == 0x011A || i.Id == 0x011B || i.Id == 0x0128; }),
              items.end());
  items.push_back(rational(0x011A, xRes));
  items.push_back(rational(0x011B, yRes));
  items.push_back({0x0128, 3, 1, QByteArray(reinterpret_cast<const char*>(&inch), 2)});
}

bool EncodeOrThrow(const uint8_t* bits, ptrdiff_t stride, int width, int height, const TLxEncoderParams& params,
                   const TLxPropertyItems& items, QByteArray& out)
{
  // The stride must fit an int because WebPPictureImportBGR takes an int stride.
  if (!bits || width <= 0 || height <= 0 || width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION ||
      stride < ptrdiff_t(width) * 3 || stride > INT_MAX)
    return false;
  WebPConfig config;
  // A negative quality means the default; any quality above 100 is clamped to 100.
  const float quality = params.Quality >= 0 ? float(std::min(params.Quality, 100)) : kDefaultQuality;
  if (!WebPConfigPreset(&config, WEBP_PRESET_PHOTO, quality)) return false;
  // Lossless takes libwebp's middle effort, whatever the quality asks.
  if (params.Lossless && !WebPConfigLosslessPreset(&config, 6)) return false;
  config.thread_level = 0;
  if (!WebPValidateConfig(&config)) return false;

  TPicture picture;
  if (!picture.Ready) return false;
  picture.P.width = width;
  picture.P.height = height;
  // Lossless encoding works on ARGB, so the picture is imported in that form only then.
  picture.P.use_argb = config.lossless;
  if (!WebPPictureImportBGR(&picture.P, bits, static_cast<int>(stride))) return false;
  TWriter writer;
  picture.P.writer = WebPMemoryWrite;
  picture.P.custom_ptr = &writer.W;
  if (!WebPEncode(&config, &picture.P)) return false;

  TLxPropertyItems exifItems = items;
  AddResolution(exifItems, params.XResolution, params.YResolution);
  const QByteArray exif = ExifEncodeBlock(exifItems);
  // With no metadata, the encoder's bitstream is returned as it is, with no mux pass.
  if (exif.isEmpty() && params.IccProfile.isEmpty() && params.Xmp.isEmpty()) {
    out = QByteArray(reinterpret_cast<const char*>(writer.W.mem), static_cast<qsizetype>(writer.W.size));
    return true;
  }
  TMux mux;
  const WebPData image = {writer.W.mem, writer.W.size};
  // Copy flag 0: the mux points into the writer's memory. The writer is declared first, so it
  // outlives the mux.
  mux.M = WebPMuxCreate(&image, 0);
  if (!mux.M) return false;
  const struct {
    const char* FourCc;
    const QByteArray& Bytes;
  } chunks[] = {{"ICCP", params.IccProfile}, {"EXIF", exif}, {"XMP ", params.Xmp}};
  for (const auto& c : chunks) {
    if (c.Bytes.isEmpty()) continue;
    const WebPData d = {reinterpret_cast<const uint8_t*>(c.Bytes.constData()), size_t(c.Bytes.size())};
    if (WebPMuxSetChunk(mux.M, c.FourCc, &d, 1) != WEBP_MUX_OK) return false;
  }
  WebPData assembled;
  WebPDataInit(&assembled);
  if (WebPMuxAssemble(mux.M, &assembled) != WEBP_MUX_OK) {
    WebPDataClear(&assembled);
    return false;
  }
  // A failed copy into out (an exception) is caught so that the assembled bytes are always freed.
  bool copied = false;
  try {
    out = QByteArray(reinterpret_cast<const char*>(assembled.bytes), static_cast<qsizetype>(assembled.size));
    copied = true;
  } catch (...) {
  }
  WebPDataClear(&assembled);
  return copied;
}

}  // namespace

// Only the RIFF and WEBP tags are checked; the RIFF size field at bytes 4–7 is not.
bool WebpSniff(const uint8_t* data, size_t size)
{
  return data && size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

bool WebpReadInfo(const uint8_t* data, size_t size, TInfo& info)
{
  if (!WebpSniff(data, size)) return false;
  try {
    TDemux demux(data, size);
    int width = 0, height = 0, frames = 0;
    uint32_t flags = 0;
    if (!Canvas(demux.D, width, height, frames, flags)) return false;
    // Alpha counts when either the container flag or the still bitstream reports it.
    bool alpha = (flags & ALPHA_FLAG) != 0;
    if (!(flags & ANIMATION_FLAG)) {
      // The bitstream's own header must agree with the canvas the decode is sized by.
      WebPBitstreamFeatures features;
      if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK || features.width != width ||
          features.height != height || features.has_animation)
        return false;
      alpha = alpha || features.has_alpha;
    }
    TInfo result;
    result.Format = TLxRawFormat::Webp;
    result.Width = width;
    result.Height = height;
    result.Frames = frames;
    result.Loss.Alpha = alpha;
    // Each animation frame is counted as a page.
    result.Loss.Pages = frames;
    ReadExif(Chunk(demux.D, "EXIF"), result.Properties);
    result.IccProfile = Chunk(demux.D, "ICCP");
    result.Xmp = Chunk(demux.D, "XMP ");
    double x = 0, y = 0;
    if (ExifResolution(result.Properties, x, y)) {
      result.XResolution = x;
      result.YResolution = y;
    }
    info = std::move(result);
    return true;
  } catch (...) {
    return false;
  }
}

// The demuxer is freed once it has read the canvas; both decode paths parse the data again. The
// caller's rows must hold the canvas height at three bytes per pixel.
bool WebpDecode(const uint8_t* data, size_t size, uint8_t* bits, ptrdiff_t stride)
{
  if (!bits || !WebpSniff(data, size)) return false;
  try {
    int width = 0, height = 0, frames = 0;
    uint32_t flags = 0;
    {
      TDemux demux(data, size);
      if (!Canvas(demux.D, width, height, frames, flags)) return false;
    }
    if (flags & ANIMATION_FLAG) return DecodeFirstFrame(data, size, width, height, bits, stride);
    return DecodeStill(data, size, width, height, bits, stride);
  } catch (...) {
    return false;
  }
}

// Keeps any exception, such as bad_alloc from the copies, from reaching the caller.
bool WebpEncode(const uint8_t* bits, ptrdiff_t stride, int width, int height, const TLxEncoderParams& params,
                const TLxPropertyItems& items, QByteArray& out)
{
  try {
    return EncodeOrThrow(bits, stride, width, height, params, items, out);
  } catch (...) {
    return false;
  }
}

}  // namespace LxCodecs
