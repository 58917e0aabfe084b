/*
 * Paints a 24-bit source image at any zoom into a 24-bit destination. Reductions read a pyramid of
 * half-size levels that is built lazily in square tiles. A level is allocated on first use with
 * every tile dirty, Invalidate marks the tiles a source change touches, and Refresh rebuilds dirty
 * tiles from the level below after refreshing that level first. Paint takes one of three routes: a
 * nearest-pixel copy for enlargements, a copy from a level when the zoom is an aligned power of
 * two, or separable area averaging from the coarsest adequate level. For other zooms, a zoom cache
 * keeps the whole image already reduced at that mapping and refreshes it per dirty tile.
 */
#include "kernels/LxImagePyramid.h"

#include "kernels/LxParallel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// This rounds toward minus infinity, unlike C++ division: FloorDiv(-3, 2) is -2, not -1.
int64_t FloorDiv(int64_t A, int64_t B)  // B > 0
{
  const int64_t q = A / B;
  return (A % B != 0 && A < 0) ? q - 1 : q;
}

int32_t ClampInt32(int64_t V)
{
  // Extreme zooms or origins give a saturated coordinate instead of a wrapped one.
  return static_cast<int32_t>(std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Device coordinate of logical L on one axis.
int32_t MapAxis(int64_t L, int32_t LogOrg, int32_t LogExt, int32_t DevOrg, int32_t DevExt)
{
  // For example, L = 10, LogOrg 0, LogExt 4, DevExt 1, DevOrg 5 gives floor(10 / 4) + 5 = 7.
  return ClampInt32(FloorDiv((L - LogOrg) * DevExt, LogExt) + DevOrg);
}

// Per destination coordinate of one axis: the first level index read and Taps weights
// (units of 1/256, summing to exactly 256). Start + Taps never passes the level's end.
struct TAxisTable
{
  int Taps = 1;
  std::vector<int32_t> Start;
  // There are Taps weights per destination coordinate, stored one after another, so coordinate i
  // starts at entry i * Taps.
  std::vector<uint16_t> Weight;
  int32_t Min = 0;  // level indices read: [Min, Max)
  int32_t Max = 0;
  bool Consecutive = false;  // single taps, one level pixel per destination pixel in order
};

// Whole pixels: each device pixel shows the source pixel its left/top edge maps to, the
// inverse of the map mode's own floor rule.
void BuildNearestAxis(TAxisTable& T, int32_t First, int32_t Last, int32_t LogOrg, int32_t LogExt, int32_t DevOrg,
                      int32_t DevExt, int32_t Size)
{
  const size_t n = static_cast<size_t>(Last - First);
  T.Taps = 1;
  T.Start.resize(n);
  T.Weight.assign(n, 256);
  for (size_t i = 0; i < n; ++i) {
    const int64_t c = static_cast<int64_t>(First) + static_cast<int64_t>(i);
    // The inverse map also floors, so device pixel c shows the source pixel under its left or top
    // edge. For example, at 3x with LogExt 1, DevExt 3 and origins 0, device pixels 0, 1 and 2
    // read source pixel 0, and device pixel 3 reads source pixel 1.
    const int64_t s = FloorDiv((c - DevOrg) * LogExt, DevExt) + LogOrg;
    // Device pixels that map past the image edge read the edge pixel.
    T.Start[i] = static_cast<int32_t>(std::clamp<int64_t>(s, 0, Size - 1));
  }
}

// Area average: device pixel c covers the logical interval [a, b) with
// a = (c - DevOrg) * LogExt / DevExt + LogOrg; on level Level that is [a, b) / 2^Level,
// and every level pixel contributes by the length it shares with it.
void BuildAreaAxis(TAxisTable& T, int32_t First, int32_t Last, int32_t LogOrg, int32_t LogExt, int32_t DevOrg,
                   int32_t DevExt, int Level, int32_t SourceSize, int32_t LevelSize)
{
  constexpr int kMaxTaps = 64;
  const size_t n = static_cast<size_t>(Last - First);
  std::vector<int32_t> firsts(n);
  std::vector<uint8_t> counts(n);
  std::vector<uint16_t> raw;
  raw.reserve(n * 4);
  // unit is 2^Level, the number of source pixels along one level pixel. hi is the source size in
  // level units, not rounded up, so the last, partial level pixel counts only the fraction the
  // source covers.
  const double unit = std::ldexp(1.0, Level);
  const double hi = static_cast<double>(SourceSize) / unit;
  int taps = 1;
  uint16_t w[kMaxTaps];
  for (size_t i = 0; i < n; ++i) {
    const int64_t c = static_cast<int64_t>(First) + static_cast<int64_t>(i);
    // For example, with LogExt 6, DevExt 1, origins 0 and Level 2, device pixel 0 covers source
    // [0, 6), which is [0, 1.5) on the level.
    double a = (static_cast<double>((c - DevOrg) * LogExt) / DevExt + LogOrg) / unit;
    double b = (static_cast<double>((c + 1 - DevOrg) * LogExt) / DevExt + LogOrg) / unit;
    a = std::clamp(a, 0.0, hi);
    b = std::clamp(b, 0.0, hi);
    // A device pixel that lies wholly outside the source after clamping takes the nearest level
    // pixel at full weight.
    if (b - a <= 0.0) {
      firsts[i] = static_cast<int32_t>(std::clamp<double>(std::floor(a), 0, LevelSize - 1));
      counts[i] = 1;
      raw.push_back(256);
      continue;
    }
    // f and l are the first and last level pixels touched. ceil(b) - 1 keeps an interval that ends
    // exactly on a pixel edge from adding an empty pixel.
    int32_t f = std::clamp(static_cast<int32_t>(std::floor(a)), 0, LevelSize - 1);
    int32_t l = std::clamp(static_cast<int32_t>(std::ceil(b)) - 1, f, LevelSize - 1);
    // A reduction of more than 64 level pixels per device pixel would need a level
    // that was refused: keep the 64 around the centre.
    if (l - f + 1 > kMaxTaps) {
      const int32_t mid = static_cast<int32_t>(std::floor((a + b) / 2));
      f = std::max(0, mid - kMaxTaps / 2);
      l = std::min(LevelSize - 1, f + kMaxTaps - 1);
      a = std::max(a, static_cast<double>(f));
      b = std::min(b, static_cast<double>(l + 1));
    }
    // Weights are overlap lengths scaled to 256 and rounded. For [0, 1.5) the scale is 170.67,
    // giving 171 and 85.33 → 85, which sum to 256.
    const double scale = 256.0 / (b - a);
    int sum = 0;
    int largest = 0;
    for (int32_t j = f; j <= l; ++j) {
      const double o = std::min(b, j + 1.0) - std::max(a, static_cast<double>(j));
      const int v = o > 0 ? static_cast<int>(o * scale + 0.5) : 0;
      w[j - f] = static_cast<uint16_t>(v);
      sum += v;
      if (v > w[largest])
        largest = j - f;
    }
    // The rounding error goes to the heaviest tap, so every cluster sums to exactly 256. The
    // passes rely on that: a uniform 255 comes back as 255, and the vertical sums stay within 16
    // bits.
    w[largest] = static_cast<uint16_t>(w[largest] + (256 - sum));
    // Zero weights at both ends are dropped.
    int lo = 0;
    int top = l - f;
    while (lo < top && w[lo] == 0)
      ++lo;
    while (top > lo && w[top] == 0)
      --top;
    firsts[i] = f + lo;
    counts[i] = static_cast<uint8_t>(top - lo + 1);
    raw.insert(raw.end(), w + lo, w + top + 1);
    taps = std::max(taps, top - lo + 1);
  }
  // Taps is the widest cluster over all coordinates, which keeps the table rectangular; shorter
  // clusters get zero weights.
  T.Taps = taps;
  T.Start.resize(n);
  T.Weight.assign(n * static_cast<size_t>(taps), 0);
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    // Padded with zero weights; near the end the padding goes in front so that every
    // index read stays inside the level.
    const int32_t start = std::min(firsts[i], LevelSize - taps);
    // For example, with LevelSize 10, taps 3 and a single weight at level pixel 9, start becomes 7
    // and shift becomes 2. The weight then sits in the third slot, and the indices read are 7 to
    // 9.
    const size_t shift = static_cast<size_t>(firsts[i] - start);
    T.Start[i] = start;
    std::copy(raw.begin() + static_cast<ptrdiff_t>(k), raw.begin() + static_cast<ptrdiff_t>(k + counts[i]),
              T.Weight.begin() + static_cast<ptrdiff_t>(i * static_cast<size_t>(taps) + shift));
    k += counts[i];
  }
}

void FinishAxis(TAxisTable& T)
{
  if (T.Start.empty())
    return;
  // Min and Max bound every level index any destination pixel reads. PaintReduced passes them to
  // GetLevel as the area to refresh, and PaintArea uses them as the span of its row buffer.
  T.Min = *std::min_element(T.Start.begin(), T.Start.end());
  T.Max = *std::max_element(T.Start.begin(), T.Start.end()) + T.Taps;
  // Consecutive means a destination row is a single memcpy: single taps whose indices rise by
  // exactly one.
  T.Consecutive = T.Taps == 1;
  for (size_t i = 1; T.Consecutive && i < T.Start.size(); ++i)
    T.Consecutive = T.Start[i] == T.Start[0] + static_cast<int32_t>(i);
}

// Rows [First, Last) split into one contiguous block per thread, so that a thread can
// reuse the row it wrote just before. Every byte written is the same whatever the split.
// Work counts multiply-adds; below about a million a second thread costs more than it
// saves, and plain copies are left to one thread (they wait for memory, not arithmetic).
template <typename F>
void ForRowBlocks(int32_t First, int32_t Last, int64_t Work, F&& Body)
{
  const int32_t rows = Last - First;
  const int blocks = Work > 1000000 && rows > 1 ? LxThreadCount() : 1;
  LxParallelItems(blocks, {.Threads = blocks, .Schedule = TLxSchedule::Static}, [&](int64_t i) {
    // Integer arithmetic fixes each block's rows. For example, 10 rows in 4 blocks give [0, 2),
    // [2, 5), [5, 7) and [7, 10).
    const int32_t a = First + static_cast<int32_t>(static_cast<int64_t>(rows) * i / blocks);
    const int32_t b = First + static_cast<int32_t>(static_cast<int64_t>(rows) * (i + 1) / blocks);
    // A block is empty when there are more blocks than rows.
    if (a < b)
      Body(a, b);
  });
}

// Single taps on both axes: a copy, row by row.
void PaintCopy(TLxPixels& Dest, const TRect& Clip, const TLxPixels& Src, const TAxisTable& X, const TAxisTable& Y)
{
  const int32_t width = Clip.Width();
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  ForRowBlocks(Clip.Top, Clip.Bottom, 0, [&](int32_t a, int32_t b) {
    for (int32_t y = a; y < b; ++y) {
      const size_t iy = static_cast<size_t>(y - Clip.Top);
      uint8_t* d = Dest.PixelPtr(Clip.Left, y);
      // An enlarged row that repeats the one above is copied from it.
      if (y > a && Y.Start[iy] == Y.Start[iy - 1]) {
        std::memcpy(d, Dest.PixelPtr(Clip.Left, y - 1), rowBytes);
        continue;
      }
      // This points at the start of the chosen source row, since X.Start holds image coordinates
      // that are offset by FLeft below.
      const uint8_t* s = Src.PixelPtr(Src.FLeft, Y.Start[iy]);
      if (X.Consecutive) {
        std::memcpy(d, s + static_cast<ptrdiff_t>(X.Start[0] - Src.FLeft) * 3, rowBytes);
        continue;
      }
      const int32_t* xs = X.Start.data();
      for (int32_t x = 0; x < width; ++x, d += 3) {
        const uint8_t* p = s + static_cast<ptrdiff_t>(xs[x] - Src.FLeft) * 3;
        d[0] = p[0];
        d[1] = p[1];
        d[2] = p[2];
      }
    }
  });
}

// Vertical pass: Taps rows of level bytes [0, N) weighted into 16-bit sums (at most
// 255 x 256).
template <int Taps>
void VerticalFixed(uint16_t* Out, const uint8_t* const* Rows, const uint16_t* W, size_t N)
{
  // A single tap always carries the full weight 256, so a shift by 8 equals the multiplication.
  if constexpr (Taps == 1) {
    for (size_t i = 0; i < N; ++i)
      Out[i] = static_cast<uint16_t>(Rows[0][i] << 8);
  } else if constexpr (Taps == 2) {
    const uint8_t* r0 = Rows[0];
    const uint8_t* r1 = Rows[1];
    const uint16_t w0 = W[0], w1 = W[1];
    // With weights summing to 256, each sum is at most 255 * 256 = 65280, so it fits in 16 bits.
    for (size_t i = 0; i < N; ++i)
      Out[i] = static_cast<uint16_t>(w0 * r0[i] + w1 * r1[i]);
  } else {
    const uint8_t* r0 = Rows[0];
    const uint8_t* r1 = Rows[1];
    const uint8_t* r2 = Rows[2];
    const uint16_t w0 = W[0], w1 = W[1], w2 = W[2];
    for (size_t i = 0; i < N; ++i)
      Out[i] = static_cast<uint16_t>(w0 * r0[i] + w1 * r1[i] + w2 * r2[i]);
  }
}

void VerticalAny(uint16_t* Out, const uint8_t* const* Rows, const uint16_t* W, int Taps, size_t N)
{
  switch (Taps) {
  case 1:
    VerticalFixed<1>(Out, Rows, W, N);
    return;
  case 2:
    VerticalFixed<2>(Out, Rows, W, N);
    return;
  case 3:
    VerticalFixed<3>(Out, Rows, W, N);
    return;
  default:
    break;
  }
  // Wider clusters accumulate in 32 bits, and the final sum fits 16 bits for the same reason.
  std::vector<uint32_t> acc(N, 0);
  for (int t = 0; t < Taps; ++t) {
    const uint8_t* r = Rows[t];
    const uint32_t w = W[t];
    for (size_t i = 0; i < N; ++i)
      acc[i] += w * r[i];
  }
  for (size_t i = 0; i < N; ++i)
    Out[i] = static_cast<uint16_t>(acc[i]);
}

// Horizontal pass over the vertical sums: Taps neighbours per pixel, then the 1/65536
// scale back to bytes, rounded.
template <int Taps>
void HorizontalFixed(uint8_t* D, const uint16_t* Tmp, const int32_t* Start, const uint16_t* W, int32_t Width,
                     int32_t Min)
{
  for (int32_t x = 0; x < Width; ++x, D += 3, W += Taps) {
    const uint16_t* t = Tmp + static_cast<ptrdiff_t>(Start[x] - Min) * 3;
    for (int c = 0; c < 3; ++c) {
      // 32768 is half of 65536, so the shift by 16 rounds to nearest. For example, a uniform 200
      // gives 200 * 65536 + 32768, which shifts back to 200.
      uint32_t acc = 32768;
      for (int k = 0; k < Taps; ++k)
        acc += static_cast<uint32_t>(W[k]) * t[3 * k + c];
      D[c] = static_cast<uint8_t>(acc >> 16);
    }
  }
}

void HorizontalAny(uint8_t* D, const uint16_t* Tmp, const TAxisTable& X, int32_t Width)
{
  switch (X.Taps) {
  case 1:
    HorizontalFixed<1>(D, Tmp, X.Start.data(), X.Weight.data(), Width, X.Min);
    return;
  case 2:
    HorizontalFixed<2>(D, Tmp, X.Start.data(), X.Weight.data(), Width, X.Min);
    return;
  case 3:
    HorizontalFixed<3>(D, Tmp, X.Start.data(), X.Weight.data(), Width, X.Min);
    return;
  default:
    break;
  }
  const int taps = X.Taps;
  for (int32_t x = 0; x < Width; ++x, D += 3) {
    const uint16_t* t = Tmp + static_cast<ptrdiff_t>(X.Start[static_cast<size_t>(x)] - X.Min) * 3;
    const uint16_t* w = X.Weight.data() + static_cast<size_t>(x) * static_cast<size_t>(taps);
    for (int c = 0; c < 3; ++c) {
      uint64_t acc = 32768;
      for (int k = 0; k < taps; ++k)
        acc += static_cast<uint64_t>(w[k]) * t[3 * k + c];
      // The clamp bounds the result to a byte; with weights summing to 256 it does not alter any
      // value.
      D[c] = static_cast<uint8_t>(std::min<uint64_t>(acc >> 16, 255));
    }
  }
}

void PaintArea(TLxPixels& Dest, const TRect& Clip, const TLxPixels& Src, const TAxisTable& X, const TAxisTable& Y)
{
  const int32_t width = Clip.Width();
  // span covers every level column the clip reads, so one vertical pass per row feeds the whole
  // horizontal pass.
  const size_t span = static_cast<size_t>(X.Max - X.Min) * 3;
  // Work counts vertical multiply-adds, which is the figure ForRowBlocks compares with its
  // threshold.
  const int64_t work = int64_t(span) * Clip.Height() * Y.Taps;
  ForRowBlocks(Clip.Top, Clip.Bottom, work, [&](int32_t a, int32_t b) {
    // Each block has its own buffer and row table, so threads share no scratch memory.
    std::vector<uint16_t> tmp(span + 8);
    std::vector<const uint8_t*> rows(static_cast<size_t>(Y.Taps));
    for (int32_t y = a; y < b; ++y) {
      const size_t iy = static_cast<size_t>(y - Clip.Top);
      for (int t = 0; t < Y.Taps; ++t)
        rows[static_cast<size_t>(t)] = Src.PixelPtr(X.Min, Y.Start[iy] + t);
      VerticalAny(tmp.data(), rows.data(), Y.Weight.data() + iy * static_cast<size_t>(Y.Taps), Y.Taps, span);
      HorizontalAny(Dest.PixelPtr(Clip.Left, y), tmp.data(), X, width);
    }
  });
}

// One row of a level from the two rows below it: each pixel the rounded mean of the
// 2 x 2 block (or of the part of it inside the image at the right and bottom edges).
void ReduceRow(uint8_t* D, const uint8_t* A, const uint8_t* B, int32_t X0, int32_t X1, int32_t SrcWidth)
{
  // Whole 2 x 2 blocks first, without a test per pixel.
  const int32_t pairs = std::min(X1, SrcWidth / 2);
  int32_t x = X0;
  // Without B, which happens on the last row of an odd-height level below, every pixel takes the
  // slower edge path.
  if (B) {
    const uint8_t* __restrict a = A;
    const uint8_t* __restrict b = B;
    uint8_t* __restrict d = D;
    for (; x < pairs; ++x) {
      const ptrdiff_t i = static_cast<ptrdiff_t>(x) * 6;
      const ptrdiff_t o = static_cast<ptrdiff_t>(x) * 3;
      // Adding 2 before the shift rounds the mean of four to nearest, with halves rounding up. For
      // example, 1 + 2 + 2 + 2 = 7 gives (7 + 2) >> 2 = 2.
      d[o] = static_cast<uint8_t>((a[i] + a[i + 3] + b[i] + b[i + 3] + 2) >> 2);
      d[o + 1] = static_cast<uint8_t>((a[i + 1] + a[i + 4] + b[i + 1] + b[i + 4] + 2) >> 2);
      d[o + 2] = static_cast<uint8_t>((a[i + 2] + a[i + 5] + b[i + 2] + b[i + 5] + 2) >> 2);
    }
  }
  for (; x < X1; ++x) {
    const int32_t sx = 2 * x;
    const uint8_t* a = A + static_cast<ptrdiff_t>(sx) * 3;
    uint8_t* d = D + static_cast<ptrdiff_t>(x) * 3;
    // pair is false only for the last pixel of an odd-width row, where the block has a single
    // column.
    const bool pair = sx + 1 < SrcWidth;
    if (B) {
      const uint8_t* b = B + static_cast<ptrdiff_t>(sx) * 3;
      if (pair) {
        for (int c = 0; c < 3; ++c)
          d[c] = static_cast<uint8_t>((a[c] + a[3 + c] + b[c] + b[3 + c] + 2) >> 2);
      } else {
        for (int c = 0; c < 3; ++c)
          d[c] = static_cast<uint8_t>((a[c] + b[c] + 1) >> 1);
      }
    } else if (pair) {
      for (int c = 0; c < 3; ++c)
        d[c] = static_cast<uint8_t>((a[c] + a[3 + c] + 1) >> 1);
    } else {
      for (int c = 0; c < 3; ++c)
        d[c] = a[c];
    }
  }
}

// Rows of SourceRect of Source to DestRect's corner of Dest (same size).
void CopyPixels(TLxPixels& Dest, const TRect& DestRect, const TLxPixels& Source, const TRect& SourceRect)
{
  // Both rectangles must have the same size and lie inside their views, because no clipping
  // happens here.
  const size_t bytes = static_cast<size_t>(DestRect.Width()) * 3;
  ForRowBlocks(DestRect.Top, DestRect.Bottom, 0, [&](int32_t a, int32_t b) {
    for (int32_t y = a; y < b; ++y)
      std::memcpy(Dest.PixelPtr(DestRect.Left, y),
                  Source.PixelPtr(SourceRect.Left, SourceRect.Top + (y - DestRect.Top)), bytes);
  });
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool TLxImagePyramid::SetSource(const TLxPixels& Source)
{
  // The source must be a 24-bit view whose corner is (0, 0), because levels and tables address it
  // with image coordinates starting at 0.
  if (!Source.FBits || Source.FPixelFormat != LxPixelFormat24 || Source.FBytesPerPixel != 3 || Source.FLeft != 0 ||
      Source.FTop != 0 || Source.FWidth <= 0 || Source.FHeight <= 0 || Source.FStride < Source.FWidth * 3) {
    Clear();
    return false;
  }
  // The same memory, size and stride keep the existing levels and caches. Any change of pixels
  // inside that memory has to be reported through Invalidate or InvalidateAll.
  if (Source.FBits == FSource.FBits && Source.FWidth == FSource.FWidth && Source.FHeight == FSource.FHeight &&
      Source.FStride == FSource.FStride)
    return true;
  Clear();
  FSource = Source;
  TLevel& base = FLevels.emplace_back();
  base.Width = Source.FWidth;
  base.Height = Source.FHeight;
  // Only sizes are recorded here; no level memory is allocated. Sizes halve with rounding up until
  // 1 x 1 or MaxLevels, so 5 x 3 gives 3 x 2, then 2 x 1, then 1 x 1.
  while (static_cast<int>(FLevels.size()) < MaxLevels && (FLevels.back().Width > 1 || FLevels.back().Height > 1)) {
    const TLevel& prev = FLevels.back();
    const int32_t w = (prev.Width + 1) / 2;
    const int32_t h = (prev.Height + 1) / 2;
    TLevel& next = FLevels.emplace_back();
    next.Width = w;
    next.Height = h;
    next.TilesX = (w + TileSize - 1) / TileSize;
    next.TilesY = (h + TileSize - 1) / TileSize;
  }
  return true;
}

void TLxImagePyramid::Clear()
{
  FZoom.Pixels.Clear();
  FZoom.Dirty.clear();
  FLevels.clear();
  FSource = TLxPixels();
}

void TLxImagePyramid::MarkDirty(TLevel& Level, const TRect& Rect)
{
  if (Level.Dirty.empty())
    return;  // not allocated: everything is refreshed on first use anyway
  TRect r;
  if (!IntersectRect(r, Rect, TRect(0, 0, Level.Width, Level.Height)))
    return;
  // (r.Bottom - 1) / TileSize is the tile of the last row, so a rectangle ending on a tile
  // boundary does not mark the next tile.
  for (int32_t ty = r.Top / TileSize; ty <= (r.Bottom - 1) / TileSize; ++ty)
    for (int32_t tx = r.Left / TileSize; tx <= (r.Right - 1) / TileSize; ++tx)
      Level.Dirty[static_cast<size_t>(ty) * static_cast<size_t>(Level.TilesX) + static_cast<size_t>(tx)] = 1;
}

void TLxImagePyramid::Invalidate(const TRect& Rect)
{
  if (!HasSource())
    return;
  TRect r;
  if (!IntersectRect(r, Rect, FSource.GetBounds()))
    return;
  MarkZoomDirty(r);
  for (size_t k = 1; k < FLevels.size(); ++k) {
    // Level k merges groups of 2^k source pixels, and the edges are rounded outward. For example,
    // source [3, 9) at k = 2 marks level columns [0, 3).
    const int32_t round = (1 << k) - 1;
    MarkDirty(FLevels[k], TRect(r.Left >> k, r.Top >> k, static_cast<int32_t>((int64_t(r.Right) + round) >> k),
                                static_cast<int32_t>((int64_t(r.Bottom) + round) >> k)));
  }
}

void TLxImagePyramid::InvalidateAll()
{
  // Levels without memory have an empty Dirty vector and are untouched here; they start fully
  // dirty when allocated.
  std::fill(FZoom.Dirty.begin(), FZoom.Dirty.end(), uint8_t(1));
  for (size_t k = 1; k < FLevels.size(); ++k)
    std::fill(FLevels[k].Dirty.begin(), FLevels[k].Dirty.end(), uint8_t(1));
}

bool TLxImagePyramid::EnsureLevel(int Level)
{
  // Level 0 is the source itself, which is available whenever a source is set.
  if (Level < 1 || Level >= LevelCount())
    return Level == 0 && HasSource();
  // Every level up to Level is allocated, because Refresh builds each level from the one below it.
  for (int k = 1; k <= Level; ++k) {
    TLevel& l = FLevels[static_cast<size_t>(k)];
    if (l.Pixels.FBits)
      continue;
    // A refusal sticks until Clear, so Paint falls back to a finer level without asking for the
    // memory again.
    if (l.Refused)
      return false;
    if (!l.Pixels.SetFormat(LxPixelFormat24, TRect(0, 0, l.Width, l.Height)) || !l.Pixels.FBits) {
      l.Refused = true;
      l.Pixels.Clear();
      return false;
    }
    // A new level starts all dirty, because its memory is zero-filled rather than computed.
    l.Dirty.assign(static_cast<size_t>(l.TilesX) * static_cast<size_t>(l.TilesY), 1);
  }
  return true;
}

void TLxImagePyramid::Refresh(int Level, const TRect& Rect)
{
  if (Level < 1)
    return;
  TLevel& l = FLevels[static_cast<size_t>(Level)];
  TRect r;
  if (!IntersectRect(r, Rect, TRect(0, 0, l.Width, l.Height)))
    return;
  std::vector<int32_t> tiles;
  TRect need;
  // need grows to the bounding box of the dirty tiles, which is the area the level below must have
  // current.
  for (int32_t ty = r.Top / TileSize; ty <= (r.Bottom - 1) / TileSize; ++ty)
    for (int32_t tx = r.Left / TileSize; tx <= (r.Right - 1) / TileSize; ++tx) {
      const int32_t i = ty * l.TilesX + tx;
      if (!l.Dirty[static_cast<size_t>(i)])
        continue;
      const TRect t(tx * TileSize, ty * TileSize, std::min(l.Width, (tx + 1) * TileSize),
                    std::min(l.Height, (ty + 1) * TileSize));
      need = tiles.empty() ? t
                           : TRect(std::min(need.Left, t.Left), std::min(need.Top, t.Top),
                                   std::max(need.Right, t.Right), std::max(need.Bottom, t.Bottom));
      tiles.push_back(i);
    }
  if (tiles.empty())
    return;
  // The level below must be current under these tiles first.
  Refresh(Level - 1, TRect(need.Left * 2, need.Top * 2, need.Right * 2, need.Bottom * 2));
  const TLevel& below = FLevels[static_cast<size_t>(Level - 1)];
  // Level 1 reads the source view directly. below.Width and below.Height hold the source size,
  // because level 0 records it.
  const TLxPixels& src = Level == 1 ? FSource : static_cast<const TLxPixels&>(below.Pixels);
  const int32_t srcWidth = below.Width;
  const int32_t srcHeight = below.Height;
  const int32_t count = static_cast<int32_t>(tiles.size());
  // Tiles write separate pixels of this level and only read the level below, so they can run in
  // any order.
  LxParallelItems(count, {.Schedule = TLxSchedule::Static, .SerialBelow = 16}, [&](int64_t n) {
    const int32_t i = tiles[static_cast<size_t>(n)];
    const int32_t tx = i % l.TilesX;
    const int32_t ty = i / l.TilesX;
    const int32_t x0 = tx * TileSize;
    const int32_t x1 = std::min(l.Width, x0 + TileSize);
    const int32_t y1 = std::min(l.Height, (ty + 1) * TileSize);
    for (int32_t y = ty * TileSize; y < y1; ++y) {
      const uint8_t* a = src.PixelPtr(0, 2 * y);
      const uint8_t* b = 2 * y + 1 < srcHeight ? src.PixelPtr(0, 2 * y + 1) : nullptr;
      ReduceRow(l.Pixels.PixelPtr(0, y), a, b, x0, x1, srcWidth);
    }
  });
  // The flags are cleared only once every tile has been written.
  for (int32_t i : tiles)
    l.Dirty[static_cast<size_t>(i)] = 0;
}

const TLxPixels* TLxImagePyramid::GetLevel(int Level, const TRect& Rect)
{
  if (Level == 0)
    return HasSource() ? &FSource : nullptr;
  if (Level < 0 || Level >= LevelCount() || !EnsureLevel(Level))
    return nullptr;
  // Only tiles under Rect are rebuilt, so the rest of the level may still be stale after this
  // call.
  Refresh(Level, Rect);
  return &FLevels[static_cast<size_t>(Level)].Pixels;
}

size_t TLxImagePyramid::MemoryUsed() const
{
  // This counts the zoom cache and the allocated levels, but not the source view.
  size_t n = FZoom.Pixels.FBits ? static_cast<size_t>(FZoom.Pixels.FStride) * static_cast<size_t>(FZoom.Pixels.FHeight) : 0;
  for (size_t k = 1; k < FLevels.size(); ++k)
    if (FLevels[k].Pixels.FBits)
      n += static_cast<size_t>(FLevels[k].Pixels.FStride) * static_cast<size_t>(FLevels[k].Height);
  return n;
}

TRect TLxImagePyramid::DeviceRect(const TLxScaleMapping& M) const
{
  if (!HasSource() || M.LogExtX <= 0 || M.LogExtY <= 0 || M.DevExtX <= 0 || M.DevExtY <= 0)
    return TRect();
  // For example, a 1000 x 800 source with LogExt 4, DevExt 1 and origins 0 maps to [0, 250) x [0,
  // 200).
  return TRect(MapAxis(0, M.LogOrgX, M.LogExtX, M.DevOrgX, M.DevExtX),
               MapAxis(0, M.LogOrgY, M.LogExtY, M.DevOrgY, M.DevExtY),
               MapAxis(FSource.FWidth, M.LogOrgX, M.LogExtX, M.DevOrgX, M.DevExtX),
               MapAxis(FSource.FHeight, M.LogOrgY, M.LogExtY, M.DevOrgY, M.DevExtY));
}

int TLxImagePyramid::LevelFor(const TLxScaleMapping& M) const
{
  // Level 0 applies when neither axis is reduced; a reduction on either axis looks for a coarser
  // level.
  if (!HasSource() || (M.LogExtX <= M.DevExtX && M.LogExtY <= M.DevExtY))
    return 0;
  // The coarsest level that still has at least one level pixel per device pixel on both axes.
  int k = 0;
  // For example, with LogExt 10 and DevExt 1: 2 <= 10, 4 <= 10 and 8 <= 10, but 16 > 10, so k = 3.
  // At that level one device pixel spans 1.25 level pixels.
  while (k + 1 < LevelCount() && (int64_t(M.DevExtX) << (k + 1)) <= M.LogExtX &&
         (int64_t(M.DevExtY) << (k + 1)) <= M.LogExtY)
    ++k;
  return k;
}

bool TLxImagePyramid::Paint(TLxPixels& Dest, const TRect& ClipRect, const TLxScaleMapping& M)
{
  if (!HasSource() || M.LogExtX <= 0 || M.LogExtY <= 0 || M.DevExtX <= 0 || M.DevExtY <= 0 || !Dest.FBits ||
      Dest.FPixelFormat != LxPixelFormat24 || Dest.FBytesPerPixel != 3)
    return false;
  TRect clip;
  // An empty visible area still counts as success, and Dest is left as it was.
  if (!IntersectRect(clip, ClipRect, DeviceRect(M)) || !IntersectRect(clip, clip, Dest.GetBounds()))
    return true;
  TAxisTable x, y;
  // For an enlargement or 1:1 on both axes, each device pixel takes its nearest source pixel and
  // no level is needed.
  if (M.LogExtX <= M.DevExtX && M.LogExtY <= M.DevExtY) {
    BuildNearestAxis(x, clip.Left, clip.Right, M.LogOrgX, M.LogExtX, M.DevOrgX, M.DevExtX, FSource.FWidth);
    BuildNearestAxis(y, clip.Top, clip.Bottom, M.LogOrgY, M.LogExtY, M.DevOrgY, M.DevExtY, FSource.FHeight);
    FinishAxis(x);
    FinishAxis(y);
    PaintCopy(Dest, clip, FSource, x, y);
    return true;
  }
  int k = LevelFor(M);
  // Levels whose memory was refused are passed over in favour of the next finer one, down to the
  // source.
  while (k > 0 && !EnsureLevel(k))
    --k;
  // A zoom that is not a plain level reads the picture from the reduced copy at this very
  // zoom, computed once per tile and refreshed where the source changed.
  const int64_t unit = int64_t(1) << k;
  // A plain level is a zoom of exactly 2^k with origins aligned to level pixels. One level pixel
  // falls on each device pixel, which is already a copy.
  const bool plainLevel = M.LogExtX == M.DevExtX * unit && M.LogExtY == M.DevExtY * unit && M.LogOrgX % unit == 0 &&
                          M.LogOrgY % unit == 0;
  if (!plainLevel && FUseZoomCache && EnsureZoomCache(M)) {
    // The cache is laid out as if the device origin were 0, so the clip is moved into its
    // coordinates before refreshing and copying.
    const TRect local = OffsetRect(clip, -M.DevOrgX, -M.DevOrgY);
    if (RefreshZoomCache(local, k)) {
      CopyPixels(Dest, clip, FZoom.Pixels, local);
      return true;
    }
  }
  // If the cache is turned off or cannot be built or refreshed, the reduction is computed straight
  // into Dest.
  return PaintReduced(Dest, clip, M, k);
}

bool TLxImagePyramid::PaintReduced(TLxPixels& Dest, const TRect& Clip, const TLxScaleMapping& M, int Level)
{
  const TLevel& level = FLevels[static_cast<size_t>(Level)];
  TAxisTable x, y;
  const int64_t unit = int64_t(1) << Level;
  if (M.LogExtX == M.DevExtX * unit && M.LogExtY == M.DevExtY * unit && M.LogOrgX % unit == 0 &&
      M.LogOrgY % unit == 0) {
    // Exactly one level pixel per device pixel.
    BuildNearestAxis(x, Clip.Left, Clip.Right, static_cast<int32_t>(M.LogOrgX / unit), M.DevExtX, M.DevOrgX,
                     M.DevExtX, level.Width);
    BuildNearestAxis(y, Clip.Top, Clip.Bottom, static_cast<int32_t>(M.LogOrgY / unit), M.DevExtY, M.DevOrgY,
                     M.DevExtY, level.Height);
    FinishAxis(x);
    FinishAxis(y);
    // Asking only for [Min, Max) refreshes just the level tiles this clip reads.
    const TLxPixels* src = GetLevel(Level, TRect(x.Min, y.Min, x.Max, y.Max));
    if (!src)
      return false;
    PaintCopy(Dest, Clip, *src, x, y);
    return true;
  }
  BuildAreaAxis(x, Clip.Left, Clip.Right, M.LogOrgX, M.LogExtX, M.DevOrgX, M.DevExtX, Level, FSource.FWidth,
                level.Width);
  BuildAreaAxis(y, Clip.Top, Clip.Bottom, M.LogOrgY, M.LogExtY, M.DevOrgY, M.DevExtY, Level, FSource.FHeight,
                level.Height);
  FinishAxis(x);
  FinishAxis(y);
  const TLxPixels* src = GetLevel(Level, TRect(x.Min, y.Min, x.Max, y.Max));
  if (!src)
    return false;
  // Single taps on both axes turn the area average into a plain copy.
  if (x.Taps == 1 && y.Taps == 1)
    PaintCopy(Dest, Clip, *src, x, y);
  else
    PaintArea(Dest, Clip, *src, x, y);
  return true;
}

bool TLxImagePyramid::EnsureZoomCache(const TLxScaleMapping& M)
{
  TZoomCache& z = FZoom;
  // DevOrg is not part of the key, because the cache is stored at device origin 0, so scrolling
  // keeps it valid.
  if (z.Pixels.FBits && z.LogOrgX == M.LogOrgX && z.LogOrgY == M.LogOrgY && z.LogExtX == M.LogExtX &&
      z.LogExtY == M.LogExtY && z.DevExtX == M.DevExtX && z.DevExtY == M.DevExtY)
    return true;
  z.Pixels.Clear();
  z.Dirty.clear();
  z.Mapping = M;
  z.Mapping.DevOrgX = z.Mapping.DevOrgY = 0;
  const TRect r = DeviceRect(z.Mapping);
  // A reduced image larger than ZoomCacheLimit bytes is not cached; Paint then computes from the
  // levels.
  if (r.IsEmpty() || int64_t(r.Width()) * r.Height() * 3 > ZoomCacheLimit)
    return false;
  if (!z.Pixels.SetFormat(LxPixelFormat24, r) || !z.Pixels.FBits) {
    z.Pixels.Clear();
    return false;
  }
  // These fields form the key that the early return above compares with the new mapping.
  z.LogOrgX = M.LogOrgX;
  z.LogOrgY = M.LogOrgY;
  z.LogExtX = M.LogExtX;
  z.LogExtY = M.LogExtY;
  z.DevExtX = M.DevExtX;
  z.DevExtY = M.DevExtY;
  z.TilesX = (r.Width() + TileSize - 1) / TileSize;
  z.TilesY = (r.Height() + TileSize - 1) / TileSize;
  // Every tile starts dirty, because the new memory holds black.
  z.Dirty.assign(static_cast<size_t>(z.TilesX) * static_cast<size_t>(z.TilesY), 1);
  return true;
}

bool TLxImagePyramid::RefreshZoomCache(const TRect& Rect, int Level)
{
  TZoomCache& z = FZoom;
  const TRect bounds = z.Pixels.GetBounds();
  TRect r;
  if (!IntersectRect(r, Rect, bounds))
    return true;
  // Tile indices count from the cache's own bounds, not from device pixel 0.
  const int32_t tx0 = (r.Left - bounds.Left) / TileSize;
  const int32_t tx1 = (r.Right - 1 - bounds.Left) / TileSize;
  const int32_t ty0 = (r.Top - bounds.Top) / TileSize;
  const int32_t ty1 = (r.Bottom - 1 - bounds.Top) / TileSize;
  const auto dirty = [&](int32_t tx, int32_t ty) -> uint8_t& {
    return z.Dirty[static_cast<size_t>(ty) * static_cast<size_t>(z.TilesX) + static_cast<size_t>(tx)];
  };
  // When the dirty tiles fill their bounding box (after a zoom change or a change of the
  // whole picture) they are painted in one go.
  int32_t bx0 = tx1 + 1, bx1 = -1, by0 = ty1 + 1, by1 = -1;
  int64_t count = 0;
  for (int32_t ty = ty0; ty <= ty1; ++ty)
    for (int32_t tx = tx0; tx <= tx1; ++tx)
      if (dirty(tx, ty)) {
        bx0 = std::min(bx0, tx);
        bx1 = std::max(bx1, tx);
        by0 = std::min(by0, ty);
        by1 = std::max(by1, ty);
        ++count;
      }
  if (count == 0)
    return true;
  // When the dirty tiles fill their box, one call builds the area tables once for all of them. For
  // example, after a zoom change every tile is dirty, and the visible area is a single
  // PaintReduced.
  if (count == int64_t(bx1 - bx0 + 1) * (by1 - by0 + 1)) {
    TRect box(bounds.Left + bx0 * TileSize, bounds.Top + by0 * TileSize, bounds.Left + (bx1 + 1) * TileSize,
              bounds.Top + (by1 + 1) * TileSize);
    // Tiles at the right and bottom edges are cut back to the cache bounds.
    IntersectRect(box, box, bounds);
    if (!PaintReduced(z.Pixels, box, z.Mapping, Level))
      return false;
    for (int32_t ty = by0; ty <= by1; ++ty)
      for (int32_t tx = bx0; tx <= bx1; ++tx)
        dirty(tx, ty) = 0;
    return true;
  }
  // Otherwise runs of dirty tiles along each tile row are painted as one rectangle.
  for (int32_t ty = ty0; ty <= ty1; ++ty) {
    for (int32_t tx = tx0; tx <= tx1;) {
      uint8_t* flag = &z.Dirty[static_cast<size_t>(ty) * static_cast<size_t>(z.TilesX) + static_cast<size_t>(tx)];
      if (!*flag) {
        ++tx;
        continue;
      }
      int32_t end = tx;
      // flag[end - tx] walks along the same tile row, stopping at the first clean tile or after
      // tx1.
      while (end <= tx1 && flag[end - tx])
        ++end;
      TRect run(bounds.Left + tx * TileSize, bounds.Top + ty * TileSize, bounds.Left + end * TileSize,
                bounds.Top + (ty + 1) * TileSize);
      IntersectRect(run, run, bounds);
      if (!PaintReduced(z.Pixels, run, z.Mapping, Level))
        return false;
      std::fill(flag, flag + (end - tx), uint8_t(0));
      tx = end;
    }
  }
  return true;
}

void TLxImagePyramid::MarkZoomDirty(const TRect& SourceRect)
{
  TZoomCache& z = FZoom;
  if (z.Dirty.empty())
    return;
  const TLxScaleMapping& m = z.Mapping;
  // Device pixels whose area reaches into the rectangle, with one more on every side.
  const TRect d(MapAxis(SourceRect.Left, m.LogOrgX, m.LogExtX, 0, m.DevExtX) - 1,
                MapAxis(SourceRect.Top, m.LogOrgY, m.LogExtY, 0, m.DevExtY) - 1,
                MapAxis(SourceRect.Right, m.LogOrgX, m.LogExtX, 0, m.DevExtX) + 2,
                MapAxis(SourceRect.Bottom, m.LogOrgY, m.LogExtY, 0, m.DevExtY) + 2);
  const TRect bounds = z.Pixels.GetBounds();
  TRect r;
  if (!IntersectRect(r, d, bounds))
    return;
  for (int32_t ty = (r.Top - bounds.Top) / TileSize; ty <= (r.Bottom - 1 - bounds.Top) / TileSize; ++ty)
    for (int32_t tx = (r.Left - bounds.Left) / TileSize; tx <= (r.Right - 1 - bounds.Left) / TileSize; ++tx)
      z.Dirty[static_cast<size_t>(ty) * static_cast<size_t>(z.TilesX) + static_cast<size_t>(tx)] = 1;
}

void LxFillPixels(TLxPixels& Dest, const TRect& Rect, uint32_t Color)
{
  TRect r;
  if (!Dest.FBits || Dest.FBytesPerPixel != 3 || !IntersectRect(r, Rect, Dest.GetBounds()))
    return;
  // Color holds blue in its low byte, green next and red above, which matches the byte order of a
  // 24-bit pixel.
  const uint8_t px[3] = {static_cast<uint8_t>(Color), static_cast<uint8_t>(Color >> 8),
                         static_cast<uint8_t>(Color >> 16)};
  uint8_t* first = Dest.PixelPtr(r.Left, r.Top);
  // The first row is filled pixel by pixel, and every later row is copied from it.
  for (int32_t x = 0; x < r.Width(); ++x)
    std::memcpy(first + static_cast<ptrdiff_t>(x) * 3, px, 3);
  const size_t bytes = static_cast<size_t>(r.Width()) * 3;
  for (int32_t y = r.Top + 1; y < r.Bottom; ++y)
    std::memcpy(Dest.PixelPtr(r.Left, y), first, bytes);
}
