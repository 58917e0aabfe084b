/*
 * Tests the HEIC and AVIF reader and writer: round trips of pixels, EXIF items, ICC profile and
 * XMP, quality against size, brand detection, damaged and oversize files, hand-built grid images,
 * odd sizes and parallel decodes, each run for both formats through a parameterised suite. Further
 * tests feed files made by the avifenc and heif-enc tools, skipping when a tool is not on the
 * path, and compare the libavif fast road byte for byte with a libheif reference decode. Files are
 * built or altered in memory with small big-endian box helpers, and pixels are three-byte blue,
 * green, red rows held in TRows.
 */
#include "platform/ImageCodecs.h"
#include "platform/ImageCodecsAvif.h"
#include "platform/ImageCodecsPrivate.h"
#include "tests/support/TestCodecs.h"

#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The HEVC encoder keeps some memory until the process ends; the sanitized run is about ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\nleak:libdav1d.so\n"; }

namespace {

// Eight vertical colour bars (blue, green, red per pixel), 8 pixels wide each: flat areas a
// lossy coder keeps close.
struct TBar {
  uint8_t B, G, R;
};
// Each entry is in blue, green, red order; bar k of a row uses entry k modulo 8.
constexpr TBar kBars[8] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                           {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};

TRows MakeBars(int w, int h)
{
  TRows rows(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // x / 8 picks the bar and % 8 repeats the eight bars in images wider than 64 pixels.
      const TBar& c = kBars[(x / 8) % 8];
      uint8_t* p = rows.Row(y) + x * 3;
      p[0] = c.B;
      p[1] = c.G;
      p[2] = c.R;
    }
  return rows;
}

// Compares the middle of each bar, away from the edges a 4:2:0 coder smears.
void ExpectBars(const TRows& rows, int tolerance)
{
  // Only bars wholly inside the width are checked: a 33-pixel row has four; sampling at x = bar *
  // 8 + 4 and at rows 2, middle and height - 3 keeps away from bar and image edges.
  for (int bar = 0; bar * 8 + 8 <= rows.Width; ++bar)
    for (int y : {2, rows.Height / 2, rows.Height - 3}) {
      const uint8_t* p = rows.Pixel(bar * 8 + 4, y);
      const TBar& c = kBars[bar % 8];
      EXPECT_NEAR(p[0], c.B, tolerance) << "bar " << bar << " row " << y;
      EXPECT_NEAR(p[1], c.G, tolerance) << "bar " << bar << " row " << y;
      EXPECT_NEAR(p[2], c.R, tolerance) << "bar " << bar << " row " << y;
    }
}

TLxPropertyItems CameraItems()
{
  // Text, orientation, resolution and resolution-unit items; ExpectCameraItems compares only the
  // three text items.
  return {Ascii(0x010F, "Halvora Optics"),   Ascii(0x0110, "HX-9"),     Ascii(0x0132, "2026:12:13 10:11:12"),
          Short(0x0112, 1),                  Rational(0x011A, 300, 1),  Rational(0x011B, 300, 1),
          Short(0x0128, 2)};
}

void ExpectCameraItems(const TLxPropertyItems& items)
{
  const TLxPropertyItems wanted = CameraItems();
  // A missing item stops this helper; want is always found because CameraItems() holds all three
  // ids.
  for (uint32_t id : {0x010Fu, 0x0110u, 0x0132u}) {
    const TLxPropertyItem* item = Find(items, id);
    ASSERT_NE(item, nullptr) << std::hex << id;
    const TLxPropertyItem* want = Find(wanted, id);
    EXPECT_EQ(item->Value, want->Value) << std::hex << id;
  }
}

const QByteArray kXmp = QByteArrayLiteral(
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/heic\"/>"
    "</rdf:RDF></x:xmpmeta>");

QByteArray Encode(const char* mime, const TRows& rows, const TLxPropertyItems& items, int quality = -1)
{
  TLxEncoderParams params;
  // Every encode carries the given items, Qt's sRGB profile and the fixed XMP, so readers can be
  // checked for all three; -1 is what the default-quality case passes.
  params.Properties = &items;
  params.Quality = quality;
  params.IccProfile = QColorSpace(QColorSpace::SRgb).iccProfile();
  params.Xmp = kXmp;
  QByteArray out;
  EXPECT_TRUE(LxEncodeImage(QString::fromLatin1(mime), rows.Bits.data(), rows.Stride, rows.Width, rows.Height,
                            params, out))
      << mime;
  return out;
}

bool OpenAndDecode(const QByteArray& file, TLxCodecImage& image, TRows& rows)
{
  // rows is resized to the opened image before decoding, and the guard check runs whether or not
  // Decode succeeds.
  if (!image.OpenMemory(file)) return false;
  rows = TRows(image.Width(), image.Height());
  const bool ok = image.Decode(rows.Row(0), rows.Stride);
  EXPECT_TRUE(rows.GuardsIntact());
  return ok;
}

uint32_t Be32(const char* p)
{
  const auto* u = reinterpret_cast<const uint8_t*>(p);
  return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | u[3];
}
void PutBe32(char* p, uint32_t v)
{
  // Writes v most significant byte first.
  for (int i = 0; i < 4; ++i) p[i] = char(v >> (24 - 8 * i));
}

// The brands of the ftyp box with every occurrence of From replaced by To.
QByteArray WithBrand(QByteArray file, const char* from, const char* to)
{
  // The ftyp box size is its first four bytes; every four-byte word from offset 8 to the end,
  // major brand, minor version and compatible brands alike, is compared.
  const uint32_t end = Be32(file.constData());
  for (uint32_t pos = 8; pos + 4 <= end; pos += 4)
    if (std::memcmp(file.constData() + pos, from, 4) == 0) std::memcpy(file.data() + pos, to, 4);
  return file;
}

QString Tool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

bool RunTool(const QString& program, const QStringList& args)
{
  QProcess p;
  p.start(program, args);
  // Succeeds only if the tool exits normally with code 0 within 60 seconds.
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// ---------------------------------------------------------------------------------------

struct TFormatCase {
  const char* Mime;
  TLxRawFormat Format;
  const char* Brand;  // the file's own brand, replaced by the generic one in the ambiguity test
};

class HeifFormatTest : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(HeifFormatTest, WriteReadKeepsPixelsMetadataProfileAndXmp)
{
  const TFormatCase& c = GetParam();
  const TRows bars = MakeBars(64, 32);
  const QByteArray file = Encode(c.Mime, bars, CameraItems());
  TLxCodecImage image;
  TRows rows(1, 1);
  // rows starts as a 1 x 1 placeholder that OpenAndDecode resizes.
  ASSERT_TRUE(OpenAndDecode(file, image, rows));
  EXPECT_EQ(image.RawFormat(), c.Format);
  EXPECT_EQ(image.Width(), 64);
  EXPECT_EQ(image.Height(), 32);
  EXPECT_EQ(image.FrameCount(), 1);
  // A plain 8-bit opaque file must report nothing lost on rewrite.
  EXPECT_FALSE(image.RewriteLoss().Any());
  ExpectBars(rows, 24);
  ExpectCameraItems(image.Properties());
  // 300 comes from the 300/1 X resolution item with unit 2 in CameraItems().
  EXPECT_EQ(image.XResolutionDpi(), 300);
  EXPECT_EQ(image.IccProfile(), QColorSpace(QColorSpace::SRgb).iccProfile());
  EXPECT_EQ(image.Xmp(), kXmp);

  // Decoded and written again (with the items as read), the metadata is still there.
  const QByteArray again = Encode(c.Mime, rows, image.Properties());
  TLxCodecImage second;
  TRows rows2(1, 1);
  ASSERT_TRUE(OpenAndDecode(again, second, rows2));
  ExpectCameraItems(second.Properties());
  ExpectBars(rows2, 32);
}

TEST_P(HeifFormatTest, QualityTradesSizeAndAnExplicitValueIsUsed)
{
  const TFormatCase& c = GetParam();
  // Something with detail, so the coder has choices to make.
  TRows rows(96, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x)
      for (int k = 0; k < 3; ++k) rows.Row(y)[x * 3 + k] = uint8_t((x * 37 + y * 91 + k * 53) * 2654435761u >> 24);
  const TLxPropertyItems none;
  const QByteArray low = Encode(c.Mime, rows, none, 10);
  const QByteArray def = Encode(c.Mime, rows, none);
  const QByteArray high = Encode(c.Mime, rows, none, 95);
  // The default quality must fall strictly between 10 and 95 in size, which also shows that
  // explicit values reach the coder.
  EXPECT_LT(low.size(), def.size());
  EXPECT_LT(def.size(), high.size());
}

// A file whose brands name only the generic image format is told apart by its primary item.
TEST_P(HeifFormatTest, GenericBrandsAreDecidedByThePrimaryImagesCoding)
{
  const TFormatCase& c = GetParam();
  const TLxPropertyItems none;
  // The file's own brand, wherever it appears in ftyp, becomes the generic one, so only the
  // primary item's coding can tell the format.
  const QByteArray generic = WithBrand(Encode(c.Mime, MakeBars(16, 16), none), c.Brand, "mif1");
  TLxCodecImage image;
  ASSERT_TRUE(image.OpenMemory(generic));
  EXPECT_EQ(image.RawFormat(), c.Format);

  // The camera RAW brand is never taken for an image here.
  TLxCodecImage raw;
  // The generic brand is then replaced by the camera RAW one.
  const QByteArray crx = WithBrand(generic, "mif1", "crx ");
  // Passes when either the open is refused or the file is not taken for HEIC or AVIF.
  EXPECT_TRUE(!raw.OpenMemory(crx) || (raw.RawFormat() != TLxRawFormat::Heif && raw.RawFormat() != TLxRawFormat::Avif));
}

// Cuts and flips: the open or the decode fails, or a decode inside the rows.
TEST_P(HeifFormatTest, DamagedFilesFailCleanly)
{
  const TFormatCase& c = GetParam();
  const TLxPropertyItems none;
  const QByteArray file = Encode(c.Mime, MakeBars(32, 16), none);
  ASSERT_GT(file.size(), 200);
  // Box types found by first occurrence; a box's size field is the four bytes before its type.
  const qsizetype meta = file.indexOf("meta");
  const qsizetype mdat = file.indexOf("mdat");
  const qsizetype ispe = file.indexOf("ispe");
  ASSERT_GT(meta, 0);
  ASSERT_GT(mdat, meta);

  // Cuts inside ftyp, inside meta, just before mdat's header, inside the coded data and one byte
  // short of the end; each must fail the open or the decode.
  for (qsizetype cut : {qsizetype(8), qsizetype(20), meta + 10, mdat - 4, mdat + 12, file.size() - 1}) {
    TLxCodecImage image;
    TRows rows(1, 1);
    EXPECT_FALSE(OpenAndDecode(file.left(cut), image, rows)) << "cut at " << cut;
  }
  struct TFlip {
    qsizetype At;
    uint8_t Value;
    bool MustFail;
  };
  const TFlip flips[] = {{4, 'x', true},           // "ftyp" is no box type of this format
                         {meta - 1, 0x02, true},   // meta box size shorter than its boxes
                         {meta - 4, 0x7F, true},   // meta box size past the end
                         {ispe + 8, 0xFF, false},  // a huge width
                         {mdat + 20, 0x55, false}, {mdat + 40, 0x00, false}, {file.size() - 3, 0xFF, false}};
  for (const TFlip& f : flips) {
    QByteArray bad = file;
    bad[f.At] = char(f.Value);
    TLxCodecImage image;
    TRows rows(1, 1);
    const bool ok = OpenAndDecode(bad, image, rows);
    if (f.MustFail) {
      EXPECT_FALSE(ok) << "byte " << f.At;
    }
    // Flips not required to fail may decode, but then only at the encoded 32 x 16, so no damaged
    // size reaches the rows.
    if (ok) {
      EXPECT_TRUE(image.Width() == 32 && image.Height() == 16) << "byte " << f.At;
    }
  }
}

TEST_P(HeifFormatTest, OversizeDeclaredImageIsRefusedAsTooLarge)
{
  const TFormatCase& c = GetParam();
  const TLxPropertyItems none;
  QByteArray file = Encode(c.Mime, MakeBars(16, 16), none);
  // Every spatial-extent property the writer left, so that none still states the real size.
  ASSERT_GT(file.indexOf("ispe"), 0);
  // In an ispe box the type is followed by four bytes of version and flags, then big-endian width
  // at +8 and height at +12; each becomes 70000, about 4.9 billion pixels in all.
  for (qsizetype ispe = file.indexOf("ispe"); ispe > 0; ispe = file.indexOf("ispe", ispe + 4)) {
    PutBe32(file.data() + ispe + 8, 70000);
    PutBe32(file.data() + ispe + 12, 70000);
  }
  TLxCodecImage image;
  // Refused at open, and the file diagnosis names the reason as too large rather than damaged.
  EXPECT_FALSE(image.OpenMemory(file));

  QTemporaryDir dir;
  const QString path = dir.filePath("huge.img");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(file);
  f.close();
  EXPECT_EQ(LxDiagnoseImageFile(path), TLxOpenFailure::TooLarge);
}

// A grid image built around the one coded image of a file written here: Columns tiles side by
// side, all the same coded image, the grid description claiming OutWidth x OutHeight and the
// grid's ispe IspeWidth x IspeHeight. The tile is hidden, as in a camera's file.
QByteArray Box(const char* type, const QByteArray& body)
{
  // A box is its big-endian total size, including these 8 header bytes, then its four-character
  // type and body.
  QByteArray b(4, 0);
  PutBe32(b.data(), uint32_t(8 + body.size()));
  return b + QByteArray(type, 4) + body;
}
QByteArray Be16(uint32_t v)
{
  const char bytes[2] = {char(v >> 8), char(v & 0xFF)};
  return QByteArray(bytes, 2);
}
QByteArray Be32Bytes(uint32_t v)
{
  QByteArray b(4, 0);
  PutBe32(b.data(), v);
  return b;
}
QByteArray ExistingBox(const QByteArray& file, const char* type)
{
  // Returns the whole first box of that type from its size field; empty if the type is absent or
  // too near the start to have one.
  const qsizetype at = file.indexOf(type);
  if (at < 4) return {};
  return file.mid(at - 4, Be32(file.constData() + at - 4));
}

struct TGrid {
  int Columns = 2;
  uint32_t OutWidth = 0, OutHeight = 0;
  uint32_t IspeWidth = 0, IspeHeight = 0;
};

QByteArray GridFile(const char* mime, int tileWidth, int tileHeight, const TGrid& g)
{
  const TLxPropertyItems none;
  TLxEncoderParams params;
  params.Properties = &none;
  QByteArray single;
  const TRows tile = MakeBars(tileWidth, tileHeight);
  EXPECT_TRUE(LxEncodeImage(QString::fromLatin1(mime), tile.Bits.data(), tile.Stride, tileWidth, tileHeight,
                            params, single));
  const bool avif = std::strcmp(mime, "image/avif") == 0;
  const QByteArray ftyp = ExistingBox(single, "ftyp");
  // The tile's coder configuration is borrowed from the single-image file: av1C for AVIF, hvcC for
  // HEIC.
  const QByteArray config = ExistingBox(single, avif ? "av1C" : "hvcC");
  const QByteArray mdat = ExistingBox(single, "mdat");
  EXPECT_FALSE(ftyp.isEmpty() || config.isEmpty() || mdat.size() <= 8);
  // mdat's body without its 8-byte header is the coded tile.
  const QByteArray coded = mdat.mid(8);

  const QByteArray full = QByteArray(4, 0);  // version 0, no flags
  // Handler type pict after version, flags and four zero bytes, then twelve reserved zero bytes
  // and an empty name.
  const QByteArray hdlr = Box("hdlr", full + QByteArray(4, 0) + "pict" + QByteArray(13, 0));
  // Item 2, the grid, is the primary item.
  const QByteArray pitm = Box("pitm", full + Be16(2));
  // Item 1 is the coded tile and item 2 the grid; an infe version 2 body is version and flags,
  // item id, protection index, item type and an empty name.
  const QByteArray infe1 = Box("infe", QByteArray("\x02\0\0\x01", 4) + Be16(1) + Be16(0) + (avif ? "av01" : "hvc1") + QByteArray(1, 0));
  const QByteArray infe2 = Box("infe", QByteArray("\x02\0\0\0", 4) + Be16(2) + Be16(0) + "grid" + QByteArray(1, 0));
  const QByteArray iinf = Box("iinf", full + Be16(2) + infe1 + infe2);
  // A dimg reference from item 2 to item 1, repeated once per column, since every tile is the same
  // coded image.
  QByteArray refs = Be16(2) + Be16(uint32_t(g.Columns));
  for (int i = 0; i < g.Columns; ++i) refs += Be16(1);
  const QByteArray iref = Box("iref", full + Box("dimg", refs));
  const QByteArray ispeTile = Box("ispe", full + Be32Bytes(uint32_t(tileWidth)) + Be32Bytes(uint32_t(tileHeight)));
  const QByteArray ispeGrid = Box("ispe", full + Be32Bytes(g.IspeWidth) + Be32Bytes(g.IspeHeight));
  // Property indexes start at 1 in this order: coder configuration, tile ispe, grid ispe.
  const QByteArray ipco = Box("ipco", config + ispeTile + ispeGrid);
  // Associations for two items, tying the tile and the grid to the properties above by index.
  const QByteArray ipma = Box("ipma", full + Be32Bytes(2) + Be16(1) + QByteArray("\x02\x81\x02", 3) + Be16(2) +
                                          QByteArray("\x01\x03", 2));
  const QByteArray iprp = Box("iprp", ipco + ipma);
  // Output sizes over 65535 need 32-bit fields; the flag byte tells which width the description
  // uses.
  const bool wide = g.OutWidth > 0xFFFF || g.OutHeight > 0xFFFF;
  // Version 0, flags, rows minus one as zero for a single row, and columns minus one.
  QByteArray description = QByteArray(1, 0) + QByteArray(1, wide ? 1 : 0) + QByteArray(1, 0) +
                           QByteArray(1, char(g.Columns - 1));
  description += wide ? Be32Bytes(g.OutWidth) + Be32Bytes(g.OutHeight) : Be16(g.OutWidth) + Be16(g.OutHeight);
  // The grid description is stored inside meta in idat, not in mdat.
  const QByteArray idat = Box("idat", description);
  // iloc version 1: 4-byte offsets and lengths; the tile in the file, the grid in idat.
  auto iloc = [&](uint32_t codedAt) {
    return Box("iloc", QByteArray("\x01\0\0\0", 4) + QByteArray("\x44\x00", 2) + Be16(2) + Be16(1) + Be16(0) +
                           Be16(0) + Be16(1) + Be32Bytes(codedAt) + Be32Bytes(uint32_t(coded.size())) + Be16(2) +
                           Be16(1) + Be16(0) + Be16(1) + Be32Bytes(0) + Be32Bytes(uint32_t(description.size())));
  };
  auto build = [&](uint32_t codedAt) {
    const QByteArray meta = Box("meta", full + hdlr + pitm + iloc(codedAt) + iinf + iref + iprp + idat);
    return ftyp + meta + Box("mdat", coded);
  };
  // Built once with offset 0 to learn the length; mdat is last and the offset field has a fixed
  // width, so the coded bytes start at total size minus their own size and the second build keeps
  // the same length.
  const QByteArray draft = build(0);
  return build(uint32_t(draft.size() - coded.size()));
}

TEST_P(HeifFormatTest, GridImagesOpenAndAGridLargerThanItsImageIsRefused)
{
  const TFormatCase& c = GetParam();
  // Two 64 x 48 tiles side by side: what tiled phone photographs are made of.
  TGrid grid;
  // Two 64-wide tiles make 128; output size and grid ispe agree.
  grid.OutWidth = grid.IspeWidth = 128;
  grid.OutHeight = grid.IspeHeight = 48;
  TLxCodecImage image;
  TRows rows(1, 1);
  ASSERT_TRUE(OpenAndDecode(GridFile(c.Mime, 64, 48, grid), image, rows));
  ASSERT_EQ(image.Width(), 128);
  ASSERT_EQ(image.Height(), 48);
  ExpectBars(rows, 24);
  // Both halves come from one coded tile, so each left pixel must equal the one 64 columns to its
  // right.
  for (int y : {5, 30})
    for (int x = 0; x < 64; ++x)
      EXPECT_EQ(std::memcmp(rows.Pixel(x, y), rows.Pixel(64 + x, y), 3), 0) << x << "," << y;

  // The grid description asks for far more than the image it says it is: libheif would
  // allocate that before looking at a tile.
  struct TCase {
    uint32_t OutWidth, OutHeight;
  };
  // Each claims far more than two 64 x 48 tiles cover; 100000 also takes the 32-bit description
  // fields.
  for (const TCase& bad : {TCase{128, 60000}, TCase{65535, 65280}, TCase{100000, 48}}) {
    grid.OutWidth = bad.OutWidth;
    grid.OutHeight = bad.OutHeight;
    TLxCodecImage refused;
    EXPECT_FALSE(refused.OpenMemory(GridFile(c.Mime, 64, 48, grid))) << bad.OutWidth << "x" << bad.OutHeight;
  }
}

// Odd sizes survive the chroma subsampling; several images decode at once to the same pixels.
TEST_P(HeifFormatTest, OddSizesAndParallelDecodes)
{
  const TFormatCase& c = GetParam();
  const TLxPropertyItems none;
  // 33 x 17 is odd in both directions, so the last 4:2:0 chroma sample covers a single column and
  // row.
  const QByteArray file = Encode(c.Mime, MakeBars(33, 17), none);
  TLxCodecImage image;
  TRows first(1, 1);
  ASSERT_TRUE(OpenAndDecode(file, image, first));
  EXPECT_EQ(image.Width(), 33);
  EXPECT_EQ(image.Height(), 17);
  ExpectBars(first, 24);

  // Each thread opens its own TLxCodecImage from the shared file bytes and decodes into its own
  // rows.
  std::vector<TRows> results(4, TRows(33, 17));
  // char, not bool, because std::vector<bool> packs bits and concurrent writes to different
  // elements could touch the same byte.
  std::vector<char> ok(results.size(), 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      TLxCodecImage own;
      ok[i] = own.OpenMemory(file) && own.Decode(results[i].Row(0), results[i].Stride);
    });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_TRUE(ok[i]);
    // Every parallel decode must match the single decode exactly.
    EXPECT_EQ(results[i].Bits, first.Bits);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, HeifFormatTest,
                         ::testing::Values(TFormatCase{"image/heic", TLxRawFormat::Heif, "heic"},
                                           TFormatCase{"image/avif", TLxRawFormat::Avif, "avif"}),
                         [](const auto& info) { return std::string(info.param.Brand); });

// ---------------------------------------------------------------------------------------
// Files made by the command-line encoders.

QByteArray ReadAll(const QString& path)
{
  QFile f(path);
  // An unreadable file gives an empty array, which the callers' later checks fail on.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
bool WriteAll(const QString& path, const QByteArray& data)
{
  QFile f(path);
  // False also when fewer bytes are written than given.
  return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Stored 64 x 32: red left half, blue right half; turned clockwise it has red on top.
TRows RedLeftBlueRight()
{
  TRows rows(64, 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = rows.Row(y) + x * 3;
      // Blue, green, red order: x under 32 is pure red, the rest pure blue.
      p[0] = x < 32 ? 0 : 255;
      p[1] = 0;
      p[2] = x < 32 ? 255 : 0;
    }
  return rows;
}

// The TIFF-structured EXIF block of a JPEG written here, for an encoder that takes it apart.
QByteArray ExifBlockWithOrientation(uint16_t orientation, const TRows& rows)
{
  TLxPropertyItems items = CameraItems();
  for (auto& i : items)
    if (i.Id == 0x0112) i = Short(0x0112, orientation);
  TLxEncoderParams params;
  params.Properties = &items;
  QByteArray jpeg;
  if (!LxEncodeImage("image/jpeg", rows.Bits.data(), rows.Stride, rows.Width, rows.Height, params, jpeg)) return {};
  // The APP1 payload starts with Exif and two zero bytes; the two bytes before it are the
  // big-endian segment length.
  const qsizetype at = jpeg.indexOf(QByteArray("Exif\0\0", 6));
  if (at < 4) return {};
  const int length = (uint8_t(jpeg[at - 2]) << 8) | uint8_t(jpeg[at - 1]);
  // The length counts itself and the six-byte header, so length - 8 bytes of TIFF data follow
  // them.
  return jpeg.mid(at + 6, length - 8);
}

// A photograph turned by the format's own rotation (irot) comes out upright, its EXIF
// orientation reset to 1 so that it is not turned twice.
// A hostile file found by fuzzing: a 158-tile grid of 65535 x 65280 in a 790-byte file.
TEST(HeifFile, HostileGridIsDamaged)
{
  const QString file = QStringLiteral(HALVORA_TEST_DATA "/heif_grid_larger_than_image.heic");
  TLxCodecImage image;
  // Both the open and the diagnosis must treat it as damaged, not as too large.
  EXPECT_FALSE(image.OpenFile(file));
  EXPECT_EQ(LxDiagnoseImageFile(file), TLxOpenFailure::Damaged);
}

TEST(HeifTool, RotatedImageComesOutUprightWithOrientationOne)
{
  const QString encoder = Tool("avifenc");
  // Skipped rather than failed when the encoder is absent.
  if (encoder.isEmpty()) GTEST_SKIP() << "avifenc not installed";
  QTemporaryDir dir;
  const TRows rows = RedLeftBlueRight();
  // QImage wraps the rows without copying, and BGR888 matches their byte order.
  QImage png(rows.Bits.data(), 64, 32, int(rows.Stride), QImage::Format_BGR888);
  ASSERT_TRUE(png.save(dir.filePath("stored.png"), "PNG"));
  const QByteArray exif = ExifBlockWithOrientation(6, rows);
  // The block must begin with a TIFF byte-order mark, little- or big-endian.
  ASSERT_TRUE(exif.startsWith("II*") || exif.startsWith("MM"));
  ASSERT_TRUE(WriteAll(dir.filePath("exif.bin"), exif));
  // Angle 3: 270 degrees anti-clockwise, the same turn as orientation 6.
  ASSERT_TRUE(RunTool(encoder, {"-s", "10", "--irot", "3", "--exif", dir.filePath("exif.bin"),
                                dir.filePath("stored.png"), dir.filePath("turned.avif")}));
  const QByteArray avif = ReadAll(dir.filePath("turned.avif"));
  ASSERT_NE(avif.indexOf("irot"), -1);

  TLxCodecImage image;
  TRows out(1, 1);
  ASSERT_TRUE(OpenAndDecode(avif, image, out));
  EXPECT_EQ(image.RawFormat(), TLxRawFormat::Avif);
  // The 64 x 32 stored image comes out 32 x 64 after the quarter turn.
  EXPECT_EQ(image.Width(), 32);
  EXPECT_EQ(image.Height(), 64);
  ASSERT_NE(Find(image.Properties(), 0x0112), nullptr);
  // The reader resets orientation to 1 because irot is already applied to the pixels.
  EXPECT_EQ(ShortValue(image.Properties(), 0x0112), 1);
  ExpectCameraItems(image.Properties());
  // Pixel (16, 8) lies in the top half, which must be red, and (16, 56) in the bottom half, which
  // must be blue.
  const uint8_t* top = out.Pixel(16, 8);
  const uint8_t* bottom = out.Pixel(16, 56);
  EXPECT_GT(top[2], 200);
  EXPECT_LT(top[0], 60);
  EXPECT_GT(bottom[0], 200);
  EXPECT_LT(bottom[2], 60);
}

// ---------------------------------------------------------------------------------------
// AV1 pixels come through libavif with a conversion of our own: byte for byte what libheif's
// conversion and transformations make of the same file.

// What libheif itself makes of a file, as the reader did before: its RGB, deep samples rounded
// to 8 bits, alpha over white. Also what the fast path must agree with.
bool LibheifReference(const QByteArray& file, TRows& rows, LxCodecs::TAvifExpect& expect)
{
  // Every libheif object is owned by a unique_ptr with its release function, so each early return
  // frees what was made.
  std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
  if (heif_context_read_from_memory_without_copy(context.get(), file.constData(), size_t(file.size()), nullptr)
          .code != heif_error_Ok)
    return false;
  heif_image_handle* h = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &h).code != heif_error_Ok) return false;
  std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(h, heif_image_handle_release);
  expect.Width = heif_image_handle_get_width(h);
  expect.Height = heif_image_handle_get_height(h);
  // Depth comes from the luma plane and decides both the chroma layout requested and the rounding
  // below.
  expect.Depth = heif_image_handle_get_luma_bits_per_pixel(h);
  expect.Alpha = heif_image_handle_has_alpha_channel(h) != 0;
  heif_color_profile_nclx* nclx = nullptr;
  // The nclx values are recorded only when present; the struct is freed whether or not the call
  // succeeded.
  if (heif_image_handle_get_nclx_color_profile(h, &nclx).code == heif_error_Ok && nclx) {
    expect.NclxKnown = true;
    expect.Matrix = int(nclx->matrix_coefficients);
    expect.FullRange = nclx->full_range_flag != 0;
  }
  if (nclx) heif_nclx_color_profile_free(nclx);

  const bool deep = expect.Depth > 8, alpha = expect.Alpha;
  // Samples deeper than 8 bits come as little-endian 16-bit words, with alpha interleaved when
  // present.
  const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                  : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* decoded = nullptr;
  if (heif_decode_image(h, &decoded, heif_colorspace_RGB, chroma, nullptr).code != heif_error_Ok) return false;
  std::unique_ptr<heif_image, void (*)(const heif_image*)> image(decoded, heif_image_release);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
  // The largest sample value: 1023 for 10-bit, 4095 for 12-bit; 8-bit samples are taken as they
  // are.
  const unsigned max = (1u << expect.Depth) - 1u;
  auto sample = [&](const uint8_t* p, int i) -> uint8_t {
    if (!deep) return p[i];
    // Clamped to max, then rounded to nearest: 10-bit 512 gives (512 * 255 + 511) / 1023 = 128.
    const unsigned v = std::min(unsigned(p[2 * i] | (p[2 * i + 1] << 8)), max);
    return uint8_t((v * 255u + max / 2) / max);
  };
  rows = TRows(expect.Width, expect.Height);
  const int channels = alpha ? 4 : 3;
  for (int y = 0; y < expect.Height; ++y)
    for (int x = 0; x < expect.Width; ++x) {
      // Offset in bytes: deep samples take two bytes per channel.
      const uint8_t* in = plane + ptrdiff_t(y) * stride + ptrdiff_t(x) * channels * (deep ? 2 : 1);
      const uint8_t a = alpha ? sample(in, 3) : 255;
      uint8_t* o = rows.Row(y) + x * 3;
      // Index 2 - k reverses red, green, blue into the rows' blue, green, red; each channel is
      // laid over white by its alpha.
      for (int k = 0; k < 3; ++k) o[k] = LxCodecs::OverWhite(sample(in, 2 - k), a);
    }
  return true;
}

// Planes of a raw YCbCr file: ramps to both ends and scattered extremes, so that the
// conversion clips on both sides.
QByteArray Y4m(int w, int h, const char* chroma, int depth, bool full)
{
  const bool mono = std::strcmp(chroma, "mono") == 0;
  // Deep layouts get the depth appended, with p except for mono, as in 420p10 and mono10; 8-bit
  // 4:2:0 is written as 420jpeg.
  const QString layout =
      QString::fromLatin1(chroma) + (depth > 8 ? QString::number(depth).prepend(mono ? "" : "p") : QString());
  QByteArray out = QStringLiteral("YUV4MPEG2 W%1 H%2 F25:1 Ip A0:0 C%3 XCOLORRANGE=%4\nFRAME\n")
                       .arg(w).arg(h).arg(depth == 8 && layout == QLatin1String("420") ? QStringLiteral("420jpeg") : layout,
                                          full ? QStringLiteral("FULL") : QStringLiteral("LIMITED"))
                       .toLatin1();
  const int max = (1 << depth) - 1;
  uint32_t seed = 99;
  // Deep samples are two bytes, low byte first.
  auto put = [&](int v) {
    out.append(char(v & 0xFF));
    if (depth > 8) out.append(char(v >> 8));
  };
  auto plane = [&](int pw, int ph, int kind) {
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) {
        // The seed advances once per sample from a fixed start, so the scattered values are the
        // same on every run.
        seed = seed * 1664525u + 1013904223u;
        const int ramp = kind == 0 ? x * max / std::max(1, pw - 1) : y * max / std::max(1, ph - 1);
        // On every third diagonal a random value across the full range, else a ramp: kind 0 rises
        // left to right, kind 1 top to bottom, kind 2 falls top to bottom.
        put((x + y) % 3 == 0 ? int(seed >> 8) % (max + 1) : kind == 2 ? max - ramp : ramp);
      }
  };
  plane(w, h, 0);
  // Chroma is halved, rounding up, across for all but 4:4:4 and down only for 4:2:0: 37 x 21 gives
  // 19 x 11 chroma planes.
  const int cw = std::strcmp(chroma, "444") == 0 ? w : (w + 1) / 2;
  const int ch = std::strcmp(chroma, "420") == 0 ? (h + 1) / 2 : h;
  if (!mono) {
    plane(cw, ch, 1);
    plane(cw, ch, 2);
  }
  return out;
}

