// JPEG XL through the codec layer: samples made here with libjxl's encoder (and the
// command-line encoder where it is installed), read back through TLxCodecImage.
#include "platform/ImageCodecs.h"
#include "tests/support/TestCodecs.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <jxl/encode.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

// Eight colour bars, blue-green-red, with a dark band at the bottom.
TRows ColourBars(int w, int h)
{
  // Each entry is one bar's blue, green and red bytes, in the same order as the rows; the last
  // entry is a dark, unsaturated bar rather than a pure colour.
  static const uint8_t kBars[8][3] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                                      {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {16, 32, 48}};
  TRows rows(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Pixels are three bytes each, packed from the start of the row; TRows supplies the stride
      // between rows.
      uint8_t* p = rows.Row(y) + x * 3;
      // The bar index is (x*8)/w. With w = 64, x = 0..7 gives bar 0 and x = 63 gives 504/64 = 7.
      // With w = 40, x = 12 gives 96/40 = 2, the cyan bar the command-line test probes.
      const uint8_t* bar = kBars[(x * 8) / w];
      // Rows from h*3/4 down take a quarter of each bar value. With h = 24 that is rows 18 to 23,
      // where white 255 becomes 63.
      for (int c = 0; c < 3; ++c) p[c] = y >= h * 3 / 4 ? uint8_t(bar[c] / 4) : bar[c];
    }
  return rows;
}

// Builds a few text items and one orientation item; the orientation is the only value callers
// vary.
TLxPropertyItems CameraItems(uint16_t orientation)
{
  return {Ascii(0x010F, "Halvora Optics"), Ascii(0x0110, "HX-7"), Ascii(0x0132, "2026:12:13 23:59:00"),
          Short(0x0112, orientation)};
}

// Tests compare this packet byte for byte after a round trip, so editing it changes only what is
// expected, not what is checked.
const QByteArray kXmp = QByteArrayLiteral(
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description xmlns:dc=\"http://purl.org/dc/elements/1.1/\" dc:format=\"image/jxl\"/>"
    "</rdf:RDF></x:xmpmeta>");

// A TIFF-structured EXIF block with Make and Orientation, for boxes written by hand.
QByteArray ExifBlock(uint16_t orientation)
{
  // Encodes a blank 8x8 JPEG through the codec layer only to borrow the TIFF-structured payload it
  // writes after the EXIF signature.
  TLxPropertyItems items{Ascii(0x010F, "Halvora Optics"), Short(0x0112, orientation)};
  QByteArray jpeg;
  TRows px(8, 8);
  TLxEncoderParams params;
  params.Properties = &items;
  if (!LxEncodeImage(QStringLiteral("image/jpeg"), px.Row(0), px.Stride, 8, 8, params, jpeg)) return {};
  // The signature is six bytes, two zeros included. A QByteArray built from the plain literal
  // would stop at the first zero, hence the explicit length.
  const int at = jpeg.indexOf(QByteArray("Exif\0\0", 6));
  if (at < 0) return {};
  // The two bytes before the signature are the JPEG segment length, big-endian, counting
  // themselves but not the marker.
  const int length = (uint8_t(jpeg[at - 2]) << 8) | uint8_t(jpeg[at - 1]);
  // Takes the 2 length bytes and 6 signature bytes off that length: a segment length of 100 gives
  // a 92-byte block starting right after the signature.
  return jpeg.mid(at + 6, length - 2 - 6);
}

// A sample written straight through libjxl, for what our own encoder never writes.
struct TSample {
  // The defaults describe a plain 24x10, 8-bit RGB still image with no boxes; each case changes
  // only the fields it needs through With().
  int Width = 24, Height = 10;
  int Channels = 3;  // 1 grey, 3 colour, 4 colour with alpha
  bool Wide = false;  // 16-bit samples
  // Codestream orientation, 1 to 8. It is written even when there is no EXIF box.
  uint32_t Orientation = 1;
  // When empty, MakeSample writes a bare codestream; otherwise it writes a container holding this
  // Exif box and the XMP box.
  QByteArray ExifBox;  // box contents as stored, offset prefix included
  // Applies to both boxes alike; libjxl then stores them Brotli-compressed.
  bool CompressBoxes = false;
  // More than one frame turns on animation, with each frame shown for one tick.
  int Frames = 1;
  bool DisplayP3 = false;  // stated as a colour encoding, not a profile
};

// Sample value of channel c at (x, y), spread over the full range.
uint16_t SampleValue(int x, int y, int c) { return uint16_t((x * 2731 + y * 6553 + c * 19997 + x * y * 97) & 0xFFFF); }

