/*
 * Covers the camera-raw path of the image codecs. Synthetic DNG files built by TDng are sniffed
 * with LxCodecs::RawSniff, opened through TLxCodecImage, and checked for size, orientation, maker
 * text, developed colours, thumbnail choice and failure on damaged or oversize data. Two helpers
 * read ASCII and SHORT property items back out of an opened image, so assertions can compare TIFF
 * tag values. Other cases give the sniffer the magic headers of several raw formats and plain
 * TIFFs. A stored sample that faults the raw library is checked through info, thumbnail, open and
 * diagnosis.
 */
#include "platform/ImageCodecs.h"
#include "platform/ImageCodecsPrivate.h"
#include "tests/support/TestDng.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Folder of stored test files, fixed at build time by the HALVORA_TEST_DATA macro.
const QString kData = QStringLiteral(HALVORA_TEST_DATA);

// Grey on the left half, a red-only region on the right.
QByteArray GreyAndRedDng()
{
  TDng dng;
  // Site gives the sample for each (x, y, colour plane). It captures dng by reference, so it reads
  // Width when Build calls it. With the width of 64 the tests expect, columns 0–31 get 1200 in
  // every plane and develop grey. Columns 32–63 get 3000 in plane 0 and 64 in the others.
  dng.Site = [&](int x, int, int colour) -> uint16_t {
    if (x < dng.Width / 2) return 1200;
    return colour == 0 ? 3000 : 64;
  };
  return dng.Build();
}

// Finds the first item with this id and TIFF type 2 (ASCII). The std::string stops at the first
// NUL. A missing tag gives an empty result, which never equals the expected text.
std::string AsciiItem(const TLxCodecImage& image, uint32_t id)
{
  for (const TLxPropertyItem& item : image.Properties())
    if (item.Id == id && item.Type == 2) return std::string(item.Value.constData());
  return {};
}

// Finds a TIFF type 3 (SHORT) item and reads its first two bytes as little-endian, so bytes 06 00
// give 6. The shift binds tighter than the |. Returns -1 when absent, which no 16-bit value can
// equal.
int ShortItem(const TLxCodecImage& image, uint32_t id)
{
  for (const TLxPropertyItem& item : image.Properties())
    if (item.Id == id && item.Type == 3 && item.Value.size() >= 2)
      return uint8_t(item.Value[0]) | uint8_t(item.Value[1]) << 8;
  return -1;
}

TEST(ImageCodecsRaw, DngOpensWithSizeCameraAndOrientation)
{
  const QByteArray dng = GreyAndRedDng();
  // The sniffer sees the whole buffer here, not just a head.
  EXPECT_TRUE(LxCodecs::RawSniff(reinterpret_cast<const uint8_t*>(dng.constData()), size_t(dng.size())));
  TLxCodecImage image;
  ASSERT_TRUE(image.OpenMemory(dng));
  EXPECT_EQ(image.RawFormat(), TLxRawFormat::Raw);
  // As stored: the orientation is left to the document.
  EXPECT_EQ(image.Width(), 64);
  EXPECT_EQ(image.Height(), 48);
  // 0x0112 is the TIFF Orientation tag. The builder's default writes 6, and it comes back as a
  // property rather than as rotated pixels.
  EXPECT_EQ(ShortItem(image, 0x0112), 6);
  EXPECT_EQ(AsciiItem(image, 0x010F), "Halvora Optics");
  EXPECT_EQ(AsciiItem(image, 0x0110), "Test Body 1");
  EXPECT_EQ(AsciiItem(image, 0x0132), "2026:12:13 10:20:30");
  // The mosaic samples are 16-bit, up to 3000 here, so an 8-bit RGB rewrite is reported as losing
  // depth.
  EXPECT_TRUE(image.RewriteLoss().HighBitDepth);
  // No tag in 0xC612–0xC7FF, the DNG-specific range, may be carried into the image's properties.
  for (const TLxPropertyItem& item : image.Properties())
    EXPECT_FALSE(item.Id >= 0xC612 && item.Id <= 0xC7FF) << "sensor tag " << std::hex << item.Id;
}

TEST(ImageCodecsRaw, OrientationFollowsTheFile)
{
  // Each stored orientation must come back unchanged. The width stays 64 even for 6 and 8, which
  // would swap the sides if applied.
  for (const auto& [stored, want] : std::vector<std::pair<uint16_t, int>>{{1, 1}, {3, 3}, {6, 6}, {8, 8}}) {
    TDng dng;
    dng.Orientation = stored;
    TLxCodecImage image;
    ASSERT_TRUE(image.OpenMemory(dng.Build())) << stored;
    EXPECT_EQ(ShortItem(image, 0x0112), want) << stored;
    EXPECT_EQ(image.Width(), 64) << stored;
  }
}

