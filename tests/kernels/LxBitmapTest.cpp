#include "kernels/LxBitmap.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace {

// A 24-bit buffer over 0..W x 0..H filled by F(x, y) -> {b, g, r}.
template <class F>
void Fill(TLxPixels& P, F f)
{
  for (int y = P.FTop; y < P.FTop + P.FHeight; ++y)
    for (int x = P.FLeft; x < P.FLeft + P.FWidth; ++x) {
      const std::array<uint8_t, 3> c = f(x, y);
      std::memcpy(P.PixelPtr(x, y), c.data(), 3);
    }
}

std::array<uint8_t, 3> At(const TLxPixels& P, int x, int y)
{
  const uint8_t* p = P.PixelPtr(x, y);
  return {p[0], p[1], p[2]};
}

// The kernel paths this processor can run; the test restores automatic choice afterwards.
std::vector<TLxKernelPath> AvailablePaths()
{
  std::vector<TLxKernelPath> paths;
  for (TLxKernelPath p : {TLxKernelPath::Portable, TLxKernelPath::Avx2, TLxKernelPath::Avx512}) {
    LxSetKernelPath(p);
    if (LxKernelPath() == p)
      paths.push_back(p);
  }
  LxSetKernelPath(TLxKernelPath::Auto);
  return paths;
}

struct TPathGuard
{
  ~TPathGuard() { LxSetKernelPath(TLxKernelPath::Auto); }
};

std::array<uint8_t, 3> Code(int x, int y)
{
  return {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x * 7 + y * 13)};
}

}  // namespace