// Returns the encoded file, or an empty array if any libjxl call fails; callers treat empty as a
// failed setup.
QByteArray MakeSample(const TSample& s)
{
  // A null memory manager makes libjxl use its default allocator.
  JxlEncoder* enc = JxlEncoderCreate(nullptr);
  QByteArray result;
  // Every exit goes through done, so the encoder is destroyed once on each path and a failure
  // never returns a partly written result.
  auto done = [&](bool ok) {
    JxlEncoderDestroy(enc);
    if (!ok) result.clear();
    return result;
  };
  // Boxes need the container format, and box use must be switched on before any box is added.
  if (!s.ExifBox.isEmpty()) {
    JxlEncoderUseContainer(enc, JXL_TRUE);
    JxlEncoderUseBoxes(enc);
  }
  JxlBasicInfo basic;
  JxlEncoderInitBasicInfo(&basic);
  basic.xsize = uint32_t(s.Width);
  basic.ysize = uint32_t(s.Height);
  basic.bits_per_sample = s.Wide ? 16 : 8;
  // Grey has one colour channel. Both 3 and 4 channels give three colour channels; the fourth
  // becomes the alpha extra channel.
  basic.num_color_channels = s.Channels == 1 ? 1 : 3;
  // Alpha takes the same depth as the colour samples, because the pixel buffer below holds every
  // channel in one sample type.
  basic.alpha_bits = s.Channels == 4 ? basic.bits_per_sample : 0;
  basic.num_extra_channels = s.Channels == 4 ? 1 : 0;
  // libjxl needs the original profile kept, rather than converted to its internal space, for
  // lossless coding.
  basic.uses_original_profile = JXL_TRUE;
  // The values of JxlOrientation follow the EXIF orientation numbers, so the field converts
  // directly.
  basic.orientation = JxlOrientation(s.Orientation);
  if (s.Frames > 1) {
    basic.have_animation = JXL_TRUE;
    // Ten ticks per second, so each frame's duration of 1 below lasts a tenth of a second.
    basic.animation.tps_numerator = 10;
    basic.animation.tps_denominator = 1;
  }
  // Basic info has to be set before the colour encoding, the boxes and the frames.
  if (JxlEncoderSetBasicInfo(enc, &basic) != JXL_ENC_SUCCESS) return done(false);
  JxlColorEncoding colour;
  // The second argument selects the grey variant of sRGB when there is a single colour channel.
  JxlColorEncodingSetToSRGB(&colour, s.Channels == 1 ? JXL_TRUE : JXL_FALSE);
  // Only the primaries change; the white point and transfer curve stay those of sRGB.
  if (s.DisplayP3) colour.primaries = JXL_PRIMARIES_P3;
  if (JxlEncoderSetColorEncoding(enc, &colour) != JXL_ENC_SUCCESS) return done(false);
  // Boxes are added and closed before the first frame, and both carry the same compression flag.
  if (!s.ExifBox.isEmpty()) {
    if (JxlEncoderAddBox(enc, "Exif", reinterpret_cast<const uint8_t*>(s.ExifBox.constData()),
                         size_t(s.ExifBox.size()), s.CompressBoxes ? JXL_TRUE : JXL_FALSE) != JXL_ENC_SUCCESS ||
        JxlEncoderAddBox(enc, "xml ", reinterpret_cast<const uint8_t*>(kXmp.constData()), size_t(kXmp.size()),
                         s.CompressBoxes ? JXL_TRUE : JXL_FALSE) != JXL_ENC_SUCCESS)
      return done(false);
    // Tells libjxl that no further box follows, so it can finish the container once the frames
    // end.
    JxlEncoderCloseBoxes(enc);
  }
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
  // Lossless frames let ExpectedPixel predict every decoded byte exactly.
  JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  // The lowest effort keeps the test fast; lossless output decodes to the same pixels at any
  // effort.
  JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 1);
  // Channels are interleaved in native byte order with no row alignment. Channels here is the
  // interleaved count, alpha included.
  const JxlPixelFormat format{uint32_t(s.Channels), s.Wide ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  for (int f = 0; f < s.Frames; ++f) {
    std::vector<uint16_t> wide;
    std::vector<uint8_t> narrow;
    for (int y = 0; y < s.Height; ++y)
      for (int x = 0; x < s.Width; ++x)
        for (int c = 0; c < s.Channels; ++c) {
          // Each frame shifts every sample by f*4099, wrapping modulo 65536, so the frames differ.
          // Frame 0 is the plain SampleValue pattern that ExpectedPixel checks.
          const uint16_t v = uint16_t(SampleValue(x, y, c) + f * 4099);
          wide.push_back(v);
          // The 8-bit variant keeps only the high byte, so SampleValue 2731 becomes 10.
          narrow.push_back(uint8_t(v >> 8));
        }
    if (s.Frames > 1) {
      JxlFrameHeader header;
      JxlEncoderInitFrameHeader(&header);
      header.duration = 1;
      // Set before each AddImageFrame, and only for animations.
      JxlEncoderSetFrameHeader(settings, &header);
    }
    const void* data = s.Wide ? static_cast<const void*>(wide.data()) : narrow.data();
    // A byte count, not a sample count: 24x10x3 wide samples make 1440 bytes.
    const size_t bytes = s.Wide ? wide.size() * 2 : narrow.size();
    if (JxlEncoderAddImageFrame(settings, &format, data, bytes) != JXL_ENC_SUCCESS) return done(false);
  }
  // No more input follows, so ProcessOutput can now run until JXL_ENC_SUCCESS.
  JxlEncoderCloseInput(enc);
  // Starts at 64 KiB; the loop doubles this whenever libjxl runs out of room.
  result.resize(1 << 16);
  size_t used = 0;
  for (;;) {
    // Recomputed on each pass from result.data(), since resizing the array may move its storage.
    uint8_t* next = reinterpret_cast<uint8_t*>(result.data()) + used;
    size_t avail = size_t(result.size()) - used;
    const JxlEncoderStatus st = JxlEncoderProcessOutput(enc, &next, &avail);
    // libjxl moves next past what it wrote, so its distance from the start is the total written so
    // far.
    used = size_t(next - reinterpret_cast<uint8_t*>(result.data()));
    if (st == JXL_ENC_SUCCESS) break;
    if (st != JXL_ENC_NEED_MORE_OUTPUT) return done(false);
    // Doubling keeps the bytes already written, and the next pass resumes at used.
    result.resize(result.size() * 2);
  }
  // Trims the spare room so the array holds exactly the file.
  result.resize(qsizetype(used));
  return done(true);
}

