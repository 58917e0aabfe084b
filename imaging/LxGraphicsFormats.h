// LxGraphicsFormats: the image file formats.
//
// TLxGraphicsFormats moves images between files and documents: the four codec formats, the
// program's own LXI format and the hook into the plug-in exchange file. TLxGraphicsFileInfo
// and TLxGraphicsThumbnail describe a file for the open dialog.
#pragma once

#include <QImage>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>

#include "foundation/LxClasses.h"
#include "imaging/LxLxi.h"
#include "kernels/LxBitmap.h"
#include "platform/ImageCodecs.h"
#include "platform/LosslessJpeg.h"

#include <condition_variable>
#include <mutex>
#include <thread>

class TLxDocument;
class TLxGraphicsDocument;

// Keys of the format table; -1 marks a document that was read from the plug-in exchange file
// or from a format outside the table (see TLxGraphicsDocument::FFromExchange).
enum : int32_t
{
  LxGraphicsFormatJpeg = 0,
  LxGraphicsFormatTiff = 1,
  LxGraphicsFormatPng = 2,
  LxGraphicsFormatBmp = 3,
  LxGraphicsFormatLxi = 4,
  LxGraphicsFormatHeic = 5,
  LxGraphicsFormatAvif = 6,
  LxGraphicsFormatJxl = 7,
  LxGraphicsFormatWebp = 8,
  LxGraphicsFormatRaw = 9,  // read only
  LxGraphicsFormatCount = 10,
  LxGraphicsFormatOther = -1,
};

// The lossy formats beside JPEG, each with its own quality (HEIC, AVIF, JPEG XL, WebP).
bool LxIsQualityFormat(int32_t FormatIndex);
// WebP and JPEG XL also store losslessly.
bool LxFormatOffersLossless(int32_t FormatIndex);
// The quality each lossy format starts with, chosen for about the look of a JPEG of quality 80.
int LxDefaultFormatQuality(int32_t FormatIndex);
// A format the program writes (a camera RAW file is only read).
bool LxIsWritableFormat(int32_t FormatIndex);

// Resolution given to images whose file states none, so that printing has a size.
constexpr int32_t LxDefaultResolution = 96;

// LXI: LxIsPlainLxiHeader, LxUnscrambleLxiData, LxScrambleLxiData (imaging/LxLxi.h).

// The plug-in exchange reader and writer (installed by the exchange unit). Without them no
// file is an exchange file and exchange saves fail.
using TLxExchangeFileHandler = std::function<bool(const QString& FileName, TLxGraphicsDocument* Document)>;
void LxSetExchangeFileHandlers(TLxExchangeFileHandler Load, TLxExchangeFileHandler Save);

class TLxGraphicsFileInfo : public TLxFileInfo
{
public:
  // Opens the file as an image; the text stays empty when it is not one.
  explicit TLxGraphicsFileInfo(const QString& FileName);
  void GetDescription(QString& Text) override { Text = FInfoText; }

  // Format, size, date and camera of an opened image, lines joined by line feeds.
  static QString BuildInfoText(const TLxCodecImage& Image);

  QString FInfoText;
};

class TLxGraphicsThumbnail : public TLxThumbnail
{
public:
  // The picture fitted into Width x Height keeping its aspect ratio, turned by its EXIF
  // orientation (1: as stored) the way opening turns it.
  TLxGraphicsThumbnail(const TLxCodecImage& Image, int Width, int Height, int Orientation = 1);
  // Centred in Area (halves rounded down).
  void Draw(QPainter& Painter, const TLxRect& Area, TLxRect& Drawn) override;

  // Size of a Width x Height picture fitted into a BoxWidth x BoxHeight box (at least 1 x 1).
  static void FitSize(int Width, int Height, int BoxWidth, int BoxHeight, int& FitWidth, int& FitHeight);

  QImage FImage;
};

// ---- what the open dialog says about a photograph ----

// An EXIF date ("2008:07:22 22:19:57") in Locale's short date and time; other text unchanged.
QString LxExifDateText(const QString& Raw, const QLocale& Locale);
// Make and model as one name; the model alone when it already starts with the make's first word
// ("Canon" and "Canon EOS 40D", "NIKON CORPORATION" and "NIKON D70").
QString LxCameraName(const QString& Make, const QString& Model);
// Image shown upright for an EXIF orientation (1..8; other values leave it as it is).
QImage LxOrientedImage(const QImage& Image, int Orientation);
// The orientation item of a file's property items; 1 when there is none or it is damaged.
int LxItemsOrientation(const TLxPropertyItems& Items);

// ---- the road between files and pixels, shared by the image formats and halvora-cli ----

// The whole file in memory. False for folders, empty, unreadable or oversized files and when
// the memory is refused; Error (when given) then says which, in a few words.
bool LxReadGraphicsFile(const QString& FileName, QByteArray& Data, QString* Error = nullptr);

// Loads FileName into a JPEG object; an LXI file goes in through a private plain copy of its
// unscrambled bytes Plain (the object reads files only, and the user's file is never written
// by opening it). False when the object cannot read it.
bool LxLoadJpegObject(IBJPEG& Jpeg, const QString& FileName, bool Lxi, const QByteArray& Plain);

