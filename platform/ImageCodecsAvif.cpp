// AVIF pixels through libavif (dav1d on every thread), converted here with libheif's own
// arithmetic so that a file opens to the same numbers on either road: single precision in
// libheif's order of operations, the chroma sample of the pixel's place in the coded image,
// alpha over white, deep samples rounded to 8 bits.
#include "platform/ImageCodecsAvif.h"

#include "platform/ImageCodecs.h"
#include "platform/ImageCodecsPrivate.h"
#include "kernels/LxParallel.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <avif/avif.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace LxCodecs {
namespace {

struct TDecoderDeleter {
  void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};

// libheif's YCbCr to RGB factors for the matrices it knows by table; the others (identity,
// YCgCo, derived from the primaries, which it does for "unspecified" too) stay with libheif.
struct TFactors {
  float RCr = 0, GCb = 0, GCr = 0, BCb = 0;
};

bool FactorsOf(int matrix, TFactors& f)
{
  float kr = 0, kb = 0;
  switch (matrix) {
    case 1: kr = 0.2126f, kb = 0.0722f; break;
    case 4: kr = 0.30f, kb = 0.11f; break;
    case 5: case 6: kr = 0.299f, kb = 0.114f; break;
    case 7: kr = 0.212f, kb = 0.087f; break;
    case 9: case 10: kr = 0.2627f, kb = 0.0593f; break;
    default: return false;
  }
  f.RCr = 2 * (1 - kr);
  f.BCb = 2 * (1 - kb);
  f.GCb = 2 * kb * (1 - kb) / (kb + kr - 1);
  f.GCr = 2 * kr * (1 - kr) / (kb + kr - 1);
  return true;
}

// Where output pixel (u, v) of a plane lies in the decoded plane: origin + u * A + v * B.
struct TPlaneMap {
  int W = 0, H = 0;
  int Ox = 0, Oy = 0, Ax = 1, Ay = 0, Bx = 0, By = 1;
  bool Identity() const { return Ox == 0 && Oy == 0 && Ax == 1 && Ay == 0 && Bx == 0 && By == 1; }
  void Crop(int left, int top, int w, int h)
  {
    Ox += left * Ax + top * Bx;
    Oy += left * Ay + top * By;
    W = w;
    H = h;
  }
  // Anti-clockwise, in quarter turns (irot's angle).
  void Rotate(int quarters)
  {
    const int ax = Ax, ay = Ay, bx = Bx, by = By;
    if (quarters == 1) {
      Ox += (W - 1) * ax, Oy += (W - 1) * ay;
      Ax = bx, Ay = by, Bx = -ax, By = -ay;
      std::swap(W, H);
    } else if (quarters == 2) {
      Ox += (W - 1) * ax + (H - 1) * bx, Oy += (W - 1) * ay + (H - 1) * by;
      Ax = -ax, Ay = -ay, Bx = -bx, By = -by;
    } else if (quarters == 3) {
      Ox += (H - 1) * bx, Oy += (H - 1) * by;
      Ax = -bx, Ay = -by, Bx = ax, By = ay;
      std::swap(W, H);
    }
  }
  void Mirror(bool leftRight)
  {
    if (leftRight) {
      Ox += (W - 1) * Ax, Oy += (W - 1) * Ay;
      Ax = -Ax, Ay = -Ay;
    } else {
      Ox += (H - 1) * Bx, Oy += (H - 1) * By;
      Bx = -Bx, By = -By;
    }
  }
};

// The image's transformations in the order MIAF sets: clap, irot, imir.
void Transform(const avifImage* image, const avifCropRect& crop, TPlaneMap& map)
{
  map = TPlaneMap{};
  map.W = int(image->width);
  map.H = int(image->height);
  if (image->transformFlags & AVIF_TRANSFORM_CLAP)
    map.Crop(int(crop.x), int(crop.y), int(crop.width), int(crop.height));
  if (image->transformFlags & AVIF_TRANSFORM_IROT) map.Rotate(image->irot.angle & 3);
  if (image->transformFlags & AVIF_TRANSFORM_IMIR) map.Mirror(image->imir.mode == 1);
}

struct TJob {
  const avifImage* Image = nullptr;
  TPlaneMap Luma;              // also alpha's
  int ShiftX = 0, ShiftY = 0;  // chroma subsampling
  bool Mono = false, Alpha = false, Full = true;
  int Depth = 8;
  TFactors F;
  uint8_t* Bits = nullptr;
  ptrdiff_t Stride = 0;
  int Width = 0, Height = 0;
};

inline int Clip(float v, int max)
{
  const int x = static_cast<int>(v + 0.5f);
  return x < 0 ? 0 : x > max ? max : x;
}

uint8_t To8(unsigned v, unsigned max) { return static_cast<uint8_t>((std::min(v, max) * 255u + max / 2) / max); }

// Any depth, layout and transformation: one pixel at a time.
template <typename T>
void ConvertAny(const TJob& job, int y0, int y1)
{
  const avifImage* img = job.Image;
  const unsigned max = (1u << job.Depth) - 1u;
  const int half = 1 << (job.Depth - 1), offset = 16 << (job.Depth - 8);
  auto sample = [&](int plane, int x, int y) -> int {
    return reinterpret_cast<const T*>(img->yuvPlanes[plane] + ptrdiff_t(y) * img->yuvRowBytes[plane])[x];
  };
  for (int y = y0; y < y1; ++y) {
    uint8_t* o = job.Bits + ptrdiff_t(y) * job.Stride;
    for (int x = 0; x < job.Width; ++x, o += 3) {
      const int lx = job.Luma.Ox + x * job.Luma.Ax + y * job.Luma.Bx;
      const int ly = job.Luma.Oy + x * job.Luma.Ay + y * job.Luma.By;
      const int yv = sample(AVIF_CHAN_Y, lx, ly);
      unsigned rgb[3];
      if (job.Mono) {
        rgb[0] = rgb[1] = rgb[2] = unsigned(std::min(yv, int(max)));
      } else {
        const int cx = lx >> job.ShiftX, cy = ly >> job.ShiftY;
        const int cb = sample(AVIF_CHAN_U, cx, cy) - half;
        const int cr = sample(AVIF_CHAN_V, cx, cy) - half;
        float fy, fcb, fcr;
        if (job.Full) {
          fy = float(yv), fcb = float(cb), fcr = float(cr);
        } else {
          fy = float(yv - offset) * 1.1689f, fcb = float(cb) * 1.1429f, fcr = float(cr) * 1.1429f;
        }
        rgb[0] = unsigned(Clip(fy + job.F.RCr * fcr, int(max)));
        rgb[1] = unsigned(Clip(fy + job.F.GCb * fcb + job.F.GCr * fcr, int(max)));
        rgb[2] = unsigned(Clip(fy + job.F.BCb * fcb, int(max)));
      }
      uint8_t r8, g8, b8;
      if (job.Depth == 8) {
        r8 = uint8_t(rgb[0]), g8 = uint8_t(rgb[1]), b8 = uint8_t(rgb[2]);
      } else {
        r8 = To8(rgb[0], max), g8 = To8(rgb[1], max), b8 = To8(rgb[2], max);
      }
      if (job.Alpha) {
        const unsigned a = reinterpret_cast<const T*>(img->alphaPlane + ptrdiff_t(ly) * img->alphaRowBytes)[lx];
        const uint8_t a8 = job.Depth == 8 ? uint8_t(a) : To8(a, max);
        o[0] = OverWhite(b8, a8);
        o[1] = OverWhite(g8, a8);
        o[2] = OverWhite(r8, a8);
      } else {
        o[0] = b8, o[1] = g8, o[2] = r8;
      }
    }
  }
}

// The common photograph: 8 bits, colour, opaque, untransformed. Each chroma row's products are
// spread over the luma columns once, so the pixel loop is additions only, four pixels to a
// vector instruction where the processor has them; the same operations either way.
struct TScratch {
  std::vector<float> R, G1, G2, B;
};

#if defined(__SSE2__)
// The first pixels of a row, 16 at a time; returns how many it did. Each pair of pixels is
// stored as 8 bytes of which the last 2 the next store overwrites, so at least one pixel is
// always left to the caller.
int PlainRowSse2(const uint8_t* l, const float* rr, const float* g1, const float* g2, const float* bb, int width,
                 bool full, uint8_t* o)
{
  const __m128 half = _mm_set1_ps(0.5f), scale = _mm_set1_ps(1.1689f);
  const __m128i zero = _mm_setzero_si128(), black = _mm_set1_epi32(16);
  const __m128i low3 = _mm_set1_epi64x(0xFFFFFF), next3 = _mm_set1_epi64x(0xFFFFFF000000);
  int x = 0;
  for (; x + 16 < width; x += 16) {
    const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + x));
    const __m128i lo = _mm_unpacklo_epi8(y8, zero), hi = _mm_unpackhi_epi8(y8, zero);
    const __m128i y0 = _mm_unpacklo_epi16(lo, zero), y1 = _mm_unpackhi_epi16(lo, zero);
    const __m128i y2 = _mm_unpacklo_epi16(hi, zero), y3 = _mm_unpackhi_epi16(hi, zero);
    auto luma = [&](__m128i v) {
      return full ? _mm_cvtepi32_ps(v) : _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(v, black)), scale);
    };
    const __m128 f0 = luma(y0), f1 = luma(y1), f2 = luma(y2), f3 = luma(y3);
    // Saturating packs clip to 0..255 as Clip does.
    auto whole = [&](__m128 v) { return _mm_cvttps_epi32(_mm_add_ps(v, half)); };
    auto pack = [&](__m128 v0, __m128 v1, __m128 v2, __m128 v3) {
      return _mm_packus_epi16(_mm_packs_epi32(whole(v0), whole(v1)), _mm_packs_epi32(whole(v2), whole(v3)));
    };
    auto plus = [&](__m128 f, const float* a, int q) { return _mm_add_ps(f, _mm_loadu_ps(a + x + 4 * q)); };
    const __m128i blue = pack(plus(f0, bb, 0), plus(f1, bb, 1), plus(f2, bb, 2), plus(f3, bb, 3));
    const __m128i red = pack(plus(f0, rr, 0), plus(f1, rr, 1), plus(f2, rr, 2), plus(f3, rr, 3));
    const __m128i green = pack(plus(plus(f0, g1, 0), g2, 0), plus(plus(f1, g1, 1), g2, 1),
                               plus(plus(f2, g1, 2), g2, 2), plus(plus(f3, g1, 3), g2, 3));
    // Blue-green-red-zero pixels, then each 64-bit pair closed up to 6 bytes.
    const __m128i bgLo = _mm_unpacklo_epi8(blue, green), bgHi = _mm_unpackhi_epi8(blue, green);
    const __m128i rLo = _mm_unpacklo_epi8(red, zero), rHi = _mm_unpackhi_epi8(red, zero);
    const __m128i quads[4] = {_mm_unpacklo_epi16(bgLo, rLo), _mm_unpackhi_epi16(bgLo, rLo),
                              _mm_unpacklo_epi16(bgHi, rHi), _mm_unpackhi_epi16(bgHi, rHi)};
    uint8_t* p = o + 3 * x;
    for (int q = 0; q < 4; ++q, p += 12) {
      const __m128i pairs =
          _mm_or_si128(_mm_and_si128(quads[q], low3), _mm_and_si128(_mm_srli_epi64(quads[q], 8), next3));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), pairs);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 6), _mm_unpackhi_epi64(pairs, pairs));
    }
  }
  return x;
}
#endif