// Rounds to the nearest 8-bit value. For 2731, (2731*255 + 32767)/65535 = 11, where the high byte
// alone would give 10.
uint8_t Reduce16(uint16_t v) { return uint8_t((uint32_t(v) * 255u + 32767u) / 65535u); }
// Composites colour c with alpha a over white, rounded: c = 0 at a = 128 gives (255*127 + 127)/255
// = 127.
uint8_t OverWhite(unsigned c, unsigned a) { return uint8_t((c * a + 255u * (255u - a) + 127u) / 255u); }

// What the first frame of a sample must decode to, blue-green-red.
void ExpectedPixel(const TSample& s, int x, int y, uint8_t bgr[3])
{
  // Brings one channel of frame 0 to 8 bits the way the decoder is expected to: rounding for
  // 16-bit samples, the high byte for 8-bit ones.
  auto sample = [&](int c) {
    const uint16_t v = SampleValue(x, y, c);
    return s.Wide ? Reduce16(v) : uint8_t(v >> 8);
  };
  uint8_t rgb[3];
  // A grey sample repeats channel 0 in all three outputs.
  for (int c = 0; c < 3; ++c) rgb[c] = sample(s.Channels == 1 ? 0 : c);
  // Reverses red-green-blue into the blue-green-red order of TRows.
  for (int c = 0; c < 3; ++c) bgr[c] = rgb[2 - c];
  if (s.Channels == 4)
    for (int c = 0; c < 3; ++c) bgr[c] = OverWhite(bgr[c], sample(3));
}

// Returns false if opening or decoding fails. On an open failure rowsOut is left untouched.
bool Decodes(const QByteArray& bytes, TRows* rowsOut = nullptr)
{
  TLxCodecImage image;
  if (!image.OpenMemory(bytes)) return false;
  TRows rows(image.Width(), image.Height());
  const bool ok = image.Decode(rows.Row(0), rows.Stride);
  // Checked even when decoding failed, so damaged input that writes past the rows still fails the
  // test.
  EXPECT_TRUE(rows.GuardsIntact());
  // rowsOut receives the rows after any decode attempt, successful or not.
  if (rowsOut) *rowsOut = std::move(rows);
  return ok;
}

// ---------------------------------------------------------------------------------------

struct TSampleCase {
  const char* Name;
  TSample Sample;
  // The RewriteLoss flags the reader must report for this sample.
  bool HighBitDepth, Alpha;
  int Orientation;  // the EXIF orientation item the document gets; -1: none
};

// Parameterised over the TSampleCase list below; each case's Name becomes the test suffix.
class JxlSampleTest : public ::testing::TestWithParam<TSampleCase> {};

