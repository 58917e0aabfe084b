/*
 * Exercises TLxCodecImage and the encode and save functions across JPEG, PNG, TIFF, BMP and
 * formats read through Qt. Stored files with hand-worked colours are opened from file and from
 * memory and decoded into TRows buffers, whose guard bytes catch writes outside the image. Damaged
 * files must fail at open or at decode. Round trips encode MakePicture images, reopen them and
 * compare pixels, resolution and property items, including JPEGs encoded in pieces on several
 * threads. Further cases cover banded decoding, thumbnails, failure diagnosis, rewrite-loss flags,
 * saves that keep the old file, mode and link, and the errno reported by LxLastWriteError.
 */
#include "platform/ImageCodecs.h"

#include "foundation/LxPropertyItems.h"
#include "tests/support/TestCodecs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const QString kData = QStringLiteral(HALVORA_TEST_DATA);

// Tries the two locations in order and returns the first that exists. It returns an empty path
// when neither does, so the camera test can skip.
QString SamplePhoto()
{
  for (const char* p : {HALVORA_SOURCE_DIR "/Demo/maldives_background_Nevit_Dilmen.jpg",
                        HALVORA_SOURCE_DIR "/../shared/samples/maldives_background_Nevit_Dilmen.jpg"})
    if (QFileInfo::exists(QString::fromUtf8(p))) return QString::fromUtf8(p);
  return {};
}

// A photo-like picture: smooth gradients with a little texture.
TRows MakePicture(int w, int h)
{
  // Byte 0 (blue) ramps with x and byte 1 (green) with y, from 20 to 220; byte 2 (red) stays near
  // 128. Each gets a texture of −8..7 from (7x + 13y) % 16, so at x = y = 0 blue is 20 − 8 = 12.
  // max(1, w − 1) avoids a division by zero for one-pixel sides, and the clamp keeps values in
  // 0..255.
  TRows rows(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = rows.Row(y) + x * 3;
      const int texture = ((x * 7 + y * 13) % 16) - 8;
      p[0] = uint8_t(std::clamp((x * 200) / std::max(1, w - 1) + 20 + texture, 0, 255));
      p[1] = uint8_t(std::clamp((y * 200) / std::max(1, h - 1) + 20 + texture, 0, 255));
      p[2] = uint8_t(128 + texture);
    }
  return rows;
}

// ---------------------------------------------------------------------------------------
// Small fixtures whose decoded colours are worked out by hand (see codec_make_fixtures.py).

struct TExpectedPixel {
  int X, Y;
  // Expected channels, in the B, G, R byte order Decode writes.
  uint8_t B, G, R;
};
struct TFixtureCase {
  const char* File;
  TLxRawFormat Format;
  int Width, Height;
  int XDpi;  // rounded resolution as stated, 0 when none
  // Allowed absolute difference per channel: 0 for the lossless files, 2 and 10 for the JPEGs.
  int Tolerance;
  std::vector<TExpectedPixel> Pixels;
};

class CodecFixtureTest : public ::testing::TestWithParam<TFixtureCase> {};

