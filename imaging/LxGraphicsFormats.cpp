#include "imaging/LxGraphicsFormats.h"

#include "imaging/LxGraphicsDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryFile>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kernels/PageMemory.h"

namespace {

TLxExchangeFileHandler gLoadExchange;
TLxExchangeFileHandler gSaveExchange;

// The whole file in memory; false for folders, empty, unreadable or oversized files and when
// the memory is refused.
bool ReadWholeFile(const QString& FileName, QByteArray& Data)
{
  const QFileInfo Info(FileName);
  if (!Info.isFile())
    return false;
  QFile File(FileName);
  if (!File.open(QIODevice::ReadOnly))
    return false;
  const qint64 Size = File.size();
  if (Size <= 0 || Size > (qint64(1) << 31) - 1)
    return false;
  try {
    Data = File.readAll();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return Data.size() == Size;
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
  default: break;
  }
  if (Format)
    Text = LxLocalString(215) + QStringLiteral(": ") + QLatin1String(Format);
  Text += QLatin1Char('\n') + LxLocalString(504) + QStringLiteral(": ") +
          QString::asprintf("%d x %d", Image.Width(), Image.Height());

  TLxCustomProperties Bag;
  LxPropertyItemsToBag(Image.Properties(), Bag);
  const int DateIndex = Bag.IndexOf(306);
  if (DateIndex >= 0)
    Text += QLatin1Char('\n') + LxLocalString(519) + QStringLiteral(": ") + PropertyText(Bag, DateIndex);
  const int MakeIndex = Bag.IndexOf(271);
  const int ModelIndex = Bag.IndexOf(272);
  if (MakeIndex >= 0 || ModelIndex >= 0) {
    const QString Make = MakeIndex >= 0 ? PropertyText(Bag, MakeIndex) : QString();
    const QString Model = ModelIndex >= 0 ? PropertyText(Bag, ModelIndex) : QString();
    Text += QLatin1Char('\n') + LxLocalString(518) + QStringLiteral(": ") + Make;
    if (!Make.isEmpty())
      Text += QLatin1Char(' ');
    Text += Model;
  }
  return Text;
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

TLxGraphicsThumbnail::TLxGraphicsThumbnail(const TLxCodecImage& Image, int Width, int Height)
{
  int W = 0, H = 0;
  FitSize(Image.Width(), Image.Height(), Width, Height, W, H);
  if (W > 0 && H > 0)
    FImage = Image.Thumbnail(W, H);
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
  };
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
    auto Result = std::make_unique<TLxGraphicsThumbnail>(Image, Width, Height);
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
  for (int i = LxGraphicsFormatJpeg; i <= LxGraphicsFormatBmp; ++i)
    Formats.push_back(Items(i));
}

QString TLxGraphicsFormats::EncoderMimeType(int32_t FormatIndex)
{
  switch (FormatIndex) {
  case LxGraphicsFormatJpeg:
  case LxGraphicsFormatLxi: return QStringLiteral("image/jpeg");
  case LxGraphicsFormatTiff: return QStringLiteral("image/tiff");
  case LxGraphicsFormatPng: return QStringLiteral("image/png");
  case LxGraphicsFormatBmp: return QStringLiteral("image/bmp");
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

// Hands the JPEG object a private plain copy of an LXI file: the object reads files only, and
// the user's file is never written by opening it.
bool LoadPlainCopy(IBJPEG& Jpeg, const QByteArray& Plain)
{
  QTemporaryFile Copy(QDir::tempPath() + QStringLiteral("/halvora-lxi-XXXXXX.jpg"));
  if (!Copy.open() || Copy.write(Plain) != Plain.size() || !Copy.flush())
    return false;
  Copy.close();
  return Jpeg.Load(Copy.fileName(), 0) != 0;
}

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

// Copies a row that nothing reads soon: the stores go straight to memory without first
// reading the target lines into the cache (the copies of a band then take some 40% less time).
void CopyRowStreaming(uint8_t* Target, const uint8_t* Source, size_t Bytes)
{
#if defined(__SSE2__)
  while (Bytes && (reinterpret_cast<uintptr_t>(Target) & 15)) {
    *Target++ = *Source++;
    --Bytes;
  }
  for (; Bytes >= 64; Bytes -= 64, Source += 64, Target += 64) {
    const __m128i A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source));
    const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + 16));
    const __m128i C = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + 32));
    const __m128i D = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Source + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(Target), A);
    _mm_stream_si128(reinterpret_cast<__m128i*>(Target + 16), B);
    _mm_stream_si128(reinterpret_cast<__m128i*>(Target + 32), C);
    _mm_stream_si128(reinterpret_cast<__m128i*>(Target + 48), D);
  }