TEST_P(JxlSampleTest, DecodesExactlyWithItsMetadata)
{
  const TSampleCase& c = GetParam();
  const QByteArray bytes = MakeSample(c.Sample);
  ASSERT_FALSE(bytes.isEmpty());
  TLxCodecImage image;
  ASSERT_TRUE(image.OpenMemory(bytes));
  EXPECT_EQ(image.RawFormat(), TLxRawFormat::Jxl);
  ASSERT_EQ(image.Width(), c.Sample.Width);
  ASSERT_EQ(image.Height(), c.Sample.Height);
  EXPECT_EQ(image.RewriteLoss().HighBitDepth, c.HighBitDepth);
  EXPECT_EQ(image.RewriteLoss().Alpha, c.Alpha);
  EXPECT_EQ(image.FrameCount(), c.Sample.Frames);
  EXPECT_EQ(ShortValue(image.Properties(), 0x0112), c.Orientation);
  // Plain sRGB goes without a profile; other encodings get one that says what they are.
  EXPECT_EQ(image.IccProfile().isEmpty(), !c.Sample.DisplayP3);
  // The profile the reader builds for a P3 encoding has to carry the P3 primaries with the D65
  // white point.
  if (c.Sample.DisplayP3)
    EXPECT_EQ(QColorSpace::fromIccProfile(image.IccProfile()).primaries(), QColorSpace::Primaries::DciP3D65);
  if (!c.Sample.ExifBox.isEmpty()) {
    const TLxPropertyItem* make = Find(image.Properties(), 0x010F);
    ASSERT_NE(make, nullptr);
    // Fifteen bytes, because the stored text value keeps its terminating zero.
    EXPECT_EQ(make->Value, QByteArray("Halvora Optics", 15));
    // The XMP box comes back unchanged whether it was compressed or not.
    EXPECT_EQ(image.Xmp(), kXmp);
  } else {
    EXPECT_TRUE(image.Xmp().isEmpty());
  }
  TRows rows(image.Width(), image.Height());
  ASSERT_TRUE(image.Decode(rows.Row(0), rows.Stride));
  EXPECT_TRUE(rows.GuardsIntact());
  // Counts every wrong pixel but reports only the first three, so a wholly wrong image gives three
  // messages and a total.
  int wrong = 0;
  for (int y = 0; y < rows.Height; ++y)
    for (int x = 0; x < rows.Width; ++x) {
      uint8_t want[3];
      ExpectedPixel(c.Sample, x, y, want);
      // want is blue-green-red like the decoded row, so the three bytes compare directly.
      if (std::memcmp(rows.Pixel(x, y), want, 3) != 0 && wrong++ < 3)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(rows.Pixel(x, y)[0]) << " "
                      << int(rows.Pixel(x, y)[1]) << " " << int(rows.Pixel(x, y)[2]) << " wanted "
                      << int(want[0]) << " " << int(want[1]) << " " << int(want[2]);
    }
  EXPECT_EQ(wrong, 0);
}

// Starts from the defaults and applies one change, so each case below states only what differs.
TSample With(std::function<void(TSample&)> change)
{
  TSample s;
  change(s);
  return s;
}

// Places the box's leading bytes, the offset to the TIFF header and anything it skips, before the
// EXIF block.
QByteArray Prefixed(const QByteArray& prefix, const QByteArray& block) { return prefix + block; }

