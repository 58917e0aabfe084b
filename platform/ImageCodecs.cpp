// Format detection, the opened-image object, BMP and Qt readers, encoders by MIME type and
// the atomic file write.
#include "platform/ImageCodecsPrivate.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LxCodecs {

namespace {
// Per-thread, so decodes and saves running on several threads do not see each other's size
// refusals or write errors.
thread_local bool tSizeRefused = false;
thread_local int tWriteError = 0;
}  // namespace

bool SizeAcceptable(int64_t width, int64_t height)
{
  // Non-positive sizes fail without setting the refusal flag, so LxDiagnoseImageFile reports them
  // as damaged rather than too large.
  if (width <= 0 || height <= 0) return false;
  if (width <= kLxMaxImageSide && height <= kLxMaxImageSide && width * height <= kLxMaxImagePixels) return true;
  // The flag stays set until ClearSizeRefused, so a caller clears it before the attempt it wants
  // to judge.
  tSizeRefused = true;
  return false;
}

bool SizeRefused() { return tSizeRefused; }
void ClearSizeRefused() { tSizeRefused = false; }

void NoteWriteError(int error)
{
  // Keeps only the first error since the last clear, so a later close or unlink failure does not
  // hide the cause.
  if (tWriteError == 0) tWriteError = error;
}
void ClearWriteError() { tWriteError = 0; }
int LastWriteError() { return tWriteError; }

bool TBgrImage::Allocate(int width, int height)
{
  if (!SizeAcceptable(width, height)) return false;
  try {
    // Three bytes per pixel with no row padding; the size check runs first, and Width and Height
    // change only on success.
    Bits.resize(size_t(width) * size_t(height) * 3);
  } catch (const std::bad_alloc&) {
    return false;
  }
  Width = width;
  Height = height;
  return true;
}

namespace {

// Little-endian readers, matching the byte order of the BMP header fields.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

}  // namespace

// The header is checked here so that a damaged or oversized BMP fails before Qt allocates.
bool BmpReadInfo(const uint8_t* data, size_t size, TInfo& info)
{
  if (!data || size < 26 || data[0] != 'B' || data[1] != 'M') return false;
  const uint32_t offBits = U32(data + 10);
  const uint32_t headerSize = U32(data + 14);
  int64_t width = 0, height = 0;
  unsigned bpp = 0, compression = 0, planes = 0;
  double xRes = 0, yRes = 0;
  // A 12-byte header has 16-bit sizes and no compression or resolution fields; 40 to 124 covers
  // the longer headers, whose sizes are signed 32-bit.
  if (headerSize == 12) {
    width = U16(data + 18);
    height = U16(data + 20);
    planes = U16(data + 22);
    bpp = U16(data + 24);
  } else if (headerSize >= 40 && headerSize <= 124) {
    // The whole info header must lie in the buffer, beyond the 26 bytes checked above.
    if (size < 14 + size_t(headerSize)) return false;
    width = I32(data + 18);
    height = I32(data + 22);
    planes = U16(data + 26);
    bpp = U16(data + 28);
    compression = U32(data + 30);
    const int32_t xppm = I32(data + 38), yppm = I32(data + 42);
    if (xppm > 0 && yppm > 0) {
      // Pixels per metre to dots per inch: 2835 × 0.0254 ≈ 72.0.
      xRes = xppm * 0.0254;
      yRes = yppm * 0.0254;
    }
  } else {
    return false;
  }
  // Held in 64 bits, so negating the most negative 32-bit height does not overflow.
  if (height < 0) height = -height;  // top-down rows
  if (planes != 1 || !SizeAcceptable(width, height)) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  // The pixel data must start after both headers and inside the file.
  if (offBits >= size || offBits < 14 + headerSize) return false;
  switch (compression) {
    case 0: {  // plain rows must all be there
      // Rows are padded to whole 32-bit words: a 5-pixel 24-bit row takes (120 + 31) / 32 × 4 = 16
      // bytes.
      const uint64_t rowBytes = ((uint64_t(width) * bpp + 31) / 32) * 4;
      if (rowBytes * uint64_t(height) > size - offBits) return false;
      break;
    }
    // Run-length modes 1 and 2 pair only with 8 and 4 bits; bit-field modes 3 and 6 pair only with
    // 16 and 32.
    case 1: if (bpp != 8) return false; break;
    case 2: if (bpp != 4) return false; break;
    case 3: case 6: if (bpp != 16 && bpp != 32) return false; break;
    default: return false;
  }
  info.Format = TLxRawFormat::Bmp;
  info.Width = static_cast<int>(width);
  info.Height = static_cast<int>(height);
  info.XResolution = xRes;
  info.YResolution = yRes;
  // BMP yields no property items, so any items the caller left in info are dropped.
  info.Properties.clear();
  return true;
}

