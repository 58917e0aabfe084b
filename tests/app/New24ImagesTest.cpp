#include "app/New24Images.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <set>

namespace
{

bool HasVisiblePixel(const QImage& Image)
{
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x)
      if (qAlpha(Image.pixel(x, y)) > 0)
        return true;
  return false;
}

// Pixel values only: Qt's reader also attaches the file's colour space, which QImage's own
// comparison takes into account.
bool SamePixels(const QImage& A, const QImage& B)
{
  if (A.size() != B.size())
    return false;
  for (int y = 0; y < A.height(); ++y)
    for (int x = 0; x < A.width(); ++x)
      if (A.pixel(x, y) != B.pixel(x, y))
        return false;
  return true;
}

QByteArray EncodeWithQt(const QImage& Image)
{
  QByteArray Bytes;
  QBuffer Buffer(&Bytes);
  Buffer.open(QIODevice::WriteOnly);
  Image.save(&Buffer, "PNG");
  return Bytes;
}

}  // namespace

TEST(New24Images, SharedListHas101VisiblePicturesOf24Pixels)
{
  const std::vector<QImage> Pictures = LxLoadNew24Pictures();
  ASSERT_EQ(Pictures.size(), 101u);
  for (size_t i = 0; i < Pictures.size(); ++i)
  {
    SCOPED_TRACE(i);
    EXPECT_EQ(Pictures[i].size(), QSize(24, 24));
    EXPECT_EQ(Pictures[i].format(), QImage::Format_ARGB32);
    // A transparent cell would mean the resource was missing or failed to decode.
    EXPECT_TRUE(HasVisiblePixel(Pictures[i]));
  }
}

TEST(New24Images, CommandsHaveTheirOwnPictures)
{
  // Indexes that menu items, toolbar buttons and tool buttons use; two commands sharing one
  // picture would mean a slip in the picture table (79 and 0 are both the text tool).
  const int Named[] = {1,  2,  3,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                       17, 18, 19, 23, 24, 52, 79, 83, 84, 97, 99, 100};
  const std::vector<QImage> Pictures = LxLoadNew24Pictures();
  ASSERT_EQ(Pictures.size(), 101u);
  for (size_t a = 0; a < std::size(Named); ++a)
    for (size_t b = a + 1; b < std::size(Named); ++b)
      EXPECT_FALSE(SamePixels(Pictures[Named[a]], Pictures[Named[b]]))
          << "pictures " << Named[a] << " and " << Named[b] << " are the same";
}

TEST(New24Images, DefaultListHas10PicturesOf16Pixels)
{
  const std::vector<QImage> Pictures = LxLoadDefaultImages();
  ASSERT_EQ(Pictures.size(), 10u);
  for (const QImage& Picture : Pictures)
  {
    EXPECT_EQ(Picture.size(), QSize(16, 16));
    EXPECT_TRUE(HasVisiblePixel(Picture));
  }
}

TEST(New24Images, DecodeKeepsStraightAlphaAndChannelOrder)
{
  // Hand-set pixels: opaque primaries, a half-transparent colour and a fully transparent one.
  QImage Source(3, 2, QImage::Format_ARGB32);
  Source.setPixel(0, 0, qRgba(255, 0, 0, 255));
  Source.setPixel(1, 0, qRgba(0, 255, 0, 255));
  Source.setPixel(2, 0, qRgba(0, 0, 255, 255));
  Source.setPixel(0, 1, qRgba(200, 100, 50, 128));
  Source.setPixel(1, 1, qRgba(0, 0, 0, 0));
  Source.setPixel(2, 1, qRgba(10, 20, 30, 255));

  QImage Decoded;
  ASSERT_TRUE(LxDecodePng(EncodeWithQt(Source), Decoded));
  ASSERT_EQ(Decoded.format(), QImage::Format_ARGB32);
  ASSERT_EQ(Decoded.size(), QSize(3, 2));
  EXPECT_EQ(Decoded.pixel(0, 0), qRgba(255, 0, 0, 255));
  EXPECT_EQ(Decoded.pixel(1, 0), qRgba(0, 255, 0, 255));
  EXPECT_EQ(Decoded.pixel(2, 0), qRgba(0, 0, 255, 255));
  EXPECT_EQ(Decoded.pixel(0, 1), qRgba(200, 100, 50, 128));
  EXPECT_EQ(qAlpha(Decoded.pixel(1, 1)), 0);
  EXPECT_EQ(Decoded.pixel(2, 1), qRgba(10, 20, 30, 255));
}

TEST(New24Images, DecodeExpandsPaletteWithTransparency)
{
  // The theme's files are palette images with a transparency chunk; Qt's own reader is the
  // independent reference for what they hold.
  QFile File(LxNew24ResourcePath(1));
  LxLoadNew24Pictures();  // registers the resources
  ASSERT_TRUE(File.open(QIODevice::ReadOnly));
  const QByteArray Bytes = File.readAll();
  QImage Decoded;
  ASSERT_TRUE(LxDecodePng(Bytes, Decoded));
  const QImage Reference = QImage::fromData(Bytes, "PNG").convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(Reference.isNull());
  EXPECT_TRUE(SamePixels(Decoded, Reference));
}

TEST(New24Images, DamagedDataIsRejectedAndLeavesTheImageAlone)
{
  QImage Source(24, 24, QImage::Format_ARGB32);
  Source.fill(qRgba(1, 2, 3, 4));
  const QByteArray Valid = EncodeWithQt(Source);
  ASSERT_GT(Valid.size(), 40);

  QByteArray BadCrc = Valid;
  BadCrc[29] = static_cast<char>(BadCrc[29] ^ 0x40);  // inside IHDR, so its checksum fails

  QByteArray Huge = Valid;  // IHDR width 0x7FFFFFFF with the checksum left stale
  Huge[16] = 0x7F;
  Huge[17] = Huge[18] = Huge[19] = static_cast<char>(0xFF);

  const struct
  {
    const char* Name;
    QByteArray Data;
  } Cases[] = {
      {"empty", QByteArray()},
      {"not a PNG", QByteArray("GIF89a not a png at all")},
      {"signature only", Valid.left(8)},
      {"truncated in the pixel data", Valid.left(Valid.size() / 2)},
      {"damaged header", BadCrc},
      {"huge width", Huge},
  };
  for (const auto& Case : Cases)
  {
    SCOPED_TRACE(Case.Name);
    QImage Image(5, 5, QImage::Format_RGB32);
    Image.fill(Qt::red);
    const QImage Before = Image;
    EXPECT_FALSE(LxDecodePng(Case.Data, Image));
    EXPECT_EQ(Image, Before);
  }
}
