#include "app/New24Images.h"

#include <QFile>
#include <QtEndian>

#include <png.h>

#include <cstring>

namespace
{

constexpr png_uint_32 MaxPictureSide = 4096;

// Reads every picture of one resource folder; unreadable ones stay transparent.
std::vector<QImage> LoadPictureList(const char* Folder, int Count, int Size, int Digits)
{
  std::vector<QImage> Result;
  Result.reserve(static_cast<size_t>(Count));
  for (int Index = 0; Index < Count; ++Index)
  {
    QImage Picture;
    QFile File(QStringLiteral(":/%1/%2.png")
                   .arg(QLatin1String(Folder))
                   .arg(Index, Digits, 10, QLatin1Char('0')));
    if (!File.open(QIODevice::ReadOnly) || !LxDecodePng(File.readAll(), Picture))
    {
      Picture = QImage(Size, Size, QImage::Format_ARGB32);
      Picture.fill(Qt::transparent);
    }
    else if (Picture.width() != Size || Picture.height() != Size)
    {
      // A list has one cell size; a stray picture of another size is fitted into it.
      Picture = Picture.scaled(Size, Size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_ARGB32);
    }
    Result.push_back(Picture);
  }
  return Result;
}

}  // namespace

static void InitNew24Resources()
{
  // The resource object lives in a static library; naming it keeps the linker from dropping it.
  Q_INIT_RESOURCE(New24);
}

QString LxNew24ResourcePath(int Index)
{
  return QStringLiteral(":/New24/%1.png").arg(Index, 3, 10, QLatin1Char('0'));
}

bool LxDecodePng(const QByteArray& Data, QImage& Image)
{
  if (Data.isEmpty())
    return false;

  png_image Png;
  std::memset(&Png, 0, sizeof(Png));
  Png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&Png, Data.constData(), static_cast<size_t>(Data.size())))
    return false;

  if (Png.width == 0 || Png.height == 0 || Png.width > MaxPictureSide ||
      Png.height > MaxPictureSide)
  {
    png_image_free(&Png);
    return false;
  }

  // Format_ARGB32 is one 0xAARRGGBB word per pixel: B, G, R, A in memory on little-endian.
  Png.format = (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;

  QImage Decoded(static_cast<int>(Png.width), static_cast<int>(Png.height),
                 QImage::Format_ARGB32);
  if (Decoded.isNull())
  {
    png_image_free(&Png);
    return false;
  }
  // The simplified reader frees its state itself on both success and failure.
  if (!png_image_finish_read(&Png, nullptr, Decoded.bits(),
                             static_cast<png_int_32>(Decoded.bytesPerLine()), nullptr))
    return false;

  Image = Decoded;
  return true;
}

std::vector<QImage> LxLoadNew24Pictures()
{
  InitNew24Resources();
  return LoadPictureList("New24", LxNew24PictureCount, LxNew24PictureSize, 3);
}

std::vector<QImage> LxLoadDefaultImages()
{
  InitNew24Resources();
  return LoadPictureList("Default16", LxDefaultImageCount, LxDefaultImageSize, 2);
}