void ConvertPlain(const TJob& job, int y0, int y1, TScratch& s)
{
  const avifImage* img = job.Image;
  const int width = job.Width;
  s.R.resize(size_t(width)), s.G1.resize(size_t(width)), s.G2.resize(size_t(width)), s.B.resize(size_t(width));
  float* rr = s.R.data();
  float* g1 = s.G1.data();
  float* g2 = s.G2.data();
  float* bb = s.B.data();
  const int step = 1 << job.ShiftX;
  int spread = -1;
  for (int y = y0; y < y1; ++y) {
    const int cy = y >> job.ShiftY;
    if (cy != spread) {
      const uint8_t* u = img->yuvPlanes[AVIF_CHAN_U] + ptrdiff_t(cy) * img->yuvRowBytes[AVIF_CHAN_U];
      const uint8_t* v = img->yuvPlanes[AVIF_CHAN_V] + ptrdiff_t(cy) * img->yuvRowBytes[AVIF_CHAN_V];
      for (int x = 0, cx = 0; x < width; x += step, ++cx) {
        float fcb = float(int(u[cx]) - 128), fcr = float(int(v[cx]) - 128);
        if (!job.Full) fcb *= 1.1429f, fcr *= 1.1429f;
        const float r = job.F.RCr * fcr, gb = job.F.GCb * fcb, gr = job.F.GCr * fcr, b = job.F.BCb * fcb;
        for (int k = x; k < std::min(x + step, width); ++k) rr[k] = r, g1[k] = gb, g2[k] = gr, bb[k] = b;
      }
      spread = cy;
    }
    const uint8_t* l = img->yuvPlanes[AVIF_CHAN_Y] + ptrdiff_t(y) * img->yuvRowBytes[AVIF_CHAN_Y];
    uint8_t* o = job.Bits + ptrdiff_t(y) * job.Stride;
    int x = 0;
#if defined(__SSE2__)
    x = PlainRowSse2(l, rr, g1, g2, bb, width, job.Full, o);
#endif
    for (; x < width; ++x) {
      const float fy = job.Full ? float(l[x]) : float(int(l[x]) - 16) * 1.1689f;
      o[3 * x + 0] = uint8_t(Clip(fy + bb[x], 255));
      o[3 * x + 1] = uint8_t(Clip(fy + g1[x] + g2[x], 255));
      o[3 * x + 2] = uint8_t(Clip(fy + rr[x], 255));
    }
  }
}

