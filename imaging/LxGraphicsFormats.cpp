#include "imaging/LxGraphicsFormats.h"

#include "foundation/LxLocalizer.h"
#include "foundation/LxTextIds.h"
#include "kernels/LxOrientation.h"
#include "platform/Locale.h"
#include "imaging/LxDisplayColour.h"
#include "imaging/LxGraphicsDocument.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QTransform>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "kernels/PageMemory.h"

namespace {

TLxExchangeFileHandler gLoadExchange;
TLxExchangeFileHandler gSaveExchange;

bool ReadWholeFile(const QString& FileName, QByteArray& Data)
{
  return LxReadGraphicsFile(FileName, Data);
}

// Opens a file as an image; an LXI file is unscrambled in memory (the file is only read).
bool OpenImageFile(const QString& FileName, TLxCodecImage& Image, QByteArray* Data = nullptr,
                   bool* Lxi = nullptr)
{
  QByteArray Bytes;
  if (!ReadWholeFile(FileName, Bytes))
    return false;
  const bool IsLxi = LxUnscrambleLxiData(Bytes);
  if (Lxi)
    *Lxi = IsLxi;
  if (!Image.OpenMemory(Bytes))
    return false;
  if (Data)
    *Data = std::move(Bytes);
  return true;
}

// Inverts the first 16 bytes of a freshly written file in place when they are a plain JPEG
// header as the LXI test defines.
bool ScrambleFileInPlace(const QString& FileName)
{
  QFile File(FileName);
  if (!File.open(QIODevice::ReadWrite) || File.size() <= 16)
    return false;
  QByteArray Head = File.read(16);
  if (Head.size() != 16 || !LxScrambleLxiData(Head))
    return false;
  return File.seek(0) && File.write(Head) == 16 && File.flush();
}

// A property value as a single-byte, zero-terminated string.
QString PropertyText(const TLxCustomProperties& Bag, int Index)
{
  const TLxPropertyEntry* Item = Bag.Items(Index);
  if (!Item || !Item->Data || Item->Size == 0)
    return QString();
  const char* Bytes = static_cast<const char*>(Item->Data);
  const auto End = std::find(Bytes, Bytes + Item->Size, '\0');
  return QString::fromLatin1(Bytes, static_cast<qsizetype>(End - Bytes));
}

// Integer division rounding toward minus infinity.
int32_t FloorDiv2(int32_t Value)
{
  return Value >= 0 ? Value / 2 : -((-Value + 1) / 2);
}

}  // namespace

bool LxReadGraphicsFile(const QString& FileName, QByteArray& Data, QString* Error)
{
  const auto Fail = [Error](const QString& Reason) {
    if (Error)
      *Error = Reason;
    return false;
  };
  const QFileInfo Info(FileName);
  if (!Info.exists())
    return Fail(QStringLiteral("no such file"));
  if (Info.isDir())
    return Fail(QStringLiteral("is a folder, not an image file"));
  if (!Info.isFile())
    return Fail(QStringLiteral("is not a regular file"));
  QFile File(FileName);
  if (!File.open(QIODevice::ReadOnly))
    return Fail(QStringLiteral("cannot be read (%1)").arg(File.errorString()));
  const qint64 Size = File.size();
  if (Size <= 0)
    return Fail(QStringLiteral("the file is empty"));
  if (Size > (qint64(1) << 31) - 1)
    return Fail(QStringLiteral("the file is too large"));
  try {
    Data = File.readAll();
  } catch (const std::bad_alloc&) {
    return Fail(QStringLiteral("not enough memory to read the file"));
  }
  if (Data.size() != Size)
    return Fail(QStringLiteral("cannot be read completely"));
  return true;
}

bool LxLoadJpegObject(IBJPEG& Jpeg, const QString& FileName, bool Lxi, const QByteArray& Plain)
{
  if (!Lxi)
    return Jpeg.Load(FileName, 0) != 0;
  QTemporaryFile Copy(QDir::tempPath() + QStringLiteral("/halvora-lxi-XXXXXX.jpg"));
  if (!Copy.open() || Copy.write(Plain) != Plain.size() || !Copy.flush())
    return false;
  Copy.close();
  return Jpeg.Load(Copy.fileName(), 0) != 0;
}

void LxSetExchangeFileHandlers(TLxExchangeFileHandler Load, TLxExchangeFileHandler Save)
{
  gLoadExchange = std::move(Load);
  gSaveExchange = std::move(Save);
}

// ---------------------------------------------------------------------------------------------
// File information and thumbnails
// ---------------------------------------------------------------------------------------------

TLxGraphicsFileInfo::TLxGraphicsFileInfo(const QString& FileName) : TLxFileInfo(FileName)
{
  TLxCodecImage Image;
  if (OpenImageFile(FileName, Image))
    FInfoText = BuildInfoText(Image);
}