namespace {

void PrepareReader(QImageReader& reader)
{
  // Qt's limit is in megabytes: the pixel cap at four bytes a pixel, shifted down by 20 bits.
  reader.setAllocationLimit(static_cast<int>((kLxMaxImagePixels * 4) >> 20));
  // Pixels are read as stored, with no orientation applied.
  reader.setAutoTransform(false);
}

}  // namespace

bool QtReadInfo(const QByteArray& data, TInfo& info)
{
  QBuffer buffer;
  buffer.setData(data);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  QImageReader reader(&buffer);
  PrepareReader(reader);
  if (!reader.canRead()) return false;
  QSize size = reader.size();
  // When the reader cannot give a size from the header, the image is decoded once just to measure
  // it.
  if (!size.isValid()) {
    QImage image;
    if (!reader.read(&image)) return false;
    size = image.size();
  }
  if (!SizeAcceptable(size.width(), size.height())) return false;
  // Records whether the stored pixel format uses alpha and how many images the reader reports,
  // counting at least one.
  info.Loss.Alpha = reader.imageFormat() != QImage::Format_Invalid &&
                    QImage::toPixelFormat(reader.imageFormat()).alphaUsage() == QPixelFormat::UsesAlpha;
  info.Loss.Pages = std::max(1, reader.imageCount());
  info.Format = TLxRawFormat::Other;
  info.Width = size.width();
  info.Height = size.height();
  info.XResolution = info.YResolution = 0;
  info.Properties.clear();
  return true;
}

bool QtDecode(const QByteArray& data, uint8_t* bits, ptrdiff_t stride, int width, int height)
{
  if (!bits) return false;
  QBuffer buffer;
  buffer.setData(data);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  QImageReader reader(&buffer);
  PrepareReader(reader);
  QImage image;
  // The decoded size must equal the size Parse recorded, because the caller allocated for that
  // size.
  if (!reader.read(&image) || image.width() != width || image.height() != height) return false;
  // Alpha is flattened through OverWhite per channel, writing B, G, R in that order into the
  // caller's rows.
  if (image.hasAlphaChannel()) {
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return false;
    for (int y = 0; y < height; ++y) {
      const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      uint8_t* out = bits + ptrdiff_t(y) * stride;
      for (int x = 0; x < width; ++x, out += 3) {
        const unsigned a = unsigned(qAlpha(in[x]));
        out[0] = OverWhite(unsigned(qBlue(in[x])), a);
        out[1] = OverWhite(unsigned(qGreen(in[x])), a);
        out[2] = OverWhite(unsigned(qRed(in[x])), a);
      }
    }
  } else {
    // Without alpha, BGR888 scanlines already match the output layout and are copied row by row,
    // one stride apart.
    image = image.convertToFormat(QImage::Format_BGR888);
    if (image.isNull()) return false;
    for (int y = 0; y < height; ++y)
      std::memcpy(bits + ptrdiff_t(y) * stride, image.constScanLine(y), size_t(width) * 3);
  }
  return true;
}