TEST(LxBitmap, PixelFormatBitsOfCodes)
{
  struct Case { uint32_t Code; int Bits; int Bytes; };
  const Case cases[] = {
    {0x1012, 24, 3}, {0x1112, 32, 4}, {0x0001, 8, 1}, {0x0006, 32, 4}, {0x0007, 24, 3},
    {0x0108, 32, 4},   // alpha adds 8
    {0x0021, 16, 2},   // 0x20 doubles
    {0x0032, 48, 6},   // 0x30 doubles
    {0x0046, 128, 16}, // 0x40 multiplies by 4
    {0x0146, 160, 20}, // alpha, then times 4
    {0x0000, 0, 0}, {0x0109, 0, 0}, {0x014F, 0, 0}, {0x0200 | 2, 24, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(PixelFormatBits(c.Code), c.Bits) << std::hex << c.Code;
    EXPECT_EQ(PixelFormatBytes(c.Code), c.Bytes) << std::hex << c.Code;
  }
}

TEST(LxBitmap, StrideIsPaddedToFourBytes)
{
  struct Case { int Width; int Stride; };
  for (const Case& c : {Case{1, 4}, Case{4, 12}, Case{5, 16}, Case{3, 12}, Case{2, 8}, Case{0, 0}}) {
    TLxPixelBuffer b;
    EXPECT_TRUE(b.SetFormat(LxPixelFormat24, TRect(0, 0, c.Width, 2)));
    EXPECT_EQ(b.FStride, c.Stride) << c.Width;
    EXPECT_EQ(b.FBits == nullptr, c.Width == 0) << c.Width;
  }
}

TEST(LxBitmap, BufferMemoryIsBlackAndBoundsFollowTheRect)
{
  TLxPixelBuffer b;
  ASSERT_TRUE(b.SetFormat(LxPixelFormat24, TRect(10, 20, 17, 25)));
  EXPECT_EQ(b.GetBounds(), TRect(10, 20, 17, 25));
  EXPECT_EQ(b.FBytesPerPixel, 3);
  for (int y = 20; y < 25; ++y)
    for (int x = 10; x < 17; ++x)
      EXPECT_EQ(At(b, x, y), (std::array<uint8_t, 3>{0, 0, 0}));
  // PixelPtr addresses relative to the buffer's own corner.
  EXPECT_EQ(b.PixelPtr(11, 21), b.FBits + 3 + b.FStride);
  b.Clear();
  EXPECT_EQ(b.FBits, nullptr);
  EXPECT_EQ(b.GetBounds(), TRect());
  EXPECT_EQ(b.FStride, 0);
}

TEST(LxBitmap, SetBoundsWithTheSameRectKeepsEverything)
{
  TLxPixelBuffer b;
  ASSERT_TRUE(b.SetFormat(LxPixelFormat24, TRect(0, 0, 4, 3)));
  Fill(b, Code);
  uint8_t* before = b.FBits;
  EXPECT_TRUE(b.SetBounds(TRect(0, 0, 4, 3), false));
  EXPECT_EQ(b.FBits, before);
  EXPECT_EQ(At(b, 3, 2), Code(3, 2));
}

TEST(LxBitmap, SetBoundsKeepsOrDropsContent)
{
  // Old 0..4 x 0..3 filled; new rects as a table: what is kept at equal image coordinates.
  struct Case { TRect New; bool Keep; };
  const Case cases[] = {
    {TRect(0, 0, 6, 5), true},     // grow: old pixels stay, new area black
    {TRect(-2, -1, 3, 2), true},   // shift and cut
    {TRect(1, 1, 3, 3), true},     // shrink inside
    {TRect(0, 0, 6, 5), false},    // grow without content: all black
    {TRect(10, 10, 12, 12), true}, // no overlap: all black
  };
  for (const Case& c : cases) {
    TLxPixelBuffer b;
    ASSERT_TRUE(b.SetFormat(LxPixelFormat24, TRect(0, 0, 4, 3)));
    Fill(b, [](int x, int y) { return std::array<uint8_t, 3>{uint8_t(x + 1), uint8_t(y + 1), 200}; });
    ASSERT_TRUE(b.SetBounds(c.New, c.Keep));
    EXPECT_EQ(b.GetBounds(), c.New);
    for (int y = c.New.Top; y < c.New.Bottom; ++y)
      for (int x = c.New.Left; x < c.New.Right; ++x) {
        const bool old = c.Keep && x >= 0 && x < 4 && y >= 0 && y < 3;
        const std::array<uint8_t, 3> want = old ? std::array<uint8_t, 3>{uint8_t(x + 1), uint8_t(y + 1), 200}
                                                : std::array<uint8_t, 3>{0, 0, 0};
        EXPECT_EQ(At(b, x, y), want) << x << "," << y;
      }
  }
}

TEST(LxBitmap, BufferWithoutFormatOrImpossibleSizeHasNoMemory)
{
  TLxPixelBuffer noFormat;
  EXPECT_TRUE(noFormat.SetBounds(TRect(0, 0, 10, 10)));
  EXPECT_EQ(noFormat.FBits, nullptr);

  TLxPixelBuffer huge;
  EXPECT_FALSE(huge.SetFormat(LxPixelFormat24, TRect(0, 0, 2000000000, 2000000000)));
  EXPECT_EQ(huge.FBits, nullptr);
  EXPECT_EQ(huge.GetBounds(), TRect(0, 0, 2000000000, 2000000000));
  // Refused memory leaves a buffer that copies safely do nothing.
  TLxPixelBuffer small;
  ASSERT_TRUE(small.SetFormat(LxPixelFormat24, TRect(0, 0, 2, 2)));
  small.CopyFrom(huge);
  huge.CopyFrom(small);
  EXPECT_EQ(At(small, 1, 1), (std::array<uint8_t, 3>{0, 0, 0}));
}

TEST(LxBitmap, CopyRectPlacesTheCornerAndRefusesMismatches)
{
  TLxPixelBuffer src;
  ASSERT_TRUE(src.SetFormat(LxPixelFormat24, TRect(0, 0, 5, 4)));
  Fill(src, Code);

  {  // corner of (1,1)-(4,3) lands at (0,0); clipped by the destination 2x2
    TLxPixelBuffer d;
    ASSERT_TRUE(d.SetFormat(LxPixelFormat24, TRect(0, 0, 2, 2)));
    d.CopyRect(0, 0, TRect(1, 1, 4, 3), src);
    EXPECT_EQ(At(d, 0, 0), Code(1, 1));
    EXPECT_EQ(At(d, 1, 1), Code(2, 2));
  }
  {  // CopyFrom copies the overlap at equal image coordinates
    TLxPixelBuffer d;
    ASSERT_TRUE(d.SetFormat(LxPixelFormat24, TRect(3, 2, 8, 6)));
    d.CopyFrom(src);
    EXPECT_EQ(At(d, 3, 2), Code(3, 2));
    EXPECT_EQ(At(d, 4, 3), Code(4, 3));
    EXPECT_EQ(At(d, 5, 3), (std::array<uint8_t, 3>{0, 0, 0}));
  }
  struct Refusal { const char* Name; uint32_t Format; TRect SourceRect; int X; int Y; };
  const Refusal refusals[] = {
    {"other format", LxPixelFormat32, TRect(0, 0, 5, 4), 0, 0},
    {"source rect outside the source", LxPixelFormat24, TRect(5, 4, 9, 9), 0, 0},
    {"lands outside the destination", LxPixelFormat24, TRect(0, 0, 5, 4), 3, 3},
  };
  for (const Refusal& r : refusals) {
    TLxPixelBuffer d;
    ASSERT_TRUE(d.SetFormat(r.Format, TRect(0, 0, 3, 3)));
    d.CopyRect(r.X, r.Y, r.SourceRect, src);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(d.PixelPtr(x, y)[0] | d.PixelPtr(x, y)[1] | d.PixelPtr(x, y)[2], 0) << r.Name;
  }
}

TEST(LxBitmap, ScaleToFitExamples)
{
  struct Case { int W, H, BW, BH; bool Ok; int NW, NH; };
  const Case cases[] = {
    {4000, 3000, 640, 640, true, 640, 480},
    {3000, 4000, 640, 640, true, 480, 640},
    {100, 100, 50, 80, true, 50, 50},     // width-bound
    {300, 200, 150, 100, true, 150, 100}, // tie counts for the height rule
    {3, 2, 1, 1, true, 1, 1},             // MulDiv(2,1,3)= 0.67 -> 1
    {5, 2, 2, 2, true, 2, 1},             // MulDiv(2,2,5)= 0.8 -> 1
    {4, 2, 5, 5, true, 5, 3},             // 2.5 rounds away from zero
    {640, 480, 0, 480, false, -1, -1},
    {640, 480, 640, 0, false, -1, -1},
    {0, 0, 640, 480, false, -1, -1},
  };
  for (const Case& c : cases) {
    int nw = -1, nh = -1;
    EXPECT_EQ(ScaleToFit(c.W, c.H, c.BW, c.BH, nw, nh), c.Ok) << c.W << "x" << c.H;
    EXPECT_EQ(nw, c.NW) << c.W << "x" << c.H;
    EXPECT_EQ(nh, c.NH) << c.W << "x" << c.H;
  }
}

TEST(LxBitmap, BlendPixelExamples)
{
  struct Case { int Alpha; uint8_t P; uint8_t T; uint8_t Want; };
  const Case cases[] = {
    {128, 0, 255, 127}, {128, 255, 0, 127}, {0, 10, 200, 10}, {255, 10, 200, 200},
    {1, 0, 255, 0},     // 255/256 floors to 0
    {1, 255, 0, 254},   // -255/256 floors to -1
    {254, 0, 255, 253}, // 254*255/256 = 253.0x
    {64, 100, 100, 100},
  };
  for (const Case& c : cases) {
    // Blue, green and red each carry the case, shifted into place in the colour.
    uint8_t px[3] = {c.P, c.P, c.P};
    BlendPixel(px, c.Alpha, c.T | (c.T << 8) | (c.T << 16));
    EXPECT_EQ(px[0], c.Want) << c.Alpha << " " << int(c.P) << " " << int(c.T);
    EXPECT_EQ(px[1], c.Want);
    EXPECT_EQ(px[2], c.Want);
  }
  uint8_t px[3] = {0, 0, 0};
  BlendPixel(px, 255, 0x112233);  // blue is the low byte
  EXPECT_EQ(px[0], 0x33);
  EXPECT_EQ(px[1], 0x22);
  EXPECT_EQ(px[2], 0x11);
}

TEST(LxBitmap, LanczosKernelValues)
{
  TLanczosResampler l;
  EXPECT_TRUE(l.NeedsClamping());
  EXPECT_EQ(l.Radius(), 3.0);
  EXPECT_EQ(l.Filter(0.0), 1.0);
  EXPECT_EQ(l.Filter(3.0), 0.0);
  EXPECT_EQ(l.Filter(-4.0), 0.0);
  EXPECT_NEAR(l.Filter(1.0), 0.0, 1e-15);
  // sinc(0.5) * sinc(1/6) = (2/pi) * (3/pi)
  EXPECT_NEAR(l.Filter(0.5), 6.0 / (3.14159265358979323846 * 3.14159265358979323846), 1e-14);
  EXPECT_EQ(l.Filter(0.5), l.Filter(-0.5));
  TQuickDraftResampler q;
  EXPECT_EQ(q.Radius(), 0.0);
  EXPECT_EQ(q.Filter(0.0), 0.0);
}

TEST(LxBitmap, MappingTablesAsWorkedOut)
{
  TLanczosResampler lanczos;
  TQuickDraftResampler draft;
  {  // equal size: identity
    const TMappingTable t = BuildMappingTable(0, 5, 0, 5, 0, 5, lanczos);
    ASSERT_EQ(t.size(), 5u);
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(t[i], (TCluster{{i, 256}})) << i;
  }
  {  // draft 1000 -> 100 takes 10i + 4
    const TMappingTable t = BuildMappingTable(0, 100, 0, 100, 0, 1000, draft);
    ASSERT_EQ(t.size(), 100u);
    for (int i = 0; i < 100; ++i)
      EXPECT_EQ(t[i], (TCluster{{10 * i + 4, 256}})) << i;
  }
  {  // a one-sample source repeats that sample
    const TMappingTable t = BuildMappingTable(0, 7, 2, 5, 3, 4, lanczos);
    ASSERT_EQ(t.size(), 3u);
    for (const TCluster& c : t)
      EXPECT_EQ(c, (TCluster{{3, 256}}));
  }
  // empty source, empty clip
  EXPECT_TRUE(BuildMappingTable(0, 7, 0, 7, 3, 3, lanczos).empty());
  EXPECT_EQ(BuildMappingTable(0, 7, 4, 4, 0, 3, lanczos).size(), 0u);
  {  // 2x enlargement, first destination pixel: centre -0.25, j = -4..3.
    // Entries beyond the left edge clamp to 0; every cluster sums to 256.
    const TMappingTable t = BuildMappingTable(0, 10, 0, 10, 0, 5, lanczos);
    ASSERT_EQ(t.size(), 10u);
    for (const TCluster& c : t) {
      int sum = 0;
      for (const TClusterEntry& e : c) {
        sum += e.Weight;
        EXPECT_GE(e.Index, 0);
        EXPECT_LT(e.Index, 5);
      }
      EXPECT_EQ(sum, 256);
    }
    // Worked by hand: centre -0.25, j = -3..2, Lanczos weights x256 rounded 2, -17, 69, 228,
    // -34, 8 (sum 256); j = -3..0 clamp to the edge pixel 0. The second centre (+0.25) mirrors it.
    EXPECT_EQ(t[0], (TCluster{{0, 2}, {0, -17}, {0, 69}, {0, 228}, {1, -34}, {2, 8}}));
    EXPECT_EQ(t[1], (TCluster{{0, 8}, {0, -34}, {0, 228}, {1, 69}, {2, -17}, {3, 2}}));
  }
}

TEST(LxBitmap, MappingTableMiddleCorrection)
{
  // A kernel whose rounded weights do not sum to 256: a box of 1/3 on three samples gives
  // round(85.33) = 85 each, 255 in all; the middle entry (index (3-1) div 2 = 1) gets +1.
  class TBox3 : public TPixelResampler
  {
  public:
    double Filter(double X) const override { return X > -1.5 && X < 1.5 ? 1.0 / 3.0 : 0.0; }
    double Radius() const override { return 1.5; }
  } box;
  const TMappingTable t = BuildMappingTable(0, 3, 1, 2, 0, 3, box);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0], (TCluster{{0, 85}, {1, 86}, {2, 85}}));
  // Two entries: the lower one of the middle pair (index (2-1) div 2 = 0) is corrected.
  class TBox2 : public TPixelResampler
  {
  public:
    double Filter(double X) const override { return X > -1.0 && X < 1.0 ? 0.49 : 0.0; }
    double Radius() const override { return 1.0; }
  } box2;
  // 2x enlargement, centre -0.25: j = -1 and 0 get round(0.49*256) = 125 each (j = -1 clamps
  // to 0); the sum 250 puts +6 on the entry at (2-1) div 2 = 0.
  const TMappingTable t2 = BuildMappingTable(0, 8, 0, 1, 0, 4, box2);
  ASSERT_EQ(t2.size(), 1u);
  EXPECT_EQ(t2[0], (TCluster{{0, 131}, {0, 125}}));
}