TEST_P(CodecFixtureTest, DecodesAsAViewerShowsIt)
{
  const TFixtureCase& c = GetParam();
  const QString path = kData + "/" + c.File;
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.File;
  const QByteArray bytes = file.readAll();
  // Each file must give the same size, format, resolution and pixels whether opened by path or
  // from bytes.
  for (bool fromMemory : {false, true}) {
    SCOPED_TRACE(fromMemory ? "memory" : "file");
    TLxCodecImage image;
    ASSERT_TRUE(fromMemory ? image.OpenMemory(bytes) : image.OpenFile(path)) << c.File;
    EXPECT_EQ(image.RawFormat(), c.Format);
    ASSERT_EQ(image.Width(), c.Width);
    ASSERT_EQ(image.Height(), c.Height);
    EXPECT_EQ(image.XResolutionDpi(), c.XDpi);
    TRows rows(c.Width, c.Height);
    ASSERT_TRUE(image.Decode(rows.Row(0), rows.Stride));
    // Decode must not touch the guard bytes around the rows.
    EXPECT_TRUE(rows.GuardsIntact());
    for (const TExpectedPixel& e : c.Pixels) {
      const uint8_t* p = rows.Pixel(e.X, e.Y);
      EXPECT_NEAR(p[0], e.B, c.Tolerance) << "blue at " << e.X << "," << e.Y;
      EXPECT_NEAR(p[1], e.G, c.Tolerance) << "green at " << e.X << "," << e.Y;
      EXPECT_NEAR(p[2], e.R, c.Tolerance) << "red at " << e.X << "," << e.Y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, CodecFixtureTest,
    ::testing::Values(
        // Straight alpha over white: red at 128/255 -> (127,127,255); alpha 0 -> white.
        TFixtureCase{"codec_alpha.png", TLxRawFormat::Png, 2, 1, 0, 0, {{0, 0, 127, 127, 255}, {1, 0, 255, 255, 255}}},
        // 16-bit grey rounded down to 8 bits.
        TFixtureCase{"codec_gray16.png", TLxRawFormat::Png, 4, 1, 0, 0,
                     {{0, 0, 0, 0, 0}, {1, 0, 4, 4, 4}, {2, 0, 127, 127, 127}, {3, 0, 255, 255, 255}}},
        // Palette entry green at alpha 51 over white: (204,255,204).
        TFixtureCase{"codec_palette_trns.png", TLxRawFormat::Png, 2, 1, 0, 0, {{0, 0, 255, 0, 0}, {1, 0, 204, 255, 204}}},
        // CMYK inks: (0,255,255,0) is red, K 128 alone is grey 127.
        TFixtureCase{"codec_cmyk.tif", TLxRawFormat::Tiff, 2, 1, 0, 0, {{0, 0, 0, 0, 255}, {1, 0, 127, 127, 127}}},
        // RLE8, bottom-up: top row black, bottom row blue blue red red; 2835 dots/m = 72 dpi.
        TFixtureCase{"codec_rle8.bmp", TLxRawFormat::Bmp, 4, 2, 72, 0,
                     {{0, 0, 0, 0, 0}, {3, 0, 0, 0, 0}, {0, 1, 255, 0, 0}, {1, 1, 255, 0, 0}, {2, 1, 0, 0, 255}, {3, 1, 0, 0, 255}}},
        TFixtureCase{"codec_topdown.bmp", TLxRawFormat::Bmp, 2, 2, 72, 0,
                     {{0, 0, 255, 0, 0}, {1, 0, 0, 255, 0}, {0, 1, 0, 0, 255}, {1, 1, 255, 255, 255}}},
        // Grey JPEG, 100 dots per centimetre = 254 dpi.
        TFixtureCase{"codec_gray.jpg", TLxRawFormat::Jpeg, 16, 16, 254, 2, {{0, 0, 100, 100, 100}, {15, 15, 100, 100, 100}}},
        // Adobe CMYK JPEG stores its inks inverted; red must come out red, not cyan.
        TFixtureCase{"codec_cmyk_adobe.jpg", TLxRawFormat::Jpeg, 16, 16, 0, 10, {{0, 0, 0, 0, 255}, {8, 8, 0, 0, 255}}}),
    [](const auto& info) {
      // GoogleTest names allow only letters, digits and underscores, so codec_alpha.png becomes
      // codec_alpha_png.
      std::string n = info.param.File;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// ---------------------------------------------------------------------------------------
// Damaged and hostile input fails cleanly: the open or the decode says false.

class CodecBadInputTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CodecBadInputTest, OpenOrDecodeFails)
{
  TLxCodecImage image;
  const QString path = kData + "/" + GetParam();
  ASSERT_TRUE(QFileInfo::exists(path));
  // Refusal at open already passes. A file that opens must have a positive width and must then
  // fail to decode without writing past its rows.
  if (!image.OpenFile(path)) return;
  ASSERT_GT(image.Width(), 0);
  TRows rows(image.Width(), image.Height());
  EXPECT_FALSE(image.Decode(rows.Row(0), rows.Stride));
  EXPECT_TRUE(rows.GuardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CodecBadInputTest,
                         ::testing::Values("codec_truncated_scan.jpg", "codec_huge_header.jpg",
                                           "codec_bad_crc.png", "codec_truncated.png",
                                           "codec_bad_strip_offsets.tif", "codec_huge_size.bmp",
                                           "codec_truncated.bmp"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(CodecBadInput, HugeDeclaredSizesAreRefusedAtOpen)
{
  // Both declare sizes too large to allocate. They must be refused before any decoding, and the
  // image must not be left open.
  for (const char* f : {"codec_huge_header.jpg", "codec_huge_size.bmp"}) {
    TLxCodecImage image;
    EXPECT_FALSE(image.OpenFile(kData + "/" + f)) << f;
    EXPECT_FALSE(image.IsOpen());
  }
}

TEST(CodecBadInput, EmptyMissingDirectoryAndGarbage)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile empty(dir.filePath("empty.jpg"));
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  empty.close();
  TLxCodecImage image;
  EXPECT_FALSE(image.OpenFile(empty.fileName()));
  // A directory path, then a path that does not exist.
  EXPECT_FALSE(image.OpenFile(dir.path()));
  EXPECT_FALSE(image.OpenFile(dir.filePath("missing.png")));
  EXPECT_FALSE(image.OpenMemory(QByteArray()));
  // A JPEG-like start followed by junk, then a 4-byte BMP start, then 300 bytes that match no
  // format.
  EXPECT_FALSE(image.OpenMemory(QByteArray("\xFF\xD8\xFF\x00garbage", 11)));
  EXPECT_FALSE(image.OpenMemory(QByteArray("BM\x01\x02", 4)));
  EXPECT_FALSE(image.OpenMemory(QByteArray(300, 'x')));
}

TEST(CodecBadInput, RleRunsBeyondTheImageStayInside)
{
  TLxCodecImage image;
  ASSERT_TRUE(image.OpenFile(kData + "/codec_rle_overrun.bmp"));
  TRows rows(image.Width(), image.Height());
  image.Decode(rows.Row(0), rows.Stride);  // either result is fine, writing outside is not
  EXPECT_TRUE(rows.GuardsIntact());
}

// ---------------------------------------------------------------------------------------
// Round trips through every encoder: pixels, resolution and property items.

struct TRoundTripCase {
  const char* Mime;
  const char* Extension;
  TLxRawFormat Format;
  // Largest per-channel difference allowed, used only when non-zero.
  int MaxError;  // 0: lossless
  // Whether the format carries EXIF; BMP does not.
  bool KeepsExif;
};

class CodecRoundTripTest : public ::testing::TestWithParam<TRoundTripCase> {};

TEST_P(CodecRoundTripTest, KeepsPixelsResolutionAndMetadata)
{
  const TRoundTripCase& c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QString("round.") + c.Extension);
  // 37 × 23 are multiples of neither 4 nor 8. That leaves partial JPEG blocks and padded BMP rows
  // (111 bytes padded to 112).
  const TRows src = MakePicture(37, 23);
  // TIFF tags: 271 make, 272 model, 306 date, 274 orientation 6, 33434 exposure 1/250, 33437
  // f-number 28/10, 36867 original date. 282, 283 and 296 say 72 dots per inch.
  TLxPropertyItems items = {Ascii(271, "Halvora Optics"), Ascii(272, "HX-100"),
                            Ascii(306, "2024:05:17 10:11:12"), Short(274, 6),
                            Rational(33434, 1, 250), Rational(33437, 28, 10),
                            Ascii(36867, "2024:05:17 10:11:12"),
                            {0x501B, 1, 4, QByteArray("\xFF\xD8\xFF\xD9", 4)},
                            Short(0x5029, 1),
                            // The source's resolution; the resolution handed to the encoder wins.
                            Rational(282, 72, 1), Rational(283, 72, 1), Short(296, 2)};
  TLxEncoderParams params;
  params.JpegQuality = 95;
  // X and Y differ, so swapped resolutions would be caught.
  params.XResolution = 300;
  params.YResolution = 150;
  params.Properties = &items;
  ASSERT_TRUE(LxSaveImageFile(path, c.Mime, src.Bits.data(), src.Stride, src.Width, src.Height, params));

  TLxCodecImage image;
  ASSERT_TRUE(image.OpenFile(path));
  EXPECT_EQ(image.RawFormat(), c.Format);
  ASSERT_EQ(image.Width(), 37);
  ASSERT_EQ(image.Height(), 23);
  EXPECT_EQ(image.XResolutionDpi(), 300);
  EXPECT_EQ(image.YResolutionDpi(), 150);
  TRows out(37, 23);
  ASSERT_TRUE(image.Decode(out.Row(0), out.Stride));
  int worst = 0;
  long total = 0;
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37 * 3; ++x) {
      int d = std::abs(int(out.Pixel(0, y)[x]) - int(src.Pixel(0, y)[x]));
      worst = std::max(worst, d);
      total += d;
    }
  if (c.MaxError == 0) {
    EXPECT_EQ(worst, 0);
  } else {
    // The mean error over all 37 × 23 × 3 = 2553 samples must be at most 2, as well as the worst
    // within MaxError.
    EXPECT_LE(double(total) / (37 * 23 * 3), 2.0);
    EXPECT_LE(worst, c.MaxError);
  }

  const TLxPropertyItems& got = image.Properties();
  // A format without EXIF must not report a make at all.
  if (!c.KeepsExif) {
    EXPECT_EQ(Find(got, 271), nullptr);
    return;
  }
  // The seven tags must come back with identical type, count and bytes.
  for (uint32_t id : {271u, 272u, 306u, 274u, 33434u, 33437u, 36867u}) {
    const TLxPropertyItem* want = Find(items, id);
    const TLxPropertyItem* have = Find(got, id);
    ASSERT_NE(have, nullptr) << "tag " << id;
    EXPECT_EQ(have->Type, want->Type) << "tag " << id;
    EXPECT_EQ(have->Count, want->Count) << "tag " << id;
    EXPECT_EQ(have->Value, want->Value) << "tag " << id;
  }
  // The thumbnail group never travels.
  EXPECT_EQ(Find(got, 0x501B), nullptr);
  EXPECT_EQ(Find(got, 0x5029), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Encoders, CodecRoundTripTest,
                         ::testing::Values(TRoundTripCase{"image/jpeg", "jpg", TLxRawFormat::Jpeg, 24, true},
                                           TRoundTripCase{"image/png", "png", TLxRawFormat::Png, 0, true},
                                           TRoundTripCase{"image/tiff", "tif", TLxRawFormat::Tiff, 0, true},
                                           TRoundTripCase{"image/bmp", "bmp", TLxRawFormat::Bmp, 0, false}),
                         [](const auto& info) { return std::string(info.param.Extension); });

TEST(CodecEncoders, ChosenByExactMimeType)
{
  EXPECT_TRUE(LxIsEncoderMimeType("image/jpeg"));
  EXPECT_TRUE(LxIsEncoderMimeType("image/bmp"));
  // Matching is exact, so a different case is refused like an unknown type.
  EXPECT_FALSE(LxIsEncoderMimeType("image/JPEG"));
  EXPECT_FALSE(LxIsEncoderMimeType("image/gif"));
  const TRows src = MakePicture(4, 4);
  QByteArray out;
  EXPECT_FALSE(LxEncodeImage("image/gif", src.Bits.data(), src.Stride, 4, 4, {}, out));
  // A refused encode leaves the output empty.
  EXPECT_TRUE(out.isEmpty());
}

// The document writes LXI as a JPEG of quality 100 in memory and recognises it by bytes
// 0..2 = FF D8 FF and 8..9 = "IF"/"if".
TEST(CodecEncoders, JpegInMemoryStartsWithAHeaderTheLxiTestKnows)
{
  const TRows src = MakePicture(16, 16);
  TLxEncoderParams params;
  params.JpegQuality = 100;
  QByteArray out;
  ASSERT_TRUE(LxEncodeImage("image/jpeg", src.Bits.data(), src.Stride, 16, 16, params, out));
  ASSERT_GT(out.size(), 16);
  EXPECT_EQ(uint8_t(out[0]), 0xFF);
  EXPECT_EQ(uint8_t(out[1]), 0xD8);
  EXPECT_EQ(uint8_t(out[2]), 0xFF);
  // Bytes 8–9 are compared after toUpper, so either case passes.
  EXPECT_EQ(out.mid(8, 2).toUpper(), QByteArray("IF"));
  TLxCodecImage image;
  EXPECT_TRUE(image.OpenMemory(out));
  // No resolution was given, so none is read back.
  EXPECT_EQ(image.XResolutionDpi(), 0);
}

// A large image split across threads: restart markers at every row of blocks, numbered
// on across the joins (noise makes the scan data full of stuffed FF bytes), the metadata
// of the first piece, and exactly the pixels of the image written in one piece.
TEST(CodecEncoders, JpegInPiecesDecodesToThePixelsOfOnePiece)
{
  const int w = 2049, h = 2085;  // a last row of blocks that is not full
  TRows src = MakePicture(w, h);
  uint32_t seed = 7;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 3; ++x) {
      // A linear congruential step. seed >> 29 is 0..7, giving an offset of −4..3 that wraps
      // within uint8_t.
      seed = seed * 1664525u + 1013904223u;
      src.Row(y)[x] = uint8_t(src.Row(y)[x] + int(seed >> 29) - 4);
    }
  TLxPropertyItems items = {Ascii(271, "Halvora Optics")};
  TLxEncoderParams params;
  params.JpegQuality = 80;
  params.XResolution = 240;
  params.YResolution = 240;
  params.Properties = &items;
  QByteArray whole, pieces;
  // The reference encode runs before any thread count is set.
  ASSERT_TRUE(LxEncodeImage("image/jpeg", src.Bits.data(), src.Stride, w, h, params, whole));
  for (int threads : {3, 2}) {
    SCOPED_TRACE(threads);
    LxSetJpegEncodeThreads(threads);
    const bool encoded = LxEncodeImage("image/jpeg", src.Bits.data(), src.Stride, w, h, params, pieces);
    // Reset to 1 before the assertion, so a failed encode cannot leave later tests encoding in
    // pieces.
    LxSetJpegEncodeThreads(1);
    ASSERT_TRUE(encoded);
    // FF DD is the JPEG marker that defines a restart interval. Only the encode in pieces may have
    // one.
    EXPECT_FALSE(whole.contains(QByteArray("\xFF\xDD", 2)));
    EXPECT_TRUE(pieces.contains(QByteArray("\xFF\xDD", 2)));  // the restart interval

    TLxCodecImage a, b;
    ASSERT_TRUE(a.OpenMemory(whole));
    ASSERT_TRUE(b.OpenMemory(pieces));
    ASSERT_EQ(b.Width(), w);
    ASSERT_EQ(b.Height(), h);
    EXPECT_EQ(b.XResolutionDpi(), 240);
    const TLxPropertyItem* make = Find(b.Properties(), 271);
    ASSERT_NE(make, nullptr);
    EXPECT_EQ(make->Value, Find(items, 271)->Value);
    TRows pa(w, h), pb(w, h);
    ASSERT_TRUE(a.Decode(pa.Row(0), pa.Stride));
    ASSERT_TRUE(b.Decode(pb.Row(0), pb.Stride));
    // Counts rows that differ at all. Any difference in any row fails.
    int differing = 0;
    for (int y = 0; y < h; ++y)
      differing += std::memcmp(pa.Row(y), pb.Row(y), size_t(w) * 3) != 0;
    EXPECT_EQ(differing, 0);
  }
}

TEST(CodecProperties, ItemsPassThroughThePropertyBagUnchanged)
{
  const TLxPropertyItems items = {Ascii(271, "Maker"), Short(274, 8), Rational(282, 72, 1),
                                  {0x9286, 7, 5, QByteArray("\0\1\2\3\4", 5)}};
  TLxProperties bag;
  bag.SetInteger(99, 1);  // replaced, not merged
  LxPropertyItemsToBag(items, bag);
  ASSERT_EQ(bag.Count(), 4);
  // Item 2 is the resolution rational (type 5), stored as two 32-bit numbers, so its size is 8
  // bytes.
  EXPECT_EQ(bag.Items(2)->Type, 5);
  EXPECT_EQ(bag.Items(2)->Size, 8u);
  // Items must come back in the same order with identical id, type, count and bytes.
  const TLxPropertyItems back = LxPropertyItemsFromBag(bag);
  ASSERT_EQ(back.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(back[i].Id, items[i].Id);
    EXPECT_EQ(back[i].Type, items[i].Type);
    EXPECT_EQ(back[i].Count, items[i].Count);
    EXPECT_EQ(back[i].Value, items[i].Value);
  }
}

// ---------------------------------------------------------------------------------------
// Saving replaces the target only once the new file is complete.

TEST(CodecSave, FailedSaveLeavesTheOldFileAndNoDebris)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("photo.png");
  QFile old(path);
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old contents");
  old.close();
  const TRows src = MakePicture(8, 8);
  // An unsupported type. In the loop come a zero width, null pixels, a folder that does not exist
  // and a target that is a directory.
  EXPECT_FALSE(LxSaveImageFile(path, "image/gif", src.Bits.data(), src.Stride, 8, 8, {}));
  for (const char* mime : {"image/png", "image/jpeg"}) {
    EXPECT_FALSE(LxSaveImageFile(path, mime, src.Bits.data(), src.Stride, 0, 8, {}));
    EXPECT_FALSE(LxSaveImageFile(path, mime, nullptr, src.Stride, 8, 8, {}));
    EXPECT_FALSE(LxSaveImageFile(dir.filePath("no/such/folder/x.png"), mime, src.Bits.data(),
                                 src.Stride, 8, 8, {}));
    EXPECT_FALSE(LxSaveImageFile(dir.path(), mime, src.Bits.data(), src.Stride, 8, 8, {}));
  }
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), QByteArray("old contents"));
  old.close();
  // Hidden files are listed too, so no temporary file may be left beside the target.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"photo.png"});
}