bool BmpEncode(const uint8_t* bits, ptrdiff_t stride, int width, int height, double xRes,
               double yRes, QByteArray& out)
{
  if (!bits || width <= 0 || height <= 0) return false;
  // 24-bit rows are padded to four bytes; the file is this row size times the height, plus a
  // 54-byte header (14 bytes file header and 40 bytes info header).
  const uint64_t rowBytes = ((uint64_t(width) * 24 + 31) / 32) * 4;
  const uint64_t imageBytes = rowBytes * uint64_t(height);
  // Keeps the total within what the 32-bit file-size field holds as a signed value.
  if (imageBytes + 54 > 0x7FFFFFFFu) return false;
  QByteArray file;
  try {
    file.resize(static_cast<qsizetype>(54 + imageBytes));
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint8_t* p = reinterpret_cast<uint8_t*>(file.data());
  std::memset(p, 0, 54);
  auto put16 = [](uint8_t* q, uint32_t v) { q[0] = uint8_t(v); q[1] = uint8_t(v >> 8); };
  auto put32 = [](uint8_t* q, uint32_t v) {
    q[0] = uint8_t(v); q[1] = uint8_t(v >> 8); q[2] = uint8_t(v >> 16); q[3] = uint8_t(v >> 24);
  };
  p[0] = 'B';
  p[1] = 'M';
  put32(p + 2, uint32_t(54 + imageBytes));
  put32(p + 10, 54);
  put32(p + 14, 40);
  put32(p + 18, uint32_t(width));
  put32(p + 22, uint32_t(height));  // bottom-up
  put16(p + 26, 1);
  put16(p + 28, 24);
  put32(p + 34, uint32_t(imageBytes));
  if (xRes > 0 && yRes > 0) {
    // Dots per inch back to pixels per metre: 72 / 0.0254 ≈ 2834.6, stored as 2835.
    put32(p + 38, uint32_t(std::lround(xRes / 0.0254)));
    put32(p + 42, uint32_t(std::lround(yRes / 0.0254)));
  }
  for (int y = 0; y < height; ++y) {
    // Source row 0 goes last in the file, since a positive height means bottom-up rows; the
    // padding bytes after each row are zeroed.
    uint8_t* row = p + 54 + rowBytes * uint64_t(height - 1 - y);
    std::memcpy(row, bits + ptrdiff_t(y) * stride, size_t(width) * 3);
    std::memset(row + size_t(width) * 3, 0, size_t(rowBytes) - size_t(width) * 3);
  }
  out = std::move(file);
  return true;
}

}  // namespace LxCodecs

using namespace LxCodecs;

int LxFormatIndexOfRawFormat(TLxRawFormat format)
{
  // No format returns index 4, and formats not listed give -1.
  switch (format) {
    case TLxRawFormat::Jpeg: return 0;
    case TLxRawFormat::Tiff: return 1;
    case TLxRawFormat::Png: return 2;
    case TLxRawFormat::Bmp: return 3;
    case TLxRawFormat::Heif: return 5;
    case TLxRawFormat::Avif: return 6;
    case TLxRawFormat::Jxl: return 7;
    case TLxRawFormat::Webp: return 8;
    case TLxRawFormat::Raw: return 9;
    default: return -1;
  }
}

bool LxIsThumbnailPropertyId(uint32_t id)
{
  // True for 0x5012 to 0x5019 and 0x501B to 0x503B; 0x501A falls outside both ranges.
  return (id >= 0x5012 && id <= 0x5019) || (id >= 0x501B && id <= 0x503B);
}

bool TLxCodecImage::OpenFile(const QString& fileName)
{
  // Previous contents are dropped first, so a failed open leaves the object closed.
  Close();
  QFileInfo fi(fileName);
  if (!fi.isFile()) return false;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const qint64 size = file.size();
  // Empty files and files of 2 GiB or more are refused before reading.
  if (size <= 0 || size > (qint64(1) << 31) - 1) return false;
  QByteArray data;
  try {
    data = file.readAll();
  } catch (const std::bad_alloc&) {
    return false;
  }
  // A short read counts as failure.
  if (data.size() != size) return false;
  FData = std::move(data);
  if (!Parse()) {
    Close();
    return false;
  }
  return true;
}