TEST(ImageCodecsRaw, DevelopsGreyAndRedPatches)
{
  TLxCodecImage image;
  ASSERT_TRUE(image.OpenMemory(GreyAndRedDng()));
  const int w = image.Width(), h = image.Height();
  // Each row has 5 padding bytes after its 64 × 3 = 192 pixel bytes, so stride is 197. The padding
  // is pre-filled with 0xA5, and the loop below proves Decode never writes into it.
  const ptrdiff_t stride = ptrdiff_t(w) * 3 + 5;
  std::vector<uint8_t> bits(size_t(stride) * size_t(h), 0xA5);
  ASSERT_TRUE(image.Decode(bits.data(), stride));
  for (int y = 0; y < h; ++y)
    for (ptrdiff_t i = ptrdiff_t(w) * 3; i < stride; ++i) ASSERT_EQ(bits[size_t(y * stride + i)], 0xA5);
  // Pixels are 3 bytes with blue at index 0 and red at index 2.
  auto at = [&](int x, int y) { return bits.data() + y * stride + x * 3; };
  // A quarter of the way across lies inside the grey half. The three channels must agree within
  // 10, and green must be above 40 so the patch is not black.
  const uint8_t* grey = at(w / 4, h / 2);
  EXPECT_GT(grey[1], 40);
  EXPECT_NEAR(grey[0], grey[1], 10);
  EXPECT_NEAR(grey[2], grey[1], 10);
  // Three quarters across lies in the red-only half. Red must exceed both other channels by more
  // than 60.
  const uint8_t* red = at(3 * w / 4, h / 2);
  EXPECT_GT(red[2], 100);
  EXPECT_GT(red[2], red[1] + 60);
  EXPECT_GT(red[2], red[0] + 60);
  // Without an embedded preview the thumbnail is developed from the mosaic.
  EXPECT_FALSE(image.Thumbnail(16, 12).isNull());
}

TEST(ImageCodecsRaw, ThumbnailIsTheCamerasPreviewWhenItHasThePicturesShape)
{
  struct TCase {
    int Width, Height;
    bool FromPreview;
  };
  // The picture is 64 × 48 (4:3). A 16 × 12 preview has that shape and must be used. A 16 × 16
  // preview does not, so the thumbnail is developed from the grey mosaic.
  for (const TCase& c : {TCase{16, 12, true}, TCase{16, 16, false}}) {
    std::vector<uint8_t> blue(size_t(c.Width) * size_t(c.Height) * 3);
    // Byte 0 of each pixel is blue, so this preview is pure blue at 220. It is easy to tell from
    // the grey the mosaic develops to.
    for (size_t i = 0; i < blue.size(); i += 3) blue[i] = 220;
    TDng dng;
    dng.Site = [](int, int, int) { return uint16_t(1200); };  // develops grey
    ASSERT_TRUE(LxEncodeImage("image/jpeg", blue.data(), c.Width * 3, c.Width, c.Height, {}, dng.Preview));
    dng.PreviewWidth = c.Width;
    dng.PreviewHeight = c.Height;
    TLxCodecImage image;
    ASSERT_TRUE(image.OpenMemory(dng.Build())) << c.Height;
    EXPECT_EQ(image.Width(), 64);
    // An 8 × 6 thumbnail. Its centre pixel (4, 3) shows which source was used.
    const QImage thumb = image.Thumbnail(8, 6).convertToFormat(QImage::Format_RGB888);
    ASSERT_FALSE(thumb.isNull()) << c.Height;
    const QRgb centre = thumb.pixel(4, 3);
    if (c.FromPreview) {
      EXPECT_GT(qBlue(centre), 180) << c.Height;
      EXPECT_LT(qRed(centre), 60) << c.Height;
    } else {
      // A developed thumbnail is grey, so blue and red stay within 12 of each other.
      EXPECT_NEAR(qBlue(centre), qRed(centre), 12) << c.Height;
    }
  }
}