TEST(CodecSave, ReplacesTargetKeepingModeAndLink)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString real = dir.filePath("real.bmp");
  const QString link = dir.filePath("link.bmp");
  QFile f(real);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("x");
  f.close();
  // Mode 0640 is set so the test can check it survives the save.
  ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
  ASSERT_TRUE(QFile::link(real, link));
  const TRows src = MakePicture(5, 3);
  ASSERT_TRUE(LxSaveImageFile(link, "image/bmp", src.Bits.data(), src.Stride, 5, 3, {}));
  // The link must still be a link after saving through it, so the save replaced the file it points
  // to.
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  struct stat st;
  ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  TLxCodecImage image;
  ASSERT_TRUE(image.OpenFile(real));
  EXPECT_EQ(image.Width(), 5);
  // Only the file and the link: no leftover temporary file.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

// ---------------------------------------------------------------------------------------

// Decoding with a band callback: bands top to bottom, every row once, each row final when its
// band is reported, JPEG bands at least 32 rows (but the last), other formats one band.
struct TBandCase {
  const char* Name;
  QByteArray (*Data)();
  bool Bands;  // more than one band expected
};

QByteArray EncodedPicture(const char* mime)
{
  // 101 rows leave room for several JPEG bands of at least 32 rows.
  const TRows src = MakePicture(45, 101);
  QByteArray out;
  TLxEncoderParams params;
  params.JpegQuality = 90;
  // EXPECT rather than ASSERT, since a GoogleTest ASSERT needs a function returning void.
  EXPECT_TRUE(LxEncodeImage(QString::fromLatin1(mime), src.Bits.data(), src.Stride, src.Width, src.Height, params, out));
  return out;
}

