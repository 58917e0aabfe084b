#include "cli/LxBatchImage.h"

#include "imaging/LxLxi.h"
#include "kernels/LxBitmap.h"
#include "kernels/PageMemory.h"
#include "platform/ColourProfile.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include <omp.h>
#include <sys/mman.h>

QString LxFormatExtension(int FormatIndex)
{
  if (FormatIndex < 0 || FormatIndex >= LxGraphicsFormatCount) return {};
  return TLxGraphicsFormats().Items(FormatIndex).DefaultExt;
}

bool LxFormatMatchesExtension(int FormatIndex, const QString& FileName)
{
  if (FormatIndex < 0 || FormatIndex >= LxGraphicsFormatCount) return false;
  // The format table's masks: "*.jpg;*.jpeg".
  const QStringList masks = TLxGraphicsFormats().Items(FormatIndex).Mask.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  for (const QString& mask : masks)
    if (FileName.endsWith(mask.mid(1), Qt::CaseInsensitive)) return true;
  return false;
}

QString LxRewriteLossText(const TLxRewriteLoss& Loss)
{
  QStringList parts;
  if (Loss.HighBitDepth) parts << QStringLiteral("16-bit samples");
  if (Loss.Alpha) parts << QStringLiteral("transparency");
  if (Loss.Pages == 2) parts << QStringLiteral("a second page");
  if (Loss.Pages > 2) parts << QStringLiteral("%1 further pages").arg(Loss.Pages - 1);
  if (parts.size() < 2) return parts.join(QString());
  const QString last = parts.takeLast();
  return parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

bool LxStripJpegMetadata(QByteArray& Data)
{
  const auto* d = reinterpret_cast<const uint8_t*>(Data.constData());
  const qsizetype n = Data.size();
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
  QByteArray out;
  out.reserve(n);
  out.append(Data.constData(), 2);
  qsizetype i = 2;
  for (;;) {
    if (i + 1 >= n || d[i] != 0xFF) return false;
    qsizetype m = i + 1;
    while (m < n && d[m] == 0xFF) ++m;  // fill bytes
    if (m >= n) return false;
    const uint8_t code = d[m];
    if (code == 0xDA) {  // the first scan: the rest is image data
      out.append(Data.constData() + i, n - i);
      break;
    }
    if (code == 0xD9 || code == 0x00 || (code >= 0xD0 && code <= 0xD8)) return false;
    if (m + 2 >= n) return false;
    const qsizetype length = (qsizetype(d[m + 1]) << 8) | d[m + 2];
    const qsizetype end = m + 1 + length;
    if (length < 2 || end > n) return false;
    const QByteArray body = QByteArray::fromRawData(Data.constData() + m + 3, length - 2);
    bool keep = true;
    if (code == 0xFE)
      keep = false;
    else if (code == 0xE0)
      keep = body.startsWith(QByteArray("JFIF\0", 5));
    else if (code == 0xE2)
      keep = body.startsWith(QByteArray("ICC_PROFILE\0", 12));
    else if (code >= 0xE1 && code <= 0xEF)
      keep = code == 0xEE;  // Adobe's colour transform says how to decode the pixels
    if (keep) out.append(Data.constData() + i, end - i);
    i = end;
  }
  Data = std::move(out);
  return true;
}

namespace {

// The rows of a Width x Height 24-bit image in address space reserved for all of them, each
// on whole pages, of which only the rows between the resampler and the decoder hold memory:
// the pages of rows the resampler is done with move under rows the decoder has yet to write,
// so that the image neither occupies its full size nor has every page cleared afresh.
class TRowWindow
{
public:
  TRowWindow() = default;
  TRowWindow(const TRowWindow&) = delete;
  TRowWindow& operator=(const TRowWindow&) = delete;
  ~TRowWindow()
  {
    if (FBase) ::munmap(FBase, FStride * size_t(FHeight));
  }

  bool Reserve(int Width, int Height)
  {
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t stride = (size_t(PixelStride(24, Width)) + page - 1) / page * page;
    if (Width <= 0 || Height <= 0 || stride > INT32_MAX) return false;
    void* p = ::mmap(nullptr, stride * size_t(Height), PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    FBase = static_cast<uint8_t*>(p);
    FStride = stride;
    FHeight = Height;
    InitPixels(FPixels, TRect(0, 0, Width, Height), FBase, LxPixelFormat24, int32_t(stride));
    return true;
  }
  const TLxPixels& Pixels() const { return FPixels; }

  // On the decoder's thread between bands: rows below Written are final and none from there
  // on is written yet; rows below Consumed are read no more.
  void Recycle(int Consumed, int Written)
  {
    Consumed = std::min(Consumed, Written);
    if (Consumed <= FReleased) return;
    FFrontier = std::max(FFrontier, Written);
    const int moving = std::min(Consumed - FReleased, FHeight - FFrontier);
    if (moving > 0 && FCanMove) {
      // The old rows stay reserved, without pages.
      const size_t bytes = size_t(moving) * FStride;
      if (::mremap(Row(FReleased), bytes, bytes, MREMAP_MAYMOVE | MREMAP_FIXED | MREMAP_DONTUNMAP, Row(FFrontier)) ==
          MAP_FAILED) {
        FCanMove = false;
      } else {
        FReleased += moving;
        FFrontier += moving;
      }
    }
    if (Consumed > FReleased) {
      (void)::madvise(Row(FReleased), size_t(Consumed - FReleased) * FStride, MADV_DONTNEED);
      FReleased = Consumed;
    }
  }

private:
  uint8_t* Row(int Y) const { return FBase + size_t(Y) * FStride; }

  uint8_t* FBase = nullptr;
  size_t FStride = 0;
  int FHeight = 0;
  int FReleased = 0;  // rows below have given their pages away
  int FFrontier = 0;  // rows below have pages or have been written
  bool FCanMove = true;
  TLxPixels FPixels;
};

}  // namespace

bool TLxBatchImage::Open(const QString& FileName, QString& Error)
{
  if (!FFile.Open(FileName, &Error)) {
    // The reader's message covers every kind of file it cannot read; say which it is.
    switch (LxDiagnoseImageFile(FileName)) {
      case TLxOpenFailure::TooLarge:
        Error = QStringLiteral("the image is too large: at most %1 pixels (%2 megapixels) are read")
                    .arg(kLxMaxImagePixels).arg(kLxMaxImagePixels / 1000000);
        break;
      case TLxOpenFailure::Unsupported:
        Error = QStringLiteral("this variant of the format is not supported (for example a TIFF with 12 bits per sample)");
        break;
      case TLxOpenFailure::Damaged:
        Error = QStringLiteral("the image data is damaged or incomplete");
        break;
      default:
        break;
    }
    return false;
  }
  FOpen = true;
  FFileName = FileName;
  FFileSize = FFile.FileSize();
  FWidth = FFile.Width();
  FHeight = FFile.Height();
  FFormatIndex = FFile.FormatIndex();
  // The metadata as the file states it: a file without a resolution is written without one.
  if (FFile.CodecsOpen()) {
    const TLxCodecImage& codecs = FFile.Codecs();
    FImage.FProperties = codecs.Properties();
    FImage.FXmp = codecs.Xmp();
    FRewriteLoss = codecs.RewriteLoss();
    FImage.FXResolution = codecs.XResolutionDpi();
    FImage.FYResolution = codecs.YResolutionDpi();
    FImage.FColorProfile = codecs.IccProfile();
  }
  return true;
}

bool TLxBatchImage::Decode(QString& Error, const TLxDecodedRows& Rows)
{
  if (!FOpen) {
    Error = QStringLiteral("no image opened");
    return false;
  }
  if (FFile.WantsJpegObject()) FFile.LoadJpegObject();
  // A decode that writes every pixel (and rows without padding) may take the pages of an
  // image released before instead of fresh ones.
  std::optional<TLxReusePagesScope> reuse;
  if (FFile.DecodeWritesEveryPixel() && PixelStride(24, FWidth) == int64_t(FWidth) * 3) reuse.emplace();
  TLxLTBitmap& image = *FImage.FBitmap;
  if (!image.SetSize(FWidth, FHeight, LxPixelFormat24)) {
    Error = QStringLiteral("not enough memory for a %1 x %2 image").arg(FWidth).arg(FHeight);
    return false;
  }
  const TLxPixels& pixels = *image.GetPixels();
  const bool ok = FFile.DecodeBands(pixels, Rows) || FFile.DecodeWhole(pixels);
  if (!ok) {
    image.Clear();
    Error = QStringLiteral("the image data is damaged");
    return false;
  }
  FImage.FLosslessJpeg = FFile.TakeJpegObject();
  FFile.CloseCodecs();
  return true;
}

bool TLxBatchImage::CanDecodeResized() const
{
  return FOpen && !FFile.IsLxi() && FFile.CodecsOpen() &&
         LxFormatIndexOfRawFormat(FFile.Codecs().RawFormat()) == LxFormatJpeg;
}

bool TLxBatchImage::DecodeResized(int NewWidth, int NewHeight, TLxResampling Resampling, QString& Error)
{
  const auto whole = [&] {
    if (!Decode(Error)) return false;
    if (!Resize(NewWidth, NewHeight, Resampling)) {
      Error = QStringLiteral("not enough memory to resize to %1 x %2").arg(NewWidth).arg(NewHeight);
      return false;
    }
    return true;
  };
  if (!CanDecodeResized() || NewWidth <= 0 || NewHeight <= 0) return whole();
  const int w = FWidth, h = FHeight;
  TRowWindow source;
  TLxLTBitmap& image = *FImage.FBitmap;
  if (!source.Reserve(w, h) || !image.SetSize(NewWidth, NewHeight, LxPixelFormat24) || !image.GetPixels())
    return whole();
  TLxPixels& dest = *image.GetPixels();
  const TRect destBounds(0, 0, NewWidth, NewHeight);
  const TLanczosResampler lanczos;
  const TQuickDraftResampler draft;
  const TPixelResampler& resampler =
      Resampling == TLxResampling::Draft ? static_cast<const TPixelResampler&>(draft) : lanczos;

  // The source rows each destination row needs: it is computed once its last one is decoded,
  // and a row is given back once no later destination row needs it.
  const TMappingTable rows = BuildMappingTable(0, NewHeight, 0, NewHeight, 0, h, resampler);
  std::vector<int32_t> last(size_t(NewHeight), 0), firstAfter(size_t(NewHeight) + 1, h);
  for (int r = 0; r < NewHeight; ++r)
    for (const TClusterEntry& e : rows[size_t(r)]) last[size_t(r)] = std::max(last[size_t(r)], e.Index);
  for (int r = NewHeight - 1; r >= 0; --r) {
    int32_t lo = firstAfter[size_t(r) + 1];
    for (const TClusterEntry& e : rows[size_t(r)]) lo = std::min(lo, e.Index);
    firstAfter[size_t(r)] = lo;
  }

  // The JPEG object compares the pixels saved with its own (cut to the new size) and keeps
  // its data when they agree: the same comparison, made here while the rows pass, spares it
  // a second decode of the whole file.
  const bool mayEqual = FFile.WantsJpegObject() && NewWidth <= w && NewHeight <= h;
  std::vector<uint8_t> corner;
  bool equal = mayEqual;
  const size_t cornerRow = size_t(NewWidth) * 3;

  int done = 0;  // destination rows computed
  std::atomic<int> consumed{0};  // source rows below are read no more
  const auto band = [&](int From, int To) {
    if (equal) {
      if (corner.empty()) corner.resize(cornerRow * size_t(NewHeight));
      for (int y = From; y < std::min(To, NewHeight); ++y)
        std::memcpy(corner.data() + size_t(y) * cornerRow, source.Pixels().PixelPtr(0, y), cornerRow);
    }
    const int first = done;
    while (done < NewHeight && last[size_t(done)] < To) ++done;
    if (done > first) {
      Resample(dest, destBounds, TRect(0, first, NewWidth, done), resampler, TRect(0, 0, w, h), source.Pixels());
      for (int r = first; r < done && equal; ++r)
        equal = std::memcmp(dest.PixelPtr(0, r), corner.data() + size_t(r) * cornerRow, cornerRow) == 0;
      if (!equal) std::vector<uint8_t>().swap(corner);
    }
    consumed.store(std::min<int>(firstAfter[size_t(done)], To), std::memory_order_release);
    return true;
  };
  // The resampler takes one processor; the decoder keeps the other.
  const std::thread::id caller = std::this_thread::get_id();
  TLxBandFeeder::TOptions options;
  options.StartWithFirstBand = true;
  options.FeedInline = true;
  // Some sixteen bands: every band builds the resampler's tables anew.
  options.MinBand = std::max(64, h / 16);
  TLxBandFeeder feeder(
      h, options,
      [caller] {
        if (std::this_thread::get_id() != caller) omp_set_num_threads(1);
        return true;
      },
      band);

  // The JPEG object reads its own copy of the file meanwhile.
  IBJPEGRef object;
  std::thread loader;
  const auto load = [&] {
    try {
      if (CreateJpegObject(object) != kBJPEG_S_OK || !object) return;
      // The file may have changed between the two reads: the sizes must agree.
      if (!LxLoadJpegObject(*object, FFileName, false, {}) || !object->HasImage() || object->Width() != w ||
          object->Height() != h)
        object.reset();
    } catch (const std::exception&) {
      object.reset();
    }
  };
  const TLxDecodedRows decoded = [&](int First, int Count) {
    if (First == 0 && FFile.WantsJpegObject()) {
      try {
        loader = std::thread(load);
      } catch (const std::exception&) {
        // Without a thread to spare it loads once the decode is done.
      }
    }
    feeder.Ready(First + Count);
    source.Recycle(consumed.load(std::memory_order_acquire), First + Count);
    return true;
  };
  const bool ok = FFile.DecodeBands(source.Pixels(), decoded);
  const bool complete = feeder.Finish(ok) && done == NewHeight;
  if (loader.joinable())
    loader.join();
  else if (ok && FFile.WantsJpegObject())
    load();
  if (!ok || !complete) {
    // Damaged data, or a decoder that does not go band by band: the usual road.
    image.Clear();
    return whole();
  }
  FImage.FLosslessJpeg = object ? std::move(object) : FFile.TakeJpegObject();
  FFile.CloseCodecs();
  FImage.Resized(mayEqual && equal);
  return true;
}

void TLxBatchImage::ConvertColours(const QByteArray& Target, const QByteArray& Embedded, QString& Note)
{
  QByteArray source = FImage.FColorProfile;
  switch (LxCheckIccProfile(source)) {
    case TLxProfileProblem::None: break;
    case TLxProfileProblem::Damaged:
      Note = QStringLiteral("its colour profile is damaged; its colours were taken as sRGB");
      source.clear();
      break;
    case TLxProfileProblem::NotRgb:
      Note = QStringLiteral("its colour profile is not an RGB profile; its colours were taken as sRGB");
      source.clear();
      break;
  }
  TLxColourTransform transform;
  transform.Create(source, Target, TLxColourIntent::Perceptual);
  const TLxPixels* pixels = FImage.FBitmap->GetPixels();
  const bool changesPixels = !transform.IsIdentity() && pixels && pixels->FBits;
  if (changesPixels) {
    const int width = pixels->FWidth, height = pixels->FHeight;
    uint8_t* bits = pixels->FBits;
    const ptrdiff_t stride = pixels->FStride;
    // Each pixel's result depends on that pixel alone: any split of the rows gives the same image.
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) transform.Apply(bits + y * stride, bits + y * stride, size_t(width));
    FImage.MarkPixelsEdited();
  }
  // The JPEG object writes the file's own segments, the old profile among them.
  if (changesPixels || Embedded != FImage.FColorProfile) FImage.FLosslessJpeg.reset();
  FImage.FColorProfile = Embedded;
}

void TLxBatchImage::StripMetadata()
{
  FStripMetadata = true;
  FImage.FProperties.clear();
  FImage.FXmp.clear();
}

bool TLxBatchImage::Save(const QString& FileName, int FormatIndex, int Quality, QString& Error, bool Lossless)
{
  const int JpegQuality = Quality;
  const TLxLTBitmap& image = *FImage.FBitmap;
  const TLxPixels* pixels = image.GetPixels();
  if (!pixels || !pixels->FBits || !LxIsWritableFormat(FormatIndex)) {
    Error = QStringLiteral("nothing to write");
    return false;
  }
  const bool throughObject = (FormatIndex == LxFormatJpeg || FormatIndex == LxFormatLxi) && HasLosslessJpeg();
  TLxGraphicsSaveOptions options;
  // A quality below 0 keeps the source's: the JPEG object's estimate of its tables; an image
  // that never was a JPEG gets the default.
  options.JpegQuality = JpegQuality >= 0 ? JpegQuality : 80;
  options.ObjectQuality = FormatIndex == LxFormatLxi ? 100 : JpegQuality;
  options.ObjectMayKeepData = !FImage.PixelsEdited();
  options.EncodeInMemory = true;
  options.Quality = LxIsQualityFormat(FormatIndex) && Quality >= 0 ? std::min(Quality, 100) : -1;
  options.Lossless = Lossless && LxFormatOffersLossless(FormatIndex);
  options.Xmp = FImage.FXmp;
  options.IccProfile = FImage.FColorProfile;
  bool ok;
  try {
    ok = LxSaveGraphicsFile(FileName, FormatIndex, *pixels, image.GetWidth(), image.GetHeight(),
                            FImage.FLosslessJpeg.get(), FImage.FProperties, FImage.FXResolution,
                            FImage.FYResolution, options);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) {
    Error = throughObject ? QStringLiteral("cannot write the JPEG data") : QStringLiteral("cannot encode or write the image");
    return false;
  }
  if (FStripMetadata && throughObject) {
    // The object copies the file's segments: they go afterwards (an LXI file's JPEG inside
    // its scrambling), the compressed data stays as written.
    const bool lxi = FormatIndex == LxFormatLxi;
    QFile file(FileName);
    QByteArray data;
    if (file.open(QIODevice::ReadOnly)) data = file.readAll();
    file.close();
    if ((lxi && !LxUnscrambleLxiData(data)) || !LxStripJpegMetadata(data) || (lxi && !LxScrambleLxiData(data)) ||
        !LxWriteFileAtomically(FileName, data)) {
      Error = QStringLiteral("cannot remove the metadata from the JPEG data");
      return false;
    }
  }
  return true;
}
