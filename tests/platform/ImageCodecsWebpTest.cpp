/*
 * Tests the WebP path of the codec layer by encoding synthetic colour bars with LxEncodeImage,
 * reopening them with TLxCodecImage, and checking size, frame count, pixels, resolution, EXIF
 * items, ICC profile and XMP. Helpers call libwebp's mux and demux directly to read chunks,
 * replace chunks and build animations, so the reader also sees files its own encoder never writes.
 * Files made by the cwebp tool are tested when it is installed. Damaged and oversized inputs must
 * fail to open or decode, and every decode must leave GuardsIntact true.
 */
#include "platform/ImageCodecs.h"
#include "tests/support/TestCodecs.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <vector>

namespace {

// Eight vertical bars, blue-green-red.
constexpr uint8_t kBars[8][3] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                                 {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};
// Each bar is 8 pixels wide and x / 8 picks the bar, so 64 columns give exactly the eight bars
// 0..7.
constexpr int kW = 64, kH = 24;

TRows ColourBars()
{
  TRows rows(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) std::memcpy(rows.Row(y) + x * 3, kBars[x / 8], 3);
  return rows;
}

QImage BarsImage()
{
  const TRows bars = ColourBars();
  // This QImage constructor wraps the buffer without copying it, and bars dies on return, so
  // copy() detaches the pixels first.
  return QImage(bars.Bits.data(), kW, kH, int(bars.Stride), QImage::Format_BGR888).copy();
}

// Each bar's middle within Tolerance of its colour (all of it for 0, the lossless case).
void ExpectBars(const TRows& rows, int tolerance)
{
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // In the lossy case only columns 2..5 of each bar are compared. With tolerance 0 every pixel
      // must match exactly.
      if (tolerance > 0 && (x % 8 < 2 || x % 8 > 5)) continue;  // lossy edges bleed
      for (int c = 0; c < 3; ++c)
        ASSERT_NEAR(rows.Pixel(x, y)[c], kBars[x / 8][c], tolerance) << "x " << x << " y " << y << " c " << c;
    }
  // Runs after the pixel checks, so a decode that wrote outside its rows is caught even when the
  // colours match.
  EXPECT_TRUE(rows.GuardsIntact());
}

TLxPropertyItems CameraItems()
{
  // The reference set for every round trip. ExpectCameraItems compares Id and Value only.
  return {Ascii(0x010F, "Lumen"), Ascii(0x0110, "Lumen S7"), Ascii(0x0132, "2026:12:01 10:20:30"),
          Short(0x0112, 6)};
}

void ExpectCameraItems(const TLxPropertyItems& items)
{
  // Each expected item must be present with an equal value. Extra items in the read set do not
  // fail the check.
  for (const TLxPropertyItem& want : CameraItems()) {
    SCOPED_TRACE(want.Id);
    const TLxPropertyItem* got = Find(items, want.Id);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->Value, want.Value);
  }
}

// The explicit length of 33 keeps the embedded NUL and the 15 bytes after it. The const char*
// constructor alone would stop at the NUL, after 17 bytes.
const QByteArray kIcc = QByteArray("profile bytes \x01\x02\x03\x00 kept as stored", 33);
const QByteArray kXmp = QByteArray(
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/webp\"/></rdf:RDF>"
    "</x:xmpmeta>");

// A quality of -1 is what these tests use for the encoder's default. items lives in this scope, so
// params.Properties stays valid through the LxEncodeImage call.
QByteArray EncodeBars(int quality, bool lossless, bool metadata)
{
  const TRows bars = ColourBars();
  const TLxPropertyItems items = CameraItems();
  TLxEncoderParams params;
  params.Quality = quality;
  params.Lossless = lossless;
  if (metadata) {
    params.Properties = &items;
    params.XResolution = params.YResolution = 300;
    params.IccProfile = kIcc;
    params.Xmp = kXmp;
  }
  QByteArray out;
  // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions that
  // return void. A failure is recorded and out is returned as it stands.
  EXPECT_TRUE(LxEncodeImage("image/webp", bars.Bits.data(), bars.Stride, kW, kH, params, out));
  return out;
}

