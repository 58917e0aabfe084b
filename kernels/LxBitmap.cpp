#include "kernels/LxBitmap.h"

#include "kernels/LxCpuFeatures.h"
#include "kernels/LxMath.h"
#include "kernels/LxParallel.h"
#include "kernels/PageMemory.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

bool IntersectRect(TRect& Dest, const TRect& A, const TRect& B)
{
  TRect r(std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
          std::min(A.Bottom, B.Bottom));
  if (r.IsEmpty()) {
    Dest = TRect();
    return false;
  }
  Dest = r;
  return true;
}

int PixelFormatBits(uint32_t Code)
{
  uint8_t bits;
  switch (Code & 0xF) {
    case 1: bits = 8; break;
    case 2: case 3: case 4: case 5: case 7: case 8: bits = 24; break;
    case 6: bits = 32; break;
    default: return 0;
  }
  if ((Code & 0xF00) == 0x100)
    bits = static_cast<uint8_t>(bits + 8);
  switch (Code & 0xF0) {
    case 0x20: case 0x30: bits = static_cast<uint8_t>(bits * 2); break;
    case 0x40: bits = static_cast<uint8_t>(bits * 4); break;
    default: break;
  }
  return bits;
}

int PixelFormatBytes(uint32_t Code)
{
  return (PixelFormatBits(Code) >> 3) & 0x1F;
}

int64_t PixelStride(int Bits, int64_t Width)
{
  // Integer division truncates toward zero, as the row formula of a DIB.
  const int64_t stride = ((static_cast<int64_t>(Bits) * Width + 31) / 32) * 4;
  return stride > INT32_MAX ? -1 : stride;
}

void InitPixels(TLxPixels& Pixels, const TRect& Rect, void* Bits, uint32_t PixelFormat, int32_t Stride)
{
  Pixels.FLeft = Rect.Left;
  Pixels.FTop = Rect.Top;
  Pixels.FWidth = Rect.Width();
  Pixels.FHeight = Rect.Height();
  Pixels.FPixelFormat = PixelFormat;
  Pixels.FBytesPerPixel = PixelFormatBytes(PixelFormat);
  Pixels.FStride = Stride;
  Pixels.FBits = static_cast<uint8_t*>(Bits);
}

void TLxPixels::CopyFrom(const TLxPixels& Source)
{
  CopyRect(Source.FLeft, Source.FTop, Source.GetBounds(), Source);
}

void TLxPixels::CopyRect(int32_t X, int32_t Y, const TRect& SourceRect, const TLxPixels& Source)
{
  if (Source.FPixelFormat != FPixelFormat)
    return;
  // A buffer whose memory was refused has bounds but no bits: nothing to read or write.
  if (!Source.FBits || !FBits || FBytesPerPixel <= 0)
    return;
  TRect r;
  if (!IntersectRect(r, SourceRect, Source.GetBounds()))
    return;
  const int32_t dx = X - SourceRect.Left;
  const int32_t dy = Y - SourceRect.Top;
  if (!IntersectRect(r, OffsetRect(r, dx, dy), GetBounds()))
    return;
  const size_t bytes = static_cast<size_t>(FBytesPerPixel) * static_cast<size_t>(r.Width());
  auto copyRow = [&](int32_t row) {
    std::memmove(PixelPtr(r.Left, row), Source.PixelPtr(r.Left - dx, row - dy), bytes);
  };
  // Within one memory block a downward move must start at the bottom row.
  if (Source.FBits == FBits && dy > 0) {
    for (int32_t row = r.Bottom - 1; row >= r.Top; --row)
      copyRow(row);
  } else {
    for (int32_t row = r.Top; row < r.Bottom; ++row)
      copyRow(row);
  }
}

TLxPixelBuffer::~TLxPixelBuffer()
{
  Clear();
}