struct TAv1Case {
  const char* Name;
  const char* Chroma;  // y4m layout; with alpha the encoder's --yuv
  int Depth;
  bool Full;
  int Matrix;
  QStringList Extra;  // transformations and such; "@icc" names an sRGB profile
  bool Alpha;
  bool Fast;  // taken by the libavif road (else left to libheif)
};

TEST(HeifTool, Av1PixelsAreLibheifsOwnOnEitherRoad)
{
  const QString encoder = Tool("avifenc");
  if (encoder.isEmpty()) GTEST_SKIP() << "avifenc not installed";
  const TAv1Case cases[] = {
      {"420 full BT.601", "420", 8, true, 6, {}, false, true},
      {"420 limited BT.709", "420", 8, false, 1, {}, false, true},
      {"422 10-bit BT.2020", "422", 10, true, 9, {}, false, true},
      {"444 12-bit limited", "444", 12, false, 6, {}, false, true},
      {"monochrome limited", "mono", 10, false, 6, {}, false, true},
      {"unspecified matrix", "420", 8, true, 2, {}, false, false},
      {"ICC profile: the coded stream's description", "420", 8, false, 1, {"--icc", "@icc"}, false, true},
      {"turned a quarter", "420", 8, true, 6, {"--irot", "1"}, false, true},
      {"turned three quarters, 10-bit", "420", 10, false, 1, {"--irot", "3"}, false, true},
      {"half turn", "444", 8, true, 6, {"--irot", "2"}, false, true},
      {"mirrored top to bottom", "420", 8, true, 6, {"--imir", "0"}, false, true},
      {"mirrored left to right", "422", 8, true, 6, {"--imir", "1"}, false, true},
      {"turned and mirrored", "420", 8, true, 6, {"--irot", "1", "--imir", "1"}, false, true},
      {"cropped", "420", 8, true, 6, {"--crop", "4,2,26,14"}, false, true},
      {"cropped, turned and mirrored", "444", 8, true, 6, {"--crop", "3,1,29,17", "--irot", "3", "--imir", "0"}, false, true},
      {"alpha", "420", 8, true, 6, {}, true, true},
      {"10-bit alpha, limited", "444", 10, false, 1, {}, true, true},
      {"premultiplied alpha", "420", 8, true, 6, {"--premultiply"}, true, false},
      {"4:2:2 turned a quarter", "422", 8, true, 6, {"--irot", "1"}, false, true},
      {"identity matrix", "444", 8, true, 0, {}, false, false},
      {"matrix from the primaries", "420", 8, true, 12, {}, false, false},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(WriteAll(dir.filePath("profile.icc"), QColorSpace(QColorSpace::SRgb).iccProfile()));
  const int w = 37, h = 21;  // odd: the last chroma sample covers one column and one row
  for (const TAv1Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString out = dir.filePath("case.avif");
    // Primaries 1 and transfer 13 for every case with the case's matrix; speed 10 and quantiser 0
    // to 8 keep encoding quick and close.
    QStringList args{"-s", "10", "--min", "0", "--max", "8", "--cicp", QStringLiteral("1/13/%1").arg(c.Matrix)};
    // @icc is swapped for the sRGB profile written to the temporary directory.
    for (const QString& a : c.Extra) args += a == QLatin1String("@icc") ? dir.filePath("profile.icc") : a;
    // Alpha cases start from a 16-bit RGBA PNG that the encoder converts with the case's chroma,
    // depth and range; the others feed raw planes directly.
    if (c.Alpha) {
      QImage src(w, h, QImage::Format_RGBA64);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          src.setPixelColor(x, y, QColor::fromRgba64(QRgba64::fromRgba64(quint16(x * 1771), quint16(y * 3100),
                                                                         quint16((x * y * 97) & 0xFFFF),
                                                                         quint16(x < 5 ? 0xFFFF : (x * 7 + y * 3) * 400))));
      ASSERT_TRUE(src.save(dir.filePath("in.png"), "PNG"));
      args += {"-y", c.Chroma, "-d", QString::number(c.Depth), "-r", c.Full ? "full" : "limited", dir.filePath("in.png"), out};
    } else {
      ASSERT_TRUE(WriteAll(dir.filePath("in.y4m"), Y4m(w, h, c.Chroma, c.Depth, c.Full)));
      args += {dir.filePath("in.y4m"), out};
    }
    ASSERT_TRUE(RunTool(encoder, args));
    const QByteArray file = ReadAll(out);

    TRows expected(1, 1);
    LxCodecs::TAvifExpect expect;
    ASSERT_TRUE(LibheifReference(file, expected, expect));
    TLxCodecImage image;
    TRows rows(1, 1);
    ASSERT_TRUE(OpenAndDecode(file, image, rows));
    ASSERT_EQ(image.Width(), expected.Width);
    ASSERT_EQ(image.Height(), expected.Height);
    // Counts rows not identical to libheif's; any difference at all fails.
    int differing = 0;
    for (int y = 0; y < expected.Height; ++y)
      differing += std::memcmp(rows.Row(y), expected.Row(y), size_t(expected.Width) * 3) != 0;
    EXPECT_EQ(differing, 0) << "rows unlike libheif's";

    TRows fast(expected.Width, expected.Height);
    // Returns true only for cases the libavif road takes; the others must be declined and left to
    // libheif.
    EXPECT_EQ(LxCodecs::AvifDecode(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()), expect,
                                   fast.Row(0), fast.Stride),
              c.Fast);
    // The fast road must not write outside its rows, even when it declines.
    EXPECT_TRUE(fast.GuardsIntact());
  }
}