// The file with its chunks replaced (an empty value removes one), through the library's muxer.
QByteArray Remux(const QByteArray& file, const char* fourcc, const QByteArray& value)
{
  // Creating the mux with copy_data set to 1 gives it its own copy, so file only has to live
  // through the create call.
  const WebPData in = {reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size())};
  WebPMux* mux = WebPMuxCreate(&in, 1);
  if (!mux) return {};
  const WebPData chunk = {reinterpret_cast<const uint8_t*>(value.constData()), size_t(value.size())};
  // An empty value deletes the chunk and any other value replaces it. Any failure yields an empty
  // array, which later makes OpenMemory or the test's asserts fail.
  const bool ok = value.isEmpty() ? WebPMuxDeleteChunk(mux, fourcc) == WEBP_MUX_OK
                                  : WebPMuxSetChunk(mux, fourcc, &chunk, 1) == WEBP_MUX_OK;
  WebPData out;
  WebPDataInit(&out);
  QByteArray result;
  if (ok && WebPMuxAssemble(mux, &out) == WEBP_MUX_OK)
    result = QByteArray(reinterpret_cast<const char*>(out.bytes), qsizetype(out.size));
  // Runs on both the success and failure paths, so neither the assembled buffer nor the mux leaks.
  WebPDataClear(&out);
  WebPMuxDelete(mux);
  return result;
}

QByteArray ChunkOf(const QByteArray& file, const char* fourcc)
{
  const WebPData in = {reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size())};
  // The demuxer reads file in place, so file must outlive it, which it does within this function.
  WebPDemuxer* demux = WebPDemux(&in);
  QByteArray bytes;
  WebPChunkIterator it;
  // Chunk number 1 is the first chunk with that fourcc. An absent chunk or an unparsable file
  // gives an empty result.
  if (demux && WebPDemuxGetChunk(demux, fourcc, 1, &it)) {
    bytes = QByteArray(reinterpret_cast<const char*>(it.chunk.bytes), qsizetype(it.chunk.size));
    WebPDemuxReleaseChunkIterator(&it);
  }
  WebPDemuxDelete(demux);
  return bytes;
}

// An animation on a Canvas: frames of one colour (blue-green-red), each W x H at X, Y.
struct TFrame {
  int X, Y, W, H;
  // Channels are listed blue, green, red, then alpha. Each frame is one solid rectangle of that
  // colour.
  uint8_t B, G, R, A;
};
QByteArray Animation(int canvasW, int canvasH, std::initializer_list<TFrame> frames)
{
  WebPMux* mux = WebPMuxNew();
  QByteArray result;
  bool ok = WebPMuxSetCanvasSize(mux, canvasW, canvasH) == WEBP_MUX_OK;
  // The background colour field is all ones and the loop count is 0, which the container reads as
  // looping forever.
  WebPMuxAnimParams anim = {0xFFFFFFFFu, 0};
  ok = ok && WebPMuxSetAnimationParams(mux, &anim) == WEBP_MUX_OK;
  for (const TFrame& f : frames) {
    std::vector<uint8_t> rgba(size_t(f.W) * f.H * 4);
    // Fills the buffer in R, G, B, A order, as WebPEncodeLosslessRGBA takes it, although TFrame
    // lists blue first.
    for (size_t i = 0; i < rgba.size(); i += 4) {
      rgba[i] = f.R;
      rgba[i + 1] = f.G;
      rgba[i + 2] = f.B;
      rgba[i + 3] = f.A;
    }
    uint8_t* encoded = nullptr;
    // Returns 0 on failure. The check at the push makes ok false, so the whole result comes back
    // empty.
    const size_t size = WebPEncodeLosslessRGBA(rgba.data(), f.W, f.H, f.W * 4, &encoded);
    WebPMuxFrameInfo info = {};
    info.bitstream = {encoded, size};
    info.x_offset = f.X;
    info.y_offset = f.Y;
    info.duration = 100;
    info.id = WEBP_CHUNK_ANMF;
    info.dispose_method = WEBP_MUX_DISPOSE_NONE;
    info.blend_method = WEBP_MUX_BLEND;
    // The push copies the bitstream (copy_data 1), so freeing encoded right afterwards is fine.
    ok = ok && size > 0 && WebPMuxPushFrame(mux, &info, 1) == WEBP_MUX_OK;
    WebPFree(encoded);
  }
  WebPData out;
  WebPDataInit(&out);
  if (ok && WebPMuxAssemble(mux, &out) == WEBP_MUX_OK)
    result = QByteArray(reinterpret_cast<const char*>(out.bytes), qsizetype(out.size));
  WebPDataClear(&out);
  WebPMuxDelete(mux);
  return result;
}