namespace {

void MakeBuffer(TLxPixelBuffer& B, int W, int H)
{
  ASSERT_TRUE(B.SetFormat(LxPixelFormat24, TRect(0, 0, W, H)));
}

}  // namespace

TEST(LxBitmap, ResampleOnePixelWideSourceRepeats)
{
  TLxPixelBuffer s, d;
  MakeBuffer(s, 1, 3);
  Fill(s, [](int, int y) { return std::array<uint8_t, 3>{uint8_t(10 + y), 20, 30}; });
  MakeBuffer(d, 9, 3);
  TLanczosResampler l;
  Resample(d, d.GetBounds(), d.GetBounds(), l, s.GetBounds(), s);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 9; ++x)
      EXPECT_EQ(At(d, x, y), (std::array<uint8_t, 3>{uint8_t(10 + y), 20, 30})) << x << "," << y;
}

TEST(LxBitmap, ResampleUniformGreyStaysGrey)
{
  struct Case { int SW, SH, DW, DH; bool Draft; };
  const Case cases[] = {{37, 23, 101, 67, false}, {101, 67, 13, 9, false}, {64, 48, 64, 48, false},
                        {300, 200, 7, 5, true}, {50, 40, 17, 90, false}};
  for (const Case& c : cases) {
    for (uint8_t grey : {uint8_t(0), uint8_t(1), uint8_t(128), uint8_t(255)}) {
      TLxPixelBuffer s, d;
      MakeBuffer(s, c.SW, c.SH);
      Fill(s, [&](int, int) { return std::array<uint8_t, 3>{grey, grey, grey}; });
      MakeBuffer(d, c.DW, c.DH);
      TLanczosResampler l;
      TQuickDraftResampler q;
      Resample(d, d.GetBounds(), d.GetBounds(), c.Draft ? static_cast<TPixelResampler&>(q) : l, s.GetBounds(), s);
      for (int y = 0; y < c.DH; ++y)
        for (int x = 0; x < c.DW; ++x)
          ASSERT_EQ(At(d, x, y), (std::array<uint8_t, 3>{grey, grey, grey}))
              << c.SW << "x" << c.SH << "->" << c.DW << "x" << c.DH << " grey " << int(grey) << " at " << x << "," << y;
    }
  }
}

