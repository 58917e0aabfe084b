// Shared between the codec units and the lossless JPEG binding; not for other callers.
#pragma once

#include "platform/ImageCodecs.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace LxCodecs {

// What a reader learns from the header.
struct TInfo {
  TLxRawFormat Format = TLxRawFormat::Unknown;
  int Width = 0;
  int Height = 0;
  double XResolution = 0;
  double YResolution = 0;
  TLxPropertyItems Properties;
  TLxRewriteLoss Loss;
  QByteArray IccProfile;
  QByteArray Xmp;
  int Frames = 1;
};

// A plain pixel buffer, 3 bytes per pixel, rows packed.
struct TBgrImage {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Bits;
  bool Allocate(int width, int height);
  uint8_t* Row(int y) { return Bits.data() + size_t(y) * size_t(Width) * 3; }
  const uint8_t* Row(int y) const { return Bits.data() + size_t(y) * size_t(Width) * 3; }
};

// False for sizes the decoders refuse; a positive size refused only for its magnitude is
// remembered on this thread for SizeRefused.
bool SizeAcceptable(int64_t width, int64_t height);
// Whether SizeAcceptable refused a positive size since the last ClearSizeRefused.
bool SizeRefused();
void ClearSizeRefused();
// Records the errno of a failed write for LxLastWriteError (the first since the last clear).
void NoteWriteError(int error);
void ClearWriteError();
int LastWriteError();

// Compositing on white: premultiplied channel c with coverage a.
inline uint8_t OverWhitePremultiplied(unsigned c, unsigned a)
{
  unsigned v = c + (255u - a);
  return static_cast<uint8_t>(v > 255u ? 255u : v);
}
// Straight channel c with coverage a, rounded.
inline uint8_t OverWhite(unsigned c, unsigned a)
{
  return static_cast<uint8_t>((c * a + 255u * (255u - a) + 127u) / 255u);
}

// A JPEG marker segment kept for re-encoding: marker code (0xE0..0xEF, 0xFE) and payload.
struct TJpegMarker {
  int Code = 0;
  QByteArray Data;
};

// Header facts of a JPEG stream.
struct TJpegHeader {
  int Width = 0;
  int Height = 0;
  int Components = 0;
  int MaxHSamp = 1;  // MCU = 8*MaxHSamp x 8*MaxVSamp pixels
  int MaxVSamp = 1;
  int LumaHSamp = 1;  // sampling factors of the first component
  int LumaVSamp = 1;
  bool HasQuant[2] = {false, false};
  uint16_t Quant[2][64] = {};  // natural order
  std::vector<TJpegMarker> Markers;  // APPn and COM in file order
  double XResolution = 0;
  double YResolution = 0;
};

bool JpegReadHeader(const uint8_t* data, size_t size, TJpegHeader& header);
bool JpegReadInfo(const uint8_t* data, size_t size, TInfo& info);
// Full-size decode into caller rows; Rows (when set) hears of each band as it is written.
bool JpegDecode(const uint8_t* data, size_t size, uint8_t* bits, ptrdiff_t stride,
                const TLxDecodedRows* rows = nullptr);
// Decode reduced by DCT scaling (scaleDenom 1, 2, 4 or 8).
bool JpegDecodeScaled(const uint8_t* data, size_t size, int scaleDenom, TBgrImage& out);

struct TJpegEncodeOptions {
  int Quality = 75;
  int HSamp = 2;  // luma sampling factors; chroma stays 1 x 1
  int VSamp = 2;
  bool Grayscale = false;
  double XResolution = 0;
  double YResolution = 0;
  bool WriteJfif = true;
  const std::vector<TJpegMarker>* Markers = nullptr;  // written after SOI as they are
  QByteArray ExifBlock;  // TIFF-structured block, written as APP1 "Exif"
  QByteArray IccProfile;  // written as APP2 "ICC_PROFILE" segments after the EXIF
};
// The ICC profile of APP2 "ICC_PROFILE" segments; empty when none, or when parts are missing,
// repeated or disagree on their count.
QByteArray JpegIccProfile(const std::vector<TJpegMarker>& markers);
bool JpegEncode(const uint8_t* bits, ptrdiff_t stride, int width, int height,
                const TJpegEncodeOptions& options, QByteArray& out);
// Threads JpegEncode may split a large image across (1 by default).
void SetJpegEncodeThreads(int threads);
// A file written under a temporary name in the target's folder and renamed over the target
// by Commit; destroyed without Commit, it leaves no trace and the target untouched.
class TAtomicFile {
public:
  TAtomicFile() = default;
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;
  ~TAtomicFile() { Abort(); }
  bool Open(const QString& fileName);
  // Appends; data already written is handed to the disk early so that Commit waits little.
  bool Write(const char* data, size_t size);
  bool Commit();
  void Abort();

private:
  int FFd = -1;
  QByteArray FTemp, FTarget, FDir;
  int64_t FWritten = 0, FFlushed = 0;
  bool FFailed = false;
};