TLxOpenFailure LxDiagnoseImageFile(const QString& fileName)
{
  const QFileInfo fi(fileName);
  if (!fi.isFile()) return TLxOpenFailure::Missing;
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return TLxOpenFailure::Missing;
  if (file.size() == 0) return TLxOpenFailure::Empty;
  // Only the first 4096 bytes are checked for known signatures.
  const QByteArray head = file.read(4096);
  const auto* d = reinterpret_cast<const uint8_t*>(head.constData());
  const size_t n = static_cast<size_t>(head.size());
  const bool jpeg = n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF;
  const bool png = n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0;
  const bool tiff = n >= 4 && ((d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0) ||
                               (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43)));
  const bool bmp = n >= 2 && d[0] == 'B' && d[1] == 'M';
  const bool other = HeifSniff(d, n) || JxlSniff(d, n) || WebpSniff(d, n) || RawSniff(d, n);
  file.close();
  TLxCodecImage image;
  // A file with no known signature is still opened in full, because the Qt reader may handle it;
  // only when that fails too is it reported as not an image.
  if (!jpeg && !png && !tiff && !bmp && !other && !image.OpenFile(fileName)) return TLxOpenFailure::NotImage;
  if (tiff) {
    QFile whole(fileName);
    if (whole.open(QIODevice::ReadOnly)) {
      const QByteArray all = whole.readAll();
      const auto* a = reinterpret_cast<const uint8_t*>(all.constData());
      // Camera files are TIFF-structured too, but the RAW reader is theirs.
      if (TiffUnsupportedVariant(a, size_t(all.size())) && !RawSniff(a, size_t(all.size())))
        return TLxOpenFailure::Unsupported;
    }
  }
  // Files with a signature are opened here with the refusal flag cleared, so a size refusal during
  // parsing separates TooLarge from Damaged.
  if (!image.IsOpen()) {
    ClearSizeRefused();
    if (!image.OpenFile(fileName)) return SizeRefused() ? TLxOpenFailure::TooLarge : TLxOpenFailure::Damaged;
  }
  std::vector<uint8_t> row;
  try {
    // The full decode checks the pixel data itself, which parsing alone does not read.
    row.resize(size_t(image.Width()) * size_t(image.Height()) * 3);
  } catch (const std::bad_alloc&) {
    return TLxOpenFailure::None;  // too large to try here: not the file's fault
  }
  return image.Decode(row.data(), ptrdiff_t(image.Width()) * 3) ? TLxOpenFailure::None
                                                                 : TLxOpenFailure::Damaged;
}

bool TLxCodecImage::OpenMemory(const QByteArray& data)
{
  Close();
  if (data.isEmpty()) return false;
  FData = data;
  if (!Parse()) {
    Close();
    return false;
  }
  return true;
}

void TLxCodecImage::Close()
{
  FData.clear();
  FFormat = TLxRawFormat::Unknown;
  FWidth = FHeight = 0;
  FXResolution = FYResolution = 0;
  FProperties.clear();
  FLoss = {};
  FIccProfile.clear();
  FXmp.clear();
  FFrames = 1;
}

