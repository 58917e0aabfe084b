/*
 * Tests the histogram counter on 24-bit images held in caller memory: each pixel adds to its blue,
 * green and red bins and to the bin of its brightest channel, a step samples rows and columns, and
 * unusable input is refused. Image builds a buffer with padded rows and Wrap hands it to
 * InitPixels as a TLxPixels.
 */
#include "kernels/LxHistogram.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// A W x H 24-bit image in caller memory, rows padded to 4 bytes.
struct Image
{
  int W, H, Stride;
  std::vector<uint8_t> Bytes;
  // Stride rounds 3 * W up to a multiple of 4: width 3 gives 9 bytes, padded to 12.
  Image(int AW, int AH) : W(AW), H(AH), Stride((3 * AW + 3) & ~3), Bytes(static_cast<size_t>(Stride) * AH, 0) {}
  void Set(int X, int Y, uint8_t B, uint8_t G, uint8_t R)
  {
    // Each pixel is 3 bytes in the order blue, green, red.
    uint8_t* p = &Bytes[static_cast<size_t>(Y) * Stride + 3 * X];
    p[0] = B, p[1] = G, p[2] = R;
  }
  TLxPixels Wrap()
  {
    TLxPixels p;
    InitPixels(p, TRect(0, 0, W, H), Bytes.data(), LxPixelFormat24, Stride);
    return p;
  }
};

TEST(LxHistogramTest, CountsEveryChannelAndTheBrightestOfEachPixel)
{
  // Odd width: the row padding must not be counted as pixels.
  Image img(3, 2);
  img.Set(0, 0, 10, 20, 30);
  img.Set(1, 0, 200, 20, 30);
  img.Set(2, 0, 0, 0, 0);
  img.Set(0, 1, 255, 255, 255);
  img.Set(1, 1, 7, 99, 7);
  img.Set(2, 1, 10, 20, 30);
  // Bytes 9 to 11 are the first row's padding; filling them with 77 lets the check below show that
  // no bin counted them.
  std::fill(img.Bytes.begin() + 9, img.Bytes.begin() + img.Stride, uint8_t{77});
  TLxHistogram h;
  ASSERT_TRUE(LxCountHistogram(img.Wrap(), h));
  EXPECT_EQ(h.Count, 6u);
  EXPECT_EQ(h.Blue[10], 2u);
  EXPECT_EQ(h.Blue[200], 1u);
  EXPECT_EQ(h.Green[20], 3u);
  EXPECT_EQ(h.Red[30], 3u);
  EXPECT_EQ(h.Red[77] + h.Green[77] + h.Blue[77], 0u);
  // Brightness takes the largest of B, G and R: (10, 20, 30) twice gives 2 at 30, and (7, 99, 7)
  // gives 1 at 99.
  EXPECT_EQ(h.Brightness[30], 2u);
  EXPECT_EQ(h.Brightness[200], 1u);
  EXPECT_EQ(h.Brightness[0], 1u);
  EXPECT_EQ(h.Brightness[255], 1u);
  EXPECT_EQ(h.Brightness[99], 1u);
  for (const uint32_t* curve : {h.Red, h.Green, h.Blue, h.Brightness})
    EXPECT_EQ(std::accumulate(curve, curve + 256, uint64_t{0}), 6u);
  // The ends do not count towards the peak; the busiest inner bin does.
  EXPECT_EQ(h.Peak(), 3u);
}

TEST(LxHistogramTest, StepVisitsEveryStepthPixelOfEveryStepthRow)
{
  Image img(5, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      img.Set(x, y, 0, 0, static_cast<uint8_t>(10 * y + x));
  TLxHistogram h;
  ASSERT_TRUE(LxCountHistogram(img.Wrap(), h, 2));
  // Step 2 on a 5 x 5 image visits x and y in {0, 2, 4}, which is 3 x 3 = 9 pixels.
  EXPECT_EQ(h.Count, 9u);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(h.Red[10 * y + x], (x % 2 == 0 && y % 2 == 0) ? 1u : 0u) << x << "," << y;

  EXPECT_EQ(LxHistogramStep(1000, 1000, 1 << 20), 1);
  // Step 4 turns 4000 x 3000 into 1000 x 750 visited pixels, which is within the 1 << 20 budget.
  EXPECT_EQ(LxHistogramStep(4000, 3000, 1 << 20), 4);  // 12 MP to 0.75 MP
  EXPECT_EQ(LxHistogramStep(0, 0, 1 << 20), 1);
}

TEST(LxHistogramTest, RefusesWhatIsNoTwentyFourBitImage)
{
  TLxHistogram h;
  h.Red[5] = 9;
  TLxPixels none;
  EXPECT_FALSE(LxCountHistogram(none, h));
  // A refused call still leaves the histogram zeroed, including its earlier counts.
  EXPECT_EQ(h.Red[5], 0u);
  EXPECT_EQ(h.Count, 0u);
  Image img(2, 2);
  EXPECT_FALSE(LxCountHistogram(img.Wrap(), h, 0));
  TLxHistogram empty;
  EXPECT_EQ(empty.Peak(), 1u);
}

}  // namespace