bool TLxPixelBuffer::SetBounds(const TRect& Rect, bool KeepContent)
{
  const int bits = PixelFormatBits(FPixelFormat);
  const int64_t width = static_cast<int64_t>(Rect.Right) - Rect.Left;
  const int64_t height = static_cast<int64_t>(Rect.Bottom) - Rect.Top;
  const bool needsMemory = bits * width + 31 >= 32 && height > 0;
  if (Rect == GetBounds())
    return FBits != nullptr || !needsMemory;

  int64_t stride = PixelStride(bits, width);
  bool ok = true;
  uint8_t* bits_ = nullptr;
  size_t size = 0;
  if (stride < 0) {
    ok = false;  // a row longer than a signed 32-bit stride
    stride = 0;
  } else if (needsMemory) {
    const int64_t total = stride * height;
    if (stride > 0 && total / stride == height && static_cast<uint64_t>(total) <= SIZE_MAX) {
      size = static_cast<size_t>(total);
      bits_ = static_cast<uint8_t*>(LxAllocPages(size));
    }
    if (!bits_) {
      ok = false;
      size = 0;
    }
  }
  if (bits_ && KeepContent && FBits) {
    TLxPixels fresh;
    InitPixels(fresh, Rect, bits_, FPixelFormat, static_cast<int32_t>(stride));
    fresh.CopyFrom(*this);
  }
  LxFreePages(FBits, FAllocSize);
  FAllocSize = size;
  FBits = bits_;
  FLeft = Rect.Left;
  FTop = Rect.Top;
  FWidth = Rect.Width();
  FHeight = Rect.Height();
  FStride = static_cast<int32_t>(stride);
  return ok;
}

bool TLxPixelBuffer::SetFormat(uint32_t PixelFormat, const TRect& Rect)
{
  if (PixelFormat != FPixelFormat) {
    // The rows of the old format mean nothing in the new one.
    Clear();
    FPixelFormat = PixelFormat;
    FBytesPerPixel = PixelFormatBytes(PixelFormat);
  }
  return SetBounds(Rect, false);
}

void TLxPixelBuffer::Clear()
{
  LxFreePages(FBits, FAllocSize);
  FBits = nullptr;
  FAllocSize = 0;
  FLeft = FTop = FWidth = FHeight = FStride = 0;
}

// ---------------------------------------------------------------------------------------------

namespace {

TLxKernelPath BestKernelPath()
{
  const TLxCpuFeatures& cpu = LxCpuFeatures();
  if (cpu.HasAvx512BW())
    return TLxKernelPath::Avx512;
  if (cpu.HasAvx2())
    return TLxKernelPath::Avx2;
  return TLxKernelPath::Portable;
}

std::atomic<int> ForcedKernelPath{static_cast<int>(TLxKernelPath::Auto)};

}  // namespace

void LxSetKernelPath(TLxKernelPath Path)
{
  ForcedKernelPath.store(static_cast<int>(Path), std::memory_order_relaxed);
}

TLxKernelPath LxKernelPath()
{
  static const TLxKernelPath best = BestKernelPath();
  const auto forced = static_cast<TLxKernelPath>(ForcedKernelPath.load(std::memory_order_relaxed));
  if (forced == TLxKernelPath::Auto)
    return best;
  return static_cast<int>(forced) < static_cast<int>(best) ? forced : best;
}

// ---------------------------------------------------------------------------------------------
// Resamplers

namespace {

// Sine in extended precision. On x86 the floating-point unit's own instruction: it is what
// extended-precision arithmetic has always used there, and it costs a fraction of the
// library's argument reduction (kernels evaluate the filter some 10^5 times per resize).
// The filters pass arguments below 4 pi, where the instruction is accurate; huge ones go
// to the library.
long double SinExtended(long double X)
{
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  if (X > -1e15L && X < 1e15L) {
    __asm__("fsin" : "+t"(X));
    return X;
  }
#endif
  return std::sin(X);
}

}  // namespace

double Sinc(double X)
{
  if (X == 0.0)
    return 1.0;
  const long double pi = 3.1415926535897932385L;
  const long double px = pi * static_cast<long double>(X);
  return static_cast<double>(SinExtended(px) / px);
}

double TWindowedSincResampler::Filter(double X) const
{
  X = std::fabs(X);
  if (X >= FRadius)
    return 0.0;
  return Sinc(X) * Window(X);
}

double TLanczosResampler::Window(double X) const
{
  return Sinc(X / FRadius);
}

namespace {

int32_t ClampIndex(int64_t J, int32_t First, int32_t Last)
{
  return static_cast<int32_t>(std::clamp<int64_t>(J, First, static_cast<int64_t>(Last) - 1));
}

}  // namespace