INSTANTIATE_TEST_SUITE_P(
    Samples, JxlSampleTest,
    ::testing::Values(
        TSampleCase{"Rgb8", TSample{}, false, false, -1},
        TSampleCase{"Grey8", With([](TSample& s) { s.Channels = 1; }), false, false, -1},
        // 16-bit samples rounded to 8, alpha over white.
        TSampleCase{"Rgba16", With([](TSample& s) { s.Channels = 4; s.Wide = true; }), true, true, -1},
        TSampleCase{"Rgba8", With([](TSample& s) { s.Channels = 4; }), false, true, -1},
        // The codestream turns the image; no EXIF says so, the document must still hear of it.
        TSampleCase{"CodestreamOrientation", With([](TSample& s) { s.Orientation = 8; }), false, false, 8},
        // EXIF with its offset prefix, plain and Brotli-compressed; the codestream's
        // orientation stands above the EXIF one.
        TSampleCase{"ExifBox", With([](TSample& s) {
                      // Four zero bytes give offset 0, so the TIFF header follows at once. EXIF
                      // and codestream agree on 6 here.
                      s.ExifBox = Prefixed(QByteArray(4, '\0'), ExifBlock(6));
                      s.Orientation = 6;
                    }), false, false, 6},
        TSampleCase{"ExifBoxCompressed", With([](TSample& s) {
                      s.ExifBox = Prefixed(QByteArray(4, '\0'), ExifBlock(3));
                      s.Orientation = 3;
                      s.CompressBoxes = true;
                    }), false, false, 3},
        TSampleCase{"ExifOrientationOverruled", With([](TSample& s) {
                      // EXIF says 6 while the codestream keeps its default of 1; the expected
                      // orientation is 1.
                      s.ExifBox = Prefixed(QByteArray(4, '\0'), ExifBlock(6));
                    }), false, false, 1},
        // A nonzero offset to the TIFF header, and the JPEG-style signature some writers add.
        TSampleCase{"ExifBoxOffset", With([](TSample& s) {
                      // The first four bytes give an offset of 2, so the two filler bytes are
                      // skipped before the TIFF header.
                      s.ExifBox = Prefixed(QByteArray("\0\0\0\2zz", 6), ExifBlock(1));
                    }), false, false, 1},
        TSampleCase{"ExifBoxJpegSignature", With([](TSample& s) {
                      // Offset 0 is followed by the six-byte JPEG EXIF signature, which the reader
                      // must step over to find the Make item.
                      s.ExifBox = Prefixed(QByteArray("\0\0\0\0Exif\0\0", 10), ExifBlock(1));
                    }), false, false, 1},
        TSampleCase{"DisplayP3", With([](TSample& s) { s.DisplayP3 = true; }), false, false, -1},
        TSampleCase{"Animation", With([](TSample& s) { s.Frames = 3; }), false, false, -1}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------------------

TEST(JxlCodec, LosslessWriteReadKeepsPixelsExifProfileAndXmp)
{
  // With a width of 64 each bar is eight pixels wide, and the dark band covers rows 18 to 23.
  const TRows bars = ColourBars(64, 24);
  TLxPropertyItems items = CameraItems(6);
  // These items come back as 300 through XResolutionDpi and YResolutionDpi.
  items.push_back(Rational(0x011A, 300, 1));
  items.push_back(Rational(0x011B, 300, 1));
  items.push_back(Short(0x0128, 2));
  // The profile comes from Qt's Display P3 colour space, so it is not plain sRGB and must travel
  // as ICC bytes.
  const QByteArray icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
  ASSERT_FALSE(icc.isEmpty());
  TLxEncoderParams params;
  params.Lossless = true;
  params.Properties = &items;
  params.IccProfile = icc;
  params.Xmp = kXmp;
  QByteArray file;
  ASSERT_TRUE(LxEncodeImage(QStringLiteral("image/jxl"), bars.Bits.data(), bars.Stride, 64, 24, params, file));

  TLxCodecImage image;
  ASSERT_TRUE(image.OpenMemory(file));
  EXPECT_EQ(image.RawFormat(), TLxRawFormat::Jxl);
  ASSERT_EQ(image.Width(), 64);
  ASSERT_EQ(image.Height(), 24);
  // Lossless 8-bit RGB without alpha has to report no loss for a rewrite.
  EXPECT_FALSE(image.RewriteLoss().Any());
  EXPECT_EQ(image.XResolutionDpi(), 300);
  EXPECT_EQ(image.YResolutionDpi(), 300);
  // The text items must survive with identical bytes.
  for (uint32_t id : {0x010Fu, 0x0110u, 0x0132u}) {
    const TLxPropertyItem* got = Find(image.Properties(), id);
    ASSERT_NE(got, nullptr) << std::hex << id;
    EXPECT_EQ(got->Value, Find(items, id)->Value) << std::hex << id;
  }
  EXPECT_EQ(ShortValue(image.Properties(), 0x0112), 6);
  EXPECT_EQ(image.IccProfile(), icc);
  EXPECT_EQ(image.Xmp(), kXmp);
  TRows rows(64, 24);
  ASSERT_TRUE(image.Decode(rows.Row(0), rows.Stride));
  EXPECT_TRUE(rows.GuardsIntact());
  // Compares the 64*3 = 192 pixel bytes of each row, not the stride padding.
  for (int y = 0; y < 24; ++y)
    ASSERT_EQ(std::memcmp(rows.Row(y), bars.Bits.data() + y * bars.Stride, 64 * 3), 0) << "row " << y;

  // Read back and written again, the metadata still holds.
  TLxEncoderParams again;
  again.Lossless = true;
  // This points into image's own items, so image has to stay alive until the encode below returns.
  again.Properties = &image.Properties();
  again.IccProfile = image.IccProfile();
  again.Xmp = image.Xmp();
  QByteArray second;
  ASSERT_TRUE(LxEncodeImage(QStringLiteral("image/jxl"), rows.Row(0), rows.Stride, 64, 24, again, second));
  TLxCodecImage reread;
  ASSERT_TRUE(reread.OpenMemory(second));
  EXPECT_EQ(reread.IccProfile(), icc);
  EXPECT_EQ(reread.Xmp(), kXmp);
  EXPECT_EQ(ShortValue(reread.Properties(), 0x0112), 6);
  ASSERT_NE(Find(reread.Properties(), 0x0110), nullptr);
}

// Saturated bars are the hard case for the perceptual coding: a channel at 0 next to two at 255
// comes back at up to some 35 at distance 1.9 (the reference decoder gives the same) and more at
// the edges, so the check is on the mean error, which must follow the quality.
TEST(JxlCodec, LossyFollowsTheQuality)
{
  // Each bar is 16 pixels wide; the edges between saturated bars give the worst errors.
  const TRows bars = ColourBars(128, 64);
  const TLxPropertyItems items = CameraItems(1);
  // The runs go in order of expected size: quality 30, the -1 setting, then 95. The checks below
  // need errors to fall and sizes to rise along this order.
  const int qualities[3] = {30, -1, 95};
  qsizetype sizes[3] = {};
  double errors[3] = {};
  int worst[3] = {};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(qualities[i]);
    TLxEncoderParams params;
    params.Quality = qualities[i];
    params.Properties = &items;
    QByteArray file;
    ASSERT_TRUE(LxEncodeImage(QStringLiteral("image/jxl"), bars.Bits.data(), bars.Stride, 128, 64, params, file));
    sizes[i] = file.size();
    // Starts empty; Decodes replaces it with rows sized from the file.
    TRows rows(0, 0);
    ASSERT_TRUE(Decodes(file, &rows));
    ASSERT_EQ(rows.Width, 128);
    ASSERT_EQ(rows.Height, 64);
    double sum = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 128 * 3; ++x) {
        // Walks the first 128*3 bytes of each row, skipping stride padding.
        const int d = int(rows.Row(y)[x]) - int(bars.Bits[size_t(y * bars.Stride + x)]);
        sum += d < 0 ? -d : d;
        worst[i] = std::max(worst[i], d < 0 ? -d : d);
      }
    // The mean is taken over 128*64*3 = 24576 channel values.
    errors[i] = sum / (128 * 64 * 3);
    TLxCodecImage image;
    ASSERT_TRUE(image.OpenMemory(file));
    EXPECT_NE(Find(image.Properties(), 0x0110), nullptr);
    // No profile was passed in, so none may come back.
    EXPECT_TRUE(image.IccProfile().isEmpty());
  }
  // Measured: mean 7.1, 4.6, 3.0; worst 152, 109, 80 (at the bars' edges).
  EXPECT_LT(errors[1], 6.0);
  // Only the middle setting has absolute limits; the other two are checked relative to it.
  EXPECT_LT(worst[1], 128);
  EXPECT_LT(errors[2], errors[1]);
  EXPECT_LT(errors[1], errors[0]);
  EXPECT_LT(sizes[0], sizes[1]);
  EXPECT_LT(sizes[1], sizes[2]);
}

