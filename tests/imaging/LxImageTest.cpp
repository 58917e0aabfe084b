// The image value class: pixels, JPEG object and metadata stay in step through every
// geometric operation; one crop block rule; a refused orientation step.
#include "imaging/LxImage.h"

#include "kernels/LxOrientation.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace {

constexpr int kW = 48, kH = 32;  // whole 16 x 16 blocks of a 4:2:0 JPEG

const TLxPropertyItem kMake{0x010F, 2, 4, QByteArray("Lx\0\0", 4)};

TLxPropertyItem OrientationItem(int Value)
{
  return {LxOrientationTag, 3, 1, QByteArray(1, char(Value)) + QByteArray(1, '\0')};
}

// Every pixel differs from its neighbours, so that a misplaced row or column shows.
void Fill(TLxLTBitmap& B)
{
  ASSERT_TRUE(B.SetSize(kW, kH, LxPixelFormat24));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* P = B.GetPixels()->PixelPtr(x, y);
      P[0] = uint8_t(x * 5);
      P[1] = uint8_t(y * 7);
      P[2] = uint8_t((x * y) & 0xFF);
    }
}

bool SamePixels(const TLxPixels& A, const TLxPixels& B)
{
  if (A.FWidth != B.FWidth || A.FHeight != B.FHeight)
    return false;
  for (int y = 0; y < A.FHeight; ++y)
    if (std::memcmp(A.PixelPtr(0, y), B.PixelPtr(0, y), size_t(A.FWidth) * 3) != 0)
      return false;
  return true;
}

// The JPEG object's own decode.
bool ObjectPixels(IBJPEG& Jpeg, TLxLTBitmap& Out)
{
  return Out.SetSize(Jpeg.Width(), Jpeg.Height(), LxPixelFormat24) &&
         Jpeg.Decode(Out.GetPixels()->FBits, Out.GetPixels()->FStride, 0) != 0;
}

class ImageTest : public ::testing::Test
{
protected:
  // A 48 x 32 image stored with Orientation; with a JPEG object its pixels are the object's.
  void Make(TLxImage& Image, bool WithJpeg, int Orientation = 6)
  {
    Image.FProperties = {kMake, OrientationItem(Orientation)};
    TLxLTBitmap Pattern;
    Fill(Pattern);
    if (!WithJpeg) {
      ASSERT_TRUE(Image.FBitmap->Assign(*Pattern.GetPixels()));
      return;
    }
    ASSERT_TRUE(FDir.isValid());
    const QString File = FDir.filePath(QStringLiteral("photo.jpg"));
    const TLxPixels& P = *Pattern.GetPixels();
    ASSERT_TRUE(LxSaveImageFile(File, QStringLiteral("image/jpeg"), P.FBits, P.FStride, kW, kH, {}));
    ASSERT_EQ(CreateJpegObject(Image.FLosslessJpeg), kBJPEG_S_OK);
    ASSERT_NE(Image.FLosslessJpeg->Load(File, 0), 0);
    ASSERT_TRUE(ObjectPixels(*Image.FLosslessJpeg, *Image.FBitmap));
  }

  QTemporaryDir FDir;
};

// Where the pixel at (X, Y) of the result came from, in a W x H source.
using TSource = void (*)(int X, int Y, int W, int H, int& SX, int& SY);