QString TLxGraphicsFileInfo::BuildInfoText(const TLxCodecImage& Image)
{
  QString Text;
  const char* Format = nullptr;
  switch (Image.RawFormat()) {
  case TLxRawFormat::Bmp: Format = "BMP"; break;
  case TLxRawFormat::Jpeg: Format = "JPEG"; break;
  case TLxRawFormat::Png: Format = "PNG"; break;
  case TLxRawFormat::Tiff: Format = "TIFF"; break;
  case TLxRawFormat::Heif: Format = "HEIF"; break;
  case TLxRawFormat::Avif: Format = "AVIF"; break;
  case TLxRawFormat::Jxl: Format = "JPEG XL"; break;
  case TLxRawFormat::Webp: Format = "WebP"; break;
  case TLxRawFormat::Raw: Format = "Camera RAW"; break;
  default: break;
  }
  if (Format)
    Text = LxLocalString(TextFormat) + QStringLiteral(": ") + QLatin1String(Format);
  Text += QLatin1Char('\n') + LxLocalString(TextDimensions) + QStringLiteral(": ") +
          QString::asprintf("%d x %d", Image.Width(), Image.Height());

  TLxCustomProperties Bag;
  LxPropertyItemsToBag(Image.Properties(), Bag);
  const int DateIndex = Bag.IndexOf(306);
  if (DateIndex >= 0) {
    // Dates read as the program's language writes them.
    const QString Name = LxLocaleNameFromLangId(CurrentLanguage());
    const QLocale Locale = Name.isEmpty() ? QLocale() : QLocale(Name);
    Text += QLatin1Char('\n') + LxLocalString(TextDateTaken) + QStringLiteral(": ") +
            LxExifDateText(PropertyText(Bag, DateIndex), Locale);
  }
  const int MakeIndex = Bag.IndexOf(271);
  const int ModelIndex = Bag.IndexOf(272);
  if (MakeIndex >= 0 || ModelIndex >= 0) {
    const QString Make = MakeIndex >= 0 ? PropertyText(Bag, MakeIndex) : QString();
    const QString Model = ModelIndex >= 0 ? PropertyText(Bag, ModelIndex) : QString();
    Text += QLatin1Char('\n') + LxLocalString(TextCamera) + QStringLiteral(": ") + LxCameraName(Make, Model);
  }
  return Text;
}