TMappingTable BuildMappingTable(int32_t DestFirst, int32_t DestLast, int32_t ClipFirst, int32_t ClipLast,
                                int32_t SourceFirst, int32_t SourceLast, const TPixelResampler& Resampler)
{
  TMappingTable table;
  // Empty or reversed ranges map nothing (a zero destination would make the scale 0).
  if (SourceLast <= SourceFirst || DestLast <= DestFirst || ClipLast <= ClipFirst)
    return table;
  const int32_t n = ClipLast - ClipFirst;
  table.resize(static_cast<size_t>(n));
  if (SourceLast - SourceFirst == 1) {
    for (TCluster& c : table)
      c.assign(1, TClusterEntry{SourceFirst, 256});
    return table;
  }
  const double scale = static_cast<double>(static_cast<int64_t>(DestLast) - DestFirst)
                     / static_cast<double>(static_cast<int64_t>(SourceLast) - SourceFirst);
  const double radius = Resampler.Radius();
  const bool reduction = scale < 1.0;
  const double support = reduction ? radius / scale : radius;
  for (int32_t i = 0; i < n; ++i) {
    TCluster& cluster = table[static_cast<size_t>(i)];
    const double centre = (static_cast<double>(static_cast<int64_t>(ClipFirst) + i - DestFirst) + 0.5) / scale
                        + SourceFirst - 0.5;
    const int64_t first = static_cast<int64_t>(std::floor(centre - support));
    const int64_t last = static_cast<int64_t>(std::ceil(centre + support));
    int32_t sum = 0;
    for (int64_t j = first; j <= last; ++j) {
      const double x = centre - static_cast<double>(j);
      const double w = reduction ? Resampler.Filter(x * scale) * 256.0 * scale : Resampler.Filter(x) * 256.0;
      const int32_t iw = static_cast<int32_t>(std::nearbyint(w));
      if (iw != 0) {
        cluster.push_back(TClusterEntry{ClampIndex(j, SourceFirst, SourceLast), iw});
        sum += iw;
      }
    }
    // No weight at all: a reduction takes the sample under the centre. A weightless kernel
    // used for an enlargement would leave the cluster empty; it gets the nearest sample.
    // The sample is clamped, since the clip may reach beyond the destination range.
    if (cluster.empty()) {
      const double pick = reduction ? std::floor(centre) : std::floor(centre + 0.5);
      cluster.push_back(TClusterEntry{ClampIndex(static_cast<int64_t>(pick), SourceFirst, SourceLast), 256});
      continue;
    }
    if (sum != 256)
      cluster[(cluster.size() - 1) / 2].Weight += 256 - sum;
  }
  return table;
}

// ---------------------------------------------------------------------------------------------
// Resample: a vertical pass into one row of accumulators per thread, then a horizontal pass.
// All sums are exact integers, so the order of additions (and the number of threads) cannot
// change a result.

