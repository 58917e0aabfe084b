// What the view paints of an image with a colour profile, on an sRGB and on a wide-gamut
// display, with colour management on and off; the pixels themselves never change.
#include "imaging/LxDisplayColour.h"
#include "imaging/LxViewControls.h"
#include "kernels/LxLTBitmap.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QTest>

#include <cstdlib>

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