TEST(ImageCodecsRaw, CameraTiffIsTakenOnlyWithAMakerAndSensorData)
{
  struct TCase {
    const char* Make;
    bool DngTags;
    bool Raw;
  };
  // The test's own make counts as raw only with the DNG tags. The second maker counts as raw even
  // without them.
  for (const TCase& c : {TCase{"Halvora Optics", true, true}, TCase{"NIKON CORPORATION", false, true},
                         TCase{"Halvora Optics", false, false}}) {
    TDng dng;
    dng.Make = c.Make;
    dng.DngTags = c.DngTags;
    // Orientation 1 keeps orientation out of what is being tested.
    dng.Orientation = 1;
    const QByteArray data = dng.Build();
    EXPECT_EQ(LxCodecs::RawSniff(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())), c.Raw)
        << c.Make << c.DngTags;
    TLxCodecImage image;
    // Only cases the sniffer accepts are opened. The third case checks only that the sniff is
    // refused.
    if (c.Raw) {
      ASSERT_TRUE(image.OpenMemory(data)) << c.Make;
      EXPECT_EQ(image.RawFormat(), TLxRawFormat::Raw);
      EXPECT_EQ(AsciiItem(image, 0x010F), c.Make);
    }
  }
}

TEST(ImageCodecsRaw, DamagedDngFailsCleanly)
{
  TDng dng;
  // Build also records StripOffset and WidthEntry, which the cases below use to aim their damage.
  const QByteArray good = dng.Build();
  struct TCase {
    const char* Name;
    bool Opens;
    std::function<QByteArray()> Make;
  };
  // Samples are 2 bytes each, so Width * 2 bytes is one mosaic row. Bytes 4–7 of a TIFF header
  // hold the first directory offset, and setting byte 6 to 0x7F pushes it far past the end.
  // WidthEntry is the width's value field: setting its second byte to 0x40 turns 64 (40 00) into
  // 0x4040 = 16448 columns.
  const std::vector<TCase> cases = {
      {"header only", false, [&] { return good.left(16); }},
      {"directory without samples", true, [&] { return good.left(qsizetype(dng.StripOffset)); }},
      {"half the samples", true, [&] { return good.left(qsizetype(dng.StripOffset + (good.size() - dng.StripOffset) / 2)); }},
      {"all but the last row", true, [&] { return good.left(good.size() - dng.Width * 2); }},
      {"directory count huge", false, [&] { QByteArray b = good; b[8] = char(0xFF); b[9] = char(0xFF); return b; }},
      {"directory offset past the end", false, [&] { QByteArray b = good; b[6] = char(0x7F); return b; }},
      {"width far beyond the samples", true, [&] { QByteArray b = good; b[qsizetype(dng.WidthEntry) + 1] = 0x40; return b; }},
  };
  for (const TCase& c : cases) {
    const QByteArray data = c.Make();
    TLxCodecImage image;
    // Damage in the directory is refused at open; missing samples only show when developing.
    ASSERT_EQ(image.OpenMemory(data), c.Opens) << c.Name;
    if (!c.Opens) continue;
    // 64 spare bytes past the tightly packed rows.
    std::vector<uint8_t> bits(size_t(image.Width()) * size_t(image.Height()) * 3 + 64);
    // Every case that opens must still fail to decode.
    EXPECT_FALSE(image.Decode(bits.data(), ptrdiff_t(image.Width()) * 3)) << c.Name;
  }
}

TEST(ImageCodecsRaw, OversizeDngIsTooLarge)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TDng dng;
  dng.Width = 24;
  dng.Height = 24;
  // The real data is only 24 × 24. The header is patched afterwards, so the sides are declared
  // without real samples.
  QByteArray data = dng.Build();
  // A declared 60000 x 60000 mosaic: each side is fine, the area is past the pixel limit.
  const uint32_t width = 60000, height = 60000;
  std::memcpy(data.data() + dng.WidthEntry, &width, 4);
  // Directory entries are 12 bytes and the height tag follows the width tag, so its value field
  // sits 12 bytes later. 60000 × 60000 is 3.6 billion pixels.
  std::memcpy(data.data() + dng.WidthEntry + 12, &height, 4);
  // Written to disk because OpenFile and LxDiagnoseImageFile both take a path.
  const QString file = dir.filePath("huge.dng");
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
  f.close();
  TLxCodecImage image;
  EXPECT_FALSE(image.OpenFile(file));
  EXPECT_EQ(LxDiagnoseImageFile(file), TLxOpenFailure::TooLarge);
}

