// TIFF through libtiff over memory: every photometric libtiff's RGBA reader knows (grey,
// palette, 16-bit, CMYK, YCbCr, alpha), first page only; encoding 24-bit LZW.
#include "platform/ImageCodecsPrivate.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>

#include <tiffio.h>

namespace LxCodecs {
namespace {

// One record serves both directions: reading sets Data and Size to the caller's bytes, writing
// sets Out and lets Size track the furthest byte written. Pos is the cursor that the read, write
// and seek callbacks share.
struct TTiffMemory {
  const uint8_t* Data = nullptr;  // reading
  QByteArray* Out = nullptr;      // writing
  uint64_t Size = 0;
  uint64_t Pos = 0;
};

// Copies at most the bytes left between Pos and Size and returns 0 at or past the end; for
// example, with Size 100, Pos 90 and a request for 20, it copies 10. On a write handle it reads
// back from Out, so libtiff can reread what it has already written.
tmsize_t MemRead(thandle_t h, void* buf, tmsize_t size)
{
  auto* m = static_cast<TTiffMemory*>(h);
  if (size <= 0 || m->Pos >= m->Size) return 0;
  const uint64_t n = std::min<uint64_t>(uint64_t(size), m->Size - m->Pos);
  const uint8_t* src = m->Out ? reinterpret_cast<const uint8_t*>(m->Out->constData()) : m->Data;
  std::memcpy(buf, src + m->Pos, n);
  m->Pos += n;
  return static_cast<tmsize_t>(n);
}

// A read handle has no Out and answers -1. A write grows the buffer up to its end, and any end
// past 2^31-1 bytes fails. bad_alloc is turned into -1 so that no exception crosses libtiff's C
// frames.
tmsize_t MemWrite(thandle_t h, void* buf, tmsize_t size)
{
  auto* m = static_cast<TTiffMemory*>(h);
  if (!m->Out || size < 0) return -1;
  const uint64_t end = m->Pos + uint64_t(size);
  if (end > (uint64_t(1) << 31) - 1) return -1;
  try {
    if (end > uint64_t(m->Out->size())) m->Out->resize(static_cast<qsizetype>(end));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::memcpy(m->Out->data() + m->Pos, buf, static_cast<size_t>(size));
  m->Pos = end;
  m->Size = std::max<uint64_t>(m->Size, end);
  return size;
}

// SEEK_END counts from Size. On a read handle the position is clamped to the data's end. On a
// write handle it may pass Size, and the next write grows the buffer to reach it.
toff_t MemSeek(thandle_t h, toff_t off, int whence)
{
  auto* m = static_cast<TTiffMemory*>(h);
  uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->Pos : m->Size;
  uint64_t pos = base + off;
  if (!m->Out && pos > m->Size) pos = m->Size;
  m->Pos = pos;
  return pos;
}

// Nothing to release: TTiffHandle owns the memory.
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<TTiffMemory*>(h)->Size; }
// Returning 0 tells libtiff there is no mapping, so every read goes through MemRead.
int MemMap(thandle_t, void**, toff_t*) { return 0; }
void MemUnmap(thandle_t, void*, toff_t) {}

// Returning nonzero marks the message as handled, so libtiff does not pass it on to the global
// handlers.
int SilentHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// call_once clears the process-wide handlers a single time, even when several threads open files
// at once.
void SilenceGlobalHandlers()
{
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

// An open TIFF over memory that is always closed.
struct TTiffHandle {
  // The callbacks get &Memory, so the handle must stay where it is while Tif is open. The
  // destructor closes Tif before Memory is destroyed.
  TTiffMemory Memory;
  TIFF* Tif = nullptr;
  ~TTiffHandle()
  {
    if (Tif) TIFFClose(Tif);
  }
  // Each handle gets silent error and warning handlers of its own, and any single allocation
  // libtiff makes for it is capped at 256 MiB.
  bool Open(const char* mode)
  {
    SilenceGlobalHandlers();
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    if (!opts) return false;
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(256) << 20);
    TIFFOpenOptionsSetErrorHandlerExtR(opts, SilentHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, SilentHandler, nullptr);
    Tif = TIFFClientOpenExt("memory", mode, &Memory, MemRead, MemWrite, MemSeek, MemClose,
                            MemSize, MemMap, MemUnmap, opts);
    TIFFOpenOptionsFree(opts);
    return Tif != nullptr;
  }
};

// Eight bytes is the size of a classic TIFF header. Mode "rm" reads without memory mapping.
bool OpenForReading(TTiffHandle& t, const uint8_t* data, size_t size)
{
  if (!data || size < 8) return false;
  t.Memory.Data = data;
  t.Memory.Size = size;
  return t.Open("rm");
}

}  // namespace

// Width, height, ICC, bit depth and alpha come from the first directory. The directory walk that
// follows only counts pages.
bool TiffReadInfo(const uint8_t* data, size_t size, TInfo& info)
{
  TTiffHandle t;
  if (!OpenForReading(t, data, size)) return false;
  uint32_t w = 0, h = 0;
  if (!TIFFGetField(t.Tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(t.Tif, TIFFTAG_IMAGELENGTH, &h))
    return false;
  if (!SizeAcceptable(w, h)) return false;
  float xr = 0, yr = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t.Tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  double xRes = 0, yRes = 0;
  if (TIFFGetField(t.Tif, TIFFTAG_XRESOLUTION, &xr) && TIFFGetField(t.Tif, TIFFTAG_YRESOLUTION, &yr) &&
      xr > 0 && yr > 0 && xr < 1e7f && yr < 1e7f) {
    // Resolution becomes pixels per inch; for example, 118.11 per centimetre × 2.54 ≈ 300. With no
    // unit the values stay 0.
    if (unit == RESUNIT_INCH) {
      xRes = xr;
      yRes = yr;
    } else if (unit == RESUNIT_CENTIMETER) {
      xRes = xr * 2.54;
      yRes = yr * 2.54;
    }
  }
  uint32_t iccSize = 0;
  void* icc = nullptr;
  // The ICC profile is copied at once, because the pointer belongs to the current directory, which
  // TIFFReadDirectory below replaces.
  if (TIFFGetField(t.Tif, TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc && iccSize > 0)
    info.IccProfile = QByteArray(static_cast<const char*>(icc), qsizetype(iccSize));
  uint16_t bits = 8, extra = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(t.Tif, TIFFTAG_BITSPERSAMPLE, &bits);
  info.Loss.HighBitDepth = bits > 8;
  info.Loss.Alpha = TIFFGetField(t.Tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes) && extra > 0;
  // Reduced-resolution copies (previews) are not pages of their own.
  int pages = 0;
  // The first directory is counted before any read. The 100000 cap ends a directory chain that
  // never stops.
  do {
    uint32_t subfileType = 0;
    TIFFGetFieldDefaulted(t.Tif, TIFFTAG_SUBFILETYPE, &subfileType);
    if (!(subfileType & FILETYPE_REDUCEDIMAGE)) ++pages;
  } while (pages < 100000 && TIFFReadDirectory(t.Tif));
  info.Loss.Pages = std::max(1, pages);
  info.Format = TLxRawFormat::Tiff;
  info.Width = static_cast<int>(w);
  info.Height = static_cast<int>(h);
  info.XResolution = xRes;
  info.YResolution = yRes;
  return true;
}

// True only for a TIFF that opens but that the RGBA reader refuses; bytes that don't open at all
// give false.
bool TiffUnsupportedVariant(const uint8_t* data, size_t size)
{
  TTiffHandle t;
  if (!OpenForReading(t, data, size)) return false;
  // TIFFRGBAImageOK and TIFFRGBAImageBegin write their reason into a buffer of 1024 bytes.
  char message[1024] = {};
  return !TIFFRGBAImageOK(t.Tif, message);
}

// Every pixel is read into one packed RGBA word, then written to the caller's rows as BGR over
// white. TIFFRGBAImageEnd runs on every path after a successful Begin.
bool TiffDecode(const uint8_t* data, size_t size, uint8_t* bits, ptrdiff_t stride)
{
  TTiffHandle t;
  if (!bits || !OpenForReading(t, data, size)) return false;
  char message[1024] = {};
  if (!TIFFRGBAImageOK(t.Tif, message)) return false;
  TIFFRGBAImage img;
  if (!TIFFRGBAImageBegin(&img, t.Tif, 1, message)) return false;
  const uint32_t w = img.width, h = img.height;
  bool ok = SizeAcceptable(w, h);
  std::vector<uint32_t> raster;
  if (ok) {
    try {
      raster.resize(size_t(w) * size_t(h));
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (ok) {
    // Orientation is metadata here as in a JPEG: rows come out as stored.
    img.orientation = ORIENTATION_TOPLEFT;
    // Without these, the reader would return rows bottom-up, its own default.
    img.req_orientation = ORIENTATION_TOPLEFT;
    ok = TIFFRGBAImageGet(&img, raster.data(), w, h) != 0;
  }
  TIFFRGBAImageEnd(&img);
  if (!ok) return false;
  // The reader hands out premultiplied alpha; over white that is c + (255 - a).
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t* in = raster.data() + size_t(y) * w;
    uint8_t* out = bits + ptrdiff_t(y) * stride;
    for (uint32_t x = 0; x < w; ++x, out += 3) {
      const uint32_t p = in[x];
      const unsigned a = TIFFGetA(p);
      out[0] = OverWhitePremultiplied(TIFFGetB(p), a);
      out[1] = OverWhitePremultiplied(TIFFGetG(p), a);
      out[2] = OverWhitePremultiplied(TIFFGetR(p), a);
    }
  }
  return true;
}

// Takes BGR rows, each swapped to RGB into one scratch row, and writes them as LZW with a
// horizontal predictor. MemWrite collects the result into buffer.
bool TiffEncode(const uint8_t* bits, ptrdiff_t stride, int width, int height, double xRes,
                double yRes, const QByteArray& icc, QByteArray& out)
{
  if (!bits || width <= 0 || height <= 0) return false;
  QByteArray buffer;
  std::vector<uint8_t> row;
  {
    // An early return inside this scope still closes the handle, and the partly written buffer is
    // then dropped.
    TTiffHandle t;
    t.Memory.Out = &buffer;
    try {
      row.resize(size_t(width) * 3);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (!t.Open("w")) return false;
    TIFFSetField(t.Tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(t.Tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(t.Tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t.Tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(t.Tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(t.Tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(t.Tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    TIFFSetField(t.Tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
    TIFFSetField(t.Tif, TIFFTAG_PREDICTOR, uint16_t(PREDICTOR_HORIZONTAL));
    // Passing 0 lets libtiff choose the rows per strip.
    TIFFSetField(t.Tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t.Tif, 0));
    if (xRes > 0 && yRes > 0) {
      TIFFSetField(t.Tif, TIFFTAG_XRESOLUTION, float(xRes));
      TIFFSetField(t.Tif, TIFFTAG_YRESOLUTION, float(yRes));
      TIFFSetField(t.Tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
    }
    if (!icc.isEmpty())
      TIFFSetField(t.Tif, TIFFTAG_ICCPROFILE, uint32_t(icc.size()), icc.constData());
    for (int y = 0; y < height; ++y) {
      const uint8_t* in = bits + ptrdiff_t(y) * stride;
      for (int x = 0; x < width; ++x) {
        row[size_t(x) * 3 + 0] = in[x * 3 + 2];
        row[size_t(x) * 3 + 1] = in[x * 3 + 1];
        row[size_t(x) * 3 + 2] = in[x * 3 + 0];
      }
      // Scanlines go out in row order, as strip-based compressed writing needs.
      if (TIFFWriteScanline(t.Tif, row.data(), uint32_t(y), 0) < 0) return false;
    }
    if (!TIFFWriteDirectory(t.Tif)) return false;
  }  // closing flushes
  out = std::move(buffer);
  return true;
}

}  // namespace LxCodecs