// Runs a command-line tool of the format; false when the tool is missing or fails.
bool RunTool(const char* tool, const QStringList& args, bool* missing = nullptr)
{
  const QString path = QStandardPaths::findExecutable(QString::fromLatin1(tool));
  // Reported only when the caller passes a flag. The file-tools test uses it to skip rather than
  // fail when cwebp is absent.
  if (missing) *missing = path.isEmpty();
  if (path.isEmpty()) return false;
  QProcess p;
  p.start(path, args);
  // A timeout after 60 s, a crash or a nonzero exit code all count as failure.
  return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// ---------------------------------------------------------------------------------------

TEST(WebpCodec, WriteReadKeepsPixelsMetadataAndQuality)
{
  const struct {
    const char* Name;
    int Quality;
    bool Lossless;
    int Tolerance;
  } cases[] = {
      {"lossless", -1, true, 0},
      {"lossless ignores quality", 5, true, 0},
      {"default", -1, false, 12},
      {"high", 95, false, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QByteArray file = EncodeBars(c.Quality, c.Lossless, true);
    TLxCodecImage image;
    ASSERT_TRUE(image.OpenMemory(file));
    EXPECT_EQ(image.RawFormat(), TLxRawFormat::Webp);
    EXPECT_EQ(image.Width(), kW);
    EXPECT_EQ(image.Height(), kH);
    EXPECT_EQ(image.FrameCount(), 1);
    EXPECT_FALSE(image.RewriteLoss().Any());
    EXPECT_EQ(image.XResolutionDpi(), 300);
    EXPECT_EQ(image.YResolutionDpi(), 300);
    ExpectCameraItems(image.Properties());
    EXPECT_EQ(image.IccProfile(), kIcc);
    EXPECT_EQ(image.Xmp(), kXmp);
    // The EXIF chunk holds the TIFF header itself, as the container wants.
    EXPECT_TRUE(ChunkOf(file, "EXIF").startsWith("II*\0") || ChunkOf(file, "EXIF").startsWith("MM\0*"));
    TRows rows(kW, kH);
    ASSERT_TRUE(image.Decode(rows.Row(0), rows.Stride));
    ExpectBars(rows, c.Tolerance);
  }
  // Without metadata the file is the bare bitstream.
  const QByteArray plain = EncodeBars(-1, false, false);
  TLxCodecImage image;
  ASSERT_TRUE(image.OpenMemory(plain));
  EXPECT_TRUE(image.Properties().empty());
  EXPECT_TRUE(image.IccProfile().isEmpty());
  EXPECT_TRUE(image.Xmp().isEmpty());
  EXPECT_EQ(image.XResolutionDpi(), 0);
  // Quality reaches the encoder: more of it, more bytes.
  const qsizetype low = EncodeBars(10, false, false).size(), high = EncodeBars(95, false, false).size();
  EXPECT_LT(low, plain.size());
  EXPECT_LT(plain.size(), high);
}

TEST(WebpCodec, RewrittenFileKeepsWhatItRead)
{
  const QByteArray first = EncodeBars(-1, true, true);
  TLxCodecImage image;
  ASSERT_TRUE(image.OpenMemory(first));
  TRows rows(kW, kH);
  ASSERT_TRUE(image.Decode(rows.Row(0), rows.Stride));
  // params sets no resolution, yet 300 dpi is expected back, so the value has to travel inside the
  // copied property items.
  TLxEncoderParams params;
  params.Lossless = true;
  params.Properties = &image.Properties();
  params.IccProfile = image.IccProfile();
  params.Xmp = image.Xmp();
  QByteArray second;
  // Lossless both times, so the second generation must still match the bars exactly.
  ASSERT_TRUE(LxEncodeImage("image/webp", rows.Row(0), rows.Stride, kW, kH, params, second));
  TLxCodecImage again;
  ASSERT_TRUE(again.OpenMemory(second));
  ExpectCameraItems(again.Properties());
  EXPECT_EQ(again.XResolutionDpi(), 300);
  EXPECT_EQ(again.IccProfile(), kIcc);
  EXPECT_EQ(again.Xmp(), kXmp);
  TRows back(kW, kH);
  ASSERT_TRUE(again.Decode(back.Row(0), back.Stride));
  ExpectBars(back, 0);
}

TEST(WebpCodec, ExifAfterAJpegStyleSignatureIsRead)
{
  const QByteArray file = EncodeBars(-1, true, true);
  const QByteArray tiff = ChunkOf(file, "EXIF");
  ASSERT_FALSE(tiff.isEmpty());
  // The explicit length 6 keeps both NULs of the prefix that JPEG files put before their TIFF
  // data. The reader has to skip those 6 bytes.
  const QByteArray prefixed = Remux(file, "EXIF", QByteArray("Exif\0\0", 6) + tiff);
  TLxCodecImage image;
  ASSERT_TRUE(image.OpenMemory(prefixed));
  ExpectCameraItems(image.Properties());
  EXPECT_EQ(image.XResolutionDpi(), 300);
  // A chunk that is no EXIF at all leaves the image readable, without items.
  ASSERT_TRUE(image.OpenMemory(Remux(file, "EXIF", "not a tiff header at all")));
  EXPECT_TRUE(image.Properties().empty());
  TRows rows(kW, kH);
  EXPECT_TRUE(image.Decode(rows.Row(0), rows.Stride));
}

TEST(WebpCodec, AnimationShowsItsFirstFrameOnWhite)
{
  // A half-transparent red frame smaller than the canvas, then a blue one over all of it.
  const QByteArray file = Animation(40, 30, {{10, 6, 12, 8, 0, 0, 255, 128}, {0, 0, 40, 30, 255, 0, 0, 255}});
  ASSERT_FALSE(file.isEmpty());
  TLxCodecImage image;
  ASSERT_TRUE(image.OpenMemory(file));
  EXPECT_EQ(image.RawFormat(), TLxRawFormat::Webp);
  EXPECT_EQ(image.Width(), 40);
  EXPECT_EQ(image.Height(), 30);
  EXPECT_EQ(image.FrameCount(), 2);
  EXPECT_EQ(image.RewriteLoss().Pages, 2);
  TRows rows(40, 30);
  ASSERT_TRUE(image.Decode(rows.Row(0), rows.Stride));
  // (255 * 127 + 127) / 255 = 32512 / 255 = 127 in integer division. Red stays 255 because red and
  // white both have full red.
  const uint8_t half = uint8_t((255 * 127 + 127) / 255);  // white under 128/255 of red
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool inside = x >= 10 && x < 22 && y >= 6 && y < 14;
      const uint8_t* p = rows.Pixel(x, y);
      // Index 0 is blue and 1 is green, following the rows' blue-green-red order.
      ASSERT_EQ(p[0], inside ? half : 255) << x << "," << y;
      ASSERT_EQ(p[1], inside ? half : 255) << x << "," << y;
      ASSERT_EQ(p[2], 255) << x << "," << y;
    }
  EXPECT_TRUE(rows.GuardsIntact());
}

TEST(WebpCodec, FilesOfTheToolsDecode)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString png = dir.filePath("bars.png");
  ASSERT_TRUE(BarsImage().save(png, "PNG"));
  // Bars with an alpha ramp down the rows.
  QImage alpha = BarsImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const QRgb c = alpha.pixel(x, y);
      // The alpha ramp y * 255 / 23 gives 0 on row 0, 133 on row 12 and 255 on row 23.
      alpha.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), y * 255 / (kH - 1)));
    }
  const QString alphaPng = dir.filePath("alpha.png");
  ASSERT_TRUE(alpha.save(alphaPng, "PNG"));
  bool missing = false;
  const bool made = RunTool("cwebp", {"-quiet", "-q", "90", png, "-o", dir.filePath("lossy.webp")}, &missing);
  // Skips only when the tool is absent. A tool that is present but fails still fails the test at
  // the next line.
  if (missing) GTEST_SKIP() << "cwebp is not installed";
  ASSERT_TRUE(made);
  ASSERT_TRUE(RunTool("cwebp", {"-quiet", "-lossless", png, "-o", dir.filePath("lossless.webp")}));
  // -exact keeps the colour values under transparent pixels unchanged instead of letting the
  // encoder alter them.
  ASSERT_TRUE(RunTool("cwebp", {"-quiet", "-lossless", "-exact", alphaPng, "-o", dir.filePath("alpha.webp")}));

  for (const auto& [name, tolerance] : {std::pair{"lossy.webp", 10}, std::pair{"lossless.webp", 0}}) {
    SCOPED_TRACE(name);
    TLxCodecImage image;
    ASSERT_TRUE(image.OpenFile(dir.filePath(name)));
    EXPECT_EQ(image.RawFormat(), TLxRawFormat::Webp);
    // The source PNG is opaque, so rewriting loses no alpha.
    EXPECT_FALSE(image.RewriteLoss().Alpha);
    TRows rows(kW, kH);
    ASSERT_TRUE(image.Decode(rows.Row(0), rows.Stride));
    ExpectBars(rows, tolerance);
  }
  TLxCodecImage image;
  ASSERT_TRUE(image.OpenFile(dir.filePath("alpha.webp")));
  EXPECT_TRUE(image.RewriteLoss().Alpha);
  TRows rows(kW, kH);
  ASSERT_TRUE(image.Decode(rows.Row(0), rows.Stride));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const unsigned a = unsigned(y * 255 / (kH - 1));
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(rows.Pixel(x, y)[c], (kBars[x / 8][c] * a + 255u * (255u - a) + 127u) / 255u)
            << x << "," << y << "," << c;
    }
  EXPECT_TRUE(rows.GuardsIntact());
}