// The decoder's thread pool splits the image into groups; the result must not depend on how the
// groups were shared out, nor on other images decoding at the same time.
TEST(JxlCodec, ThreadedDecodesAgree)
{
  // The image is 600x400 so that the decoder splits it into several groups.
  TRows picture(600, 400);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 600 * 3; ++x) picture.Row(y)[x] = uint8_t((x * 7 + y * 3 + (x * y) % 23) & 0xFF);
  QByteArray file;
  ASSERT_TRUE(LxEncodeImage(QStringLiteral("image/jxl"), picture.Row(0), picture.Stride, 600, 400, {}, file));
  TRows first(0, 0);
  // A single-threaded decode serves as the reference.
  ASSERT_TRUE(Decodes(file, &first));
  // Sized before the threads start, because each thread keeps a reference to its own element,
  // which a resize would invalidate.
  std::vector<TRows> results(3, TRows(0, 0));
  std::vector<std::thread> threads;
  // All three threads decode the same shared, unmodified file at once.
  for (TRows& r : results) threads.emplace_back([&file, &r] { Decodes(file, &r); });
  // The threads are joined before file and results leave scope, since they hold references to
  // both.
  for (std::thread& t : threads) t.join();
  for (const TRows& r : results) {
    ASSERT_EQ(r.Width, 600);
    // Compares the whole buffer, guard bytes included.
    EXPECT_TRUE(r.Bits == first.Bits);
  }
}

TEST(JxlCodec, WithoutMetadataWritesABareCodestream)
{
  const TRows bars = ColourBars(16, 8);
  QByteArray file;
  // Default parameters pass no properties, profile or XMP.
  ASSERT_TRUE(LxEncodeImage(QStringLiteral("image/jxl"), bars.Bits.data(), bars.Stride, 16, 8, {}, file));
  ASSERT_GE(file.size(), 2);
  // A bare JPEG XL codestream begins with 0xFF 0x0A; a container would begin with a box header
  // instead.
  EXPECT_EQ(uint8_t(file[0]), 0xFF);
  EXPECT_EQ(uint8_t(file[1]), 0x0A);
  EXPECT_TRUE(Decodes(file));
}