QByteArray ReadData(const char* name)
{
  QFile f(kData + "/" + QString::fromLatin1(name));
  // An unreadable file gives empty bytes, which then fail OpenMemory.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CodecBandsTest : public ::testing::TestWithParam<TBandCase> {};

TEST_P(CodecBandsTest, RowsAreReportedOnceTopToBottomWhenFinal)
{
  TLxCodecImage image;
  ASSERT_TRUE(image.OpenMemory(GetParam().Data()));
  const int w = image.Width(), h = image.Height();
  TRows whole(w, h), banded(w, h);
  // The whole-image decode is the reference each reported band is compared against.
  ASSERT_TRUE(image.Decode(whole.Row(0), whole.Stride));
  std::vector<std::pair<int, int>> bands;
  // Rows are compared while the callback runs, so each must already hold its final pixels when its
  // band is reported.
  ASSERT_TRUE(image.Decode(banded.Row(0), banded.Stride, [&](int first, int count) {
    bands.push_back({first, count});
    for (int y = first; y < first + count && y < h; ++y)
      EXPECT_EQ(std::memcmp(banded.Row(y), whole.Row(y), size_t(w) * 3), 0) << "row " << y;
    return true;
  }));
  // Bands must start at 0 and follow on without gap or overlap. All but the last must be at least
  // 32 rows, and together they must cover exactly h rows.
  int next = 0;
  for (size_t i = 0; i < bands.size(); ++i) {
    EXPECT_EQ(bands[i].first, next);
    EXPECT_GT(bands[i].second, 0);
    if (i + 1 < bands.size()) {
      EXPECT_GE(bands[i].second, 32);
    }
    next += bands[i].second;
  }
  EXPECT_EQ(next, h);
  EXPECT_EQ(bands.size() > 1, GetParam().Bands);
  EXPECT_EQ(banded.Bits, whole.Bits);  // guards included
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CodecBandsTest,
    ::testing::Values(TBandCase{"jpeg", [] { return EncodedPicture("image/jpeg"); }, true},
                      TBandCase{"cmyk_jpeg", [] { return ReadData("codec_cmyk_adobe.jpg"); }, false},
                      TBandCase{"gray_jpeg", [] { return ReadData("codec_gray.jpg"); }, false},
                      TBandCase{"png", [] { return EncodedPicture("image/png"); }, false},
                      TBandCase{"cmyk_tiff", [] { return ReadData("codec_cmyk.tif"); }, false}),
    [](const ::testing::TestParamInfo<TBandCase>& info) { return std::string(info.param.Name); });

TEST(CodecBands, RefusalOrDamageStopsTheDecode)
{
  TLxCodecImage image;
  ASSERT_TRUE(image.OpenMemory(EncodedPicture("image/jpeg")));
  TRows rows(image.Width(), image.Height());
  int calls = 0;
  // ++calls < 2 is true on the first call and false on the second. The decode must stop after
  // exactly two calls and return false.
  EXPECT_FALSE(image.Decode(rows.Row(0), rows.Stride, [&](int, int) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(rows.GuardsIntact());

  // A scan cut short fails after the bands it delivered, which never reach past the image.
  TLxCodecImage truncated;
  ASSERT_TRUE(truncated.OpenMemory(ReadData("codec_truncated_scan.jpg")));
  TRows cut(truncated.Width(), truncated.Height());
  int reported = 0;
  EXPECT_FALSE(truncated.Decode(cut.Row(0), cut.Stride, [&](int first, int count) {
    EXPECT_EQ(first, reported);
    reported = first + count;
    return true;
  }));
  EXPECT_LE(reported, truncated.Height());
  EXPECT_TRUE(cut.GuardsIntact());
}

TEST(CodecThumbnail, ExactSizeFromScaledJpegAndFromPng)
{
  // Every pixel is blue 30, green 60, red 200.
  TRows src(400, 300);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) {
      uint8_t* p = src.Row(y) + x * 3;
      p[0] = 30;
      p[1] = 60;
      p[2] = 200;
    }
  for (const char* mime : {"image/jpeg", "image/png"}) {
    QByteArray bytes;
    TLxEncoderParams params;
    params.JpegQuality = 95;
    ASSERT_TRUE(LxEncodeImage(mime, src.Bits.data(), src.Stride, 400, 300, params, bytes));
    TLxCodecImage image;
    ASSERT_TRUE(image.OpenMemory(bytes));
    // The thumbnail must be exactly 40 × 30 from both formats, and its centre must keep the colour
    // within 3.
    const QImage thumb = image.Thumbnail(40, 30);
    ASSERT_EQ(thumb.size(), QSize(40, 30)) << mime;
    const QRgb c = thumb.pixel(20, 15);
    EXPECT_NEAR(qRed(c), 200, 3) << mime;
    EXPECT_NEAR(qGreen(c), 60, 3) << mime;
    EXPECT_NEAR(qBlue(c), 30, 3) << mime;
  }
}

TEST(CodecOther, FormatsQtReadsAreOther)
{
  QImage other(3, 2, QImage::Format_RGB32);
  other.fill(qRgb(10, 200, 30));
  QTemporaryDir dir;
  const QString path = dir.filePath("picture.ppm");
  // Written by Qt as PPM, a format read only through Qt.
  ASSERT_TRUE(other.save(path, "PPM"));
  TLxCodecImage image;
  ASSERT_TRUE(image.OpenFile(path));
  EXPECT_EQ(image.RawFormat(), TLxRawFormat::Other);
  // Other has no format index, shown by −1.
  EXPECT_EQ(LxFormatIndexOfRawFormat(image.RawFormat()), -1);
  EXPECT_EQ(image.XResolutionDpi(), 0);
  TRows rows(3, 2);
  ASSERT_TRUE(image.Decode(rows.Row(0), rows.Stride));
  // Byte 1 is green, so the last pixel must read 200.
  EXPECT_EQ(rows.Pixel(2, 1)[1], 200);
}

// ---------------------------------------------------------------------------------------
// A real camera photograph: its EXIF travels into every format that carries EXIF.

// A 2 x 1 grey TIFF with 12 bits per sample: the header reads, the samples do not convert.
QByteArray Tiff12Bit()
{
  // A little-endian TIFF header whose directory starts at offset 8.
  QByteArray d("II*\0\x08\0\0\0", 8);
  auto u16 = [&](int v) { d.append(char(v & 0xFF)).append(char(v >> 8)); };
  auto u32 = [&](int v) { u16(v & 0xFFFF); u16(v >> 16); };
  // Width 2, height 1, 12 bits per sample, no compression, one sample per pixel, one row per
  // strip, 3 strip bytes. The strip offset 8 + 2 + 9 × 12 + 4 = 122 points just past the
  // directory.
  const int entries[][3] = {{256, 3, 2}, {257, 3, 1}, {258, 3, 12}, {259, 3, 1}, {262, 3, 1},
                            {273, 4, 8 + 2 + 9 * 12 + 4}, {277, 3, 1}, {278, 3, 1}, {279, 4, 3}};
  u16(9);
  for (const auto& e : entries) {
    u16(e[0]);
    u16(e[1]);
    u32(1);
    // A SHORT value fills only 2 of the 4-byte value field, so a zero SHORT pads it. LONG values
    // fill the field.
    e[1] == 3 ? (u16(e[2]), u16(0)) : u32(e[2]);
  }
  // A next-directory offset of 0 makes this the only page.
  u32(0);
  // Two 12-bit samples packed into 24 bits.
  d.append("\x12\x34\x56", 3);
  return d;
}

TEST(CodecBadInput, DiagnosisNamesWhyAFileDoesNotOpen)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto write = [&](const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  const struct {
    QString File;
    TLxOpenFailure Want;
  } cases[] = {
      {dir.filePath("missing.jpg"), TLxOpenFailure::Missing},
      {dir.path(), TLxOpenFailure::Missing},
      {write("empty.jpg", {}), TLxOpenFailure::Empty},
      {write("notes.jpg", "just some words, no picture"), TLxOpenFailure::NotImage},
      {kData + "/codec_truncated_scan.jpg", TLxOpenFailure::Damaged},
      {kData + "/codec_truncated.png", TLxOpenFailure::Damaged},
      {write("deep.tif", Tiff12Bit()), TLxOpenFailure::Unsupported},
      {kData + "/codec_huge_header.jpg", TLxOpenFailure::TooLarge},
      {kData + "/codec_huge_size.bmp", TLxOpenFailure::TooLarge},
      {kData + "/codec_gray.jpg", TLxOpenFailure::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File.toStdString());
    EXPECT_EQ(LxDiagnoseImageFile(c.File), c.Want);
  }
}

// A TIFF of Pages RGB pages, 8 or 16 bits per sample, optionally with an alpha sample.
QString WriteTiff(const QString& path, int pages, int bits, bool alpha)
{
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  // On failure the empty path makes the OpenFile assertion below fail.
  if (!tif) return {};
  const uint16_t spp = alpha ? 4 : 3;
  // One row of 4 pixels, spp samples of bits / 8 bytes each, all 0x80.
  std::vector<uint8_t> row(size_t(4) * spp * (bits / 8), 0x80);
  for (int p = 0; p < pages; ++p) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(bits));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (alpha) {
      // One extra sample marked as unassociated alpha.
      const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
    }
    for (uint32_t y = 0; y < 2; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
    // Each written directory is one page, so pages.tif holds 3.
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  return path;
}

TEST(CodecRewriteLoss, NamesWhatAnEightBitRgbRewriteLoses)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const struct {
    QString File;
    bool HighBitDepth, Alpha;
    int Pages;
  } cases[] = {
      {kData + "/codec_gray16.png", true, false, 1},
      {kData + "/codec_alpha.png", false, true, 1},
      {kData + "/codec_palette_trns.png", false, true, 1},
      {kData + "/codec_gray.jpg", false, false, 1},
      {kData + "/codec_topdown.bmp", false, false, 1},
      {WriteTiff(dir.filePath("plain.tif"), 1, 8, false), false, false, 1},
      {WriteTiff(dir.filePath("deep.tif"), 1, 16, false), true, false, 1},
      {WriteTiff(dir.filePath("alpha.tif"), 1, 8, true), false, true, 1},
      {WriteTiff(dir.filePath("pages.tif"), 3, 8, false), false, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File.toStdString());
    TLxCodecImage image;
    ASSERT_TRUE(image.OpenFile(c.File));
    EXPECT_EQ(image.RewriteLoss().HighBitDepth, c.HighBitDepth);
    EXPECT_EQ(image.RewriteLoss().Alpha, c.Alpha);
    EXPECT_EQ(image.RewriteLoss().Pages, c.Pages);
    // Any() must be true exactly when depth, alpha or extra pages would be lost.
    EXPECT_EQ(image.RewriteLoss().Any(), c.HighBitDepth || c.Alpha || c.Pages > 1);
  }
}

TEST(CodecSave, AFailedWriteKeepsTheSystemsReason)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const TRows src = MakePicture(8, 8);
  for (const char* mime : {"image/png", "image/jpeg"}) {
    SCOPED_TRACE(mime);
    EXPECT_FALSE(LxSaveImageFile(dir.filePath("no/such/folder/x.png"), mime, src.Bits.data(), src.Stride, 8, 8, {}));
    // The error left by the failed system call is kept.
    EXPECT_EQ(LxLastWriteError(), ENOENT);
    EXPECT_FALSE(LxSaveImageFile(dir.path(), mime, src.Bits.data(), src.Stride, 8, 8, {}));
    EXPECT_EQ(LxLastWriteError(), EISDIR);
    // Not the system's doing: nothing to report.
    EXPECT_FALSE(LxSaveImageFile(dir.filePath("x.png"), mime, src.Bits.data(), src.Stride, 0, 8, {}));
    EXPECT_EQ(LxLastWriteError(), 0);
  }
  // LxWriteFileAtomically reports through the same error, and a success clears it.
  EXPECT_FALSE(LxWriteFileAtomically(dir.filePath("no/such/folder/x.bin"), "data"));
  EXPECT_EQ(LxLastWriteError(), ENOENT);
  EXPECT_TRUE(LxWriteFileAtomically(dir.filePath("x.bin"), "data"));
  EXPECT_EQ(LxLastWriteError(), 0);
}