#endif
  std::memcpy(Target, Source, Bytes);
}

// Fills the original and the working copy from the image while it is decoded, band by band:
// a second thread takes their memory and copies each band while the decoder writes the next,
// so the rows come from cache and keeping three images costs little more than decoding one.
// With one processor, or when no thread starts, Ready copies on the caller's thread instead;
// the copies are the same either way. With Reuse their memory may be released memory that
// every row is written over. Side (when set) runs on the same thread after the memory is
// taken, before the copies; it must not throw.
class TBandCopier
{
public:
  TBandCopier(const TLxPixels& Source, TLxLTBitmap& Original, TLxPixelBuffer& WorkingCopy, bool Reuse,
              std::function<void()> Side)
    : FSource(Source), FOriginal(Original), FWorkingCopy(WorkingCopy), FHeight(Source.FHeight), FReuse(Reuse),
      FSide(std::move(Side))
  {
    if (std::thread::hardware_concurrency() > 1) {
      try {
        FThread = std::thread([this] { Run(); });
        return;
      } catch (const std::system_error&) {
      }
    }
    FAllocated = Allocate() ? 1 : -1;
    if (FSide)
      FSide();
  }
  TBandCopier(const TBandCopier&) = delete;
  TBandCopier& operator=(const TBandCopier&) = delete;
  ~TBandCopier() { Finish(false); }

  // Rows 0 .. Rows - 1 of the source are final. False once the targets' memory was refused.
  bool Ready(int Rows)
  {
    if (!FThread.joinable()) {
      if (FAllocated > 0 && Rows > FCopied) {
        CopyRows(FCopied, Rows);
        FCopied = Rows;
      }
      return FAllocated > 0;
    }
    {
      std::lock_guard<std::mutex> Lock(FLock);
      FReady = std::max(FReady, Rows);
    }
    FWake.notify_one();
    return FAllocated.load(std::memory_order_relaxed) >= 0;
  }

  // Waits for the copies, or (Complete false) stops them. True when the targets have memory
  // and, with Complete, every row.
  bool Finish(bool Complete)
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
    return FAllocated > 0 && (!Complete || FCopied == FHeight);
  }

private:
  bool Allocate()
  {
    std::optional<TLxReusePagesScope> Scope;
    if (FReuse)
      Scope.emplace();
    try {
      const int W = FSource.FWidth, H = FSource.FHeight;
      return FOriginal.SetSize(W, H, LxPixelFormat24) && FOriginal.GetPixels() &&
             FWorkingCopy.SetFormat(LxPixelFormat24, TRect(0, 0, W, H)) && FWorkingCopy.FBits;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  void CopyRows(int From, int To)
  {
    const TLxPixels& O = *FOriginal.GetPixels();
    const size_t Bytes = size_t(FSource.FWidth) * 3;
    for (int y = From; y < To; ++y) {
      const uint8_t* Row = FSource.FBits + ptrdiff_t(y) * FSource.FStride;
      CopyRowStreaming(O.FBits + ptrdiff_t(y) * O.FStride, Row, Bytes);
      CopyRowStreaming(FWorkingCopy.FBits + ptrdiff_t(y) * FWorkingCopy.FStride, Row, Bytes);
    }
#if defined(__SSE2__)
    _mm_sfence();  // the streamed rows are complete before anyone is told of them
#endif
    ClearRowPadding(O, From, To);
    ClearRowPadding(FWorkingCopy, From, To);
  }

  void Run()
  {
    FAllocated = Allocate() ? 1 : -1;
    if (FSide)
      FSide();
    if (FAllocated < 0)
      return;
    for (;;) {
      int Upto;
      {
        std::unique_lock<std::mutex> Lock(FLock);
        FWake.wait(Lock, [this] { return FCancel || FStop || FReady > FCopied; });
        if (FCancel || FReady == FCopied)
          return;
        Upto = FReady;
      }
      CopyRows(FCopied, Upto);
      FCopied = Upto;
    }
  }

  const TLxPixels& FSource;
  TLxLTBitmap& FOriginal;
  TLxPixelBuffer& FWorkingCopy;
  const int FHeight;
  const bool FReuse;
  const std::function<void()> FSide;
  std::thread FThread;
  std::mutex FLock;
  std::condition_variable FWake;
  int FReady = 0;              // under FLock
  bool FStop = false;          // under FLock
  bool FCancel = false;        // under FLock
  int FCopied = 0;             // the copying thread's; read after it ends
  std::atomic<int> FAllocated{0};  // 1 memory taken, -1 refused
};

}  // namespace

