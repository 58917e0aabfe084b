// Image files to and from 24-bit blue-green-red rows: decoders, encoders by MIME type,
// resolution and EXIF property items. JPEG through libjpeg-turbo, PNG through libpng,
// TIFF through libtiff, HEIF and AVIF through libheif, JPEG XL through libjxl, WebP through
// libwebp, camera RAW (read only) through LibRaw, BMP and any other format Qt reads through
// QImageReader. Every format is recognised by its content, never by its extension.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

enum class TLxRawFormat { Unknown, Jpeg, Tiff, Png, Bmp, Other, Heif, Avif, Jxl, Webp, Raw };

// Told after each band of rows a decoder has written: rows First .. First + Count - 1, top to
// bottom, every row once, so that the caller can use them while they are still in cache.
// Returning false stops the decode, which then fails.
using TLxDecodedRows = std::function<bool(int First, int Count)>;

// The image formats' index of a raw format: JPEG 0, TIFF 1, PNG 2, BMP 3, HEIF 5, AVIF 6,
// JPEG XL 7, WebP 8, camera RAW 9, anything else -1 (4 is the program's own LXI).
int LxFormatIndexOfRawFormat(TLxRawFormat format);

// One metadata item as a property item: tag id, TIFF type (1..12), element count and the
// value bytes in little-endian order (ASCII values include their terminating zero).
struct TLxPropertyItem {
  uint32_t Id = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  QByteArray Value;
};
using TLxPropertyItems = std::vector<TLxPropertyItem>;

// Size in bytes of one element of a TIFF type (1..12); 0 for other codes.
int LxTiffTypeSize(int type);

// Items of the IFD1 thumbnail group (0x5012..0x5019, 0x501B..0x503B); never written back.
bool LxIsThumbnailPropertyId(uint32_t id);

// Largest image accepted by the decoders (width x height); larger declared sizes fail to open.
constexpr int64_t kLxMaxImagePixels = int64_t(1) << 28;
// Largest side accepted by the decoders.
constexpr int64_t kLxMaxImageSide = int64_t(1) << 28;

// What rewriting an opened file as 8-bit RGB would lose: samples beyond 8 bits, transparency,
// pages after the first.
struct TLxRewriteLoss {
  bool HighBitDepth = false;
  bool Alpha = false;
  int Pages = 1;
  bool Any() const { return HighBitDepth || Alpha || Pages > 1; }
};

// An opened image file. Open keeps the encoded bytes in memory; Decode writes the pixels.
class TLxCodecImage {
public:
  bool OpenFile(const QString& fileName);
  // The document decodes in-memory copies (e.g. an unscrambled LXI file).
  bool OpenMemory(const QByteArray& data);
  void Close();