bool TLxCodecImage::Parse()
{
  const auto* d = reinterpret_cast<const uint8_t*>(FData.constData());
  const size_t n = static_cast<size_t>(FData.size());
  TInfo info;
  bool ok = false;
  // Signatures are tested in a fixed order and the first match picks the reader; anything
  // unmatched goes to the Qt reader.
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) {
    ok = JpegReadInfo(d, n, info);
  } else if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) {
    ok = PngReadInfo(d, n, info);
    // For PNG and TIFF the property items are then filled from the EXIF in the whole file.
    if (ok) ExifItemsFromFile(FData, info.Properties);
  } else if (RawSniff(d, n)) {
    // Before TIFF: many camera files are TIFF-structured.
    ok = RawReadInfo(d, n, info);
  } else if (n >= 4 && ((d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0) ||
                        (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43)))) {
    ok = TiffReadInfo(d, n, info);
    if (ok) ExifItemsFromFile(FData, info.Properties);
  } else if (n >= 2 && d[0] == 'B' && d[1] == 'M') {
    ok = BmpReadInfo(d, n, info);
  } else if (HeifSniff(d, n)) {
    ok = HeifReadInfo(d, n, info);
  } else if (JxlSniff(d, n)) {
    ok = JxlReadInfo(d, n, info);
  } else if (WebpSniff(d, n)) {
    ok = WebpReadInfo(d, n, info);
  } else {
    ok = QtReadInfo(FData, info);
  }
  // Members change only after a reader succeeds; the callers then Close on failure.
  if (!ok) return false;
  FFormat = info.Format;
  FWidth = info.Width;
  FHeight = info.Height;
  FXResolution = info.XResolution;
  FYResolution = info.YResolution;
  FProperties = std::move(info.Properties);
  FLoss = info.Loss;
  FIccProfile = std::move(info.IccProfile);
  FXmp = std::move(info.Xmp);
  FFrames = info.Frames;
  return true;
}

bool TLxCodecImage::Decode(uint8_t* bits, ptrdiff_t stride) const
{
  if (!bits || !IsOpen()) return false;
  const auto* d = reinterpret_cast<const uint8_t*>(FData.constData());
  const size_t n = static_cast<size_t>(FData.size());
  switch (FFormat) {
    case TLxRawFormat::Jpeg: return JpegDecode(d, n, bits, stride);
    case TLxRawFormat::Png: return PngDecode(d, n, bits, stride);
    case TLxRawFormat::Tiff: return TiffDecode(d, n, bits, stride);
    case TLxRawFormat::Bmp:
    // BMP shares the Qt decoder; BmpReadInfo only vetted the header.
    case TLxRawFormat::Other: return QtDecode(FData, bits, stride, FWidth, FHeight);
    case TLxRawFormat::Heif:
    case TLxRawFormat::Avif: return HeifDecode(d, n, bits, stride);
    case TLxRawFormat::Jxl: return JxlDecode(d, n, bits, stride);
    case TLxRawFormat::Webp: return WebpDecode(d, n, bits, stride);
    case TLxRawFormat::Raw: return RawDecode(d, n, bits, stride);
    default: return false;
  }
}

bool TLxCodecImage::Decode(uint8_t* bits, ptrdiff_t stride, const TLxDecodedRows& rows) const
{
  // Without a row callback this is the plain decode.
  if (!rows) return Decode(bits, stride);
  if (FFormat == TLxRawFormat::Jpeg) {
    if (!bits) return false;
    return JpegDecode(reinterpret_cast<const uint8_t*>(FData.constData()), static_cast<size_t>(FData.size()),
                      bits, stride, &rows);
  }
  // Formats other than JPEG decode fully and then report all rows at once as rows(0, FHeight); a
  // false from the callback fails the decode.
  return Decode(bits, stride) && (FHeight <= 0 || rows(0, FHeight));
}