bool TLxGraphicsFormats::LoadImage(TLxGraphicsDocument* Doc, const QString& FileName, int32_t& FormatIndex)
{
  QByteArray Data;
  if (!ReadWholeFile(FileName, Data))
    return false;
  const bool Lxi = LxUnscrambleLxiData(Data);
  TLxCodecImage Codec;
  const bool CodecOpen = Codec.OpenMemory(Data);

  IBJPEGRef Jpeg;
  const auto* D = reinterpret_cast<const uint8_t*>(Data.constData());
  const bool LooksJpeg = Data.size() > 3 && D[0] == 0xFF && D[1] == 0xD8 && D[2] == 0xFF;
  bool JpegLoaded = false;
  auto LoadJpegObject = [&] {
    try {
      if (CreateJpegObject(Jpeg) != kBJPEG_S_OK || !Jpeg)
        return;
      JpegLoaded = (Lxi ? LoadPlainCopy(*Jpeg, Data) : Jpeg->Load(FileName, 0) != 0) && Jpeg->HasImage();
      // The file may have changed between the two reads: the sizes must agree.
      if (JpegLoaded && CodecOpen && (Jpeg->Width() != Codec.Width() || Jpeg->Height() != Codec.Height()))
        JpegLoaded = false;
    } catch (const std::exception&) {
      JpegLoaded = false;
    }
  };
  // When the codecs read the JPEG, the object reads its own copy of the file on the copying
  // thread while the image decodes; otherwise its size decides the image's.
  const bool CodecJpeg = CodecOpen && Codec.RawFormat() == TLxRawFormat::Jpeg;
  if (LooksJpeg && !CodecJpeg)
    LoadJpegObject();
  if (!JpegLoaded && !CodecOpen)
    return false;
  const int W = JpegLoaded ? Jpeg->Width() : Codec.Width();
  const int H = JpegLoaded ? Jpeg->Height() : Codec.Height();

  auto Image = std::make_unique<TLxLTBitmap>();
  auto Original = std::make_unique<TLxLTBitmap>();
  auto WorkingCopy = std::make_unique<TLxPixelBuffer>();
  // A JPEG decode that succeeds writes every pixel, so the three images may take memory a
  // closed picture left behind instead of fresh pages the system must clear first.
  const bool Reuse = JpegLoaded || CodecJpeg;
  {
    std::optional<TLxReusePagesScope> Scope;
    if (Reuse)
      Scope.emplace();
    if (!Image->SetSize(W, H, LxPixelFormat24) || !Image->GetPixels())
      return false;
  }
  const TLxPixels& Pixels = *Image->GetPixels();
  // A freshly loaded JPEG object decodes the very bytes the codecs hold; the codecs report
  // bands as they go.
  const bool Banded = CodecOpen && (!JpegLoaded || CodecJpeg);
  bool Read = false;
  bool Copied = false;
  {
    // Declared after the images, so that its thread has ended before they are freed. Jpeg and
    // JpegLoaded belong to it until Finish.
    TBandCopier Copier(Pixels, *Original, *WorkingCopy, Reuse,
                       LooksJpeg && CodecJpeg ? std::function<void()>(LoadJpegObject) : nullptr);
    Read = Banded && Codec.Decode(Pixels.FBits, Pixels.FStride, [&](int First, int Count) {
      ClearRowPadding(Pixels, First, First + Count);
      return Copier.Ready(First + Count);
    });
    Copied = Copier.Finish(Read);
  }
  bool Whole = false;
  if (!Read && JpegLoaded)
    Read = Whole = Jpeg->Decode(Pixels.FBits, Pixels.FStride, 0) != 0;
  // Copied: the original and the working copy have memory (and with a banded read, all rows).
  if (!Read || !Copied)
    return false;
  if (Whole) {
    // Bands of a failed decode may have been copied already: copy everything again.
    ClearRowPadding(Pixels, 0, H);
    Original->GetPixels()->CopyFrom(Pixels);
    WorkingCopy->CopyFrom(Pixels);
    ClearRowPadding(*Original->GetPixels(), 0, H);
    ClearRowPadding(*WorkingCopy, 0, H);
  }
  int32_t Format = LxGraphicsFormatJpeg;
  if (!JpegLoaded) {
    // A fresh, empty JPEG object: saves then go through the codecs.
    CreateJpegObject(Jpeg);
    Format = LxFormatIndexOfRawFormat(Codec.RawFormat());
  }

  auto Properties = std::make_unique<TLxGraphicsDocumentProperties>();
  if (CodecOpen)
    Properties->LoadFromImage(Codec);
  else
    Properties->FXResolution = Properties->FYResolution = LxDefaultResolution;

  // Everything was read: the document takes it all at once.
  Doc->FImage = std::move(Image);
  Doc->FOriginal = std::move(Original);
  Doc->FWorkingCopy = std::move(WorkingCopy);
  Doc->FProperties = std::move(Properties);
  Doc->FLosslessJpeg = std::move(Jpeg);
  Doc->FFromExchange = false;
  FormatIndex = Lxi ? LxGraphicsFormatLxi : Format;
  return true;
}

