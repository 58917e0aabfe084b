#include "cli/LxBatchImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct TFormatRecord {
  const char* Extension;
  const char* Masks[3];
};
constexpr TFormatRecord kFormats[] = {
    {".jpg", {".jpg", ".jpeg", nullptr}},
    {".tif", {".tif", ".tiff", nullptr}},
    {".png", {".png", nullptr, nullptr}},
    {".bmp", {".bmp", ".rle", ".dib"}},
    {".lxi", {".lxi", nullptr, nullptr}},
};

QString MimeTypeOf(int FormatIndex)
{
  switch (FormatIndex) {
    case LxFormatTiff: return QStringLiteral("image/tiff");
    case LxFormatPng: return QStringLiteral("image/png");
    case LxFormatBmp: return QStringLiteral("image/bmp");
    default: return QStringLiteral("image/jpeg");
  }
}

// Inverts the first 16 bytes of a freshly written JPEG file in place, making it an LXI file.
bool ScrambleFileInPlace(const QString& FileName)
{
  QFile file(FileName);
  if (!file.open(QIODevice::ReadWrite) || file.size() <= 16) return false;
  QByteArray head = file.read(16);
  if (head.size() != 16 || !LxScrambleLxiData(head)) return false;
  return file.seek(0) && file.write(head) == 16 && file.flush();
}

}  // namespace

QString LxFormatExtension(int FormatIndex)
{
  if (FormatIndex < 0 || FormatIndex > LxFormatLxi) return {};
  return QString::fromLatin1(kFormats[FormatIndex].Extension);
}

bool LxFormatMatchesExtension(int FormatIndex, const QString& FileName)
{
  if (FormatIndex < 0 || FormatIndex > LxFormatLxi) return false;
  for (const char* mask : kFormats[FormatIndex].Masks)
    if (mask && FileName.endsWith(QLatin1String(mask), Qt::CaseInsensitive)) return true;
  return false;
}


bool TLxBatchImage::Open(const QString& FileName, QString& Error)
{
  const QFileInfo info(FileName);
  if (!info.exists()) {
    Error = QStringLiteral("no such file");
    return false;
  }
  if (info.isDir()) {
    Error = QStringLiteral("is a folder, not an image file");
    return false;
  }
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) {
    Error = QStringLiteral("cannot be read (%1)").arg(file.errorString());
    return false;
  }
  const qint64 size = file.size();
  if (size <= 0) {
    Error = QStringLiteral("the file is empty");
    return false;
  }
  if (size > (qint64(1) << 31) - 1) {
    Error = QStringLiteral("the file is too large");
    return false;
  }
  QByteArray data;
  try {
    data = file.readAll();
  } catch (const std::bad_alloc&) {
    Error = QStringLiteral("not enough memory to read the file");
    return false;
  }
  if (data.size() != size) {
    Error = QStringLiteral("cannot be read completely");
    return false;
  }
  // The file on disk stays as it is: an LXI file is unscrambled in memory only.
  FLxi = LxUnscrambleLxiData(data);
  if (!FCodec.OpenMemory(data)) {
    Error = QStringLiteral("not a supported image, or the file is damaged");
    return false;
  }
  FFileName = FileName;
  FFileSize = size;
  FWidth = FCodec.Width();
  FHeight = FCodec.Height();
  FFormatIndex = FLxi ? LxFormatLxi : LxFormatIndexOfRawFormat(FCodec.RawFormat());
  FProperties = FCodec.Properties();
  FXResolution = FCodec.XResolutionDpi();
  FYResolution = FCodec.YResolutionDpi();
  return true;
}

bool TLxBatchImage::LoadLosslessJpeg(QString& Error)
{
  FLosslessJpeg.reset();
  if (CreateJpegObject(FLosslessJpeg) != kBJPEG_S_OK || !FLosslessJpeg) return true;
  bool loaded = false;
  if (!FLxi) {
    loaded = FLosslessJpeg->Load(FFileName, 0) != 0;
  } else {
    // The object reads files only: hand it a private plain copy instead of unscrambling the
    // user's file in place, which an interruption could leave damaged.
    QByteArray tmpl = QFile::encodeName(QDir::tempPath() + QLatin1String("/halvora-lxi-XXXXXX"));
    const int fd = ::mkstemp(tmpl.data());
    if (fd >= 0) {
      const QByteArray& plain = FCodec.Data();
      bool written = true;
      const char* p = plain.constData();
      size_t left = static_cast<size_t>(plain.size());
      while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          written = false;
          break;
        }
        p += n;
        left -= static_cast<size_t>(n);
      }
      ::close(fd);
      if (written) loaded = FLosslessJpeg->Load(QFile::decodeName(tmpl), 0) != 0;
      ::unlink(tmpl.constData());
    }
  }
  if (!loaded) {
    FLosslessJpeg.reset();
    return true;  // the codecs decode it instead
  }
  if (FLosslessJpeg->Width() != FWidth || FLosslessJpeg->Height() != FHeight) {
    FLosslessJpeg.reset();
    Error = QStringLiteral("the file changed while it was being read");
    return false;
  }
  return true;
}