namespace {

// Fixed-point value of one channel straight from the definition: the double sum over the
// two tables, before clamping.
int64_t RawSum(const TLxPixels& S, const TMappingTable& XT, const TMappingTable& YT, int X, int Y, int Ch)
{
  int64_t sum = 0;
  for (const TClusterEntry& ex : XT[X])
    for (const TClusterEntry& ey : YT[Y])
      sum += int64_t(S.PixelPtr(ex.Index, ey.Index)[Ch]) * ex.Weight * ey.Weight;
  return sum;
}

}  // namespace

TEST(LxBitmap, ResampleLanczosOvershootIsClampedAndEdgesRepeat)
{
  // A hard dark/bright step enlarged 4x rings on both sides; without clamping the bright
  // lobe would wrap past 255 and the dark one below 0. The step sits one pixel from each
  // edge, so the kernel also reaches beyond both edges.
  TLxPixelBuffer s, d;
  MakeBuffer(s, 4, 1);
  Fill(s, [](int x, int) { return x < 2 ? std::array<uint8_t, 3>{10, 0, 0} : std::array<uint8_t, 3>{250, 255, 0}; });
  MakeBuffer(d, 16, 1);
  TLanczosResampler l;
  Resample(d, d.GetBounds(), d.GetBounds(), l, s.GetBounds(), s);
  const TMappingTable xt = BuildMappingTable(0, 16, 0, 16, 0, 4, l);
  const TMappingTable yt = BuildMappingTable(0, 1, 0, 1, 0, 1, l);
  for (const TCluster& c : xt)
    for (const TClusterEntry& e : c) {
      EXPECT_GE(e.Index, 0);
      EXPECT_LT(e.Index, 4);
    }
  bool below = false, above = false;
  for (int x = 0; x < 16; ++x)
    for (int ch = 0; ch < 3; ++ch) {
      const int64_t raw = RawSum(s, xt, yt, x, 0, ch);
      below = below || raw < 0;
      above = above || raw > 0xFF0000;
      const uint8_t want = raw < 0 ? 0 : raw > 0xFF0000 ? 255 : uint8_t(raw >> 16);
      EXPECT_EQ(d.PixelPtr(x, 0)[ch], want) << x << " ch " << ch;
    }
  EXPECT_TRUE(below);  // the case does overshoot at both ends of the range
  EXPECT_TRUE(above);
}

