// PNG through libpng: any bit depth and colour type to blue-green-red rows, alpha composited
// on white; encoding 24-bit rows with the resolution.
#include "platform/ColourProfile.h"
#include "platform/ImageCodecsPrivate.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>

#include <png.h>

namespace LxCodecs {
namespace {

// Read cursor over the caller's bytes, which are borrowed and not copied; Pos only grows and never
// passes Size.
struct TPngSource {
  const uint8_t* Data;
  size_t Size;
  size_t Pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length)
{
  auto* src = static_cast<TPngSource*>(png_get_io_ptr(png));
  // Because Pos never exceeds Size, Size - Pos cannot wrap. A read past the end raises a libpng
  // error, so a truncated file fails instead of reading beyond the buffer.
  if (length > src->Size - src->Pos) png_error(png, "truncated");
  std::memcpy(out, src->Data + src->Pos, length);
  src->Pos += length;
}

// libpng needs an error handler that does not return, so this jumps back to the setjmp point armed
// by the caller. Warnings are dropped.
void SilentError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void SilentWarning(png_structp, png_const_charp) {}

// A reader that is always destroyed.
struct TPngReader {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  TPngSource Source{};
  // Runs on every return path, including after a longjmp, so the structs are freed whether Create
  // failed partway or decoding stopped early.
  ~TPngReader()
  {
    if (Png) png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
  }
  bool Create(const uint8_t* data, size_t size)
  {
    // Checks the 8-byte signature before any libpng struct is made, so non-PNG input is refused
    // cheaply.
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) return false;
    Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
    if (!Png) return false;
    Info = png_create_info_struct(Png);
    if (!Info) return false;
    Source = {data, size, 0};
    png_set_read_fn(Png, &Source, ReadFromMemory);
    // Damaged chunks and oversized declarations are refused by libpng itself.
    png_set_user_limits(Png, 0x7FFFFFFF, 0x7FFFFFFF);
    // Caps any single chunk allocation at 8 MiB (8 << 20 bytes).
    png_set_chunk_malloc_max(Png, 8u << 20);
    return true;
  }
};

// 0.0254 metres per inch: for example, 2835 pixels per metre gives about 72.0 dpi.
double PixelsPerMeterToDpi(png_uint_32 ppm) { return ppm * 0.0254; }

// The iCCP profile; else an equivalent of gAMA and cHRM. An sRGB chunk needs no profile.
QByteArray ColourDescription(png_structp png, png_infop info)
{
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  // An embedded profile takes precedence; its bytes are copied into the returned array.
  if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile && length > 0)
    return QByteArray(reinterpret_cast<const char*>(profile), qsizetype(length));
  int intent = 0;
  // An sRGB chunk returns an empty array even when gAMA or cHRM are also present.
  if (png_get_sRGB(png, info, &intent)) return {};
  double gamma = 0;
  const bool hasGama = png_get_gAMA(png, info, &gamma) != 0;
  TLxPrimaries p{};
  const bool hasChrm = png_get_cHRM(png, info, &p.Wx, &p.Wy, &p.Rx, &p.Ry, &p.Gx, &p.Gy, &p.Bx, &p.By) != 0;
  return LxIccFromPngChunks(hasGama, gamma, hasChrm, p);
}

}  // namespace

bool PngReadInfo(const uint8_t* data, size_t size, TInfo& info)
{
  TPngReader r;
  if (!r.Create(data, size)) return false;
  // Any libpng error in the calls below jumps here and returns false.
  if (setjmp(png_jmpbuf(r.Png))) return false;
  png_read_info(r.Png, r.Info);
  const png_uint_32 w = png_get_image_width(r.Png, r.Info);
  const png_uint_32 h = png_get_image_height(r.Png, r.Info);
  if (!SizeAcceptable(w, h)) return false;
  png_uint_32 xppu = 0, yppu = 0;
  int unit = 0;
  double xRes = 0, yRes = 0;
  // Only metre units are converted; a pHYs with unknown unit, or a zero density, leaves both
  // resolutions 0.
  if (png_get_pHYs(r.Png, r.Info, &xppu, &yppu, &unit) && unit == PNG_RESOLUTION_METER && xppu && yppu) {
    xRes = PixelsPerMeterToDpi(xppu);
    yRes = PixelsPerMeterToDpi(yppu);
  }
  info.IccProfile = ColourDescription(r.Png, r.Info);
  const int colorType = png_get_color_type(r.Png, r.Info);
  // Decoding scales 16-bit samples to 8, so this flags the precision a rewrite would lose.
  info.Loss.HighBitDepth = png_get_bit_depth(r.Png, r.Info) > 8;
  // Either an alpha channel or a tRNS chunk counts, since decoding composites both onto white.
  info.Loss.Alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(r.Png, r.Info, PNG_INFO_tRNS) != 0;
  info.Format = TLxRawFormat::Png;
  info.Width = static_cast<int>(w);
  info.Height = static_cast<int>(h);
  info.XResolution = xRes;
  info.YResolution = yRes;
  return true;
}