bool TLxBatchImage::Decode(QString& Error, const TLxDecodedRows& Rows)
{
  if (!FCodec.IsOpen()) {
    Error = QStringLiteral("no image opened");
    return false;
  }
  if (FCodec.RawFormat() == TLxRawFormat::Jpeg && !LoadLosslessJpeg(Error)) return false;
  if (!FImage.SetSize(FWidth, FHeight, LxPixelFormat24)) {
    Error = QStringLiteral("not enough memory for a %1 x %2 image").arg(FWidth).arg(FHeight);
    return false;
  }
  TLxPixels* pixels = FImage.GetPixels();
  bool ok;
  if (Rows)
    ok = FCodec.Decode(pixels->FBits, pixels->FStride, Rows);  // the JPEG object's own decoder, in bands
  else if (HasLosslessJpeg())
    ok = FLosslessJpeg->Decode(pixels->FBits, pixels->FStride, 0) != 0;
  else
    ok = FCodec.Decode(pixels->FBits, pixels->FStride);
  if (!ok) {
    FImage.Clear();
    FLosslessJpeg.reset();
    Error = QStringLiteral("the image data is damaged");
    return false;
  }
  FCodec.Close();
  return true;
}

bool TLxBatchImage::RotateLeft()
{
  if (!FImage.RotateLeft()) return false;
  if (HasLosslessJpeg()) FLosslessJpeg->RotateLeft(0);
  return true;
}

bool TLxBatchImage::RotateRight()
{
  if (!FImage.RotateRight()) return false;
  if (HasLosslessJpeg()) FLosslessJpeg->RotateRight(0);
  return true;
}

bool TLxBatchImage::MirrorHorizontal()
{
  if (!FImage.MirrorHorizontal()) return false;
  if (HasLosslessJpeg()) FLosslessJpeg->MirrorHorizontal(0);
  return true;
}

bool TLxBatchImage::FlipVertical()
{
  if (!FImage.FlipVertical()) return false;
  if (HasLosslessJpeg()) FLosslessJpeg->FlipVertical(0);
  return true;
}

bool TLxBatchImage::Crop(const TRect& Rect)
{
  TRect r;
  if (!IntersectRect(r, Rect, FImage.GetBoundsRect())) return false;
  if (!FImage.Crop(r)) return false;
  if (HasLosslessJpeg()) {
    // The compressed data can only be cut on its block grid: moved left and up onto it.
    const int32_t bw = FLosslessJpeg->BlockWidth() > 0 ? FLosslessJpeg->BlockWidth() : 8;
    const int32_t bh = FLosslessJpeg->BlockHeight() > 0 ? FLosslessJpeg->BlockHeight() : 8;
    const int32_t l = r.Left / bw * bw;
    const int32_t t = r.Top / bh * bh;
    FLosslessJpeg->Crop(l, t, l + r.Width(), t + r.Height());
  }
  return true;
}

bool TLxBatchImage::Resize(int NewWidth, int NewHeight, TLxResampling Resampling)
{
  if (!FImage.Resize(NewWidth, NewHeight, Resampling)) return false;
  if (HasLosslessJpeg()) FLosslessJpeg->Crop(0, 0, NewWidth, NewHeight);
  return true;
}

bool TLxBatchImage::Save(const QString& FileName, int FormatIndex, int JpegQuality, QString& Error)
{
  const TLxPixels* pixels = FImage.GetPixels();
  if (!pixels || !pixels->FBits || FormatIndex < 0 || FormatIndex > LxFormatLxi) {
    Error = QStringLiteral("nothing to write");
    return false;
  }
  const int w = FImage.GetWidth(), h = FImage.GetHeight();
  const int quality = FormatIndex == LxFormatLxi ? 100 : JpegQuality;
  if ((FormatIndex == LxFormatJpeg || FormatIndex == LxFormatLxi) && HasLosslessJpeg()) {
    // The JPEG object writes its transformed compressed data when the pixels equal it, and
    // re-encodes them with the file's own segments otherwise.
    FLosslessJpeg->Crop(0, 0, w, h);
    const TBJPEGPixels ref{pixels->FBits, pixels->FStride};
    FLosslessJpeg->SetPixels(&ref, pixels->FStride, w, h);
    TBJPEGSaveOptions options;
    if (FPixelsEdited) options.Values[7] = 0;
    options.Values[8] = quality;
    bool ok = FLosslessJpeg->Save(FileName, &options) != 0;
    if (!ok) {
      options.Values[7] = 0;
      ok = FLosslessJpeg->Save(FileName, &options) != 0;
    }
    FLosslessJpeg->ReleasePixels();
    if (ok && FormatIndex == LxFormatLxi) ok = ScrambleFileInPlace(FileName);
    if (!ok) Error = QStringLiteral("cannot write the JPEG data");
    return ok;
  }
  // The embedded thumbnail describes the old pixels: it never travels.
  TLxPropertyItems items;
  items.reserve(FProperties.size());
  for (const TLxPropertyItem& item : FProperties)
    if (!LxIsThumbnailPropertyId(item.Id)) items.push_back(item);
  TLxEncoderParams params;
  params.JpegQuality = quality;
  params.XResolution = FXResolution;
  params.YResolution = FYResolution;
  params.Properties = &items;
  QByteArray data;
  if (!LxEncodeImage(MimeTypeOf(FormatIndex), pixels->FBits, pixels->FStride, w, h, params, data)) {
    Error = QStringLiteral("cannot encode the image");
    return false;
  }
  if (FormatIndex == LxFormatLxi && !LxScrambleLxiData(data)) {
    Error = QStringLiteral("cannot encode the image as LXI");
    return false;
  }
  if (!LxWriteFileAtomically(FileName, data)) {
    Error = QStringLiteral("cannot write the file");
    return false;
  }
  return true;
}
