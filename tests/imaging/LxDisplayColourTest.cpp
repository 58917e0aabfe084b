// What the view paints of an image with a colour profile, on an sRGB and on a wide-gamut
// display, with colour management on and off; the pixels themselves never change.
#include "imaging/LxDisplayColour.h"
#include "imaging/LxViewControls.h"
#include "kernels/LxImagePyramid.h"
#include "kernels/LxLTBitmap.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QTest>

#include <cstdlib>
#include <cstring>

namespace {

QByteArray AdobeRgb() { return LxRgbIccProfile(LxAdobeRgbPrimaries, 563.0 / 256.0); }

// A view of 60 x 40 showing a flat 20 x 20 patch of (red, green, blue) at 1:1, centred.
QColor Shown(int R, int G, int B, const QByteArray& ImageProfile, TLxLTBitmap* Keep = nullptr)
{
  TLxLTBitmap local;
  TLxLTBitmap& bitmap = Keep ? *Keep : local;
  EXPECT_TRUE(bitmap.SetSize(20, 20));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      uint8_t* p = bitmap.GetPixels()->PixelPtr(x, y);
      p[0] = uint8_t(B);
      p[1] = uint8_t(G);
      p[2] = uint8_t(R);
    }
  TLxScrollViewControl view;
  view.resize(60, 40);
  auto* picture = new TLxBitmapViewObject(&bitmap);
  picture->SetColourProfile(ImageProfile);
  view.Objects().Add(picture);
  view.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.Update();
  QImage image(view.size(), QImage::Format_RGB32);
  view.render(&image);
  return QColor(image.pixel(30, 20));
}

void ExpectNear(const QColor& Got, int R, int G, int B, int Tolerance)
{
  EXPECT_LE(std::abs(Got.red() - R), Tolerance) << Got.red() << " " << Got.green() << " " << Got.blue();
  EXPECT_LE(std::abs(Got.green() - G), Tolerance) << Got.red() << " " << Got.green() << " " << Got.blue();
  EXPECT_LE(std::abs(Got.blue() - B), Tolerance) << Got.red() << " " << Got.green() << " " << Got.blue();
}

// A textured picture: neighbouring pixels differ, so a pixel taken from the wrong place shows.
void FillTexture(TLxPixels& P, int Seed)
{
  for (int y = P.FTop; y < P.FTop + P.FHeight; ++y)
    for (int x = P.FLeft; x < P.FLeft + P.FWidth; ++x) {
      uint8_t* p = P.PixelPtr(x, y);
      const uint32_t v = uint32_t(x * 7919 + y * 104729 + Seed * 1299709) * 2654435761u;
      p[0] = uint8_t(v >> 8);
      p[1] = uint8_t(v >> 16);
      p[2] = uint8_t(v >> 24);
    }
}

TLxScaleMapping Mapping(int DevExt, int LogExt, int DevOrgX, int DevOrgY, int LogOrgX = 0, int LogOrgY = 0)
{
  TLxScaleMapping m;
  m.DevExtX = m.DevExtY = DevExt;
  m.LogExtX = m.LogExtY = LogExt;
  m.DevOrgX = DevOrgX;
  m.DevOrgY = DevOrgY;
  m.LogOrgX = LogOrgX;
  m.LogOrgY = LogOrgY;
  return m;
}

// A paint surface like the canvas's: device coordinates, not starting at (0, 0).
struct TSurface : TLxPixelBuffer
{
  explicit TSurface(const TRect& Bounds) { EXPECT_TRUE(SetFormat(LxPixelFormat24, Bounds)); }
};

// What the view painted before it kept converted copies: the pyramid's pixels, converted.
void ExpectAsConverted(const TLxPixels& Source, TLxDisplayCopy& Copy, TLxImagePyramid& Pyramid,
                       const TLxScaleMapping& M, const TRect& Bounds, const char* What)
{
  const auto transform = LxCachedColourTransform(AdobeRgb(), {}, TLxColourIntent::RelativeColorimetricBpc);
  TSurface got(Bounds), want(Bounds);
  ASSERT_TRUE(Copy.Paint(Pyramid, got, Bounds, M, transform)) << What;
  TLxImagePyramid reference;
  ASSERT_TRUE(reference.SetSource(Source));
  ASSERT_TRUE(reference.Paint(want, Bounds, M));
  for (int y = Bounds.Top; y < Bounds.Bottom; ++y)
    transform->Apply(want.PixelPtr(Bounds.Left, y), want.PixelPtr(Bounds.Left, y), size_t(Bounds.Width()));
  for (int y = Bounds.Top; y < Bounds.Bottom; ++y)
    ASSERT_EQ(std::memcmp(got.PixelPtr(Bounds.Left, y), want.PixelPtr(Bounds.Left, y), size_t(Bounds.Width()) * 3), 0)
      << What << ", row " << y;
}