TEST(JxlCodec, AProfileTheLibraryCannotUseIsLeftOut)
{
  const TRows bars = ColourBars(16, 8);
  TLxEncoderParams params;
  params.Lossless = true;
  // These 200 bytes are not an ICC profile, yet the encode still has to succeed.
  params.IccProfile = QByteArray(200, 'x');
  QByteArray file;
  ASSERT_TRUE(LxEncodeImage(QStringLiteral("image/jxl"), bars.Bits.data(), bars.Stride, 16, 8, params, file));
  TLxCodecImage image;
  ASSERT_TRUE(image.OpenMemory(file));
  // The reader reports no profile, rather than the bytes that were passed in.
  EXPECT_TRUE(image.IccProfile().isEmpty());
}

TEST(JxlCodec, CommandLineEncoderOutputReads)
{
  // The test is skipped, not failed, where cjxl cannot be found.
  const QString cjxl = QStandardPaths::findExecutable(QStringLiteral("cjxl"));
  if (cjxl.isEmpty()) GTEST_SKIP() << "cjxl not installed";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const TRows bars = ColourBars(40, 16);
  const TLxPropertyItems items = CameraItems(6);
  TLxEncoderParams params;
  params.JpegQuality = 95;
  params.Properties = &items;
  // Written through the codec layer with EXIF, so cjxl receives a JPEG carrying Make and
  // orientation 6.
  ASSERT_TRUE(LxSaveImageFile(dir.filePath("bars.jpg"), QStringLiteral("image/jpeg"), bars.Bits.data(), bars.Stride,
                              40, 16, params));
  // A JPEG recompressed losslessly (its EXIF in a compressed box), and the same pixels coded
  // afresh (this encoder keeps only the orientation then, in the codestream).
  for (const char* distance : {"", "1"}) {
    SCOPED_TRACE(distance);
    QStringList args{dir.filePath("bars.jpg"), dir.filePath("bars.jxl")};
    // An empty distance leaves cjxl's default for JPEG input. "1" turns off JPEG recompression and
    // codes afresh at distance 1.
    if (*distance) args << "--lossless_jpeg=0" << QStringLiteral("-d") << distance;
    ASSERT_EQ(QProcess::execute(cjxl, args), 0);
    TLxCodecImage image;
    ASSERT_TRUE(image.OpenFile(dir.filePath("bars.jxl")));
    EXPECT_EQ(image.RawFormat(), TLxRawFormat::Jxl);
    EXPECT_EQ(image.Width(), 40);
    EXPECT_EQ(image.Height(), 16);
    // Orientation 6 must be found after both runs.
    EXPECT_EQ(ShortValue(image.Properties(), 0x0112), 6);
    // Only the recompressed JPEG is expected to keep the Make item.
    if (!*distance) EXPECT_NE(Find(image.Properties(), 0x010F), nullptr);
    TRows rows(40, 16);
    ASSERT_TRUE(image.Decode(rows.Row(0), rows.Stride));
    EXPECT_TRUE(rows.GuardsIntact());
    // Cyan: the lossy coding lets the missing red rise a little, as the reference decoder shows.
    EXPECT_NEAR(rows.Pixel(12, 4)[0], 255, 12);
    EXPECT_NEAR(rows.Pixel(12, 4)[1], 255, 12);
    EXPECT_NEAR(rows.Pixel(12, 4)[2], 0, 32);
    // For a readable file the diagnosis reports no failure.
    EXPECT_EQ(LxDiagnoseImageFile(dir.filePath("bars.jxl")), TLxOpenFailure::None);
  }
}

// The fuzzer's seeds, made by the command-line encoder from small PNG, GIF and JPEG files (the
// grey one from a 16-bit PNG, the animation from a GIF with a transparent colour).
TEST(JxlCodec, CommandLineSamplesDecode)
{
  struct TSeed {
    const char* File;
    int Width, Height;
    bool HighBitDepth, Alpha;
    int Frames;
    bool Exif;
  };
  // Expected header facts for each seed; only the last one carries an EXIF Make item.
  const TSeed seeds[] = {{"lossless.jxl", 32, 16, false, false, 1, false}, {"lossy.jxl", 32, 16, false, false, 1, false},
                         {"container.jxl", 32, 16, false, false, 1, false}, {"gray.jxl", 20, 12, true, false, 1, false},
                         {"alpha.jxl", 24, 24, false, true, 1, false},      {"deep16.jxl", 32, 16, true, false, 1, false},
                         {"anim.jxl", 16, 16, false, true, 3, false},      {"transcoded.jxl", 32, 16, false, false, 1, false},
                         {"exif-transcoded.jxl", 40, 16, false, false, 1, true}};
  for (const TSeed& seed : seeds) {
    SCOPED_TRACE(seed.File);
    TLxCodecImage image;
    // Seeds are read from the fuzz corpus under the source directory the build defines.
    ASSERT_TRUE(image.OpenFile(QStringLiteral(HALVORA_SOURCE_DIR "/fuzz/corpus/FuzzDecodeJxl/") + seed.File));
    EXPECT_EQ(image.RawFormat(), TLxRawFormat::Jxl);
    EXPECT_EQ(image.Width(), seed.Width);
    EXPECT_EQ(image.Height(), seed.Height);
    EXPECT_EQ(image.RewriteLoss().HighBitDepth, seed.HighBitDepth);
    EXPECT_EQ(image.RewriteLoss().Alpha, seed.Alpha);
    EXPECT_EQ(image.FrameCount(), seed.Frames);
    // Make is looked for in every seed, and its presence must match the Exif flag both ways.
    EXPECT_EQ(Find(image.Properties(), 0x010F) != nullptr, seed.Exif);
    TRows rows(image.Width(), image.Height());
    EXPECT_TRUE(image.Decode(rows.Row(0), rows.Stride));
    EXPECT_TRUE(rows.GuardsIntact());
  }
}