TEST_F(ImageTest, EveryOperationKeepsPixelsJpegObjectAndMetadataInStep)
{
  const struct
  {
    const char* Name;
    std::function<bool(TLxImage&)> Op;
    int W, H;
    TSource Source;  // null: resampled
    int Orientation;  // the item afterwards
  } Cases[] = {
      {"rotate left", [](TLxImage& I) { return I.RotateLeft(); }, kH, kW,
       [](int X, int Y, int W, int, int& SX, int& SY) { SX = W - 1 - Y; SY = X; }, 6},
      {"rotate right", [](TLxImage& I) { return I.RotateRight(); }, kH, kW,
       [](int X, int Y, int, int H, int& SX, int& SY) { SX = Y; SY = H - 1 - X; }, 6},
      {"mirror", [](TLxImage& I) { return I.MirrorHorizontal(); }, kW, kH,
       [](int X, int Y, int W, int, int& SX, int& SY) { SX = W - 1 - X; SY = Y; }, 6},
      {"flip", [](TLxImage& I) { return I.FlipVertical(); }, kW, kH,
       [](int X, int Y, int, int H, int& SX, int& SY) { SX = X; SY = H - 1 - Y; }, 6},
      {"crop on the block grid", [](TLxImage& I) { return I.Crop(TRect(16, 16, 60, 40)); }, 32, 16,
       [](int X, int Y, int, int, int& SX, int& SY) { SX = X + 16; SY = Y + 16; }, 6},
      {"orientation 6 upright", [](TLxImage& I) { return I.ApplyOrientation(); }, kH, kW,
       [](int X, int Y, int, int H, int& SX, int& SY) { SX = Y; SY = H - 1 - X; }, 1},
      {"resize", [](TLxImage& I) { return I.Resize(24, 16); }, 24, 16, nullptr, 6},
  };
  for (const bool WithJpeg : {false, true}) {
    if (WithJpeg && !LosslessJpegAvailable())
      continue;
    for (const auto& C : Cases) {
      const std::string Name = std::string(C.Name) + (WithJpeg ? " with a JPEG object" : "");
      TLxImage Image;
      Make(Image, WithJpeg);
      TLxLTBitmap Before;
      ASSERT_TRUE(Before.Assign(*Image.FBitmap->GetPixels()));

      ASSERT_TRUE(C.Op(Image)) << Name;
      const TLxPixels& After = *Image.FBitmap->GetPixels();
      ASSERT_EQ(After.FWidth, C.W) << Name;
      ASSERT_EQ(After.FHeight, C.H) << Name;
      if (C.Source) {
        bool Moved = true;
        for (int y = 0; y < C.H && Moved; ++y)
          for (int x = 0; x < C.W && Moved; ++x) {
            int SX = 0, SY = 0;
            C.Source(x, y, kW, kH, SX, SY);
            Moved = std::memcmp(After.PixelPtr(x, y), Before.GetPixels()->PixelPtr(SX, SY), 3) == 0;
          }
        EXPECT_TRUE(Moved) << Name;
      }
      EXPECT_EQ(Image.Orientation(), C.Orientation) << Name;
      ASSERT_EQ(Image.FProperties.size(), 2u) << Name;
      EXPECT_EQ(Image.FProperties[0].Value, kMake.Value) << Name;
      EXPECT_EQ(Image.HasLosslessJpeg(), WithJpeg) << Name;
      if (!WithJpeg)
        continue;
      // The object describes the pixels: their size always, their values where nothing was
      // resampled (a resized image is encoded afresh when saved).
      EXPECT_EQ(Image.FLosslessJpeg->Width(), C.W) << Name;
      EXPECT_EQ(Image.FLosslessJpeg->Height(), C.H) << Name;
      TLxLTBitmap Decoded;
      ASSERT_TRUE(ObjectPixels(*Image.FLosslessJpeg, Decoded)) << Name;
      if (C.Source) {
        EXPECT_TRUE(SamePixels(*Decoded.GetPixels(), After)) << Name;
      }
    }
  }
}

// Records the crop it is asked for; its block size is whatever the case states.
class TCropRecorder final : public IBJPEG
{
public:
  TCropRecorder(int BW, int BH) : FBW(BW), FBH(BH) {}
  int32_t Load(const QString&, int32_t) override { return 1; }
  int32_t HasImage() override { return 1; }
  int32_t Width() override { return kW; }
  int32_t Height() override { return kH; }
  int32_t BlockWidth() override { return FBW; }
  int32_t BlockHeight() override { return FBH; }
  int32_t Decode(uint8_t*, int32_t, int32_t) override { return 0; }
  int32_t Save(const QString&, const TBJPEGSaveOptions*) override { return 0; }
  void Crop(int32_t L, int32_t T, int32_t R, int32_t B) override { Asked = TRect(L, T, R, B); }
  void MirrorHorizontal(int32_t) override {}
  void FlipVertical(int32_t) override {}
  void RotateLeft(int32_t) override {}
  void RotateRight(int32_t) override {}
  void SetPixels(const TBJPEGPixels*, int32_t, int32_t, int32_t) override {}
  void ReleasePixels() override {}
  void GetSaveHint(uint16_t* Hint) override { Hint[0] = Hint[1] = 0; }