// The chroma layout and where the output's pixels lie in the coded image; false for a crop
// libavif finds at no whole chroma sample.
bool Geometry(const avifImage* img, TJob& job)
{
  int shiftX = 0, shiftY = 0;
  switch (img->yuvFormat) {
    case AVIF_PIXEL_FORMAT_YUV420: shiftX = shiftY = 1; break;
    case AVIF_PIXEL_FORMAT_YUV422: shiftX = 1; break;
    case AVIF_PIXEL_FORMAT_YUV444: case AVIF_PIXEL_FORMAT_YUV400: break;
    default: return false;
  }
  avifCropRect crop{0, 0, img->width, img->height};
  if (img->transformFlags & AVIF_TRANSFORM_CLAP) {
    avifDiagnostics diag{};
    if (!avifCropRectConvertCleanApertureBox(&crop, &img->clap, img->width, img->height, img->yuvFormat, &diag))
      return false;
  }
  job.Mono = img->yuvFormat == AVIF_PIXEL_FORMAT_YUV400;
  job.ShiftX = shiftX, job.ShiftY = shiftY;
  Transform(img, crop, job.Luma);
  return true;
}

}  // namespace

bool AvifDecode(const uint8_t* data, size_t size, const TAvifExpect& expect, uint8_t* bits, ptrdiff_t stride)
{
  if (!data || !bits || expect.Width <= 0 || expect.Height <= 0) return false;
  const std::unique_ptr<avifDecoder, TDecoderDeleter> decoder(avifDecoderCreate());
  if (!decoder) return false;
  avifDecoder* d = decoder.get();
  d->maxThreads = std::max(1, LxThreadCount());
  d->requestedSource = AVIF_DECODER_SOURCE_PRIMARY_ITEM;  // as libheif: the still image, not a track
  d->strictFlags = AVIF_STRICT_DISABLED;  // libheif's leniency; what it refuses never comes here
  d->ignoreExif = AVIF_TRUE;
  d->ignoreXMP = AVIF_TRUE;
  // The pixel limit applies to the coded image as well, before the decoder allocates it.
  // A coded frame larger than the image the file declares is refused before allocation too.
  int64_t limit = std::min<int64_t>(kLxMaxImagePixels, AVIF_DEFAULT_IMAGE_SIZE_LIMIT);
  if (expect.CodedPixels > 0) limit = std::min(limit, expect.CodedPixels);
  d->imageSizeLimit = uint32_t(limit);
  d->imageDimensionLimit = uint32_t(std::min<int64_t>(kLxMaxImageSide, UINT32_MAX));
  if (avifDecoderSetIOMemory(d, data, size) != AVIF_RESULT_OK || avifDecoderParse(d) != AVIF_RESULT_OK) return false;
  // The size and transformations as parsed: the geometry must be libheif's before anything
  // is decoded.
  const avifImage* img = d->image;
  if (!img || img->width == 0 || img->height == 0 || bool(d->alphaPresent) != expect.Alpha) return false;
  TJob job;
  if (!Geometry(img, job) || job.Luma.W != expect.Width || job.Luma.H != expect.Height) return false;

  if (avifDecoderNextImage(d) != AVIF_RESULT_OK) return false;
  img = d->image;
  if (!Geometry(img, job) || job.Luma.W != expect.Width || job.Luma.H != expect.Height) return false;
  if (int(img->depth) != expect.Depth || (img->depth != 8 && img->depth != 10 && img->depth != 12)) return false;
  if ((img->alphaPlane != nullptr) != expect.Alpha || img->alphaPremultiplied) return false;
  if (!img->yuvPlanes[AVIF_CHAN_Y] || (!job.Mono && (!img->yuvPlanes[AVIF_CHAN_U] || !img->yuvPlanes[AVIF_CHAN_V])))
    return false;
  job.Image = img;
  job.Depth = int(img->depth);
  job.Full = img->yuvRange == AVIF_RANGE_FULL;
  if (!job.Mono) {
    if (expect.NclxKnown && (int(img->matrixCoefficients) != expect.Matrix || job.Full != expect.FullRange))
      return false;
    if (!FactorsOf(int(img->matrixCoefficients), job.F)) return false;
  }
  job.Alpha = expect.Alpha;
  job.Bits = bits;
  job.Stride = stride;
  job.Width = expect.Width;
  job.Height = expect.Height;

  const bool plain = job.Depth == 8 && !job.Mono && !job.Alpha && job.Luma.Identity();
  std::vector<TScratch> scratch(size_t(std::max(1, LxThreadCount())));
  TLxParallelRun run;
  run.Size = int64_t(job.Width) * job.Height;
  run.SerialBelow = 1 << 16;
  LxParallelRows(job.Height, 32, run, [&](int32_t y0, int32_t y1) {
    if (plain)
      ConvertPlain(job, y0, y1, scratch[size_t(LxThreadIndex()) % scratch.size()]);
    else if (job.Depth == 8)
      ConvertAny<uint8_t>(job, y0, y1);
    else
      ConvertAny<uint16_t>(job, y0, y1);
  });
  return true;
}

}  // namespace LxCodecs