// Fills height rows of width × 3 bytes at stride in bits.
bool PngDecode(const uint8_t* data, size_t size, uint8_t* bits, ptrdiff_t stride)
{
  TPngReader r;
  if (!r.Create(data, size) || !bits) return false;
  // Declared before the jump point: a jump out of libpng must not skip its destructor.
  std::vector<uint8_t> buffer;
  if (setjmp(png_jmpbuf(r.Png))) return false;
  png_read_info(r.Png, r.Info);
  const png_uint_32 w = png_get_image_width(r.Png, r.Info);
  const png_uint_32 h = png_get_image_height(r.Png, r.Info);
  if (!SizeAcceptable(w, h)) return false;
  const int colorType = png_get_color_type(r.Png, r.Info);
  // Everything becomes 8-bit RGB or RGBA in blue-green-red order.
  png_set_expand(r.Png);
  // Reduces 16-bit samples to 8 bits by scaling rather than by dropping the low byte.
  png_set_scale_16(r.Png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(r.Png);
  png_set_bgr(r.Png);
  // 7 for Adam7 interlacing, otherwise 1; every row must be read once per pass.
  const int passes = png_set_interlace_handling(r.Png);
  // Applies the transforms so that the channel count and row size below describe the output rows.
  png_read_update_info(r.Png, r.Info);
  const int channels = png_get_channels(r.Png, r.Info);
  if (channels != 3 && channels != 4) return false;
  const size_t rowBytes = png_get_rowbytes(r.Png, r.Info);
  // Ensures each pixel is exactly channels bytes of 8 bits before rows are written into the
  // caller's buffer.
  if (rowBytes != size_t(w) * size_t(channels)) return false;

  if (channels == 3) {
    // Straight into the caller's rows; interlaced passes revisit them in place.
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < h; ++y) png_read_row(r.Png, bits + ptrdiff_t(y) * stride, nullptr);
  } else {
    // Alpha needs a wider row; interlaced images need all rows for the later passes.
    const size_t rows = passes > 1 ? h : 1;
    // A failed allocation is caught here rather than left to propagate through libpng frames.
    try {
      buffer.resize(rowBytes * rows);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (setjmp(png_jmpbuf(r.Png))) return false;  // re-armed: the buffer no longer changes
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < h; ++y) {
        // Non-interlaced input reuses one row. With interlacing, each row keeps the pixels earlier
        // passes wrote.
        uint8_t* row = buffer.data() + (passes > 1 ? rowBytes * y : 0);
        png_read_row(r.Png, row, nullptr);
        // A row is complete only after the last pass, so compositing happens then. For example,
        // channel 0 at alpha 128 gives (0 + 255·127 + 127) / 255 = 127.
        if (pass == passes - 1) {
          uint8_t* out = bits + ptrdiff_t(y) * stride;
          for (png_uint_32 x = 0; x < w; ++x, row += 4, out += 3) {
            out[0] = OverWhite(row[0], row[3]);
            out[1] = OverWhite(row[1], row[3]);
            out[2] = OverWhite(row[2], row[3]);
          }
        }
      }
  }
  // Reads the chunks after the image data; an error there still returns false through the armed
  // jump point.
  png_read_end(r.Png, nullptr);
  return true;
}

namespace {

// The exception is finished before png_error jumps, so no jump leaves a catch handler.
void WriteToArray(png_structp png, png_bytep data, png_size_t length)
{
  auto* out = static_cast<QByteArray*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    out->append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  if (failed) png_error(png, "out of memory");
}
void FlushArray(png_structp) {}

struct TPngWriter {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~TPngWriter()
  {
    if (Png) png_destroy_write_struct(&Png, Info ? &Info : nullptr);
  }
};

}  // namespace

bool PngEncode(const uint8_t* bits, ptrdiff_t stride, int width, int height, double xRes,
               double yRes, const QByteArray& icc, QByteArray& out)
{
  if (!bits || width <= 0 || height <= 0) return false;
  TPngWriter wr;
  QByteArray buffer;
  wr.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
  if (!wr.Png) return false;
  wr.Info = png_create_info_struct(wr.Png);
  if (!wr.Info) return false;
  try {
    // Reserves half of the raw 24-bit size plus 4096, capped at 1 GiB: 1000 × 1000 gives 1,504,096
    // bytes.
    buffer.reserve(static_cast<qsizetype>(std::min<int64_t>(int64_t(width) * height * 3 / 2 + 4096, 1 << 30)));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Declared after buffer, so a jump from libpng leaves the buffer and writer to their
  // destructors.
  if (setjmp(png_jmpbuf(wr.Png))) return false;
  png_set_write_fn(wr.Png, &buffer, WriteToArray, FlushArray);
  png_set_IHDR(wr.Png, wr.Info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (xRes > 0 && yRes > 0)
    png_set_pHYs(wr.Png, wr.Info, static_cast<png_uint_32>(std::lround(xRes / 0.0254)),
                 static_cast<png_uint_32>(std::lround(yRes / 0.0254)), PNG_RESOLUTION_METER);
  if (!icc.isEmpty()) {
    // libpng checks the profile against the image; one it refuses is left out rather than
    // failing the save.
    png_set_benign_errors(wr.Png, 1);
    png_set_iCCP(wr.Png, wr.Info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                 reinterpret_cast<png_const_bytep>(icc.constData()), static_cast<png_uint_32>(icc.size()));
  }
  png_write_info(wr.Png, wr.Info);
  // Caller rows are blue-green-red; libpng swaps them to RGB as each row is written.
  png_set_bgr(wr.Png);
  for (int y = 0; y < height; ++y) png_write_row(wr.Png, bits + ptrdiff_t(y) * stride);
  png_write_end(wr.Png, wr.Info);
  // out is replaced only on success and is left untouched on any failure.
  out = std::move(buffer);
  return true;
}

}  // namespace LxCodecs