// A bare codestream whose header declares Width x Height and nothing else.
QByteArray DeclaredSize(uint32_t width, uint32_t height)
{
  // Starts with the bare codestream signature.
  std::vector<uint8_t> bytes{0xFF, 0x0A};
  uint64_t acc = 0;
  int used = 0;
  // Packs the low bits of value first, from bit 0 of each byte, and pushes out whole bytes as they
  // fill.
  auto put = [&](uint32_t value, int bits) {
    acc |= uint64_t(value) << used;
    used += bits;
    while (used >= 8) {
      bytes.push_back(uint8_t(acc));
      acc >>= 8;
      used -= 8;
    }
  };
  put(0, 1);           // not a multiple of 8
  put(3, 2);           // 30-bit height
  // Sizes are stored minus one, so 40000 goes in as 39999.
  put(height - 1, 30);
  put(0, 3);           // width stated on its own
  put(3, 2);
  put(width - 1, 30);
  put(1, 1);           // default metadata
  put(0, 7);
  // Zero padding keeps the stream from ending straight after the header.
  bytes.resize(bytes.size() + 64, 0);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

TEST(JxlCodec, RefusesADeclaredSizeBeyondTheLimit)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("huge.jxl");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // 40000 x 40000 is 1.6 billion pixels; the header alone has to be enough to refuse it.
  f.write(DeclaredSize(40000, 40000));
  f.close();
  TLxCodecImage image;
  // Refused at open, before any pixel buffer is needed; the diagnosis then names the reason.
  EXPECT_FALSE(image.OpenFile(path));
  EXPECT_EQ(LxDiagnoseImageFile(path), TLxOpenFailure::TooLarge);
}

TEST(JxlCodec, DamagedFilesFailCleanly)
{
  TSample s;
  s.Width = 48;
  s.Height = 32;
  // A container sample with EXIF and XMP boxes, set beside the bare codestream below.
  s.ExifBox = Prefixed(QByteArray(4, '\0'), ExifBlock(1));
  const QByteArray good = MakeSample(s);
  ASSERT_FALSE(good.isEmpty());
  ASSERT_TRUE(Decodes(good));
  const QByteArray bare = MakeSample(TSample{});
  ASSERT_TRUE(Decodes(bare));
  // Cut off: every cut must fail to open or to decode.
  for (const QByteArray* file : {&good, &bare})
    for (qsizetype keep : {qsizetype(1), qsizetype(2), qsizetype(11), qsizetype(13), qsizetype(40),
                           file->size() / 2, file->size() - 8, file->size() - 1}) {
      SCOPED_TRACE(keep);
      // Decodes also checks the guards after each cut.
      EXPECT_FALSE(Decodes(file->left(keep)));
    }
  // Flipped bytes: never a crash or a write past the rows; those in the headers fail.
  struct TFlip {
    qsizetype At;
    uint8_t Mask;
    bool MustFail;
  };
  // Byte 0 is the first signature byte, so flipping it must fail, and byte 3 lies in the header.
  // The other flips only have to keep the guards intact.
  for (const TFlip& flip : {TFlip{0, 0xFF, true}, TFlip{3, 0x01, true}, TFlip{bare.size() / 2, 0x5A, false},
                            TFlip{bare.size() - 3, 0xFF, false}, TFlip{5, 0x80, false}}) {
    SCOPED_TRACE(flip.At);
    QByteArray damaged = bare;
    // XOR flips just the mask's bits; 0xFF inverts the whole byte.
    damaged[flip.At] = char(uint8_t(damaged[flip.At]) ^ flip.Mask);
    const bool ok = Decodes(damaged);
    // Other flips may decode or fail; Decodes has already checked the guards either way.
    if (flip.MustFail) EXPECT_FALSE(ok);
  }
}

}  // namespace