TEST(WebpCodec, DamagedFilesFailCleanly)
{
  const QByteArray lossy = EncodeBars(-1, false, true);
  // Without metadata the lossless file uses the simple layout, with VP8L right after the 12 bytes
  // of RIFF, size and WEBP. That is why fixed offsets 20 and 22 work on it.
  const QByteArray lossless = EncodeBars(-1, true, false);
  // Takes the file by value, so each case alters its own copy.
  auto flipped = [](QByteArray file, int at, char value) {
    file[at] = value;
    return file;
  };
  auto find = [](const QByteArray& file, const char* fourcc) { return int(file.indexOf(fourcc)); };
  ASSERT_GT(find(lossy, "VP8X"), 0);
  ASSERT_GT(find(lossy, "VP8 "), 0);
  ASSERT_EQ(find(lossless, "VP8L"), 12);
  const struct {
    const char* Name;
    QByteArray File;
  } cases[] = {
      {"header only", lossy.left(12)},
      {"cut in the first chunk header", lossy.left(20)},
      {"cut in the middle", lossy.left(lossy.size() / 2)},
      {"last byte missing", lossy.left(lossy.size() - 1)},
      {"lossless cut in the middle", lossless.left(lossless.size() / 2)},
      {"lossless last byte missing", lossless.left(lossless.size() - 1)},
      {"RIFF size beyond the end", flipped(lossy, 7, '\x7f')},
      {"canvas wider than the bitstream", flipped(lossy, find(lossy, "VP8X") + 12, 99)},
      {"image chunk renamed", flipped(lossy, find(lossy, "VP8 ") + 3, 'Q')},
      {"image chunk size beyond the end", flipped(lossy, find(lossy, "VP8 ") + 7, '\x40')},
      {"lossy frame start code", flipped(lossy, find(lossy, "VP8 ") + 8 + 3, 0)},
      {"lossless signature", flipped(lossless, 20, 0x2e)},
      {"lossless size beyond its data", flipped(lossless, 22, '\x7f')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLxCodecImage image;
    // A file may be refused at open. A file that opens must then fail to decode.
    if (!image.OpenMemory(c.File)) continue;
    EXPECT_EQ(image.RawFormat(), TLxRawFormat::Webp);  // never handed on to another reader
    // Sized from the declared dimensions, so a bogus header cannot make the decoder write past the
    // guarded rows.
    TRows rows(image.Width(), image.Height());
    EXPECT_FALSE(image.Decode(rows.Row(0), rows.Stride));
    EXPECT_TRUE(rows.GuardsIntact());
  }
}

TEST(WebpCodec, DiagnosisOfDamagedAndOversizedFiles)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  auto write = [&](const char* name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Returns the name even if the write failed. The EXPECT above records that failure.
    return f.fileName();
  };
  const QByteArray good = EncodeBars(-1, false, false);
  // An animation may declare a canvas far beyond any still image's; 20000 x 20000 is too many pixels.
  const QByteArray huge = Animation(20000, 20000, {{0, 0, 4, 4, 0, 0, 0, 255}});
  ASSERT_FALSE(huge.isEmpty());
  const struct {
    QString File;
    TLxOpenFailure Want;
  } cases[] = {
      {write("good.webp", good), TLxOpenFailure::None},
      {write("truncated.webp", good.left(good.size() - 10)), TLxOpenFailure::Damaged},
      {write("huge.webp", huge), TLxOpenFailure::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File.toStdString());
    EXPECT_EQ(LxDiagnoseImageFile(c.File), c.Want);
  }
  TLxCodecImage image;
  // Memory opening refuses the huge canvas too, not only file diagnosis.
  EXPECT_FALSE(image.OpenMemory(huge));
}

}  // namespace