TEST(LxBitmap, ResampleHonoursTheClip)
{
  TLxPixelBuffer s, d;
  MakeBuffer(s, 4, 4);
  Fill(s, [](int, int) { return std::array<uint8_t, 3>{9, 9, 9}; });
  MakeBuffer(d, 8, 8);
  Fill(d, [](int, int) { return std::array<uint8_t, 3>{1, 2, 3}; });
  TLanczosResampler l;
  Resample(d, TRect(0, 0, 8, 8), TRect(2, 3, 5, 6), l, s.GetBounds(), s);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool in = x >= 2 && x < 5 && y >= 3 && y < 6;
      EXPECT_EQ(At(d, x, y), in ? (std::array<uint8_t, 3>{9, 9, 9}) : (std::array<uint8_t, 3>{1, 2, 3}));
    }
  // A clip reaching past the destination rect still reads only source pixels.
  TLxPixelBuffer wide;
  MakeBuffer(wide, 20, 3);
  TQuickDraftResampler q;
  Resample(wide, TRect(0, 0, 2, 2), wide.GetBounds(), q, s.GetBounds(), s);
  EXPECT_EQ(At(wide, 19, 2), (std::array<uint8_t, 3>{9, 9, 9}));
}

TEST(LxBitmap, ResampleSameBytesOnEveryPathAndThreadCount)
{
  TLxPixelBuffer s;
  MakeBuffer(s, 613, 411);
  Fill(s, [](int x, int y) {
    return std::array<uint8_t, 3>{uint8_t((x * 31) ^ (y * 17)), uint8_t(x * y), uint8_t((x + y) * 5)};
  });
  TPathGuard guard;
  struct Case { int DW, DH; bool Draft; };
  for (const Case& c : {Case{121, 89, false}, Case{1301, 977, false}, Case{97, 63, true}, Case{40, 3, false}}) {
    TLanczosResampler l;
    TQuickDraftResampler q;
    const TPixelResampler& r = c.Draft ? static_cast<const TPixelResampler&>(q) : l;
    TLxPixelBuffer reference;
    MakeBuffer(reference, c.DW, c.DH);
    LxSetKernelPath(TLxKernelPath::Portable);
#ifdef _OPENMP
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
#endif
    Resample(reference, reference.GetBounds(), reference.GetBounds(), r, s.GetBounds(), s);
    for (TLxKernelPath path : AvailablePaths())
      for (int threads : {1, 4}) {
        LxSetKernelPath(path);
#ifdef _OPENMP
        omp_set_num_threads(threads);
#endif
        TLxPixelBuffer d;
        MakeBuffer(d, c.DW, c.DH);
        Resample(d, d.GetBounds(), d.GetBounds(), r, s.GetBounds(), s);
        for (int y = 0; y < c.DH; ++y)
          ASSERT_EQ(std::memcmp(reference.PixelPtr(0, y), d.PixelPtr(0, y), size_t(c.DW) * 3), 0)
              << c.DW << "x" << c.DH << " path " << int(path) << " threads " << threads << " row " << y;
      }
#ifdef _OPENMP
    omp_set_num_threads(saved);
#endif
  }
}

