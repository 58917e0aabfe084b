/*
 * Tests a JPEG object (IBJPEG) that rotates, crops and saves through libturbojpeg loaded at run
 * time. The helpers make a synthetic RGB picture, encode it with LxCodecs at a chosen chroma
 * sampling and quality, and decode it through the object or, independently, through TLxCodecImage.
 * ReadCoefficients reads a file's DCT blocks with libjpeg, so a test can tell blocks that were
 * moved from blocks that were coded again. The fixture skips its tests when the library cannot be
 * loaded, and the library test loads unfit names, then calls LosslessJpegFinalize before creating
 * an object again.
 */
#include "platform/LosslessJpeg.h"

#include "platform/ImageCodecs.h"
#include "platform/ImageCodecsPrivate.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace {

// Packed 3-byte pixels with rows of exactly Width * 3 bytes; pixel (2, 1) of a 64-wide picture
// starts at (64 + 2) * 3 = 198.
struct TPixels {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Bits;
  int Stride() const { return Width * 3; }
  const uint8_t* At(int x, int y) const { return Bits.data() + (size_t(y) * Width + x) * 3; }
  uint8_t* At(int x, int y) { return Bits.data() + (size_t(y) * Width + x) * 3; }
};

// Fills a w by h picture whose three channels vary differently, so a pixel that is moved or
// swapped shows up in a comparison.
TPixels Picture(int w, int h)
{
  TPixels p{w, h, std::vector<uint8_t>(size_t(w) * h * 3)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = p.At(x, y);
      // t runs from -12 to 11 with (5x + 11y) mod 24, so neighbouring pixels differ. Channel 0
      // ramps with x, channel 1 with y, and channel 2 adds 60 on alternate 9 by 7 cells. At (0,
      // 0), t is -12 and the bytes are 28, 48 and 108.
      const int t = ((x * 5 + y * 11) % 24) - 12;
      q[0] = uint8_t(std::clamp(40 + x * 150 / w + t, 0, 255));
      q[1] = uint8_t(std::clamp(60 + y * 150 / h + t, 0, 255));
      q[2] = uint8_t(std::clamp(120 + ((x / 9 + y / 7) % 2) * 60 + t, 0, 255));
    }
  return p;
}

// HSamp and VSamp are the sampling factors that set the block size; 2 by 2 gives 16 by 16 blocks.
struct TJpegSpec {
  int Width, Height, HSamp, VSamp;
  bool Gray = false;
  int Quality = 90;
};

QString WriteJpeg(const QTemporaryDir& dir, const QString& name, const TJpegSpec& s,
                  const std::vector<LxCodecs::TJpegMarker>* markers = nullptr)
{
  const TPixels p = Picture(s.Width, s.Height);
  LxCodecs::TJpegEncodeOptions o;
  o.Quality = s.Quality;
  o.HSamp = s.HSamp;
  o.VSamp = s.VSamp;
  o.Grayscale = s.Gray;
  o.Markers = markers;
  QByteArray bytes;
  // An empty path comes back if encoding or writing fails, and the Load of that path then fails
  // the test.
  if (!LxCodecs::JpegEncode(p.Bits.data(), p.Stride(), s.Width, s.Height, o, bytes)) return {};
  const QString path = dir.filePath(name);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
  return path;
}

// Decodes a file without the object under test; a failure to open or decode gives an empty
// TPixels.
TPixels DecodeFile(const QString& path)
{
  TLxCodecImage image;
  TPixels p;
  if (!image.OpenFile(path)) return p;
  p.Width = image.Width();
  p.Height = image.Height();
  p.Bits.resize(size_t(p.Width) * p.Height * 3);
  if (!image.Decode(p.Bits.data(), p.Stride())) p = {};
  return p;
}