// Deep samples round to 8 bits and transparency is laid on white.
TEST(HeifTool, TenBitAlphaRoundsAndCompositesOnWhite)
{
  const QString encoder = Tool("heif-enc");
  if (encoder.isEmpty()) GTEST_SKIP() << "heif-enc not installed";
  QTemporaryDir dir;
  // Left: opaque mid-grey-green; middle: half-covered black; right: fully transparent red.
  QImage src(48, 16, QImage::Format_RGBA64);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 48; ++x) {
      QRgba64 c = x < 16 ? QRgba64::fromRgba64(0x8000, 0x4000, 0x2000, 0xFFFF)
                         : x < 32 ? QRgba64::fromRgba64(0, 0, 0, 0x8000) : QRgba64::fromRgba64(0xFFFF, 0, 0, 0);
      src.setPixelColor(x, y, QColor::fromRgba64(c));
    }
  ASSERT_TRUE(src.save(dir.filePath("deep.png"), "PNG"));
  ASSERT_TRUE(RunTool(encoder, {"-b", "10", "-q", "95", "-o", dir.filePath("deep.heic"), dir.filePath("deep.png")}));
  const QByteArray heic = ReadAll(dir.filePath("deep.heic"));
  ASSERT_FALSE(heic.isEmpty());
  TLxCodecImage image;
  TRows out(1, 1);
  ASSERT_TRUE(OpenAndDecode(heic, image, out));
  // 10-bit depth and alpha are both flagged as lost on rewrite.
  EXPECT_TRUE(image.RewriteLoss().HighBitDepth);
  EXPECT_TRUE(image.RewriteLoss().Alpha);
  const uint8_t* opaque = out.Pixel(8, 8);
  // 0x8000, 0x4000 and 0x2000 out of 0xFFFF are about 128, 64 and 32 in 8 bits.
  EXPECT_NEAR(opaque[2], 128, 8);
  EXPECT_NEAR(opaque[1], 64, 8);
  EXPECT_NEAR(opaque[0], 32, 8);
  const uint8_t* half = out.Pixel(24, 8);
  // Black at half coverage over white gives mid grey in every channel.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(half[k], 128, 10);
  const uint8_t* clear = out.Pixel(40, 8);
  // Fully transparent red shows only the white behind it.
  for (int k = 0; k < 3; ++k) EXPECT_GE(clear[k], 245);
}

}  // namespace