TEST(LxBitmap, ResampleMatchesTheDirectSumOfTheTables)
{
  // Independent reference: the double sum over both tables of every pixel, straight from
  // the definition, for a reduction, an enlargement and a mixed case with an offset source,
  // on every kernel path. The last case reduces 300 rows to 1: one cluster of 300 rows,
  // summed in several chunks.
  TLxPixelBuffer s;
  ASSERT_TRUE(s.SetFormat(LxPixelFormat24, TRect(0, 0, 41, 300)));
  Fill(s, [](int x, int y) { return std::array<uint8_t, 3>{uint8_t(x * 6), uint8_t((x * y) & 0xFF), uint8_t(255 - y * 8)}; });
  struct Case { TRect Src; int DW, DH; };
  const Case cases[] = {{TRect(0, 0, 41, 300), 13, 11}, {TRect(3, 2, 11, 9), 30, 25},
                        {TRect(5, 0, 41, 29), 50, 8}, {TRect(0, 0, 41, 300), 19, 1}};
  TPathGuard guard;
  for (TLxKernelPath path : AvailablePaths())
    for (const Case& c : cases) {
      LxSetKernelPath(path);
      TLxPixelBuffer d;
      MakeBuffer(d, c.DW, c.DH);
      TLanczosResampler l;
      Resample(d, d.GetBounds(), d.GetBounds(), l, c.Src, s);
      const TMappingTable xt = BuildMappingTable(0, c.DW, 0, c.DW, c.Src.Left, c.Src.Right, l);
      const TMappingTable yt = BuildMappingTable(0, c.DH, 0, c.DH, c.Src.Top, c.Src.Bottom, l);
      for (int y = 0; y < c.DH; ++y)
        for (int x = 0; x < c.DW; ++x)
          for (int ch = 0; ch < 3; ++ch) {
            const int64_t v = std::min<int64_t>(std::max<int64_t>(RawSum(s, xt, yt, x, y, ch), 0), 0xFF0000);
            ASSERT_EQ(d.PixelPtr(x, y)[ch], uint8_t(v >> 16))
                << x << "," << y << " ch " << ch << " path " << int(path);
          }
    }
}

