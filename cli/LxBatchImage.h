#pragma once

// One image file in memory without a window, on the image formats' own road
// (imaging/LxGraphicsFormats.h): the same reader order (LXI, the lossless JPEG object, the
// codecs) and the same writer (the JPEG object's save when it holds the image, otherwise an
// encoder with the preserved metadata). The image and its geometric operations are the
// program's (imaging/LxImage.h): the JPEG object moves with the pixels, so quarter turns,
// mirror and flip of a JPEG are saved without recompression.
//
// Use: Open (reads and parses the file: size known), Decode, edit Image() or call the
// operations, Save. Every failing step returns false with a short reason in Error.

#include "imaging/LxGraphicsFormats.h"
#include "imaging/LxImage.h"
#include "kernels/LxLTBitmap.h"
#include "platform/ImageCodecs.h"
#include "platform/LosslessJpeg.h"

#include <QString>

#include <cstdint>

// Format indices of the image formats (0 JPEG, 1 TIFF, 2 PNG, 3 BMP, 4 LXI, 5 HEIC, 6 AVIF,
// 7 JPEG XL, 8 WebP, 9 camera RAW, which is only read).
constexpr int LxFormatJpeg = LxGraphicsFormatJpeg;
constexpr int LxFormatTiff = LxGraphicsFormatTiff;
constexpr int LxFormatPng = LxGraphicsFormatPng;
constexpr int LxFormatBmp = LxGraphicsFormatBmp;
constexpr int LxFormatLxi = LxGraphicsFormatLxi;
constexpr int LxFormatHeic = LxGraphicsFormatHeic;
constexpr int LxFormatAvif = LxGraphicsFormatAvif;
constexpr int LxFormatJxl = LxGraphicsFormatJxl;
constexpr int LxFormatWebp = LxGraphicsFormatWebp;
constexpr int LxFormatRaw = LxGraphicsFormatRaw;

// Default extension of a format index (".jpg" ...), empty for others.
QString LxFormatExtension(int FormatIndex);
// True when FileName's extension is one of the format's masks (case-insensitive).
bool LxFormatMatchesExtension(int FormatIndex, const QString& FileName);

// What an 8-bit RGB result lacks of its source, for a message: "16-bit samples, transparency
// and 2 further pages"; empty when nothing is lost.
QString LxRewriteLossText(const TLxRewriteLoss& Loss);

// Drops the metadata segments of JPEG file data: APP1 (EXIF, XMP), APP0 other than JFIF,
// APP2 other than the colour profile, APP3..APP13, APP15 and comments. False (Data
// unchanged) for data that is not a well-formed JPEG up to its first scan.
bool LxStripJpegMetadata(QByteArray& Data);

class TLxBatchImage
{
public:
  TLxBatchImage() = default;
  TLxBatchImage(const TLxBatchImage&) = delete;
  TLxBatchImage& operator=(const TLxBatchImage&) = delete;

  // Reads the file and its header (size, format, metadata); no pixels yet.
  bool Open(const QString& FileName, QString& Error);
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Bytes of the file as read.
  int64_t FileSize() const { return FFileSize; }
  // 0..4, or -1 for a format no encoder writes (read through the toolkit's readers).
  int FormatIndex() const { return FFormatIndex; }
  // What any result, written with 8 bits per sample in red, green and blue, loses of the file.
  const TLxRewriteLoss& RewriteLoss() const { return FRewriteLoss; }

  // Decodes the pixels into Image(); the compressed data is released afterwards. Rows, when
  // given, hears of every band of rows as it becomes final (JPEG band by band, other
  // formats all at once at the end); Image() has its memory before the first call.
  bool Decode(QString& Error, const TLxDecodedRows& Rows = {});

  // A JPEG the codecs decode band by band, so that DecodeResized streams it.
  bool CanDecodeResized() const;
  // Decode and Resize in one, with exactly their pixels and result, without holding the whole
  // image: the bands of the decode go through the resampler (on a thread of its own) as they
  // come, and only the rows it still needs keep their memory. Falls back to Decode and
  // Resize for a file that does not decode in bands.
  bool DecodeResized(int NewWidth, int NewHeight, TLxResampling Resampling, QString& Error);

  TLxLTBitmap& Image() { return *FImage.FBitmap; }
  const TLxLTBitmap& Image() const { return *FImage.FBitmap; }
  const TLxPropertyItems& Properties() const { return FImage.FProperties; }
  int32_t XResolution() const { return FImage.FXResolution; }
  int32_t YResolution() const { return FImage.FYResolution; }
  // The JPEG object holds the file's compressed data.
  bool HasLosslessJpeg() const { return FImage.HasLosslessJpeg(); }

  // Whole-image operations (TLxImage's); false (image unchanged) when memory was refused.
  bool RotateLeft() { return FImage.RotateLeft(); }
  bool RotateRight() { return FImage.RotateRight(); }
  bool MirrorHorizontal() { return FImage.MirrorHorizontal(); }
  bool FlipVertical() { return FImage.FlipVertical(); }
  // The EXIF orientation item: 1..8, or 1 when missing, damaged or out of range.
  int Orientation() const { return FImage.Orientation(); }
  // Turns the image upright from its orientation (the JPEG object too) and sets the item to
  // 1; false when memory was refused (the item then still describes the pixels).
  bool ApplyOrientation() { return FImage.ApplyOrientation(); }
  // Rect ∩ image; false when that is empty.
  bool Crop(const TRect& Rect) { return FImage.Crop(Rect); }
  // The resized corner is compared at once, so that a JPEG save need not decode the file again.
  bool Resize(int NewWidth, int NewHeight, TLxResampling Resampling = TLxResampling::Lanczos)
  {
    return FImage.Resize(NewWidth, NewHeight, Resampling, true);
  }

  // Nothing but the pixels and the resolution is written: no EXIF, XMP, IPTC or comment
  // (a JPEG keeps its JFIF header, colour profile and colour transform segments).
  void StripMetadata();

  // Converts the pixels from the image's colour profile into Target (empty: sRGB) and makes
  // Embedded (empty: none) the profile written. A damaged or non-RGB profile of the image is
  // taken as sRGB, and Note says so; otherwise Note is left as it is.
  void ConvertColours(const QByteArray& Target, const QByteArray& Embedded, QString& Note);
  const QByteArray& ColourProfile() const { return FImage.FColorProfile; }

  // The pixels were corrected: a JPEG save encodes them at once instead of first comparing
  // them with the JPEG object's data (a second full decode) to find that they differ.
  void MarkPixelsEdited() { FImage.MarkPixelsEdited(); }

  // Writes FileName (replacing it) in a writable format. Quality applies to JPEG encodes
  // (below 0: the source's own) and to HEIC, AVIF, JPEG XL and WebP (below 0: the format's
  // default); LXI encodes at 100; Lossless writes WebP and JPEG XL losslessly. JPEGs are
  // encoded in memory, so that a run with several threads per job writes large ones in pieces
  // (LxSetJpegEncodeThreads).
  bool Save(const QString& FileName, int FormatIndex, int Quality, QString& Error, bool Lossless = false);

private:
  TLxGraphicsFile FFile;
  QString FFileName;
  TLxImage FImage;
  TLxRewriteLoss FRewriteLoss;
  int FFormatIndex = -1;
  bool FOpen = false;
  bool FStripMetadata = false;
  int FWidth = 0;
  int FHeight = 0;
  int64_t FFileSize = 0;
};