class DisplayColour : public ::testing::Test
{
protected:
  void TearDown() override
  {
    LxSetDisplayProfile({});
    LxSetColourManagedDisplay(true);
  }
};

}  // namespace

TEST_F(DisplayColour, AdobeRgbPatchOnAnSrgbDisplay)
{
  LxSetDisplayProfile({});
  TLxLTBitmap bitmap;
  ExpectNear(Shown(60, 160, 90, AdobeRgb(), &bitmap), 0, 161, 85, 1);
  // The document's pixels keep the file's numbers.
  const uint8_t* p = bitmap.GetPixels()->PixelPtr(10, 10);
  EXPECT_EQ(p[2], 60);
  EXPECT_EQ(p[1], 160);
  EXPECT_EQ(p[0], 90);
  // An image without a profile is sRGB: shown as it is.
  ExpectNear(Shown(60, 160, 90, {}), 60, 160, 90, 0);
}

TEST_F(DisplayColour, WideGamutDisplayShowsEachImageInItsOwnColours)
{
  const QByteArray adobe = AdobeRgb();
  ASSERT_EQ(LxSetDisplayProfile(adobe), TLxProfileProblem::None);
  // The display's own space: nothing to convert.
  ExpectNear(Shown(60, 160, 90, adobe), 60, 160, 90, 0);
  // An sRGB image on it: the colour lcms gives for the same conversion.
  TLxColourTransform t;
  ASSERT_TRUE(t.Create({}, adobe, TLxColourIntent::RelativeColorimetricBpc));
  uint8_t want[3] = {30, 200, 220};  // blue, green, red
  t.Apply(want, want, 1);
  ExpectNear(Shown(220, 200, 30, {}), want[2], want[1], want[0], 0);
  EXPECT_NE(want[2], 220);
}

TEST_F(DisplayColour, SwitchedOffOrDamagedProfilesShowTheFileNumbers)
{
  LxSetColourManagedDisplay(false);
  ExpectNear(Shown(60, 160, 90, AdobeRgb()), 60, 160, 90, 0);
  LxSetColourManagedDisplay(true);
  // A damaged image profile: taken as sRGB.
  ExpectNear(Shown(60, 160, 90, QByteArray(300, 'x')), 60, 160, 90, 0);
  // A damaged display profile: refused, sRGB stays.
  EXPECT_EQ(LxSetDisplayProfile(QByteArray(200, 'y')), TLxProfileProblem::Damaged);
  EXPECT_TRUE(LxDisplayProfile().isEmpty());
  ExpectNear(Shown(60, 160, 90, AdobeRgb()), 0, 161, 85, 1);
}

TEST(DisplayCopy, PaintsWhatConvertingThePaintedPixelsGives)
{
  TLxLTBitmap bitmap;
  ASSERT_TRUE(bitmap.SetSize(700, 500));
  TLxPixels& source = *bitmap.GetPixels();
  FillTexture(source, 1);
  const TRect surface(10, 5, 410, 305);
  struct TCase
  {
    const char* What;
    TLxScaleMapping M;
  } cases[] = {
    {"1:1", Mapping(1, 1, 0, 0)},
    {"1:1 scrolled", Mapping(1, 1, -37, -300)},
    {"1:1 image smaller than a tile, centred", Mapping(1, 1, 300, 200)},
    {"best fit 27:100", Mapping(27, 100, 40, 20)},
    {"1:2, a plain level", Mapping(1, 2, -3, -11)},
    {"1:3 from an odd logical origin", Mapping(1, 3, 0, 0, 5, 7)},
    {"3:1 enlarged and scrolled", Mapping(3, 1, -700, -255)},
  };
  TLxImagePyramid pyramid;
  ASSERT_TRUE(pyramid.SetSource(source));
  TLxDisplayCopy copy;
  for (const TCase& c : cases) {
    ExpectAsConverted(source, copy, pyramid, c.M, surface, c.What);
    // Again from the kept tiles, then scrolled by less than a tile at the same zoom.
    ExpectAsConverted(source, copy, pyramid, c.M, surface, c.What);
    TLxScaleMapping scrolled = c.M;
    scrolled.DevOrgX -= 90;
    scrolled.DevOrgY += 45;
    ExpectAsConverted(source, copy, pyramid, scrolled, surface, c.What);
  }
}