QString LxExifDateText(const QString& Raw, const QLocale& Locale)
{
  const QString Trimmed = Raw.trimmed();
  const QDateTime When = QDateTime::fromString(Trimmed, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
  if (!When.isValid())
    return Trimmed;
  return Locale.toString(When.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         Locale.toString(When.time(), QLocale::ShortFormat);
}

QString LxCameraName(const QString& Make, const QString& Model)
{
  const QString M = Make.simplified();
  const QString N = Model.simplified();
  if (M.isEmpty())
    return N;
  if (N.isEmpty())
    return M;
  const QString Brand = M.section(QLatin1Char(' '), 0, 0);
  if (N.startsWith(Brand, Qt::CaseInsensitive) && (N.size() == Brand.size() || N.at(Brand.size()) == QLatin1Char(' ')))
    return N;
  return M + QLatin1Char(' ') + N;
}

QImage LxOrientedImage(const QImage& Image, int Orientation)
{
  uint8_t Steps[2] = {0, 0};
  const int Count = LxOrientationSteps(Orientation, Steps);
  QImage Result = Image;
  for (int i = 0; i < Count; ++i) {
    switch (Steps[i]) {
    case 1: Result = Result.transformed(QTransform().rotate(-90)); break;
    case 2: Result = Result.transformed(QTransform().rotate(90)); break;
    case 3: Result = Result.mirrored(true, false); break;
    default: Result = Result.mirrored(false, true); break;
    }
  }
  return Result;
}

int LxItemsOrientation(const TLxPropertyItems& Items)
{
  for (const TLxPropertyItem& Item : Items) {
    if (Item.Id != LxOrientationTag)
      continue;
    // One SHORT in the host's order; anything else counts as upright.
    if (Item.Type != 3 || Item.Value.size() != 2)
      return 1;
    const auto* B = reinterpret_cast<const uint8_t*>(Item.Value.constData());
    const int Value = B[0] | B[1] << 8;
    return Value >= 1 && Value <= 8 ? Value : 1;
  }
  return 1;
}

void TLxGraphicsThumbnail::FitSize(int Width, int Height, int BoxWidth, int BoxHeight, int& FitWidth,
                                   int& FitHeight)
{
  FitWidth = FitHeight = 0;
  if (Width <= 0 || Height <= 0 || BoxWidth <= 0 || BoxHeight <= 0)
    return;
  // Scaled until one side fills the box; the other side rounds down.
  if (static_cast<int64_t>(Width) * BoxHeight >= static_cast<int64_t>(Height) * BoxWidth) {
    FitWidth = BoxWidth;
    FitHeight = static_cast<int>(static_cast<int64_t>(Height) * BoxWidth / Width);
  } else {
    FitHeight = BoxHeight;
    FitWidth = static_cast<int>(static_cast<int64_t>(Width) * BoxHeight / Height);
  }
  FitWidth = std::max(FitWidth, 1);
  FitHeight = std::max(FitHeight, 1);
}

TLxGraphicsThumbnail::TLxGraphicsThumbnail(const TLxCodecImage& Image, int Width, int Height, int Orientation)
{
  // Orientations 5 to 8 stand the picture on its side: it is fitted as it will be shown.
  const bool Sideways = Orientation >= 5 && Orientation <= 8;
  int W = 0, H = 0;
  if (Sideways)
    FitSize(Image.Height(), Image.Width(), Width, Height, H, W);
  else
    FitSize(Image.Width(), Image.Height(), Width, Height, W, H);
  if (W > 0 && H > 0)
    FImage = LxOrientedImage(Image.Thumbnail(W, H), Orientation);
  // The preview shows the colours the view will show.
  if (const auto Transform = LxDisplayTransform(Image.IccProfile()); Transform && !FImage.isNull()) {
    if (FImage.format() != QImage::Format_BGR888)
      FImage = FImage.convertToFormat(QImage::Format_BGR888);
    for (int y = 0; y < FImage.height(); ++y)
      Transform->Apply(FImage.scanLine(y), FImage.scanLine(y), size_t(FImage.width()));
  }
}

void TLxGraphicsThumbnail::Draw(QPainter& Painter, const TLxRect& Area, TLxRect& Drawn)
{
  const int32_t W = FImage.width(), H = FImage.height();
  const int32_t L = Area.Left + FloorDiv2(Area.Width() - W);
  const int32_t T = Area.Top + FloorDiv2(Area.Height() - H);
  Drawn = TLxRect{L, T, L + W, T + H};
  if (!FImage.isNull())
    Painter.drawImage(QPoint(L, T), FImage);
}

// ---------------------------------------------------------------------------------------------
// TLxGraphicsFile
// ---------------------------------------------------------------------------------------------

bool TLxGraphicsFile::Open(const QString& FileName, QString* Error)
{
  if (!LxReadGraphicsFile(FileName, FData, Error))
    return false;
  FFileName = FileName;
  FFileSize = FData.size();
  FLxi = LxUnscrambleLxiData(FData);
  FCodecOpen = FCodec.OpenMemory(FData);
  const auto* D = reinterpret_cast<const uint8_t*>(FData.constData());
  FLooksJpeg = FData.size() > 3 && D[0] == 0xFF && D[1] == 0xD8 && D[2] == 0xFF;
  FCodecJpeg = FCodecOpen && FCodec.RawFormat() == TLxRawFormat::Jpeg;
  // When the codecs read the JPEG, the object reads its own copy later; otherwise its size
  // decides the image's.
  if (FLooksJpeg && !FCodecJpeg)
    LoadJpegObject();
  if (!FJpegLoaded && !FCodecOpen) {
    if (Error)
      *Error = QStringLiteral("not a supported image, or the file is damaged");
    return false;
  }
  FWidth = FJpegLoaded ? FJpeg->Width() : FCodec.Width();
  FHeight = FJpegLoaded ? FJpeg->Height() : FCodec.Height();
  return true;
}

void TLxGraphicsFile::LoadJpegObject()
{
  try {
    FJpegLoaded = false;
    if (CreateJpegObject(FJpeg) != kBJPEG_S_OK || !FJpeg)
      return;
    FJpegLoaded = LxLoadJpegObject(*FJpeg, FFileName, FLxi, FData) && FJpeg->HasImage();
    // The file may have changed between the two reads: the sizes must agree.
    if (FJpegLoaded && FCodecOpen && (FJpeg->Width() != FCodec.Width() || FJpeg->Height() != FCodec.Height()))
      FJpegLoaded = false;
  } catch (const std::exception&) {
    FJpegLoaded = false;
  }
}

bool TLxGraphicsFile::DecodeBands(const TLxPixels& Pixels, const TLxDecodedRows& Rows) const
{
  // A freshly loaded JPEG object decodes the very bytes the codecs hold; the codecs report
  // bands as they go.
  const bool Banded = FCodecOpen && (!FJpegLoaded || FCodecJpeg);
  return Banded && FCodec.Decode(Pixels.FBits, Pixels.FStride, Rows);
}

bool TLxGraphicsFile::DecodeWhole(const TLxPixels& Pixels)
{
  return FJpegLoaded && FJpeg->Decode(Pixels.FBits, Pixels.FStride, 0) != 0;
}

int32_t TLxGraphicsFile::FormatIndex() const
{
  if (FLxi)
    return LxGraphicsFormatLxi;
  return FJpegLoaded || !FCodecOpen ? LxGraphicsFormatJpeg : LxFormatIndexOfRawFormat(FCodec.RawFormat());
}

IBJPEGRef TLxGraphicsFile::TakeJpegObject()
{
  if (!FJpegLoaded)
    CreateJpegObject(FJpeg);
  FJpegLoaded = false;
  return std::move(FJpeg);
}

// ---------------------------------------------------------------------------------------------
// TLxBandFeeder
// ---------------------------------------------------------------------------------------------

TLxBandFeeder::TLxBandFeeder(int Height, const TOptions& Options, TPrepare Prepare, TBand Band, TIdle Idle)
  : FHeight(Height), FOptions(Options), FPrepare(std::move(Prepare)), FBand(std::move(Band)), FIdle(std::move(Idle))
{
  if (!FOptions.StartWithFirstBand)
    Start();
}

TLxBandFeeder::~TLxBandFeeder()
{
  Finish(false);
}

void TLxBandFeeder::Start()
{
  FStarted = true;
  // Without inline feeding a thread is the only way: the processor count (a file read per
  // call) is asked only when it decides something.
  if (!FOptions.FeedInline || std::thread::hardware_concurrency() > 1) {
    try {
      FThread = std::thread([this] { Run(); });
      return;
    } catch (const std::system_error&) {
    }
  }
  if (!FOptions.FeedInline) {
    FPrepared = -1;
    return;
  }
  FInline = true;
  FPrepared = FPrepare() ? 1 : -1;
}

bool TLxBandFeeder::Ready(int Rows)
{
  if (!FStarted)
    Start();
  if (FInline) {
    if (FPrepared > 0 && Rows > FFed) {
      if (!FBand(FFed, Rows))
        FPrepared = -1;
      else
        FFed = Rows;
    }
    return FPrepared > 0;
  }
  if (!FThread.joinable())
    return FPrepared.load(std::memory_order_relaxed) >= 0;
  {
    std::lock_guard<std::mutex> Lock(FLock);
    FReady = std::max(FReady, Rows);
  }
  FWake.notify_one();
  return FPrepared.load(std::memory_order_relaxed) >= 0;
}

bool TLxBandFeeder::Finish(bool Complete)
{
  if (FThread.joinable()) {
    {
      std::lock_guard<std::mutex> Lock(FLock);
      FStop = true;
      FCancel = !Complete;
    }
    FWake.notify_one();
    FThread.join();
  }
  return FPrepared > 0 && (!Complete || FFed == FHeight);
}

void TLxBandFeeder::Run()
{
  FPrepared = FPrepare() ? 1 : -1;
  if (FPrepared < 0)
    return;
  bool Idling = static_cast<bool>(FIdle);
  const int MinBand = std::max(FOptions.MinBand, 1);
  for (;;) {
    int Upto;
    {
      std::unique_lock<std::mutex> Lock(FLock);
      const auto Band = [&] {
        return FStop || FReady - FFed >= MinBand || (FReady == FHeight && FFed < FHeight);
      };
      if (!Band()) {
        if (Idling) {
          Lock.unlock();
          Idling = FIdle();
          continue;
        }
        FWake.wait(Lock, Band);
      }
      if (FStop && FCancel)
        return;
      Upto = FReady;
      if (Upto == FFed) {
        if (FStop)
          return;
        continue;
      }
    }
    if (!FBand(FFed, Upto))
      return;
    FFed = Upto;
  }
}

// ---------------------------------------------------------------------------------------------
// TLxGraphicsFormats
// ---------------------------------------------------------------------------------------------

TLxFileFormatInfo TLxGraphicsFormats::Items(int Index) const
{
  static const struct
  {
    const char* Name;
    const char* Mask;
    const char* Ext;
  } Table[] = {
      {"JPEG", "*.jpg;*.jpeg", ".jpg"},
      {"TIFF", "*.tif;*.tiff", ".tif"},
      {"PNG", "*.png", ".png"},
      {"BMP", "*.bmp;*.rle;*.dib", ".bmp"},
      {"LXI", "*.lxi", ".lxi"},
      {"HEIC", "*.heic;*.heif;*.hif", ".heic"},
      {"AVIF", "*.avif", ".avif"},
      {"JPEG XL", "*.jxl", ".jxl"},
      {"WebP", "*.webp", ".webp"},
      {"Camera RAW",
       "*.dng;*.cr2;*.cr3;*.crw;*.nef;*.nrw;*.arw;*.srf;*.sr2;*.raf;*.orf;*.rw2;*.rwl;*.pef;*.srw;*.x3f;"
       "*.3fr;*.fff;*.iiq;*.mos;*.mrw;*.erf;*.kdc;*.dcr;*.mef",
       ".dng"},
  };
  static_assert(std::size(Table) == LxGraphicsFormatCount);
  TLxFileFormatInfo Info;
  if (Index < 0 || Index >= Count()) {
    Info.Id = -1;
    return Info;
  }
  MakeFormatInfo(Index, QLatin1String(Table[Index].Name), QLatin1String(Table[Index].Mask), Info,
                 QLatin1String(Table[Index].Ext));
  return Info;
}

bool TLxGraphicsFormats::GetFileInfo(const QString& FileName, std::unique_ptr<TLxFileInfo>& Info)
{
  const QFileInfo File(FileName);
  if (!File.exists() || File.isDir())
    return false;
  Info = std::make_unique<TLxGraphicsFileInfo>(FileName);
  return true;
}

bool TLxGraphicsFormats::GetThumbnail(const QString& FileName, int Width, int Height,
                                      std::unique_ptr<TLxThumbnail>& Thumbnail)
{
  TLxCodecImage Image;
  try {
    if (!OpenImageFile(FileName, Image))
      return false;
    const int Orientation = FApplyOrientation ? LxItemsOrientation(Image.Properties()) : 1;
    auto Result = std::make_unique<TLxGraphicsThumbnail>(Image, Width, Height, Orientation);
    if (Result->FImage.isNull())
      return false;
    Thumbnail = std::move(Result);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void TLxGraphicsFormats::GetSaveFormats(TLxFileFormatArray& Formats)
{
  Formats.clear();
  for (int i = LxGraphicsFormatJpeg; i < LxGraphicsFormatCount; ++i)
    if (i != LxGraphicsFormatLxi && LxIsWritableFormat(i))
      Formats.push_back(Items(i));
}

bool LxIsQualityFormat(int32_t FormatIndex)
{
  return FormatIndex >= LxGraphicsFormatHeic && FormatIndex <= LxGraphicsFormatWebp;
}

bool LxFormatOffersLossless(int32_t FormatIndex)
{
  return FormatIndex == LxGraphicsFormatJxl || FormatIndex == LxGraphicsFormatWebp;
}

int LxDefaultFormatQuality(int32_t FormatIndex)
{
  switch (FormatIndex) {
  case LxGraphicsFormatHeic: return 50;
  case LxGraphicsFormatAvif: return 60;
  case LxGraphicsFormatJxl: return 80;  // distance 1.9
  case LxGraphicsFormatWebp: return 80;
  default: return 80;
  }
}

bool LxIsWritableFormat(int32_t FormatIndex)
{
  return FormatIndex >= LxGraphicsFormatJpeg && FormatIndex < LxGraphicsFormatCount && FormatIndex != LxGraphicsFormatRaw;
}

QString TLxGraphicsFormats::EncoderMimeType(int32_t FormatIndex)
{
  switch (FormatIndex) {
  case LxGraphicsFormatJpeg:
  case LxGraphicsFormatLxi: return QStringLiteral("image/jpeg");
  case LxGraphicsFormatTiff: return QStringLiteral("image/tiff");
  case LxGraphicsFormatPng: return QStringLiteral("image/png");
  case LxGraphicsFormatBmp: return QStringLiteral("image/bmp");
  case LxGraphicsFormatHeic: return QStringLiteral("image/heic");
  case LxGraphicsFormatAvif: return QStringLiteral("image/avif");
  case LxGraphicsFormatJxl: return QStringLiteral("image/jxl");
  case LxGraphicsFormatWebp: return QStringLiteral("image/webp");
  default: return QString();
  }
}

bool TLxGraphicsFormats::LoadExchangeFile(const QString& FileName, TLxGraphicsDocument* Document)
{
  return gLoadExchange && gLoadExchange(FileName, Document);
}

bool TLxGraphicsFormats::SaveExchangeFile(const QString& FileName, TLxGraphicsDocument* Document)
{
  return gSaveExchange && gSaveExchange(FileName, Document);
}

bool TLxGraphicsFormats::QueryJpegQuality(TLxGraphicsDocument* Document, int& Quality)
{
  return LxQueryGraphicsJpegQuality(Document, Quality);
}

bool TLxGraphicsFormats::QueryImageQuality(TLxGraphicsDocument* Document, int32_t FormatIndex, int& Quality,
                                           bool& Lossless)
{
  return LxQueryGraphicsImageQuality(Document, FormatIndex, Quality, Lossless);
}

bool TLxGraphicsFormats::Load(TLxDocument* Document, const QString& FileName, int32_t& FormatIndex)
{
  auto* Doc = qobject_cast<TLxGraphicsDocument*>(Document);
  if (!Doc)
    return false;
  TLxGraphicsFileBusy Busy;
  if (LoadExchangeFile(FileName, Doc)) {
    Doc->FFromExchange = true;
    FormatIndex = LxGraphicsFormatOther;
    // Tools compute from the working copy and printing needs a resolution, whichever reader
    // filled the document.
    Doc->ResetWorkingCopy();
    if (Doc->FProperties->FXResolution <= 0 || Doc->FProperties->FYResolution <= 0)
      Doc->FProperties->FXResolution = Doc->FProperties->FYResolution = LxDefaultResolution;
    return true;
  }
  try {
    return LoadImage(Doc, FileName, FormatIndex);
  } catch (const std::exception&) {
    // Memory or a thread refused: a failed load.
    return false;
  }
}

namespace {

// Clears the bytes after the pixels of rows From .. To - 1 (rows are padded to 4 bytes), which
// no decoder or copy writes and reused memory may hold anything in.
void ClearRowPadding(const TLxPixels& Pixels, int From, int To)
{
  const size_t Used = size_t(Pixels.FWidth) * size_t(Pixels.FBytesPerPixel);
  if (!Pixels.FBits || Pixels.FStride <= 0 || size_t(Pixels.FStride) <= Used)
    return;
  for (int y = From; y < To; ++y)
    std::memset(Pixels.FBits + ptrdiff_t(y) * Pixels.FStride + Used, 0, size_t(Pixels.FStride) - Used);
}

// Runs Side (loading the JPEG object from its own copy of the file) on a second thread while
// the image decodes; with one processor, or when no thread starts, on the caller's thread. Side
// must not throw.
class TSideLoad
{
public:
  TSideLoad(int Rows, std::function<void()> Side)
    : FSide(std::move(Side)),
      FFeeder(Rows, TLxBandFeeder::TOptions{}, [this] { return Prepare(); }, [](int, int) { return true; })
  {
  }

  bool Ready(int Rows) { return FFeeder.Ready(Rows); }
  bool Finish(bool Complete) { return FFeeder.Finish(Complete); }

private:
  bool Prepare()
  {
    if (FSide)
      FSide();
    return true;
  }

  const std::function<void()> FSide;
  // Last: its thread ends before the rest goes.
  TLxBandFeeder FFeeder;
};

}  // namespace

bool TLxGraphicsFormats::LoadImage(TLxGraphicsDocument* Doc, const QString& FileName, int32_t& FormatIndex)
{
  TLxGraphicsFile File;
  if (!File.Open(FileName))
    return false;
  const int W = File.Width(), H = File.Height();

  auto Image = std::make_unique<TLxLTBitmap>();
  // A JPEG decode that succeeds writes every pixel, so the image may take memory a
  // closed picture left behind instead of fresh pages the system must clear first.
  const bool Reuse = File.DecodeWritesEveryPixel();
  {
    std::optional<TLxReusePagesScope> Scope;
    if (Reuse)
      Scope.emplace();
    if (!Image->SetSize(W, H, LxPixelFormat24) || !Image->GetPixels())
      return false;
  }
  const TLxPixels& Pixels = *Image->GetPixels();
  bool Read = false;
  {
    // Declared after the image, so that its thread has ended before it is freed. The JPEG
    // object belongs to it until Finish: it reads its own copy of the file there while the
    // image decodes.
    TSideLoad Side(H, File.WantsJpegObject() ? std::function<void()>([&File] { File.LoadJpegObject(); })
                                             : nullptr);
    Read = File.DecodeBands(Pixels, [&](int First, int Count) {
      ClearRowPadding(Pixels, First, First + Count);
      return Side.Ready(First + Count);
    });
    Side.Finish(Read);
  }
  if (!Read && File.JpegObjectLoaded()) {
    Read = File.DecodeWhole(Pixels);
    ClearRowPadding(Pixels, 0, H);
  }
  if (!Read)
    return false;

  auto Properties = std::make_unique<TLxGraphicsDocumentProperties>();
  if (File.CodecsOpen())
    Properties->LoadFromImage(File.Codecs());
  else
    Properties->FXResolution = Properties->FYResolution = LxDefaultResolution;

  // Everything was read: the document takes it all at once.
  Doc->FImage = std::move(Image);
  // The original is the image until the image first changes.
  Doc->SetOriginalPending();
  Doc->FWorkingCopy->Clear();
  Doc->FProperties = std::move(Properties);
  FormatIndex = File.FormatIndex();
  Doc->FLosslessJpeg = File.TakeJpegObject();
  Doc->FFromExchange = false;
  Doc->FRewriteLoss = File.CodecsOpen() ? File.Codecs().RewriteLoss() : TLxRewriteLoss{};
  Doc->FFrameCount = File.CodecsOpen() ? std::max(File.Codecs().FrameCount(), 1) : 1;
  Doc->FPicture.FColorProfile = File.CodecsOpen() ? File.Codecs().IccProfile() : QByteArray();
  if (FApplyOrientation)
    Doc->ApplyOrientation();
  return true;
}

QString TLxGraphicsFormats::LoadFailureReason(const QString& FileName)
{
  switch (LxDiagnoseImageFile(FileName)) {
  case TLxOpenFailure::Missing:
    if (!QFileInfo::exists(FileName))
      return GetLocalString(TextOpenFailNotFound, QStringLiteral("The file does not exist."));
    return GetLocalString(TextOpenFailMissing, QStringLiteral("The file does not exist or cannot be read."));
  case TLxOpenFailure::Empty:
    return GetLocalString(TextOpenFailEmpty, QStringLiteral("The file is empty."));
  case TLxOpenFailure::NotImage:
    return GetLocalString(TextOpenFailNotImage, QStringLiteral("The file is not an image in a format the program reads."));
  case TLxOpenFailure::Damaged:
    return GetLocalString(TextOpenFailDamaged, QStringLiteral("The image data is damaged or incomplete."));
  case TLxOpenFailure::TooLarge: {
    // Grouped the user's way: the limit is a nine-digit number.
    return LxFormatName(GetLocalString(TextOpenFailTooLarge,
                                       QStringLiteral("The image is too large: this program opens images of at most %s pixels.")),
                        QLocale().toString(static_cast<qlonglong>(kLxMaxImagePixels)));
  }
  case TLxOpenFailure::Unsupported:
    return GetLocalString(TextOpenFailUnsupported,
                          QStringLiteral("This variant of the format is not supported (for example a TIFF with 12 bits per sample)."));
  case TLxOpenFailure::None:
    break;
  }
  return {};
}

bool TLxGraphicsFormats::Save(TLxDocument* Document, const QString& FileName, int32_t FormatIndex)
{
  FSaveCancelled = false;
  FSaveError = 0;
  // A failure before any write must not report an earlier save's reason.
  LxClearWriteError();
  auto* Doc = qobject_cast<TLxGraphicsDocument*>(Document);
  if (SaveImage(Doc, FileName, FormatIndex)) {
    // The file now holds what the document holds: nothing more to lose by writing it again.
    Doc->FRewriteLoss = TLxRewriteLoss{};
    return true;
  }
  if (!FSaveCancelled)
    FSaveError = LxLastWriteError();
  return false;
}

QString TLxGraphicsFormats::SaveFailureReason() const
{
  if (FSaveError != 0)
    return LxFormatName(GetLocalString(TextSystemReports, QStringLiteral("The system reports: %s")),
                        QString::fromLocal8Bit(std::strerror(FSaveError)));
  return GetLocalString(TextSaveEncodeFailed, QStringLiteral("The image could not be written in this format."));
}

bool TLxGraphicsFormats::SaveImage(TLxGraphicsDocument* Doc, const QString& FileName, int32_t FormatIndex)
{
  // A camera RAW file is only read: its document is saved in another format.
  if (!Doc || !CanSave(FormatIndex))
    return false;
  const bool JpegLike = FormatIndex == LxGraphicsFormatJpeg || FormatIndex == LxGraphicsFormatLxi;
  const bool Lossless = JpegLike && Doc->HasLosslessImage();
  int Quality = FJpegQuality;
  TLxGraphicsSaveOptions Options;
  if (FormatIndex == LxGraphicsFormatJpeg && !Lossless) {
    int Chosen = FJpegQuality;
    if (!QueryJpegQuality(Doc, Chosen)) {
      FSaveCancelled = true;
      return false;
    }
    FJpegQuality = std::clamp(Chosen, 0, 100);
    Quality = FJpegQuality;
  } else if (FormatIndex == LxGraphicsFormatJpeg && FAskSourceQuality) {
    const int Source = LxJpegSourceQuality(Doc->FLosslessJpeg.get());
    int Chosen = Source > 0 ? Source : FJpegQuality;
    if (!QueryJpegQuality(Doc, Chosen)) {
      FSaveCancelled = true;
      return false;
    }
    Chosen = std::clamp(Chosen, 0, 100);
    // The source's own quality keeps unchanged data as it is; another one re-encodes at it.
    if (Chosen != Source) {
      FJpegQuality = Chosen;
      Options.ObjectQuality = Chosen;
      Options.ObjectMayKeepData = false;
    }
  } else if (FormatIndex == LxGraphicsFormatLxi) {
    Quality = 100;
  } else if (LxIsQualityFormat(FormatIndex)) {
    TLossyChoice& Choice = FLossy[FormatIndex];
    int Chosen = Choice.Quality >= 0 ? Choice.Quality : LxDefaultFormatQuality(FormatIndex);
    bool Exact = Choice.Lossless && LxFormatOffersLossless(FormatIndex);
    if (!QueryImageQuality(Doc, FormatIndex, Chosen, Exact)) {
      FSaveCancelled = true;
      return false;
    }
    Choice.Quality = std::clamp(Chosen, 0, 100);
    Choice.Lossless = Exact && LxFormatOffersLossless(FormatIndex);
    Options.Quality = Choice.Quality;
    Options.Lossless = Choice.Lossless;
  }
  TLxGraphicsFileBusy Busy;
  Doc->BeforeSave();
  if (FormatIndex == LxGraphicsFormatOther) {
    // Only a document read from the exchange file goes back into it; an image of a foreign
    // format is saved through Save As in one of the table's formats.
    return Doc->IsExchangeDocument() && SaveExchangeFile(FileName, Doc);
  }
  const TLxPixels* Pixels = Doc->ImagePixels();
  if (!Pixels || !Pixels->FBits)
    return false;
  try {
    if (!Lossless) {
      // The embedded thumbnail shows the old picture: the document loses it too.
      Doc->FProperties->RemoveThumbnailItems();
    }
    Options.JpegQuality = Quality;
    Options.Xmp = Doc->FProperties->FXmp;
    Options.IccProfile = Doc->FPicture.FColorProfile;
    const auto Write = [&] {
      return LxSaveGraphicsFile(FileName, FormatIndex, *Pixels, Doc->FImage->GetWidth(), Doc->FImage->GetHeight(),
                                Lossless ? Doc->FLosslessJpeg.get() : nullptr, Doc->FProperties->PropertyItems(),
                                Doc->FProperties->FXResolution, Doc->FProperties->FYResolution, Options);
    };
    // HEIC and AVIF take seconds for a photograph: the window goes on painting meanwhile.
    if (FormatIndex == LxGraphicsFormatHeic || FormatIndex == LxGraphicsFormatAvif || FormatIndex == LxGraphicsFormatJxl)
      return LxRunSlowGraphicsWork([&] {
        try {
          return Write();
        } catch (const std::bad_alloc&) {
          return false;
        }
      });
    return Write();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

int LxJpegSourceQuality(IBJPEG* Object)
{
  if (!Object || !Object->HasImage())
    return 0;
  uint16_t Hint[2] = {0, 0};
  Object->GetSaveHint(Hint);
  return std::max(Hint[0], Hint[1]);
}

bool LxSaveGraphicsFile(const QString& FileName, int32_t FormatIndex, const TLxPixels& Pixels, int W, int H,
                        IBJPEG* Object, const TLxPropertyItems& Items, int32_t XResolution, int32_t YResolution,
                        const TLxGraphicsSaveOptions& Options)
{
  if (!LxIsWritableFormat(FormatIndex) || !Pixels.FBits)
    return false;
  const bool Lxi = FormatIndex == LxGraphicsFormatLxi;
  if ((FormatIndex == LxGraphicsFormatJpeg || Lxi) && Object && Object->HasImage()) {
    IBJPEG& Jpeg = *Object;
    // Only data that may be written unchanged has to be cut to the pixels first; a re-encode
    // takes the pixels alone, and cutting the whole file costs as much memory as the image.
    if (Options.ObjectMayKeepData)
      Jpeg.Crop(0, 0, W, H);
    int32_t Q = Options.ObjectQuality;
    if (Q < 0) {
      uint16_t Hint[2] = {0, 0};
      Jpeg.GetSaveHint(Hint);
      Q = std::max(Hint[0], Hint[1]);
    }
    const TBJPEGPixels Ref{Pixels.FBits, Pixels.FStride};
    // The image's size rather than 0 x 0, so that a size the object does not share is noticed.
    Jpeg.SetPixels(&Ref, Pixels.FStride, W, H);

    // An LXI file is written under a temporary name in the target's folder, scrambled there
    // and renamed over the target, so the target never holds a plain JPEG or a partial file.
    std::unique_ptr<QTemporaryFile> Temporary;
    QString Target = FileName;
    if (Lxi) {
      const QFileInfo Info(FileName);
      Temporary = std::make_unique<QTemporaryFile>(Info.absolutePath() + QStringLiteral("/.") +
                                                   Info.fileName() + QStringLiteral(".XXXXXX"));
      if (!Temporary->open()) {
        Jpeg.ReleasePixels();
        return false;
      }
      Temporary->close();
      Target = Temporary->fileName();
    }
    // The object writes its transformed compressed data when the pixels equal it, and
    // re-encodes them with the file's own segments otherwise.
    TBJPEGSaveOptions Save;
    const int32_t Values[9] = {0, 100, 0, 0, -1, -1, -1, Options.ObjectMayKeepData ? 2 : 0, Q};
    std::copy(std::begin(Values), std::end(Values), Save.Values);
    bool Ok = Jpeg.Save(Target, &Save) != 0;
    if (!Ok && Save.Values[7] != 0) {
      Save.Values[7] = 0;
      Ok = Jpeg.Save(Target, &Save) != 0;
    }
    Jpeg.ReleasePixels();
    if (Ok && Lxi) {
      Ok = ScrambleFileInPlace(Target) &&
           std::rename(QFile::encodeName(Target).constData(), QFile::encodeName(FileName).constData()) == 0;
    }
    return Ok;
  }

  // The embedded thumbnail shows the old picture: it never travels.
  TLxPropertyItems Kept;
  Kept.reserve(Items.size());
  for (const TLxPropertyItem& Item : Items)
    if (!LxIsThumbnailPropertyId(Item.Id))
      Kept.push_back(Item);
  TLxEncoderParams Params;
  Params.JpegQuality = Lxi ? 100 : Options.JpegQuality;
  Params.XResolution = XResolution;
  Params.YResolution = YResolution;
  Params.Properties = &Kept;
  Params.Quality = Options.Quality;
  Params.Lossless = Options.Lossless;
  Params.Xmp = Options.Xmp;
  Params.IccProfile = Options.IccProfile;
  const QString Mime = TLxGraphicsFormats::EncoderMimeType(FormatIndex);
  if (!Lxi && !(Options.EncodeInMemory && FormatIndex == LxGraphicsFormatJpeg))
    return LxSaveImageFile(FileName, Mime, Pixels.FBits, Pixels.FStride, W, H, Params);
  QByteArray Data;
  return LxEncodeImage(Mime, Pixels.FBits, Pixels.FStride, W, H, Params, Data) &&
         (!Lxi || LxScrambleLxiData(Data)) && LxWriteFileAtomically(FileName, Data);
}