  TRect Asked;

private:
  int FBW, FBH;
};

TEST_F(ImageTest, CropMovesOntoTheObjectsBlockGridAndGuessesNoneItDoesNotState)
{
  const struct
  {
    const char* Name;
    int BW, BH;
    TRect Rect, Asked;
  } Cases[] = {
      {"16 x 16 blocks", 16, 16, TRect(20, 17, 40, 30), TRect(16, 16, 36, 29)},
      {"16 x 8 blocks", 16, 8, TRect(5, 3, 25, 13), TRect(0, 0, 20, 10)},
      // No block size stated: the object is asked for the pixels' own rectangle and keeps to
      // its grid itself; a guessed 8 would move the cut 5 and 3 pixels away from them.
      {"no block size", 0, 0, TRect(5, 3, 25, 13), TRect(5, 3, 25, 13)},
      {"clipped to the image first", 16, 16, TRect(40, 20, 90, 90), TRect(32, 16, 40, 28)},
  };
  for (const auto& C : Cases) {
    TLxImage Image;
    Make(Image, false);
    auto Recorder = std::make_unique<TCropRecorder>(C.BW, C.BH);
    TCropRecorder& Object = *Recorder;
    Image.FLosslessJpeg = std::move(Recorder);
    ASSERT_TRUE(Image.Crop(C.Rect)) << C.Name;
    EXPECT_EQ(Object.Asked, C.Asked) << C.Name;
  }
}

// The upright picture of pixels stored with Orientation.
void Upright(const TLxPixels& Pixels, int Orientation, TLxLTBitmap& Out)
{
  TLxImage Copy;
  ASSERT_TRUE(Copy.FBitmap->Assign(Pixels));
  uint8_t Steps[2] = {0, 0};
  const int Count = LxOrientationSteps(Orientation, Steps);
  for (int i = 0; i < Count; ++i)
    ASSERT_TRUE(Copy.Turn(Steps[i]));
  ASSERT_TRUE(Out.Assign(*Copy.FBitmap->GetPixels()));
}

TEST_F(ImageTest, ARefusedOrientationStepLeavesPixelsObjectAndOrientationAgreeing)
{
  const struct
  {
    const char* Name;
    int Orientation;
    std::set<int> Refused;  // the calls of Step that fail, from 1
    std::vector<int> Calls;
    int Result;
  } Cases[] = {
      {"all steps", 5, {}, {2, 3}, 1},
      {"upright already", 1, {}, {}, 1},
      {"the only step refused", 8, {1}, {1}, 8},
      {"second step refused, the first taken back", 5, {2}, {2, 3, 1}, 5},
      {"taking back refused too: a flip remains", 7, {2, 3}, {2, 4, 1}, 4},
      {"taking back refused too: a turn remains", 3, {2, 3}, {2, 2, 1}, 6},
  };
  for (const bool WithJpeg : {false, true}) {
    if (WithJpeg && !LosslessJpegAvailable())
      continue;
    for (const auto& C : Cases) {
      const std::string Name = std::string(C.Name) + (WithJpeg ? " with a JPEG object" : "");
      TLxImage Image;
      Make(Image, WithJpeg, C.Orientation);
      TLxLTBitmap Expected;
      Upright(*Image.FBitmap->GetPixels(), C.Orientation, Expected);
      std::vector<int> Calls;
      const int Result = LxApplyOrientationSteps(C.Orientation, [&](int Step) {
        Calls.push_back(Step);
        return !C.Refused.count(int(Calls.size())) && Image.Turn(Step);
      });
      EXPECT_EQ(Calls, C.Calls) << Name;
      EXPECT_EQ(Result, C.Result) << Name;
      // The pixels stored with the orientation returned still show the same upright picture.
      TLxLTBitmap Shown;
      Upright(*Image.FBitmap->GetPixels(), Result, Shown);
      EXPECT_TRUE(SamePixels(*Shown.GetPixels(), *Expected.GetPixels())) << Name;
      if (WithJpeg) {
        TLxLTBitmap Decoded;
        ASSERT_TRUE(ObjectPixels(*Image.FLosslessJpeg, Decoded)) << Name;
        EXPECT_TRUE(SamePixels(*Decoded.GetPixels(), *Image.FBitmap->GetPixels())) << Name;
      }
    }
  }
}

}  // namespace