TEST(DisplayCopy, FollowsChangedPixels)
{
  TLxLTBitmap bitmap;
  ASSERT_TRUE(bitmap.SetSize(900, 600));
  TLxPixels& source = *bitmap.GetPixels();
  FillTexture(source, 2);
  TLxImagePyramid pyramid;
  ASSERT_TRUE(pyramid.SetSource(source));
  const TRect surface(0, 0, 600, 400);
  const TLxScaleMapping zooms[] = {Mapping(1, 1, -100, -50), Mapping(27, 100, 0, 0), Mapping(2, 1, -300, -200)};
  int seed = 3;
  for (const TLxScaleMapping& m : zooms) {
    TLxDisplayCopy copy;
    ExpectAsConverted(source, copy, pyramid, m, surface, "before");
    // A corrected rectangle across tile borders, reported as the document reports it.
    const TRect changed(230, 190, 530, 300);
    TLxPixelBuffer patch;
    ASSERT_TRUE(patch.SetFormat(LxPixelFormat24, changed));
    FillTexture(patch, seed++);
    source.CopyRect(changed.Left, changed.Top, changed, patch);
    pyramid.Invalidate(changed);
    copy.Invalidate(changed);
    ExpectAsConverted(source, copy, pyramid, m, surface, "after a change");
    // The whole image replaced in place (a preview over all of it).
    FillTexture(source, seed++);
    pyramid.InvalidateAll();
    copy.InvalidateAll();
    ExpectAsConverted(source, copy, pyramid, m, surface, "after a change of everything");
  }
}

TEST(DisplayCopy, StaysWithinItsMemory)
{
  constexpr int T = TLxDisplayCopy::TileSize;
  TLxLTBitmap bitmap;
  ASSERT_TRUE(bitmap.SetSize(8 * T, 2 * T));
  TLxPixels& source = *bitmap.GetPixels();
  FillTexture(source, 5);
  TLxImagePyramid pyramid;
  ASSERT_TRUE(pyramid.SetSource(source));
  TLxDisplayCopy copy;
  // A view that needs at most 4 x 3 tiles wherever it is.
  const int64_t limit = int64_t(12) * T * T * 3;
  copy.SetMemoryLimit(limit);
  const TRect view(0, 0, 2 * T + 44, T + 72);
  // Scrolling along: the tiles seen longest ago make room.
  for (int x = 0; x <= 6 * T; x += T * 2 / 3) {
    ExpectAsConverted(source, copy, pyramid, Mapping(1, 1, -x, -T / 3), view, "scrolling");
    EXPECT_GT(copy.MemoryUsed(), size_t(0));
    EXPECT_LE(int64_t(copy.MemoryUsed()), limit);
  }
  // A paint needing more than the limit: converted as painted, nothing more kept.
  ExpectAsConverted(source, copy, pyramid, Mapping(1, 1, -100, 0), TRect(0, 0, 5 * T, 2 * T), "too large to keep");
  EXPECT_LE(int64_t(copy.MemoryUsed()), limit);
}

TEST_F(DisplayColour, OneViewFollowsPixelsDisplayAndSwitch)
{
  LxSetDisplayProfile({});
  const QByteArray adobe = AdobeRgb();
  TLxLTBitmap bitmap;
  ASSERT_TRUE(bitmap.SetSize(20, 20));
  const auto fill = [&](int R, int G, int B) {
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) {
        uint8_t* p = bitmap.GetPixels()->PixelPtr(x, y);
        p[0] = uint8_t(B);
        p[1] = uint8_t(G);
        p[2] = uint8_t(R);
      }
  };
  fill(60, 160, 90);
  TLxScrollViewControl view;
  view.resize(60, 40);
  auto* picture = new TLxBitmapViewObject(&bitmap);
  picture->SetColourProfile(adobe);
  view.Objects().Add(picture);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const auto shown = [&] {
    view.Update();
    QImage image(view.size(), QImage::Format_RGB32);
    view.render(&image);
    return QColor(image.pixel(30, 20));
  };
  ExpectNear(shown(), 0, 161, 85, 1);
  // A correction: the changed pixels are converted anew.
  fill(200, 40, 40);
  picture->Changed(TRect(0, 0, 20, 20));
  uint8_t want[3] = {40, 40, 200};
  LxCachedColourTransform(adobe, {}, TLxColourIntent::RelativeColorimetricBpc)->Apply(want, want, 1);
  ExpectNear(shown(), want[2], want[1], want[0], 0);
  // The display becomes the image's own space, then sRGB again.
  ASSERT_EQ(LxSetDisplayProfile(adobe), TLxProfileProblem::None);
  ExpectNear(shown(), 200, 40, 40, 0);
  LxSetDisplayProfile({});
  ExpectNear(shown(), want[2], want[1], want[0], 0);
  // Switched off and on again.
  LxSetColourManagedDisplay(false);
  ExpectNear(shown(), 200, 40, 40, 0);
  LxSetColourManagedDisplay(true);
  ExpectNear(shown(), want[2], want[1], want[0], 0);
}