bool TLxGraphicsFormats::Save(TLxDocument* Document, const QString& FileName, int32_t FormatIndex)
{
  auto* Doc = qobject_cast<TLxGraphicsDocument*>(Document);
  if (!Doc || FormatIndex < LxGraphicsFormatOther || FormatIndex > LxGraphicsFormatLxi)
    return false;
  const bool JpegLike = FormatIndex == LxGraphicsFormatJpeg || FormatIndex == LxGraphicsFormatLxi;
  const bool Lossless = JpegLike && Doc->HasLosslessImage();
  int Quality = FJpegQuality;
  if (FormatIndex == LxGraphicsFormatJpeg && !Lossless) {
    int Chosen = FJpegQuality;
    if (!QueryJpegQuality(Doc, Chosen))
      return false;
    FJpegQuality = std::clamp(Chosen, 0, 100);
    Quality = FJpegQuality;
  } else if (FormatIndex == LxGraphicsFormatLxi) {
    Quality = 100;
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
    if (Lossless)
      return SaveLossless(Doc, FileName, FormatIndex == LxGraphicsFormatLxi);
    return SaveThroughCodecs(Doc, FileName, FormatIndex, Quality);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool TLxGraphicsFormats::SaveLossless(TLxGraphicsDocument* Doc, const QString& FileName, bool Lxi)
{
  IBJPEG& Jpeg = *Doc->FLosslessJpeg;
  const TLxPixels& Pixels = *Doc->ImagePixels();
  const int W = Doc->FImage->GetWidth(), H = Doc->FImage->GetHeight();
  Jpeg.Crop(0, 0, W, H);
  uint16_t Hint[2] = {0, 0};
  Jpeg.GetSaveHint(Hint);
  const int32_t Q = std::max(Hint[0], Hint[1]);
  const TBJPEGPixels Ref{Pixels.FBits, Pixels.FStride};
  // The image's size rather than 0 x 0, so that a size the object does not share is noticed.
  Jpeg.SetPixels(&Ref, Pixels.FStride, W, H);

  // An LXI file is written under a temporary name in the target's folder, scrambled there and
  // renamed over the target, so the target never holds a plain JPEG or a partial file.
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
  TBJPEGSaveOptions Options;
  const int32_t Values[9] = {0, 100, 0, 0, -1, -1, -1, 2, Q};
  std::copy(std::begin(Values), std::end(Values), Options.Values);
  bool Ok = Jpeg.Save(Target, &Options) != 0;
  if (!Ok) {
    Options.Values[7] = 0;
    Ok = Jpeg.Save(Target, &Options) != 0;
  }
  Jpeg.ReleasePixels();
  if (Ok && Lxi) {
    Ok = ScrambleFileInPlace(Target) &&
         std::rename(QFile::encodeName(Target).constData(), QFile::encodeName(FileName).constData()) == 0;
  }
  return Ok;
}

bool TLxGraphicsFormats::SaveThroughCodecs(TLxGraphicsDocument* Doc, const QString& FileName,
                                           int32_t FormatIndex, int Quality)
{
  const TLxPixels& Pixels = *Doc->ImagePixels();
  const int W = Doc->FImage->GetWidth(), H = Doc->FImage->GetHeight();
  // The embedded thumbnail shows the old picture: it never travels.
  Doc->FProperties->RemoveThumbnailItems();
  const TLxPropertyItems Items = Doc->FProperties->PropertyItems();
  TLxEncoderParams Params;
  Params.JpegQuality = Quality;
  Params.XResolution = Doc->FProperties->FXResolution;
  Params.YResolution = Doc->FProperties->FYResolution;
  Params.Properties = &Items;
  const QString Mime = EncoderMimeType(FormatIndex);
  if (FormatIndex != LxGraphicsFormatLxi)
    return LxSaveImageFile(FileName, Mime, Pixels.FBits, Pixels.FStride, W, H, Params);
  QByteArray Data;
  return LxEncodeImage(Mime, Pixels.FBits, Pixels.FStride, W, H, Params, Data) && LxScrambleLxiData(Data) &&
         LxWriteFileAtomically(FileName, Data);
}