TEST(LxBitmap, ResampleWorksInImageCoordinates)
{
  // Buffers that cover sub-rectangles of their images: source (100,50)-(130,70), destination
  // (7,9)-(22,19). The result must equal the same resampling done with origins at (0,0).
  TLxPixelBuffer s, s0, d, d0;
  ASSERT_TRUE(s.SetFormat(LxPixelFormat24, TRect(100, 50, 130, 70)));
  ASSERT_TRUE(s0.SetFormat(LxPixelFormat24, TRect(0, 0, 30, 20)));
  auto pattern = [](int x, int y) { return std::array<uint8_t, 3>{uint8_t(x * 9), uint8_t(y * 12), uint8_t(x * y)}; };
  Fill(s0, pattern);
  Fill(s, [&](int x, int y) { return pattern(x - 100, y - 50); });
  ASSERT_TRUE(d.SetFormat(LxPixelFormat24, TRect(7, 9, 22, 19)));
  ASSERT_TRUE(d0.SetFormat(LxPixelFormat24, TRect(0, 0, 15, 10)));
  TLanczosResampler l;
  Resample(d, d.GetBounds(), d.GetBounds(), l, TRect(102, 51, 127, 69), s);
  Resample(d0, d0.GetBounds(), d0.GetBounds(), l, TRect(2, 1, 27, 19), s0);
  for (int y = 0; y < 10; ++y)
    ASSERT_EQ(std::memcmp(d.PixelPtr(7, 9 + y), d0.PixelPtr(0, y), 15 * 3), 0) << y;
  // A source rectangle reaching outside the source buffer is refused, not read past.
  TLxPixelBuffer untouched;
  ASSERT_TRUE(untouched.SetFormat(LxPixelFormat24, TRect(0, 0, 4, 4)));
  Fill(untouched, [](int, int) { return std::array<uint8_t, 3>{1, 2, 3}; });
  Resample(untouched, untouched.GetBounds(), untouched.GetBounds(), l, TRect(95, 50, 110, 60), s);
  EXPECT_EQ(At(untouched, 3, 3), (std::array<uint8_t, 3>{1, 2, 3}));
}