// Decodes whatever the object holds now, after any turns or crops, into rows of Width * 3 bytes.
TPixels DecodeObject(IBJPEG& jpeg)
{
  TPixels p{jpeg.Width(), jpeg.Height(), {}};
  p.Bits.resize(size_t(p.Width) * p.Height * 3);
  if (!jpeg.Decode(p.Bits.data(), p.Stride(), 0)) p = {};
  return p;
}

// The test's own quarter turn and crop, written from the definitions.
TPixels TurnLeft(const TPixels& s)
{
  // Destination (x, y) takes source (W - 1 - y, x), with width and height swapped; for a 64 by 48
  // source, d(0, 0) comes from s(63, 0).
  TPixels d{s.Height, s.Width, std::vector<uint8_t>(s.Bits.size())};
  for (int y = 0; y < d.Height; ++y)
    for (int x = 0; x < d.Width; ++x) std::memcpy(d.At(x, y), s.At(s.Width - 1 - y, x), 3);
  return d;
}
TPixels Region(const TPixels& s, int left, int top, int w, int h)
{
  // Copies w by h pixels from (left, top) without bounds checks, so the caller keeps the region
  // inside the picture.
  TPixels d{w, h, std::vector<uint8_t>(size_t(w) * h * 3)};
  for (int y = 0; y < h; ++y) std::memcpy(d.At(0, y), s.At(left, top + y), size_t(w) * 3);
  return d;
}

// DCT coefficients of every component, block by block.
struct TCoefficients {
  // Width and height of each component in whole blocks.
  std::vector<std::pair<int, int>> BlocksPerComponent;
  // Per component, the coefficients of all its blocks row by row, DCTSIZE2 (64) per block; block
  // (bx, by) starts at (by * width + bx) * 64.
  std::vector<std::vector<JCOEF>> Blocks;
  std::vector<std::pair<int, int>> Sampling;
};

// Pub comes first, so the jpeg_error_mgr pointer libjpeg passes back can be cast to TErr to reach
// Jump.
struct TErr {
  jpeg_error_mgr Pub;
  jmp_buf Jump;
};

bool ReadCoefficients(const QString& path, TCoefficients& out)
{
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = f.readAll();
  jpeg_decompress_struct info;
  TErr err;
  info.err = jpeg_std_error(&err.Pub);
  // A captureless lambda converts to the function pointer libjpeg wants; it leaves through longjmp
  // to the setjmp below instead of returning.
  err.Pub.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<TErr*>(c->err)->Jump, 1); };
  jpeg_create_decompress(&info);
  // setjmp returns nonzero when an error jumps back; the decompressor is destroyed and false
  // returned, with out possibly filled in part.
  if (setjmp(err.Jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
  jpeg_read_header(&info, TRUE);
  // Reads the whole image as coefficient arrays, without the inverse DCT, so the values are
  // exactly those stored in the file.
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
  for (int c = 0; c < info.num_components; ++c) {
    jpeg_component_info& comp = info.comp_info[c];
    out.BlocksPerComponent.push_back({int(comp.width_in_blocks), int(comp.height_in_blocks)});
    out.Sampling.push_back({comp.h_samp_factor, comp.v_samp_factor});
    std::vector<JCOEF> all;
    for (JDIMENSION by = 0; by < comp.height_in_blocks; ++by) {
      // One block row at a time, and FALSE for read-only access.
      JBLOCKARRAY row = info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info), arrays[c], by, 1, FALSE);
      for (JDIMENSION bx = 0; bx < comp.width_in_blocks; ++bx)
        all.insert(all.end(), row[0][bx], row[0][bx] + DCTSIZE2);
    }
    out.Blocks.push_back(std::move(all));
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a value.
IBJPEGRef NewObject()
{
  IBJPEGRef ref;
  EXPECT_EQ(CreateJpegObject(ref), kBJPEG_S_OK);
  return ref;
}

class LosslessJpegTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(Dir.isValid());
    if (!LosslessJpegAvailable()) GTEST_SKIP() << "libturbojpeg.so.0 not installed";
  }
  QTemporaryDir Dir;
};

// ---------------------------------------------------------------------------------------