TEST(ImageCodecsRaw, PlainTiffsAreNotRaw)
{
  std::vector<QByteArray> tiffs;
  for (const QString& name : QDir(kData).entryList({"*.tif", "*.tiff"}, QDir::Files)) {
    QFile f(kData + "/" + name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    tiffs.push_back(f.readAll());
  }
  // Written here with a camera's make and model in its EXIF, as a developed photo would be.
  std::vector<uint8_t> pixels(size_t(40) * 30 * 3, 0x80);
  TLxPropertyItems items;
  // The second maker made a TIFF without DNG tags count as raw in the test above. This plain
  // encoded TIFF carries it too and must not, so a maker alone is not enough.
  for (const auto& [id, text] : std::vector<std::pair<uint32_t, const char*>>{{0x010F, "NIKON CORPORATION"},
                                                                               {0x0110, "NIKON D850"}}) {
    TLxPropertyItem item;
    item.Id = id;
    item.Type = 2;
    // The value includes the trailing NUL, so Count is the text length plus 1.
    item.Value = QByteArray(text, qsizetype(std::strlen(text) + 1));
    item.Count = uint32_t(item.Value.size());
    items.push_back(item);
  }
  TLxEncoderParams params;
  params.Properties = &items;
  QByteArray written;
  ASSERT_TRUE(LxEncodeImage("image/tiff", pixels.data(), 40 * 3, 40, 30, params, written));
  tiffs.push_back(written);
  // At least one stored TIFF besides the written one.
  ASSERT_GE(tiffs.size(), 2u);
  for (const QByteArray& tiff : tiffs) {
    const auto* d = reinterpret_cast<const uint8_t*>(tiff.constData());
    EXPECT_FALSE(LxCodecs::RawSniff(d, size_t(tiff.size())));
    // The verdict must not change when the sniffer gets only the first 4096 bytes.
    EXPECT_FALSE(LxCodecs::RawSniff(d, std::min<size_t>(4096, size_t(tiff.size()))));
  }
  TLxCodecImage image;
  // The same written TIFF opens as an ordinary TIFF and keeps its make.
  ASSERT_TRUE(image.OpenMemory(written));
  EXPECT_EQ(image.RawFormat(), TLxRawFormat::Tiff);
  EXPECT_EQ(AsciiItem(image, 0x010F), "NIKON CORPORATION");
}

TEST(ImageCodecsRaw, SignaturesAreRecognised)
{
  struct TCase {
    const char* Name;
    QByteArray Head;
    bool Raw;
  };
  // Each header is followed by 32 zero bytes, so every buffer is longer than its signature.
  const QByteArray pad(32, '\0');
  const std::vector<TCase> cases = {
      {"CR2", QByteArray("II*\0\x10\0\0\0CR\x02\0", 12) + pad, true},
      {"CR3", QByteArray("\0\0\0\x18" "ftypcrx ", 12) + pad, true},
      {"ORF", QByteArray("IIRO\x08\0\0\0", 8) + pad, true},
      {"RW2", QByteArray("IIU\0\x18\0\0\0", 8) + pad, true},
      {"RAF", QByteArray("FUJIFILMCCD-RAW 0201") + pad, true},
      {"MRW", QByteArray("\0MRM\0\0\0\0", 8) + pad, true},
      {"X3F", QByteArray("FOVb") + pad, true},
      {"CRW", QByteArray("II\x1a\0\0\0HEAPCCDR", 14) + pad, true},
      {"HEIF", QByteArray("\0\0\0\x18" "ftypheic", 12) + pad, false},
      {"JPEG", QByteArray("\xFF\xD8\xFF\xE0", 4) + pad, false},
      {"bare TIFF", QByteArray("II*\0\x08\0\0\0", 8) + pad, false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(LxCodecs::RawSniff(reinterpret_cast<const uint8_t*>(c.Head.constData()), size_t(c.Head.size())),
              c.Raw)
        << c.Name;
}

// A camera file whose model text makes LibRaw overrun a buffer and abort: refused as damaged,
// and this process goes on (LibRaw runs in a child process).
TEST(ImageCodecsRaw, AFileThatFaultsTheLibraryIsDamagedNotFatal)
{
  const QString file = kData + "/raw_library_fault.bin";
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray data = f.readAll();
  const auto* d = reinterpret_cast<const uint8_t*>(data.constData());
  LxCodecs::TInfo info;
  // This passes if the sniff refuses the data or reading its info fails.
  EXPECT_FALSE(LxCodecs::RawSniff(d, size_t(data.size())) && LxCodecs::RawReadInfo(d, size_t(data.size()), info));
  LxCodecs::TBgrImage thumb;
  // Extracting a thumbnail from the same bytes must fail as well.
  EXPECT_FALSE(LxCodecs::RawThumbnail(d, size_t(data.size()), thumb));
  TLxCodecImage image;
  EXPECT_FALSE(image.OpenFile(file));
  EXPECT_EQ(LxDiagnoseImageFile(file), TLxOpenFailure::Damaged);
}

}  // namespace