// An image file on its way into pixels: read whole, LXI undone in memory, opened by the
// codecs, the lossless JPEG object loaded, then decoded. The image document's load and
// halvora-cli's go this one way: Open (the size is known), LoadJpegObject when
// WantsJpegObject (it may run on another thread while the image decodes), DecodeBands, and
// DecodeWhole when the codecs could not decode.
class TLxGraphicsFile
{
public:
  TLxGraphicsFile() = default;
  TLxGraphicsFile(const TLxGraphicsFile&) = delete;
  TLxGraphicsFile& operator=(const TLxGraphicsFile&) = delete;

  // False when the file cannot be read or is no image; Error (when given) says why. When the
  // codecs cannot open a file that looks like a JPEG, the JPEG object reads it now and its
  // size decides the image's.
  bool Open(const QString& FileName, QString* Error = nullptr);
  // The codecs read a JPEG: the JPEG object should read its own copy of the file.
  bool WantsJpegObject() const { return FLooksJpeg && FCodecJpeg; }
  // Never throws; a failure leaves no object loaded.
  void LoadJpegObject();
  // Decodes into Pixels (Width x Height, 24-bit) through the codecs, in bands that Rows hears
  // of (false stops the decode). False when the codecs cannot.
  bool DecodeBands(const TLxPixels& Pixels, const TLxDecodedRows& Rows) const;
  // Decodes through the loaded JPEG object, all at once.
  bool DecodeWhole(const TLxPixels& Pixels);
  // The file's bytes and the codecs' hold on them are released.
  void CloseCodecs()
  {
    FCodec.Close();
    FData = QByteArray();
  }

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // Bytes of the file as read.
  int64_t FileSize() const { return FFileSize; }
  bool IsLxi() const { return FLxi; }
  // A successful decode writes every pixel (a JPEG).
  bool DecodeWritesEveryPixel() const { return FJpegLoaded || FCodecJpeg; }
  // 0..4, or -1 for a format outside the table.
  int32_t FormatIndex() const;
  const TLxCodecImage& Codecs() const { return FCodec; }
  bool CodecsOpen() const { return FCodecOpen; }
  bool JpegObjectLoaded() const { return FJpegLoaded; }
  // The loaded JPEG object, or a fresh empty one (saves then go through the codecs).
  IBJPEGRef TakeJpegObject();

private:
  QString FFileName;
  QByteArray FData;
  int64_t FFileSize = 0;
  TLxCodecImage FCodec;
  IBJPEGRef FJpeg;
  bool FLxi = false;
  bool FCodecOpen = false;
  bool FCodecJpeg = false;
  bool FLooksJpeg = false;
  bool FJpegLoaded = false;
  int FWidth = 0;
  int FHeight = 0;
};

// How an image is written.
struct TLxGraphicsSaveOptions
{
  // Quality of a JPEG the codecs encode (LXI encodes at 100 whatever this says).
  int JpegQuality = 80;
  // HEIC, AVIF, JPEG XL and WebP: 0..100, -1 for the format's default; Lossless (WebP, JPEG
  // XL) ignores the quality.
  int Quality = -1;
  bool Lossless = false;
  // The image's XMP packet, written into the formats that carry one.
  QByteArray Xmp;
  // Quality of a JPEG the JPEG object re-encodes; -1: the opened file's own.
  int ObjectQuality = -1;
  // The JPEG object may first compare the pixels with its data and write that unchanged; when
  // it may not, the pixels are encoded with the file's segments and its data is left uncut.
  bool ObjectMayKeepData = true;
  // JPEGs are encoded in memory, where LxSetJpegEncodeThreads may split a large one into
  // pieces for several threads, rather than straight to the file.
  bool EncodeInMemory = false;
  // The image's ICC profile, written as it is by the codecs (empty: none). The JPEG object
  // writes the file's own segments, the profile among them.
  QByteArray IccProfile;
};

// The quality the JPEG object's file was estimated to be written with; 0 without one.
int LxJpegSourceQuality(IBJPEG* Object);

// Writes Pixels (Width x Height, 24-bit) in a writable format, replacing FileName only once the
// new file is complete. With a JPEG object that holds an image (Jpeg may be null), JPEG and LXI
// go through it; otherwise through the codecs with Items (the embedded thumbnail's items are
// left out: they show the old picture) and the resolution.
bool LxSaveGraphicsFile(const QString& FileName, int32_t FormatIndex, const TLxPixels& Pixels, int Width,
                        int Height, IBJPEG* Jpeg, const TLxPropertyItems& Items, int32_t XResolution,
                        int32_t YResolution, const TLxGraphicsSaveOptions& Options);