TEST(LosslessJpegLibrary, MissingOrUnfitLibraryGivesNoObject)
{
  // The first name does not exist; the second loads but is not the codec library. Both must leave
  // no object.
  for (const char* name : {"libhalvora-no-such-library.so.0", "libz.so.1"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(LosslessJpegInitialize(name));
    EXPECT_FALSE(LosslessJpegAvailable());
    IBJPEGRef ref;
    EXPECT_EQ(CreateJpegObject(ref), kBJPEG_E_FAIL);
    EXPECT_EQ(ref, nullptr);
  }
  // Back to the real library for the other tests.
  LosslessJpegFinalize();
  // The object is required again only where the real library can be loaded.
  if (LosslessJpegAvailable()) {
    IBJPEGRef ref;
    EXPECT_EQ(CreateJpegObject(ref), kBJPEG_S_OK);
    EXPECT_NE(ref, nullptr);
  }
}

struct TBlockCase {
  TJpegSpec Spec;
  int BlockWidth, BlockHeight;
};

TEST_F(LosslessJpegTest, BlockSizeIsTheMcuAndTurnsWithTheImage)
{
  // The block size is the MCU, 8 pixels times the sampling factor: 2 by 2 gives 16 by 16, 2 by 1
  // gives 16 by 8, the grey case 8 by 8.
  const TBlockCase cases[] = {{{64, 48, 2, 2}, 16, 16},
                              {{64, 48, 1, 1}, 8, 8},
                              {{64, 48, 2, 1}, 16, 8},
                              {{64, 48, 1, 1, true}, 8, 8}};
  int n = 0;
  for (const TBlockCase& c : cases) {
    SCOPED_TRACE(n);
    IBJPEGRef jpeg = NewObject();
    ASSERT_EQ(jpeg->HasImage(), 0);
    const QString path = WriteJpeg(Dir, QString("b%1.jpg").arg(n++), c.Spec);
    ASSERT_NE(jpeg->Load(path, 0), 0);
    EXPECT_EQ(jpeg->HasImage(), 1);
    EXPECT_EQ(jpeg->Width(), 64);
    EXPECT_EQ(jpeg->Height(), 48);
    EXPECT_EQ(jpeg->BlockWidth(), c.BlockWidth);
    EXPECT_EQ(jpeg->BlockHeight(), c.BlockHeight);
    jpeg->RotateLeft(0);
    EXPECT_EQ(jpeg->Width(), 48);
    EXPECT_EQ(jpeg->Height(), 64);
    EXPECT_EQ(jpeg->BlockWidth(), c.BlockHeight);
    EXPECT_EQ(jpeg->BlockHeight(), c.BlockWidth);
  }
}

TEST_F(LosslessJpegTest, FourLeftTurnsSaveTheOriginalCoefficients)
{
  // Every size is a multiple of its block size (64 by 48 at 16 by 16, 48 by 32 at 16 by 8, 40 by
  // 24 at 8 by 8), so four turns bring back the same blocks.
  for (const TJpegSpec spec : {TJpegSpec{64, 48, 2, 2}, TJpegSpec{48, 32, 2, 1}, TJpegSpec{40, 24, 1, 1, true}}) {
    const QString src = WriteJpeg(Dir, "four.jpg", spec);
    IBJPEGRef jpeg = NewObject();
    ASSERT_NE(jpeg->Load(src, 0), 0);
    const TPixels original = DecodeObject(*jpeg);
    for (int i = 0; i < 4; ++i) jpeg->RotateLeft(0);
    // The document hands in its pixels, turned four times by the bitmap: unchanged.
    TBJPEGPixels pair{original.Bits.data(), original.Stride()};
    jpeg->SetPixels(&pair, pair.Stride, original.Width, original.Height);
    const QString out = Dir.filePath("four_out.jpg");
    TBJPEGSaveOptions options;
    // Quality 10 is far from 90, so coefficients that had been coded again could not match those
    // of the source.
    options.Values[8] = 10;  // a re-encode would show at once
    ASSERT_NE(jpeg->Save(out, &options), 0);
    jpeg->ReleasePixels();
    TCoefficients a, b;
    ASSERT_TRUE(ReadCoefficients(src, a));
    ASSERT_TRUE(ReadCoefficients(out, b));
    EXPECT_EQ(a.BlocksPerComponent, b.BlocksPerComponent);
    EXPECT_EQ(a.Sampling, b.Sampling);
    EXPECT_TRUE(a.Blocks == b.Blocks);
  }
}

TEST_F(LosslessJpegTest, QuarterTurnMovesBlocksWithoutRecompression)
{
  // With 16 by 16 blocks the 64 by 48 luma plane is 8 by 6 blocks, and 6 by 8 after the turn.
  const QString src = WriteJpeg(Dir, "turn.jpg", {64, 48, 2, 2});
  IBJPEGRef jpeg = NewObject();
  ASSERT_NE(jpeg->Load(src, 0), 0);
  const TPixels before = DecodeObject(*jpeg);
  jpeg->RotateLeft(0);
  const TPixels after = DecodeObject(*jpeg);
  const TPixels expected = TurnLeft(before);
  ASSERT_EQ(after.Width, 48);
  EXPECT_TRUE(after.Bits == expected.Bits);  // Decode follows the bitmap exactly

  TBJPEGPixels pair{after.Bits.data(), after.Stride()};
  jpeg->SetPixels(&pair, pair.Stride, 0, 0);
  const QString out = Dir.filePath("turn_out.jpg");
  ASSERT_NE(jpeg->Save(out, nullptr), 0);
  // Luma DC terms of block (bx, by) of the result come from block (W - 1 - by, bx) of the source.
  TCoefficients a, b;
  ASSERT_TRUE(ReadCoefficients(src, a));
  ASSERT_TRUE(ReadCoefficients(out, b));
  // Here aw is 8 and ah is 6, so bw is 6 and bh is 8. Result block (0, 0) must hold the DC term of
  // source block (7, 0), at index 0 * 8 + 7. Only the first of each block's 64 coefficients is
  // compared.
  const auto [aw, ah] = a.BlocksPerComponent[0];
  const auto [bw, bh] = b.BlocksPerComponent[0];
  ASSERT_EQ(bw, ah);
  ASSERT_EQ(bh, aw);
  for (int by = 0; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx)
      ASSERT_EQ(b.Blocks[0][size_t(by * bw + bx) * 64], a.Blocks[0][size_t(bx * aw + (aw - 1 - by)) * 64])
          << bx << "," << by;
}

TEST_F(LosslessJpegTest, CropSnapsLeftAndUpOntoTheBlockGrid)
{
  const QString src = WriteJpeg(Dir, "crop.jpg", {160, 96, 2, 2});
  IBJPEGRef jpeg = NewObject();
  ASSERT_NE(jpeg->Load(src, 0), 0);
  const TPixels original = DecodeObject(*jpeg);
  // The size is right minus left clipped to the image (113 - 13 = 100, 57 - 7 = 50), and the
  // corner then moves left and up onto the 16-pixel grid, to (0, 0). So the size is kept while the
  // region shifts.
  jpeg->Crop(13, 7, 113, 57);
  EXPECT_EQ(jpeg->Width(), 100);
  EXPECT_EQ(jpeg->Height(), 50);
  const TPixels cropped = DecodeObject(*jpeg);
  EXPECT_TRUE(cropped.Bits == Region(original, 0, 0, 100, 50).Bits);

  // Relative to the 100 by 50 crop: 100 - 20 = 80 and 50 - 17 = 33 are smaller than the requested
  // size, and the corner snaps to (16, 16). Since the first crop began at (0, 0), that is also
  // (16, 16) of the original.
  jpeg->Crop(20, 17, 200, 200);  // (16, 16) onwards, clipped to the image
  EXPECT_EQ(jpeg->Width(), 80);
  EXPECT_EQ(jpeg->Height(), 33);
  EXPECT_TRUE(DecodeObject(*jpeg).Bits == Region(original, 16, 16, 80, 33).Bits);
  const QString out = Dir.filePath("crop_out.jpg");
  ASSERT_NE(jpeg->Save(out, nullptr), 0);
  const TPixels saved = DecodeFile(out);
  EXPECT_EQ(saved.Width, 80);
  EXPECT_EQ(saved.Height, 33);
}

TEST_F(LosslessJpegTest, SaveHintEstimatesTheSourceQuality)
{
  // The hint's two values must both equal the quality the file was written at, for each quality
  // from 35 to 100.
  for (int q : {35, 50, 75, 90, 100}) {
    const QString path = WriteJpeg(Dir, QString("q%1.jpg").arg(q), {32, 32, 2, 2, false, q});
    IBJPEGRef jpeg = NewObject();
    ASSERT_NE(jpeg->Load(path, 0), 0);
    uint16_t hint[2] = {0, 0};
    jpeg->GetSaveHint(hint);
    EXPECT_EQ(hint[0], q);
    EXPECT_EQ(hint[1], q);
  }
}

TEST_F(LosslessJpegTest, ChangedPixelsAreEncodedLikeTheSource)
{
  // Codes 0xFE and 0xE5 are the JPEG comment and APP5 markers; the explicit length keeps the
  // payload at 12 bytes.
  const std::vector<LxCodecs::TJpegMarker> markers = {{0xFE, QByteArray("made by the test")},
                                                       {0xE5, QByteArray("APP5 payload", 12)}};
  const QString src = WriteJpeg(Dir, "edit.jpg", {64, 48, 2, 1, false, 70}, &markers);
  IBJPEGRef jpeg = NewObject();
  ASSERT_NE(jpeg->Load(src, 0), 0);
  TPixels edited = DecodeObject(*jpeg);
  // A white rectangle, x from 8 to 39 and y from 8 to 23, changes the pixels, so the save cannot
  // simply copy the source.
  for (int y = 8; y < 24; ++y)
    for (int x = 8; x < 40; ++x) std::memset(edited.At(x, y), 255, 3);
  TBJPEGPixels pair{edited.Bits.data(), edited.Stride()};
  jpeg->SetPixels(&pair, pair.Stride, 0, 0);
  const QString out = Dir.filePath("edit_out.jpg");
  ASSERT_NE(jpeg->Save(out, nullptr), 0);

  const TPixels saved = DecodeFile(out);
  ASSERT_EQ(saved.Width, 64);
  // Lossy coding may move the white a few levels, hence the tolerance of 3.
  EXPECT_NEAR(saved.At(20, 16)[0], 255, 3);
  EXPECT_NEAR(saved.At(20, 16)[2], 255, 3);
  IBJPEGRef reread = NewObject();
  ASSERT_NE(reread->Load(out, 0), 0);
  uint16_t hint[2];
  reread->GetSaveHint(hint);
  // The new file is coded at quality 70, with 2 by 1 sampling and both markers, each matched by
  // code and payload.
  EXPECT_EQ(hint[0], 70);
  TCoefficients c;
  ASSERT_TRUE(ReadCoefficients(out, c));
  EXPECT_EQ(c.Sampling[0], std::make_pair(2, 1));
  LxCodecs::TJpegHeader header;
  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  ASSERT_TRUE(LxCodecs::JpegReadHeader(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size(), header));
  int kept = 0;
  for (const auto& m : header.Markers)
    for (const auto& want : markers)
      if (m.Code == want.Code && m.Data == want.Data) ++kept;
  EXPECT_EQ(kept, 2);
}

TEST_F(LosslessJpegTest, TurnsOffTheGridAreStillExactInPixels)
{
  // 50 x 30 with 16 x 16 blocks: the compressed data cannot turn exactly, the pixels can.
  const QString src = WriteJpeg(Dir, "odd.jpg", {50, 30, 2, 2});
  IBJPEGRef jpeg = NewObject();
  ASSERT_NE(jpeg->Load(src, 0), 0);
  const TPixels before = DecodeObject(*jpeg);
  jpeg->RotateLeft(0);
  const TPixels after = DecodeObject(*jpeg);
  EXPECT_TRUE(after.Bits == TurnLeft(before).Bits);
  TBJPEGPixels pair{after.Bits.data(), after.Stride()};
  jpeg->SetPixels(&pair, pair.Stride, 0, 0);
  const QString out = Dir.filePath("odd_out.jpg");
  ASSERT_NE(jpeg->Save(out, nullptr), 0);
  const TPixels saved = DecodeFile(out);
  ASSERT_EQ(saved.Width, 30);
  ASSERT_EQ(saved.Height, 50);
  // The blocks cannot turn exactly here, so the saved file is checked only by its mean error per
  // byte against the turned pixels.
  long total = 0;
  for (size_t i = 0; i < saved.Bits.size(); ++i) total += std::abs(int(saved.Bits[i]) - int(after.Bits[i]));
  EXPECT_LT(double(total) / saved.Bits.size(), 5.0);  // a JPEG of quality 90
}

TEST_F(LosslessJpegTest, PixelsOfAnotherSizeAreSavedAtTheirSize)
{
  const QString src = WriteJpeg(Dir, "size.jpg", {32, 32, 2, 2});
  IBJPEGRef jpeg = NewObject();
  ASSERT_NE(jpeg->Load(src, 0), 0);
  // 40 by 36 pixels go to a 32 by 32 source, and the saved file must take the size given to
  // SetPixels.
  const TPixels larger = Picture(40, 36);
  TBJPEGPixels pair{larger.Bits.data(), larger.Stride()};
  jpeg->SetPixels(&pair, pair.Stride, 40, 36);
  const QString out = Dir.filePath("size_out.jpg");
  ASSERT_NE(jpeg->Save(out, nullptr), 0);
  const TPixels saved = DecodeFile(out);
  EXPECT_EQ(saved.Width, 40);
  EXPECT_EQ(saved.Height, 36);
}

TEST_F(LosslessJpegTest, FailedLoadKeepsWhatTheObjectHeld)
{
  const QString src = WriteJpeg(Dir, "keep.jpg", {32, 16, 1, 1});
  IBJPEGRef jpeg = NewObject();
  // A missing file fails and leaves no image. After a good load, a truncated PNG, a JPEG with an
  // oversized header and a directory all fail, and the 32 by 16 image stays.
  EXPECT_EQ(jpeg->Load(Dir.filePath("missing.jpg"), 0), 0);
  EXPECT_EQ(jpeg->HasImage(), 0);
  ASSERT_NE(jpeg->Load(src, 0), 0);
  for (const char* bad : {"codec_truncated.png", "codec_huge_header.jpg"})
    EXPECT_EQ(jpeg->Load(QString(HALVORA_TEST_DATA "/") + bad, 0), 0) << bad;
  EXPECT_EQ(jpeg->Load(Dir.path(), 0), 0);
  EXPECT_EQ(jpeg->HasImage(), 1);
  EXPECT_EQ(jpeg->Width(), 32);
  EXPECT_EQ(jpeg->Height(), 16);
}

TEST_F(LosslessJpegTest, TruncatedScanDecodesToFailure)
{
  IBJPEGRef jpeg = NewObject();
  // The header of this file loads; only decoding its scan fails, and Decode returns 0.
  ASSERT_NE(jpeg->Load(HALVORA_TEST_DATA "/codec_truncated_scan.jpg", 0), 0);
  std::vector<uint8_t> bits(size_t(jpeg->Width()) * jpeg->Height() * 3);
  EXPECT_EQ(jpeg->Decode(bits.data(), jpeg->Width() * 3, 0), 0);
}

}  // namespace