namespace {

// A cluster as a dense run of consecutive source indices (clamped entries merged).
struct TDenseTable
{
  std::vector<int32_t> Start;    // first source index per destination coordinate
  std::vector<int32_t> Count;    // run length
  std::vector<size_t> Offset;    // into Weights
  std::vector<int32_t> Weights;
  int32_t Min = 0;
  int32_t Max = -1;
  int32_t MaxCount = 0;
  // For the vector horizontal passes: per destination coordinate, its taps in groups of
  // Taps, each group as Lanes lanes {w0, w0, w0, w1, w1, w1, ..., 0} against the three
  // channels of Taps adjacent samples (two taps in 8 lanes, five in 16).
  int32_t VecTaps = 0;
  int32_t VecLanes = 0;
  std::vector<int32_t> VecWeights;
  std::vector<size_t> VecOffset;  // into VecWeights, in groups
};

void MakeGroups(TDenseTable& D, int32_t Taps, int32_t Lanes)
{
  D.VecTaps = Taps;
  D.VecLanes = Lanes;
  D.VecOffset.reserve(D.Start.size());
  size_t total = 0;
  for (int32_t c : D.Count)
    total += static_cast<size_t>((c + Taps - 1) / Taps);
  D.VecWeights.assign(total * static_cast<size_t>(Lanes), 0);
  size_t group = 0;
  for (size_t x = 0; x < D.Start.size(); ++x) {
    D.VecOffset.push_back(group);
    const int32_t* w = D.Weights.data() + D.Offset[x];
    for (int32_t k = 0; k < D.Count[x]; k += Taps, ++group) {
      int32_t* lanes = D.VecWeights.data() + group * static_cast<size_t>(Lanes);
      for (int32_t t = 0; t < Taps && k + t < D.Count[x]; ++t)
        lanes[3 * t] = lanes[3 * t + 1] = lanes[3 * t + 2] = w[k + t];
    }
  }
}

TDenseTable MakeDense(const TMappingTable& Table)
{
  TDenseTable d;
  d.Min = INT32_MAX;
  d.Max = INT32_MIN;
  d.Start.reserve(Table.size());
  d.Count.reserve(Table.size());
  d.Offset.reserve(Table.size());
  for (const TCluster& c : Table) {
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (const TClusterEntry& e : c) {
      lo = std::min(lo, e.Index);
      hi = std::max(hi, e.Index);
    }
    const int32_t count = hi - lo + 1;
    d.Start.push_back(lo);
    d.Count.push_back(count);
    d.Offset.push_back(d.Weights.size());
    d.Weights.resize(d.Weights.size() + static_cast<size_t>(count), 0);
    int32_t* w = d.Weights.data() + d.Offset.back();
    for (const TClusterEntry& e : c)
      w[e.Index - lo] += e.Weight;
    d.Min = std::min(d.Min, lo);
    d.Max = std::max(d.Max, hi);
    d.MaxCount = std::max(d.MaxCount, count);
  }
  return d;
}

typedef uint32_t TVec4 __attribute__((vector_size(16)));

inline uint8_t StoreSum(int32_t S, bool Clamp)
{
  if (Clamp) {
    if (S > 0xFF0000)
      S = 0xFF0000;
    else if (S < 0)
      S = 0;
  }
  return static_cast<uint8_t>(S >> 16);
}

struct TResampleJob
{
  const TDenseTable* X;
  const TDenseTable* Y;
  const TLxPixels* Source;
  TLxPixels* Dest;
  int32_t ClipLeft;
  int32_t ClipTop;
  bool Clamp;
  bool Int16Weights;  // every y weight fits 16 bits signed (pairs of rows per multiply-add)
};

// Vertical pass of one destination row into Acc ((X.Max - X.Min + 1) * 3 values). Unsigned
// arithmetic wraps; the true sums fit 32 bits signed.
[[gnu::always_inline]] inline void VerticalPass(const TResampleJob& J, int32_t Row, uint32_t* __restrict Acc,
                                                 int32_t From)
{
  const TDenseTable& X = *J.X;
  const TDenseTable& Y = *J.Y;
  const size_t yi = static_cast<size_t>(Row - J.ClipTop);
  const int32_t n = (X.Max - X.Min + 1) * 3;
  const int32_t* yw = Y.Weights.data() + Y.Offset[yi];
  const int32_t ys = Y.Start[yi];
  const int32_t yc = Y.Count[yi];
  if (From >= n)
    return;
  bool first = true;
  for (int32_t k = 0; k < yc; ++k) {
    const uint32_t w = static_cast<uint32_t>(yw[k]);
    if (w == 0)
      continue;
    const uint8_t* __restrict s = J.Source->PixelPtr(X.Min, ys + k);
    if (first) {
      for (int32_t i = From; i < n; ++i)
        Acc[i] = s[i] * w;
      first = false;
    } else {
      for (int32_t i = From; i < n; ++i)
        Acc[i] += s[i] * w;
    }
  }
  if (first)
    std::memset(Acc + From, 0, static_cast<size_t>(n - From) * sizeof(uint32_t));
}

// Horizontal pass from Acc (with one spare value at the end: sums are taken four lanes at a
// time and the fourth is ignored) into the destination row.
[[gnu::always_inline]] inline void HorizontalPass(const TResampleJob& J, int32_t Row, const uint32_t* Acc)
{
  const TDenseTable& X = *J.X;
  uint8_t* d = J.Dest->PixelPtr(J.ClipLeft, Row);
  const int32_t width = static_cast<int32_t>(X.Start.size());
  for (int32_t x = 0; x < width; ++x, d += 3) {
    const int32_t* xw = X.Weights.data() + X.Offset[static_cast<size_t>(x)];
    const uint32_t* a = Acc + static_cast<size_t>(X.Start[static_cast<size_t>(x)] - X.Min) * 3;
    const int32_t xc = X.Count[static_cast<size_t>(x)];
    TVec4 sum = {0, 0, 0, 0};
    for (int32_t k = 0; k < xc; ++k, a += 3) {
      TVec4 v;
      std::memcpy(&v, a, sizeof v);
      sum += v * static_cast<uint32_t>(xw[k]);
    }
    d[0] = StoreSum(static_cast<int32_t>(sum[0]), J.Clamp);
    d[1] = StoreSum(static_cast<int32_t>(sum[1]), J.Clamp);
    d[2] = StoreSum(static_cast<int32_t>(sum[2]), J.Clamp);
  }
}

void ResampleRowPortable(const TResampleJob& J, int32_t Row, uint32_t* Acc)
{
  VerticalPass(J, Row, Acc, 0);
  HorizontalPass(J, Row, Acc);
}

#if defined(__x86_64__) || defined(__i386__)
// Horizontal pass on 256-bit vectors (also used by the 512-bit row when clusters are short).
__attribute__((target("avx2"))) inline void HorizontalPassAvx2(const TResampleJob& J, int32_t Row, const uint32_t* Acc)
{
  const TDenseTable& X = *J.X;
  // Horizontal pass, two taps per multiply: the three channels of samples k and k + 1 are
  // adjacent in Acc, so one eight-lane load covers both (the last two lanes get weight 0;
  // Acc has room for them after its end).
  const __m256i fold = _mm256_setr_epi32(3, 4, 5, 7, 7, 7, 7, 7);
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_set1_epi32(0xFF0000);
  const __m128i toBytes = _mm_setr_epi8(2, 6, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  uint8_t* d = J.Dest->PixelPtr(J.ClipLeft, Row);
  const int32_t width = static_cast<int32_t>(X.Start.size());
  for (int32_t x = 0; x < width; ++x, d += 3) {
    const uint32_t* a = Acc + static_cast<size_t>(X.Start[static_cast<size_t>(x)] - X.Min) * 3;
    const int32_t* w = X.VecWeights.data() + X.VecOffset[static_cast<size_t>(x)] * 8;
    const int32_t pairs = (X.Count[static_cast<size_t>(x)] + 1) / 2;
    __m256i sum = _mm256_setzero_si256();
    for (int32_t p = 0; p < pairs; ++p, a += 6, w += 8)
      sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                                                     _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w))));
    __m128i v = _mm_add_epi32(_mm256_castsi256_si128(sum),
                              _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(sum, fold)));
    if (J.Clamp)
      v = _mm_min_epi32(_mm_max_epi32(v, zero), top);
    // Byte 2 of each sum is the result (after clamping, or its low eight bits without).
    const int32_t bytes = _mm_cvtsi128_si32(_mm_shuffle_epi8(v, toBytes));
    d[0] = static_cast<uint8_t>(bytes);
    d[1] = static_cast<uint8_t>(bytes >> 8);
    d[2] = static_cast<uint8_t>(bytes >> 16);
  }
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// Vertical pass with 16-bit multiply-adds: two source rows interleaved as 16-bit pairs
// against their two weights give the exact 32-bit sum of both products in one instruction;
// all rows of the cluster are summed in registers before one store per 16 values.
__attribute__((target("avx2"))) void ResampleRowAvx2(const TResampleJob& J, int32_t Row, uint32_t* Acc)
{
  const TDenseTable& X = *J.X;
  const TDenseTable& Y = *J.Y;
  const size_t yi = static_cast<size_t>(Row - J.ClipTop);
  const int32_t n = (X.Max - X.Min + 1) * 3;
  const int32_t* yw = Y.Weights.data() + Y.Offset[yi];
  const int32_t ys = Y.Start[yi];
  const int32_t yc = Y.Count[yi];
  if (!J.Int16Weights) {
    ResampleRowPortable(J, Row, Acc);
    return;
  }
  // Rows in chunks of up to 32 pairs (very strong reductions have more): the first chunk
  // stores, the others add.
  constexpr int32_t kPairs = 32;
  const uint8_t* rows[2 * kPairs];
  __m256i weights[kPairs];
  const int32_t vectorEnd = n / 16 * 16;
  for (int32_t k0 = 0; k0 < yc; k0 += 2 * kPairs) {
    const int32_t count = std::min(yc - k0, 2 * kPairs);
    const int32_t pairs = (count + 1) / 2;
    for (int32_t p = 0; p < pairs; ++p) {
      const int32_t a = k0 + 2 * p;
      const bool paired = a + 1 < k0 + count;  // an odd chunk pairs its last row with weight 0
      const int32_t w0 = yw[a];
      const int32_t w1 = paired ? yw[a + 1] : 0;
      rows[2 * p] = J.Source->PixelPtr(X.Min, ys + a);
      rows[2 * p + 1] = J.Source->PixelPtr(X.Min, ys + (paired ? a + 1 : a));
      weights[p] = _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(w1) << 16) |
                                                          (static_cast<uint32_t>(w0) & 0xFFFF)));
    }
    for (int32_t i = 0; i < vectorEnd; i += 16) {
      __m256i lo = _mm256_setzero_si256();
      __m256i hi = _mm256_setzero_si256();
      for (int32_t p = 0; p < pairs; ++p) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p] + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p + 1] + i));
        lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(a, b)), weights[p]));
        hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_unpackhi_epi8(a, b)), weights[p]));
      }
      __m256i* out = reinterpret_cast<__m256i*>(Acc + i);
      if (k0 > 0) {
        lo = _mm256_add_epi32(lo, _mm256_loadu_si256(out));
        hi = _mm256_add_epi32(hi, _mm256_loadu_si256(out + 1));
      }
      _mm256_storeu_si256(out, lo);
      _mm256_storeu_si256(out + 1, hi);
    }
  }
  const int32_t i = vectorEnd;
  VerticalPass(J, Row, Acc, i);

  HorizontalPassAvx2(J, Row, Acc);
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// GCC 12's 512-bit intrinsic headers start some results from an "undefined" vector and warn
// about it; nothing here reads such a value.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// The same two passes on 512-bit vectors: 32 columns per step of the vertical pass, five
// taps per multiply in the horizontal one.
__attribute__((target("avx512f,avx512bw"))) void ResampleRowAvx512(const TResampleJob& J, int32_t Row, uint32_t* Acc)
{
  const TDenseTable& X = *J.X;
  const TDenseTable& Y = *J.Y;
  if (!J.Int16Weights) {
    ResampleRowPortable(J, Row, Acc);
    return;
  }
  const size_t yi = static_cast<size_t>(Row - J.ClipTop);
  const int32_t n = (X.Max - X.Min + 1) * 3;
  const int32_t* yw = Y.Weights.data() + Y.Offset[yi];
  const int32_t ys = Y.Start[yi];
  const int32_t yc = Y.Count[yi];

  constexpr int32_t kPairs = 32;
  const uint8_t* rows[2 * kPairs];
  __m512i weights[kPairs];
  const int32_t vectorEnd = n / 32 * 32;
  for (int32_t k0 = 0; k0 < yc; k0 += 2 * kPairs) {
    const int32_t count = std::min(yc - k0, 2 * kPairs);
    const int32_t pairs = (count + 1) / 2;
    for (int32_t p = 0; p < pairs; ++p) {
      const int32_t a = k0 + 2 * p;
      const bool paired = a + 1 < k0 + count;
      const int32_t w0 = yw[a];
      const int32_t w1 = paired ? yw[a + 1] : 0;
      rows[2 * p] = J.Source->PixelPtr(X.Min, ys + a);
      rows[2 * p + 1] = J.Source->PixelPtr(X.Min, ys + (paired ? a + 1 : a));
      weights[p] = _mm512_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(w1) << 16) |
                                                          (static_cast<uint32_t>(w0) & 0xFFFF)));
    }
    for (int32_t i = 0; i < vectorEnd; i += 32) {
      // Byte unpacks work within 128-bit halves: lo holds columns 0-7 and 16-23, hi 8-15
      // and 24-31; the 128-bit blocks are put back in order before the store.
      __m512i lo = _mm512_setzero_si512();
      __m512i hi = _mm512_setzero_si512();
      for (int32_t p = 0; p < pairs; ++p) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * p] + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * p + 1] + i));
        lo = _mm512_add_epi32(lo, _mm512_madd_epi16(_mm512_cvtepu8_epi16(_mm256_unpacklo_epi8(a, b)), weights[p]));
        hi = _mm512_add_epi32(hi, _mm512_madd_epi16(_mm512_cvtepu8_epi16(_mm256_unpackhi_epi8(a, b)), weights[p]));
      }
      __m512i first = _mm512_shuffle_i64x2(lo, hi, 0x44);   // lo blocks 0, 1; hi blocks 0, 1
      __m512i second = _mm512_shuffle_i64x2(lo, hi, 0xEE);  // lo blocks 2, 3; hi blocks 2, 3
      uint32_t* out = Acc + i;
      if (k0 > 0) {
        first = _mm512_add_epi32(first, _mm512_loadu_si512(out));
        second = _mm512_add_epi32(second, _mm512_loadu_si512(out + 16));
      }
      _mm512_storeu_si512(out, first);
      _mm512_storeu_si512(out + 16, second);
    }
  }
  VerticalPass(J, Row, Acc, vectorEnd);
  if (X.VecTaps != 5) {
    HorizontalPassAvx2(J, Row, Acc);
    return;
  }

  // Horizontal pass: five taps (fifteen lanes) per multiply; the groups of three lanes are
  // folded onto lanes 0-2 by three permutes.
  const __m512i by3 = _mm512_setr_epi32(3, 4, 5, 15, 15, 15, 9, 10, 11, 15, 15, 15, 15, 15, 15, 15);
  const __m512i by6 = _mm512_setr_epi32(6, 7, 8, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15);
  const __m512i by12 = _mm512_setr_epi32(12, 13, 14, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15);
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_set1_epi32(0xFF0000);
  const __m128i toBytes = _mm_setr_epi8(2, 6, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  uint8_t* d = J.Dest->PixelPtr(J.ClipLeft, Row);
  const int32_t width = static_cast<int32_t>(X.Start.size());
  for (int32_t x = 0; x < width; ++x, d += 3) {
    const uint32_t* a = Acc + static_cast<size_t>(X.Start[static_cast<size_t>(x)] - X.Min) * 3;
    const int32_t* w = X.VecWeights.data() + X.VecOffset[static_cast<size_t>(x)] * 16;
    const int32_t groups = (X.Count[static_cast<size_t>(x)] + 4) / 5;
    __m512i sum = _mm512_setzero_si512();
    for (int32_t g = 0; g < groups; ++g, a += 15, w += 16)
      sum = _mm512_add_epi32(sum, _mm512_mullo_epi32(_mm512_loadu_si512(a), _mm512_loadu_si512(w)));
    // Lane 15 is zero (no tap there), so the index 15 brings in nothing.
    const __m512i s1 = _mm512_add_epi32(sum, _mm512_permutexvar_epi32(by3, sum));   // 0-2: g0+g1, 6-8: g2+g3
    const __m512i s2 = _mm512_add_epi32(s1, _mm512_permutexvar_epi32(by6, s1));     // 0-2: g0..g3
    const __m512i s3 = _mm512_add_epi32(s2, _mm512_permutexvar_epi32(by12, sum));   // 0-2: g0..g4
    __m128i v = _mm512_castsi512_si128(s3);
    if (J.Clamp)
      v = _mm_min_epi32(_mm_max_epi32(v, zero), top);
    const int32_t bytes = _mm_cvtsi128_si32(_mm_shuffle_epi8(v, toBytes));
    d[0] = static_cast<uint8_t>(bytes);
    d[1] = static_cast<uint8_t>(bytes >> 8);
    d[2] = static_cast<uint8_t>(bytes >> 16);
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

using TResampleRow = void (*)(const TResampleJob&, int32_t, uint32_t*);

// 512-bit vectors pay off for the long clusters of reductions; short clusters (enlargements,
// mild reductions) run faster on 256-bit ones.
TResampleRow PickResampleRow(const TDenseTable& X, const TDenseTable& Y)
{
#if defined(__x86_64__) || defined(__i386__)
  switch (LxKernelPath()) {
    case TLxKernelPath::Avx512:
      return X.MaxCount > 8 || Y.MaxCount > 8 ? ResampleRowAvx512 : ResampleRowAvx2;
    case TLxKernelPath::Avx2: return ResampleRowAvx2;
    default: break;
  }
#endif
  return ResampleRowPortable;
}

// Every cluster of both tables a single sample of weight 256 (draft reductions, equal sizes):
// each destination pixel is a copy of one source pixel, bit for bit what the sums give.
bool AllSingle(const TDenseTable& T)
{
  return T.MaxCount == 1 && std::all_of(T.Weights.begin(), T.Weights.end(), [](int32_t W) { return W == 256; });
}

}  // namespace

void Resample(TLxPixels& Dest, const TRect& DestRect, const TRect& ClipRect, const TPixelResampler& Resampler,
              const TRect& SourceRect, const TLxPixels& Source)
{
  // The passes step three bytes per pixel: other formats would be read as garbage.
  if (Dest.FPixelFormat != LxPixelFormat24 || Source.FPixelFormat != LxPixelFormat24)
    return;
  if (!Dest.FBits || !Source.FBits)
    return;
  TRect clip;
  if (!IntersectRect(clip, Dest.GetBounds(), ClipRect))
    return;
  // Source positions are clamped into SourceRect, so it must lie within the source.
  TRect src;
  if (!IntersectRect(src, SourceRect, Source.GetBounds()) || !(src == SourceRect))
    return;
  const TMappingTable xt = BuildMappingTable(DestRect.Left, DestRect.Right, clip.Left, clip.Right,
                                             SourceRect.Left, SourceRect.Right, Resampler);
  const TMappingTable yt = BuildMappingTable(DestRect.Top, DestRect.Bottom, clip.Top, clip.Bottom,
                                             SourceRect.Top, SourceRect.Bottom, Resampler);
  if (xt.empty() || yt.empty())
    return;
  TDenseTable xd = MakeDense(xt);
  const TDenseTable yd = MakeDense(yt);
  const int32_t top = clip.Top;
  const int32_t bottom = clip.Bottom;
  if (AllSingle(xd) && AllSingle(yd)) {
    const int32_t width = clip.Width();
    const TLxParallelRun run{.Schedule = TLxSchedule::Static, .Size = int64_t(width) * clip.Height(), .SerialBelow = 100001};
    LxParallelItems(bottom - top, run, [&](int64_t row) {
      const int32_t y = top + static_cast<int32_t>(row);
      const uint8_t* s = Source.PixelPtr(0, yd.Start[static_cast<size_t>(row)]);  // image column 0
      uint8_t* d = Dest.PixelPtr(clip.Left, y);
      for (int32_t x = 0; x < width; ++x, d += 3)
        std::memcpy(d, s + static_cast<ptrdiff_t>(xd.Start[static_cast<size_t>(x)]) * 3, 3);
    });
    return;
  }
  bool int16 = true;
  for (int32_t w : yd.Weights)
    int16 = int16 && w >= INT16_MIN && w <= INT16_MAX;
  const TResampleJob job{&xd, &yd, &Source, &Dest, clip.Left, clip.Top, Resampler.NeedsClamping(), int16};
  const TResampleRow resampleRow = PickResampleRow(xd, yd);
#if defined(__x86_64__) || defined(__i386__)
  // Five taps per 512-bit multiply pay off for the long clusters of reductions only.
  if (resampleRow == ResampleRowAvx512 && xd.MaxCount > 8)
    MakeGroups(xd, 5, 16);
  else if (resampleRow != ResampleRowPortable)
    MakeGroups(xd, 2, 8);
#endif
  // Spare values after the row: the vector sums read up to 16 lanes from the last group.
  const size_t accSize = static_cast<size_t>(xd.Max - xd.Min + 1) * 3 + 16;
  const int64_t work = static_cast<int64_t>(clip.Height()) * static_cast<int64_t>(accSize);
  // Each thread its own accumulator row, whole cache lines apart.
  const int threads = LxThreadCount();
  const size_t accSlot = (accSize + 15) / 16 * 16;
  std::vector<uint32_t> acc(accSlot * static_cast<size_t>(threads), 0);
  const TLxParallelRun run{.Threads = threads, .Schedule = TLxSchedule::Static, .Size = work, .SerialBelow = 200001};
  LxParallelItems(bottom - top, run, [&](int64_t row, int thread) {
    resampleRow(job, top + static_cast<int32_t>(row), acc.data() + accSlot * static_cast<size_t>(thread));
  });
}

// ---------------------------------------------------------------------------------------------

bool ScaleToFit(int Width, int Height, int BoxWidth, int BoxHeight, int& NewWidth, int& NewHeight)
{
  if (BoxWidth == 0 || BoxHeight == 0)
    return false;
  if (static_cast<double>(Height) / BoxHeight >= static_cast<double>(Width) / BoxWidth) {
    if (Height == 0)
      return false;  // a 0 x 0 picture has no aspect to keep
    NewHeight = BoxHeight;
    NewWidth = static_cast<int>(LxMulDiv64(Width, BoxHeight, Height));
  } else {
    if (Width == 0)
      return false;
    NewWidth = BoxWidth;
    NewHeight = static_cast<int>(LxMulDiv64(Height, BoxWidth, Width));
  }
  return true;
}

void BlendPixel(uint8_t* Pixel, int Alpha, uint32_t Color)
{
  if (Alpha == 0)
    return;
  if (Alpha == 255) {
    Pixel[0] = static_cast<uint8_t>(Color);
    Pixel[1] = static_cast<uint8_t>(Color >> 8);
    Pixel[2] = static_cast<uint8_t>(Color >> 16);
    return;
  }
  for (int i = 0; i < 3; ++i) {
    const int p = Pixel[i];
    const int t = static_cast<int>((Color >> (8 * i)) & 0xFF);
    // Arithmetic shift floors negative products, as the rule asks.
    Pixel[i] = static_cast<uint8_t>(p + ((Alpha * (t - p)) >> 8));
  }
}