QImage TLxCodecImage::Thumbnail(int width, int height) const
{
  if (!IsOpen() || width <= 0 || height <= 0) return {};
  TBgrImage image;
  bool ok = false;
  if (FFormat == TLxRawFormat::Jpeg) {
    // The DCT scaling of the decoder does most of the reduction for free.
    int denom = 8;
    // Halves the JPEG scale factor until the reduced image is at least the requested size. For
    // 4000 × 3000 to 1024 × 768, the width is 500 at 1/8 and 1000 at 1/4, both below 1024, so 1/2
    // (2000 × 1500) is used.
    while (denom > 1 && ((FWidth + denom - 1) / denom < width || (FHeight + denom - 1) / denom < height))
      denom /= 2;
    ok = JpegDecodeScaled(reinterpret_cast<const uint8_t*>(FData.constData()),
                          static_cast<size_t>(FData.size()), denom, image);
  } else if (FFormat == TLxRawFormat::Raw &&
             RawThumbnail(reinterpret_cast<const uint8_t*>(FData.constData()), static_cast<size_t>(FData.size()),
                          image)) {
    ok = true;  // the camera's own preview: no need to develop the whole file
  } else {
    ok = image.Allocate(FWidth, FHeight) && Decode(image.Bits.data(), ptrdiff_t(FWidth) * 3);
  }
  if (!ok) return {};
  QImage view(image.Bits.data(), image.Width, image.Height, image.Width * 3, QImage::Format_BGR888);
  // The aspect ratio is not kept. copy() makes the result own its pixels, because view points into
  // image.Bits, which is freed on return.
  return view.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).copy();
}

bool LxIsEncoderMimeType(const QString& mimeType)
{
  return mimeType == QLatin1String("image/jpeg") || mimeType == QLatin1String("image/tiff") ||
         mimeType == QLatin1String("image/png") || mimeType == QLatin1String("image/bmp") ||
         mimeType == QLatin1String("image/heic") || mimeType == QLatin1String("image/avif") ||
         mimeType == QLatin1String("image/jxl") || mimeType == QLatin1String("image/webp");
}

namespace {

QByteArray RationalBytes(double value)
{
  uint32_t num, den = 1;
  // Whole numbers are stored over 1 and others over 10000: 72 becomes 72/1 and 72.5 becomes
  // 725000/10000. Both words go in host byte order.
  if (std::fabs(value - std::nearbyint(value)) < 1e-9) {
    num = static_cast<uint32_t>(std::nearbyint(value));
  } else {
    den = 10000;
    num = static_cast<uint32_t>(std::lround(value * den));
  }
  QByteArray v(8, 0);
  std::memcpy(v.data(), &num, 4);
  std::memcpy(v.data() + 4, &den, 4);
  return v;
}

// The items to write and the resolution of the file. A resolution given by the caller also
// replaces the EXIF resolution items, so that the file states one resolution only.
TLxPropertyItems ItemsAndResolution(const TLxEncoderParams& params, int width, int height, double& xRes,
                                    double& yRes)
{
  // A copy, so the caller's items stay unchanged.
  TLxPropertyItems items = params.Properties ? *params.Properties : TLxPropertyItems();
  // The pixel dimensions the metadata states are those of the pixels written.
  ExifSetPixelDimensions(items, width, height);
  xRes = params.XResolution;
  yRes = params.YResolution;
  // Only resolution items already present are rewritten, as RATIONAL (type 5) values, with the
  // unit item set to 2 (inches); no items are added.
  if (xRes > 0 && yRes > 0 && xRes < 1e6 && yRes < 1e6) {
    for (TLxPropertyItem& item : items) {
      if (item.Id == 0x011A || item.Id == 0x011B) {
        item.Type = 5;
        item.Count = 1;
        item.Value = RationalBytes(item.Id == 0x011A ? xRes : yRes);
      } else if (item.Id == 0x0128) {
        const uint16_t inch = 2;
        item.Type = 3;
        item.Count = 1;
        item.Value = QByteArray(reinterpret_cast<const char*>(&inch), 2);
      }
    }
  } else if (!ExifResolution(items, xRes, yRes)) {
    xRes = yRes = 0;
  }
  return items;
}

void JpegOptions(const TLxEncoderParams& params, int width, int height, TJpegEncodeOptions& options)
{
  double xRes = 0, yRes = 0;
  // Only the resolution and the single encoded EXIF block are kept from the items.
  const TLxPropertyItems items = ItemsAndResolution(params, width, height, xRes, yRes);
  options.Quality = params.JpegQuality;
  options.XResolution = xRes;
  options.YResolution = yRes;
  options.ExifBlock = ExifEncodeBlock(items);
  options.IccProfile = params.IccProfile;
}

}  // namespace