  bool IsOpen() const { return FFormat != TLxRawFormat::Unknown; }
  TLxRawFormat RawFormat() const { return FFormat; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Dots per inch as the file states them; 0 when the file states none.
  double HorizontalResolution() const { return FXResolution; }
  double VerticalResolution() const { return FYResolution; }
  // Rounded to integers, halves to even.
  int32_t XResolutionDpi() const { return static_cast<int32_t>(std::nearbyint(FXResolution)); }
  int32_t YResolutionDpi() const { return static_cast<int32_t>(std::nearbyint(FYResolution)); }
  const TLxPropertyItems& Properties() const { return FProperties; }
  const QByteArray& Data() const { return FData; }
  const TLxRewriteLoss& RewriteLoss() const { return FLoss; }
  // The embedded ICC profile and XMP packet, as the file holds them; empty when none.
  const QByteArray& IccProfile() const { return FIccProfile; }
  const QByteArray& Xmp() const { return FXmp; }
  // Images or frames in the file (a HEIF sequence or burst, an animated WebP); only the
  // primary image or the first frame is decoded.
  int FrameCount() const { return FFrames; }

  // Decodes the whole image into Width() x Height() rows of 3 bytes per pixel (blue, green,
  // red), top row first, rows Stride bytes apart. False on damaged data.
  bool Decode(uint8_t* bits, ptrdiff_t stride) const;
  // The same, reporting the rows as they are written: JPEG in bands of some 32 rows, the other
  // formats once, all rows, at the end. Rows is not called after a failure.
  bool Decode(uint8_t* bits, ptrdiff_t stride, const TLxDecodedRows& rows) const;
  // The image reduced (or enlarged) to exactly Width x Height; null on failure.
  QImage Thumbnail(int width, int height) const;

private:
  bool Parse();

  QByteArray FData;
  TLxRawFormat FFormat = TLxRawFormat::Unknown;
  int FWidth = 0;
  int FHeight = 0;
  double FXResolution = 0;
  double FYResolution = 0;
  TLxPropertyItems FProperties;
  TLxRewriteLoss FLoss;
  QByteArray FIccProfile;
  QByteArray FXmp;
  int FFrames = 1;
};

struct TLxEncoderParams {
  int JpegQuality = 75;       // 0..100, used by "image/jpeg"
  double XResolution = 0;     // dots per inch; 0 writes none
  double YResolution = 0;
  const TLxPropertyItems* Properties = nullptr;  // written as EXIF (BMP keeps none)
  // HEIC, AVIF, WebP and JPEG XL: 0..100, -1 for the format's default; Lossless (WebP, JPEG
  // XL) ignores it.
  int Quality = -1;
  bool Lossless = false;
  // Written into the formats that carry them (the profile into all but BMP, the XMP packet
  // into HEIC, AVIF, WebP and JPEG XL), byte for byte; empty: none.
  QByteArray IccProfile;
  QByteArray Xmp;
};

// Why a file does not open as an image, for the message the user reads.
enum class TLxOpenFailure { None, Missing, Empty, NotImage, Damaged, Unsupported, TooLarge };

// Looks at a file that failed to open: missing or unreadable, empty, no image format known
// here, a variant of a known format the decoders do not read (a 12-bit TIFF), a declared size
// beyond kLxMaxImagePixels or kLxMaxImageSide, or damaged data. None when the file decodes
// after all.
TLxOpenFailure LxDiagnoseImageFile(const QString& fileName);

// Exact, case-sensitive: "image/jpeg", "image/tiff", "image/png", "image/bmp", "image/heic",
// "image/avif", "image/jxl", "image/webp".
bool LxIsEncoderMimeType(const QString& mimeType);

// Large JPEG images encoded into memory may be split across this many threads (1, the
// default, writes them in one piece). The pieces are joined at restart markers placed at
// every row of blocks: the same decoded pixels, a slightly longer file. For batch runs.
void LxSetJpegEncodeThreads(int Threads);

// Encodes Width x Height blue-green-red rows into the bytes of a file.
bool LxEncodeImage(const QString& mimeType, const uint8_t* bits, ptrdiff_t stride, int width,
                   int height, const TLxEncoderParams& params, QByteArray& out);

// Encodes and writes the file through a temporary file in the same folder renamed over the
// target, so a failed save leaves an existing file untouched.
bool LxSaveImageFile(const QString& fileName, const QString& mimeType, const uint8_t* bits,
                     ptrdiff_t stride, int width, int height, const TLxEncoderParams& params);

// Writes Data to FileName through a temporary file in the same folder and a rename.
bool LxWriteFileAtomically(const QString& fileName, const QByteArray& data);

// The errno of the last failed LxSaveImageFile or LxWriteFileAtomically on this thread (a
// full disk, a read-only folder); 0 when it failed for another reason, such as the encoder.
int LxLastWriteError();
// Forgets the last write error, for a caller whose save may fail before any write.
void LxClearWriteError();

// Property items from a TIFF-structured EXIF block (the payload of a JPEG APP1 "Exif"
// segment after its 6-byte signature). False when the block cannot be parsed.
bool LxDecodeExifBlock(const uint8_t* data, size_t size, TLxPropertyItems& items);