bool JpegEncodeToFile(const uint8_t* bits, ptrdiff_t stride, int width, int height,
                      const TJpegEncodeOptions& options, TAtomicFile& file);
// Quality 1..100 whose scaled standard table matches Table best (0 for an empty table).
int JpegEstimateQuality(const uint16_t* table, bool chroma);

bool PngReadInfo(const uint8_t* data, size_t size, TInfo& info);
bool PngDecode(const uint8_t* data, size_t size, uint8_t* bits, ptrdiff_t stride);
bool PngEncode(const uint8_t* bits, ptrdiff_t stride, int width, int height, double xRes,
               double yRes, const QByteArray& icc, QByteArray& out);

bool TiffReadInfo(const uint8_t* data, size_t size, TInfo& info);
bool TiffDecode(const uint8_t* data, size_t size, uint8_t* bits, ptrdiff_t stride);
// A TIFF whose header reads but whose samples the RGBA reader cannot convert (12-bit, odd
// photometric interpretations).
bool TiffUnsupportedVariant(const uint8_t* data, size_t size);
bool TiffEncode(const uint8_t* bits, ptrdiff_t stride, int width, int height, double xRes,
                double yRes, const QByteArray& icc, QByteArray& out);

bool BmpReadInfo(const uint8_t* data, size_t size, TInfo& info);
bool BmpEncode(const uint8_t* bits, ptrdiff_t stride, int width, int height, double xRes,
               double yRes, QByteArray& out);

// HEIF (HEIC) and AVIF through libheif: the ftyp brands tell them apart. Info sets Format to
// Heif or Avif; the primary image with its transformations applied, alpha over white, 10/12
// bits rounded to 8.
bool HeifSniff(const uint8_t* data, size_t size);
bool HeifReadInfo(const uint8_t* data, size_t size, TInfo& info);
bool HeifDecode(const uint8_t* data, size_t size, uint8_t* bits, ptrdiff_t stride);
// Avif chooses AV1, else HEVC. Items: the EXIF to write (already made to agree with the pixels).
bool HeifEncode(const uint8_t* bits, ptrdiff_t stride, int width, int height, bool avif,
                const TLxEncoderParams& params, const TLxPropertyItems& items, QByteArray& out);

// JPEG XL through libjxl, bare codestream or container.
bool JxlSniff(const uint8_t* data, size_t size);
bool JxlReadInfo(const uint8_t* data, size_t size, TInfo& info);
bool JxlDecode(const uint8_t* data, size_t size, uint8_t* bits, ptrdiff_t stride);
bool JxlEncode(const uint8_t* bits, ptrdiff_t stride, int width, int height, const TLxEncoderParams& params,
               const TLxPropertyItems& items, QByteArray& out);

// WebP through libwebp (RIFF "WEBP"); an animation decodes its first frame.
bool WebpSniff(const uint8_t* data, size_t size);
bool WebpReadInfo(const uint8_t* data, size_t size, TInfo& info);
bool WebpDecode(const uint8_t* data, size_t size, uint8_t* bits, ptrdiff_t stride);
bool WebpEncode(const uint8_t* bits, ptrdiff_t stride, int width, int height, const TLxEncoderParams& params,
                const TLxPropertyItems& items, QByteArray& out);

// Camera RAW through LibRaw (read only). Sniff is asked before the TIFF reader, so it must
// refuse an ordinary TIFF that libtiff reads.
bool RawSniff(const uint8_t* data, size_t size);
bool RawReadInfo(const uint8_t* data, size_t size, TInfo& info);
bool RawDecode(const uint8_t* data, size_t size, uint8_t* bits, ptrdiff_t stride);
// The embedded preview, decoded; false when the file has none usable.
bool RawThumbnail(const uint8_t* data, size_t size, TBgrImage& out);

// Any format Qt reads (BMP included).
bool QtReadInfo(const QByteArray& data, TInfo& info);
bool QtDecode(const QByteArray& data, uint8_t* bits, ptrdiff_t stride, int width, int height);

// EXIF through Exiv2.
bool ExifItemsFromFile(const QByteArray& file, TLxPropertyItems& items);  // PNG, TIFF
QByteArray ExifEncodeBlock(const TLxPropertyItems& items);  // empty when nothing to write
bool ExifWriteToFile(QByteArray& file, const TLxPropertyItems& items);  // PNG, TIFF
// Makes the EXIF of a JPEG file agree with its pixels: the pixel-dimension items take the
// image's size and an embedded thumbnail is replaced by one of the file's own pixels. A file
// without EXIF is left as it is. False (and the file untouched) when it cannot be done.
bool ExifRefreshJpeg(QByteArray& file);
// Sets the pixel-dimension items (0xA002, 0xA003) that are present to Width and Height.
void ExifSetPixelDimensions(TLxPropertyItems& items, int width, int height);
// Resolution from XResolution/YResolution/ResolutionUnit items; false when absent.
bool ExifResolution(const TLxPropertyItems& items, double& xDpi, double& yDpi);

}  // namespace LxCodecs