void LxSetJpegEncodeThreads(int Threads)
{
  SetJpegEncodeThreads(Threads);
}

bool LxEncodeImage(const QString& mimeType, const uint8_t* bits, ptrdiff_t stride, int width,
                   int height, const TLxEncoderParams& params, QByteArray& out)
{
  if (!bits || !SizeAcceptable(width, height) || !LxIsEncoderMimeType(mimeType)) return false;
  double xRes = 0, yRes = 0;
  const TLxPropertyItems items = ItemsAndResolution(params, width, height, xRes, yRes);
  QByteArray data;
  if (mimeType == QLatin1String("image/jpeg")) {
    TJpegEncodeOptions options;
    JpegOptions(params, width, height, options);
    if (!JpegEncode(bits, stride, width, height, options, data)) return false;
  } else if (mimeType == QLatin1String("image/png")) {
    if (!PngEncode(bits, stride, width, height, xRes, yRes, params.IccProfile, data)) return false;
    // PNG and TIFF get the EXIF items inserted into the encoded bytes afterwards; a failed insert
    // fails the whole encode.
    if (!items.empty() && !ExifWriteToFile(data, items)) return false;
  } else if (mimeType == QLatin1String("image/tiff")) {
    if (!TiffEncode(bits, stride, width, height, xRes, yRes, params.IccProfile, data)) return false;
    if (!items.empty() && !ExifWriteToFile(data, items)) return false;
  } else if (mimeType == QLatin1String("image/heic") || mimeType == QLatin1String("image/avif")) {
    if (!HeifEncode(bits, stride, width, height, mimeType == QLatin1String("image/avif"), params, items, data))
      return false;
  } else if (mimeType == QLatin1String("image/jxl")) {
    if (!JxlEncode(bits, stride, width, height, params, items, data)) return false;
  } else if (mimeType == QLatin1String("image/webp")) {
    if (!WebpEncode(bits, stride, width, height, params, items, data)) return false;
  } else {
    if (!BmpEncode(bits, stride, width, height, xRes, yRes, data)) return false;
  }
  out = std::move(data);
  return true;
}

bool LxSaveImageFile(const QString& fileName, const QString& mimeType, const uint8_t* bits,
                     ptrdiff_t stride, int width, int height, const TLxEncoderParams& params)
{
  // Cleared first, so LxLastWriteError reports the first error of this save.
  ClearWriteError();
  if (mimeType == QLatin1String("image/jpeg")) {
    // Straight from the encoder to the disk: a 24-megapixel photograph need not wait for its
    // bytes to be copied and flushed after the encode.
    if (!bits || !SizeAcceptable(width, height)) return false;
    TJpegEncodeOptions options;
    JpegOptions(params, width, height, options);
    TAtomicFile file;
    return file.Open(fileName) && JpegEncodeToFile(bits, stride, width, height, options, file) &&
           file.Commit();
  }
  QByteArray data;
  if (!LxEncodeImage(mimeType, bits, stride, width, height, params, data)) return false;
  return LxWriteFileAtomically(fileName, data);
}

namespace {

mode_t CurrentUmask()
{
  // umask() itself would change the process state for a moment; read it instead.
  QFile status(QStringLiteral("/proc/self/status"));
  if (status.open(QIODevice::ReadOnly)) {
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& line : lines)
      if (line.startsWith("Umask:")) {
        bool ok = false;
        unsigned v = line.mid(6).trimmed().toUInt(&ok, 8);
        if (ok) return static_cast<mode_t>(v);
      }
  }
  return 022;
}

