#include "cli/LxBatchImage.h"

#include "imaging/LxLxi.h"
#include "kernels/LxOrientation.h"

#include <QFile>
#include <QStringList>

#include <new>

QString LxFormatExtension(int FormatIndex)
{
  if (FormatIndex < 0 || FormatIndex > LxFormatLxi) return {};
  return TLxGraphicsFormats().Items(FormatIndex).DefaultExt;
}

bool LxFormatMatchesExtension(int FormatIndex, const QString& FileName)
{
  if (FormatIndex < 0 || FormatIndex > LxFormatLxi) return false;
  // The format table's masks: "*.jpg;*.jpeg".
  const QStringList masks = TLxGraphicsFormats().Items(FormatIndex).Mask.split(QLatin1Char(';'), Qt::SkipEmptyParts);
  for (const QString& mask : masks)
    if (FileName.endsWith(mask.mid(1), Qt::CaseInsensitive)) return true;
  return false;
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

bool TLxBatchImage::Open(const QString& FileName, QString& Error)
{
  if (!FFile.Open(FileName, &Error)) return false;
  FOpen = true;
  FFileSize = FFile.FileSize();
  FWidth = FFile.Width();
  FHeight = FFile.Height();
  FFormatIndex = FFile.FormatIndex();
  // The metadata as the file states it: a file without a resolution is written without one.
  if (FFile.CodecsOpen()) {
    const TLxCodecImage& codecs = FFile.Codecs();
    FProperties = codecs.Properties();
    FXResolution = codecs.XResolutionDpi();
    FYResolution = codecs.YResolutionDpi();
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
  if (!FImage.SetSize(FWidth, FHeight, LxPixelFormat24)) {
    Error = QStringLiteral("not enough memory for a %1 x %2 image").arg(FWidth).arg(FHeight);
    return false;
  }
  const TLxPixels& pixels = *FImage.GetPixels();
  const bool ok = FFile.DecodeBands(pixels, Rows) || FFile.DecodeWhole(pixels);
  if (!ok) {
    FImage.Clear();
    Error = QStringLiteral("the image data is damaged");
    return false;
  }
  FLosslessJpeg = FFile.TakeJpegObject();
  FFile.CloseCodecs();
  return true;
}

int TLxBatchImage::Orientation() const
{
  for (const TLxPropertyItem& Item : FProperties) {
    if (Item.Id != LxOrientationTag)
      continue;
    // One SHORT; anything else is damaged and counts as upright.
    if (Item.Type != 3 || Item.Count != 1 || Item.Value.size() != 2)
      return 1;
    const int Value = uint8_t(Item.Value[0]) | uint8_t(Item.Value[1]) << 8;
    return Value >= 1 && Value <= 8 ? Value : 1;
  }
  return 1;
}

bool TLxBatchImage::ApplyOrientation()
{
  uint8_t Steps[2] = {0, 0};
  const int Count = LxOrientationSteps(Orientation(), Steps);
  for (int i = 0; i < Count; ++i) {
    const bool Ok = Steps[i] == 1   ? RotateLeft()
                    : Steps[i] == 2 ? RotateRight()
                    : Steps[i] == 3 ? MirrorHorizontal()
                                    : FlipVertical();
    if (!Ok) {
      if (i == 1) RotateLeft();  // every two-step case starts with a right turn
      return false;
    }
  }
  for (TLxPropertyItem& Item : FProperties)
    if (Item.Id == LxOrientationTag) {
      Item.Type = 3;
      Item.Count = 1;
      Item.Value = QByteArray("\x01\x00", 2);
    }
  if (HasLosslessJpeg()) FLosslessJpeg->SetOrientation(1);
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

void TLxBatchImage::StripMetadata()
{
  FStripMetadata = true;
  FProperties.clear();
}

bool TLxBatchImage::Save(const QString& FileName, int FormatIndex, int JpegQuality, QString& Error)
{
  const TLxPixels* pixels = FImage.GetPixels();
  if (!pixels || !pixels->FBits || FormatIndex < 0 || FormatIndex > LxFormatLxi) {
    Error = QStringLiteral("nothing to write");
    return false;
  }
  const bool throughObject = (FormatIndex == LxFormatJpeg || FormatIndex == LxFormatLxi) && HasLosslessJpeg();
  TLxGraphicsSaveOptions options;
  // A quality below 0 keeps the source's: the JPEG object's estimate of its tables; an image
  // that never was a JPEG gets the default.
  options.JpegQuality = JpegQuality >= 0 ? JpegQuality : 80;
  options.ObjectQuality = FormatIndex == LxFormatLxi ? 100 : JpegQuality;
  options.ObjectMayKeepData = !FPixelsEdited;
  options.EncodeInMemory = true;
  bool ok;
  try {
    ok = LxSaveGraphicsFile(FileName, FormatIndex, *pixels, FImage.GetWidth(), FImage.GetHeight(),
                            FLosslessJpeg.get(), FProperties, FXResolution, FYResolution, options);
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