// A full disk: a 64 KiB file system mounted for the test (root only).
TEST(CodecSave, AFullDiskIsAnOrdinaryFailureThatSaysSo)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray mountPoint = QFile::encodeName(dir.path());
  // Skipped unless running as root and the 64 KiB tmpfs mounts.
  if (::geteuid() != 0 || ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "mounting a small file system needs root";
  // 2048 × 2048 × 3 bytes is 12 MiB of BMP, far past 64 KiB.
  const TRows src = MakePicture(2048, 2048);  // megabytes in either format
  for (const char* mime : {"image/bmp", "image/jpeg"}) {
    SCOPED_TRACE(mime);
    EXPECT_FALSE(LxSaveImageFile(dir.filePath("big"), mime, src.Bits.data(), src.Stride, 2048, 2048, {}));
    EXPECT_EQ(LxLastWriteError(), ENOSPC);
    // A failed save must leave no partial or temporary file.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
  }
  ::umount(mountPoint.constData());
}

TEST(CodecCameraPhoto, ExifSurvivesJpegTiffPng)
{
  const QString photo = SamplePhoto();
  if (photo.isEmpty()) GTEST_SKIP() << "sample photograph not present";
  TLxCodecImage image;
  ASSERT_TRUE(image.OpenFile(photo));
  EXPECT_EQ(image.RawFormat(), TLxRawFormat::Jpeg);
  const TLxPropertyItems& items = image.Properties();
  const TLxPropertyItem* make = Find(items, 271);
  ASSERT_NE(make, nullptr);
  EXPECT_EQ(make->Type, 2);
  EXPECT_EQ(QByteArray(make->Value.constData()), QByteArray("Samsung Techwin"));
  const TLxPropertyItem* exposure = Find(items, 33434);
  ASSERT_NE(exposure, nullptr);
  // Exposure 1/1000, compared as the rational's raw bytes.
  EXPECT_EQ(exposure->Value, Rational(33434, 1, 1000).Value);
  ASSERT_NE(Find(items, 272), nullptr);
  ASSERT_NE(Find(items, 306), nullptr);
  ASSERT_NE(Find(items, 36867), nullptr);

  TRows rows(image.Width(), image.Height());
  ASSERT_TRUE(image.Decode(rows.Row(0), rows.Stride));
  QTemporaryDir dir;
  for (const char* mime : {"image/jpeg", "image/tiff", "image/png"}) {
    SCOPED_TRACE(mime);
    TLxEncoderParams params;
    params.JpegQuality = 80;
    // The source's own resolution is passed on, so the copy must report the same dpi.
    params.XResolution = image.HorizontalResolution();
    params.YResolution = image.VerticalResolution();
    params.Properties = &items;
    // mid(6) drops "image/", so the files are copy_jpeg, copy_tiff and copy_png.
    const QString out = dir.filePath(QString("copy_%1").arg(QString(mime).mid(6)));
    ASSERT_TRUE(LxSaveImageFile(out, mime, rows.Bits.data(), rows.Stride, rows.Width, rows.Height, params));
    TLxCodecImage copy;
    ASSERT_TRUE(copy.OpenFile(out));
    EXPECT_EQ(copy.XResolutionDpi(), image.XResolutionDpi());
    for (uint32_t id : {271u, 272u, 306u, 33434u, 33437u, 36867u, 34855u}) {
      const TLxPropertyItem* want = Find(items, id);
      // Tags absent from the source photograph, such as 34855, are skipped.
      if (!want) continue;
      const TLxPropertyItem* have = Find(copy.Properties(), id);
      ASSERT_NE(have, nullptr) << "tag " << id;
      EXPECT_EQ(have->Value, want->Value) << "tag " << id;
    }
  }
}

}  // namespace