bool WriteAll(int fd, const char* data, size_t size)
{
  while (size > 0) {
    // A partial write continues from where it stopped and EINTR retries; any other error leaves
    // errno for the caller.
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

namespace LxCodecs {

bool TAtomicFile::Open(const QString& fileName)
{
  Abort();
  if (fileName.isEmpty()) {
    NoteWriteError(ENOENT);
    return false;
  }
  QFileInfo fi(fileName);
  // Writing through a link replaces what it points to, not the link.
  if (fi.isSymLink() && fi.exists()) fi = QFileInfo(fi.canonicalFilePath());
  if (fi.isDir()) {
    NoteWriteError(EISDIR);
    return false;
  }
  FDir = QFile::encodeName(fi.absolutePath());
  FTarget = QFile::encodeName(fi.absoluteFilePath());
  // The temporary file is hidden in the target's directory, so the final rename stays on one file
  // system.
  FTemp = FDir + "/." + QFile::encodeName(fi.fileName()) + ".XXXXXX";
  FFd = ::mkstemp(FTemp.data());
  if (FFd < 0) {
    NoteWriteError(errno);
    FTemp.clear();
    return false;
  }
  struct stat st;
  // mkstemp creates mode 0600, so the temporary file gets the target's existing permissions, or
  // those a new file would get under the umask.
  const mode_t mode = ::stat(FTarget.constData(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
  (void)::fchmod(FFd, mode);
  FWritten = FFlushed = 0;
  FFailed = false;
  return true;
}

bool TAtomicFile::Write(const char* data, size_t size)
{
  if (FFd < 0 || FFailed) return false;
  if (!WriteAll(FFd, data, size)) {
    NoteWriteError(errno);
    FFailed = true;
    return false;
  }
  FWritten += int64_t(size);
  // Each megabyte written starts writeback early, so the fdatasync in Commit has less left to
  // flush.
  if (FWritten - FFlushed >= (int64_t(1) << 20)) {
    ::sync_file_range(FFd, FFlushed, FWritten - FFlushed, SYNC_FILE_RANGE_WRITE);
    FFlushed = FWritten;
  }
  return true;
}

bool TAtomicFile::Commit()
{
  if (FFd < 0) return false;
  bool ok = !FFailed;
  // Data reaches the disk before the rename, so the target is replaced only by a fully written
  // file.
  if (ok && ::fdatasync(FFd) != 0) {
    NoteWriteError(errno);
    ok = false;
  }
  if (::close(FFd) != 0) {
    // A close error is noted only when no earlier error was.
    if (ok) NoteWriteError(errno);
    ok = false;
  }
  FFd = -1;
  if (ok && ::rename(FTemp.constData(), FTarget.constData()) != 0) {
    NoteWriteError(errno);
    ok = false;
  }
  // On any failure the temporary file is removed and the target keeps its old contents.
  if (!ok) {
    ::unlink(FTemp.constData());
    FTemp.clear();
    return false;
  }
  FTemp.clear();
  // Syncing the directory makes the rename itself durable; a failure here does not fail the
  // commit.
  const int dfd = ::open(FDir.constData(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

void TAtomicFile::Abort()
{
  // Closes and removes a temporary file that is still pending; after Commit both are already
  // cleared, so this does nothing.
  if (FFd >= 0) {
    ::close(FFd);
    FFd = -1;
  }
  if (!FTemp.isEmpty()) {
    ::unlink(FTemp.constData());
    FTemp.clear();
  }
}

}  // namespace LxCodecs

bool LxWriteFileAtomically(const QString& fileName, const QByteArray& data)
{
  ClearWriteError();
  TAtomicFile file;
  // Open, one Write and Commit; the chain stops at the first failing step.
  return file.Open(fileName) && file.Write(data.constData(), static_cast<size_t>(data.size())) &&
         file.Commit();
}

int LxLastWriteError() { return LxCodecs::LastWriteError(); }
void LxClearWriteError() { LxCodecs::ClearWriteError(); }