// A second thread that takes the bands of an image as its decoder finishes them: Prepare runs
// there first (it takes the memory the bands go to; false ends the feeding), then Band for
// every band of final rows, and Idle (when given) between bands while it reports more to do.
// Without a thread (with FeedInline: also with one processor) Prepare and the bands run on the
// caller's thread in Ready. The bands are the same either way.
class TLxBandFeeder
{
public:
  struct TOptions
  {
    // The thread starts with the first band (the decoder has mapped its own memory by then)
    // instead of at once.
    bool StartWithFirstBand = false;
    // With one processor, or when no thread starts, the caller's thread feeds; otherwise
    // nothing is fed then.
    bool FeedInline = true;
    // Rows a band has at least (the last one excepted).
    int MinBand = 1;
  };
  using TPrepare = std::function<bool()>;
  using TBand = std::function<bool(int From, int To)>;  // false ends the feeding
  using TIdle = std::function<bool()>;

  TLxBandFeeder(int Height, const TOptions& Options, TPrepare Prepare, TBand Band, TIdle Idle = {});
  TLxBandFeeder(const TLxBandFeeder&) = delete;
  TLxBandFeeder& operator=(const TLxBandFeeder&) = delete;
  ~TLxBandFeeder();

  // Rows 0 .. Rows - 1 are final. False once Prepare has failed.
  bool Ready(int Rows);
  // Waits for the bands, or (Complete false) stops them. True when Prepare succeeded and,
  // with Complete, every row went in.
  bool Finish(bool Complete);
  // Prepare succeeded and every row went in (after Finish).
  bool Complete() const { return FPrepared > 0 && FFed == FHeight; }

private:
  void Start();
  void Run();

  const int FHeight;
  const TOptions FOptions;
  const TPrepare FPrepare;
  const TBand FBand;
  const TIdle FIdle;
  bool FStarted = false;
  bool FInline = false;
  std::thread FThread;
  std::mutex FLock;
  std::condition_variable FWake;
  int FReady = 0;                 // under FLock
  bool FStop = false;             // under FLock
  bool FCancel = false;           // under FLock
  int FFed = 0;                   // the feeding thread's; read after it ends
  std::atomic<int> FPrepared{0};  // 1 prepared, -1 refused
};

class TLxGraphicsFormats : public TLxDocumentFormats
{
public:
  TLxGraphicsFormats() = default;

  int Count() const override { return LxGraphicsFormatCount; }
  // The table record; a record with Id -1 and no text outside the table.
  TLxFileFormatInfo Items(int Index) const override;
  bool GetFileInfo(const QString& FileName, std::unique_ptr<TLxFileInfo>& Info) override;
  bool GetThumbnail(const QString& FileName, int Width, int Height,
                    std::unique_ptr<TLxThumbnail>& Thumbnail) override;
  // JPEG, TIFF, PNG, BMP, HEIC, AVIF, JPEG XL, WebP.
  void GetSaveFormats(TLxFileFormatArray& Formats) override;
  bool Load(TLxDocument* Document, const QString& FileName, int32_t& FormatIndex) override;
  bool Save(TLxDocument* Document, const QString& FileName, int32_t FormatIndex) override;
  QString LoadFailureReason(const QString& FileName) override;
  bool SaveCancelled() const override { return FSaveCancelled; }
  // The system's message for the error of the last failed write, else that the image could
  // not be encoded.
  QString SaveFailureReason() const override;
  bool CanSave(int32_t FormatIndex) const { return FormatIndex == LxGraphicsFormatOther || LxIsWritableFormat(FormatIndex); }

  // The plug-in exchange reader and writer (the installed handlers).
  virtual bool LoadExchangeFile(const QString& FileName, TLxGraphicsDocument* Document);
  virtual bool SaveExchangeFile(const QString& FileName, TLxGraphicsDocument* Document);

  // MIME type of the encoder of a format key; empty for keys without one.
  static QString EncoderMimeType(int32_t FormatIndex);

  int32_t FJpegQuality = 80;
  // The last quality and lossless choice of each lossy format beside JPEG.
  struct TLossyChoice
  {
    int Quality = -1;  // -1: LxDefaultFormatQuality
    bool Lossless = false;
  };
  TLossyChoice FLossy[LxGraphicsFormatCount];
  // Set while Save As writes: a JPEG with its compressed data kept asks the quality too, its
  // own preselected (a plain Save reuses it without asking).
  bool FAskSourceQuality = false;
  // Opened photos are turned upright from their EXIF orientation (the item then says 1); the
  // graphics editor switches it on from its View menu.
  bool FApplyOrientation = false;

protected:
  // The host's quality question (LxQueryGraphicsJpegQuality).
  virtual bool QueryJpegQuality(TLxGraphicsDocument* Document, int& Quality);
  // The host's question for the other lossy formats (LxQueryGraphicsImageQuality).
  virtual bool QueryImageQuality(TLxGraphicsDocument* Document, int32_t FormatIndex, int& Quality, bool& Lossless);

private:
  bool LoadImage(TLxGraphicsDocument* Document, const QString& FileName, int32_t& FormatIndex);
  bool SaveImage(TLxGraphicsDocument* Document, const QString& FileName, int32_t FormatIndex);

  bool FSaveCancelled = false;
  int FSaveError = 0;  // errno of the last failed save; 0 when the system did not refuse it
};
