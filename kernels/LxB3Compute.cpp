#include "kernels/LxB3Compute.h"

#include "kernels/LxProgress.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
// The intrinsics' placeholders for unused lanes read as uninitialised to GCC 12.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace {

// Blocks of the per-pixel steps: BlockColumns wide (each image row read as one long piece,
// which the processor streams far better than many short ones) and StripRows high (every
// engine line read or written in pieces of a whole strip).
constexpr int32_t BlockColumns = 2048;
constexpr int32_t StripRows = 512;
// Rows per tile. An engine line holds one image column, so a tile is turned around in a
// small buffer and every line is read or written TileRows samples (a cache line) at a time
// instead of one float per image row.
constexpr int32_t TileRows = 16;
// Columns per piece of the apply steps: the gains or means of one tile stay in the
// first-level cache.
constexpr int32_t ApplyBand = 256;
constexpr int32_t ChannelBand = 64;

typedef double TVecD8 __attribute__((vector_size(64)));
typedef int32_t TVecI8 __attribute__((vector_size(32)));
typedef float TVecF8 __attribute__((vector_size(32)));
typedef uint8_t TVecB8 __attribute__((vector_size(8)));

// The Width x Height rectangle in blocks on all threads. With a meter the column blocks go
// one after another and the calling thread steps the meter once per column of each
// finished one, so only one thread ever touches it.
template <class Fn>
void RunBlocks(int32_t Width, int32_t Height, ILxProgress* Progress, Fn Block)
{
  const int32_t columnBlocks = (std::max(Width, 0) + BlockColumns - 1) / BlockColumns;
  const int32_t strips = std::max(1, (std::max(Height, 0) + StripRows - 1) / StripRows);
  const int32_t group = Progress ? 1 : std::max(columnBlocks, 1);
  for (int32_t first = 0; first < columnBlocks; first += group) {
    const int32_t last = std::min(columnBlocks, first + group);
    const int64_t items = static_cast<int64_t>(last - first) * strips;
#pragma omp parallel for schedule(dynamic) if (items > 1)
    for (int64_t i = 0; i < items; ++i) {
      const int32_t c = first + static_cast<int32_t>(i / strips);
      const int32_t s = static_cast<int32_t>(i % strips);
      Block(c * BlockColumns, std::min(Width, (c + 1) * BlockColumns), s * StripRows,
            std::min(std::max(Height, 0), (s + 1) * StripRows));
    }
    if (Progress)
      for (int32_t x = first * BlockColumns; x < std::min(Width, last * BlockColumns); ++x)
        Progress->Step();
  }
}

int32_t RoundRadius(double Value)
{
  const double r = std::nearbyint(Value);
  if (!(r < static_cast<double>(INT32_MAX)))
    return INT32_MAX;
  return r < 0 ? 0 : static_cast<int32_t>(r);
}

// Round to nearest, halves to even (as nearbyint in the default rounding mode), for
// |V| < 2^52: adding and removing 2^52 leaves exactly the rounded integer.
inline double RoundEven(double V)
{
  return V >= 0 ? (V + 0x1p52) - 0x1p52 : (V - 0x1p52) + 0x1p52;
}


// Dest[i] = the tone curve at Source[i] for mean Means[i] and amount K, the three segments
// chosen by selection rather than by branches so that the loop vectorises; the arithmetic
// per value is exactly that of TLxLocalContrastCompute::ToneCurve.
__attribute__((target_clones("avx512f", "avx2", "default")))
void CurveBytes(const uint8_t* Source, uint8_t* Dest, const float* Means, double K, int32_t Count)
{
  typedef int64_t TVecL8 __attribute__((vector_size(64)));
  int32_t i = 0;
  for (; i + 8 <= Count; i += 8) {
    TVecB8 sb;
    __builtin_memcpy(&sb, Source + i, sizeof sb);
    const TVecD8 v = __builtin_convertvector(__builtin_convertvector(sb, TVecI8), TVecD8);
    TVecF8 mf;
    __builtin_memcpy(&mf, Means + i, sizeof mf);
    const TVecD8 m = __builtin_convertvector(mf, TVecD8);
    const TVecD8 p1x = (1.0 + K) * m / 2.0;
    const TVecD8 p1y = (1.0 - K) * m / 2.0;
    const TVecD8 p2x = m + (1.0 - K) * (255.0 - m) / 2.0;
    const TVecD8 p2y = m + (1.0 + K) * (255.0 - m) / 2.0;
    const TVecL8 first = v < p1x;
    const TVecL8 middle = v < p2x;
    const TVecD8 zero = TVecD8{} + 0.0;
    const TVecD8 top = TVecD8{} + 255.0;
    const TVecD8 x1 = first ? zero : (middle ? p1x : p2x);
    const TVecD8 y1 = first ? zero : (middle ? p1y : p2y);
    const TVecD8 x2 = first ? p1x : (middle ? p2x : top);
    const TVecD8 y2 = first ? p1y : (middle ? p2y : top);
    const TVecD8 dx = x2 - x1;
    const TVecD8 adx = dx < zero ? -dx : dx;
    const TVecD8 slope = y2 - (y2 - y1) * (x2 - v) / dx;
    const TVecD8 y = adx <= 0.001 ? (y1 + y2) / 2.0 : slope;
    const TVecD8 c = y < zero ? zero : (y > top ? top : y);
    const TVecI8 r = __builtin_convertvector((c + 0x1p52) - 0x1p52, TVecI8);
    for (int k = 0; k < 8; ++k)
      Dest[i + k] = static_cast<uint8_t>(r[k]);
  }
  for (; i < Count; ++i)
    Dest[i] = static_cast<uint8_t>(TLxLocalContrastCompute::ToneCurve(Source[i], Means[i], K));
}

// Rows of the image lie far apart while a band walks down them; fetch a few rows ahead.
inline void PrefetchRow(const TLxPixels* P, int32_t X0, int32_t Count, int32_t Y, bool ForWrite)
{
  constexpr int32_t Ahead = 6;
  if (Y + Ahead >= P->FHeight)
    return;
  const uint8_t* row = P->FBits + static_cast<ptrdiff_t>(Y + Ahead) * P->FStride + static_cast<ptrdiff_t>(X0) * 3;
  for (int32_t b = 0; b < 3 * Count; b += 64) {
    if (ForWrite)
      __builtin_prefetch(row + b, 1);
    else
      __builtin_prefetch(row + b, 0);
  }
  if (ForWrite)
    __builtin_prefetch(row + 3 * Count - 1, 1);
  else
    __builtin_prefetch(row + 3 * Count - 1, 0);
}

// Dest[i] = Round(min(Source[i] * Gain[i], 255)) for gains in 0..256. The products stay far
// below 2^52, where adding and removing 2^52 rounds to even; clipping the rounded integer
// at 255 equals rounding the clipped product.
__attribute__((target_clones("avx512f", "avx2", "default")))
void ScaleBytes(const uint8_t* Source, uint8_t* Dest, const double* Gain, int32_t Count)
{
  int32_t i = 0;
  for (; i + 8 <= Count; i += 8) {
    const TVecD8 s = {double(Source[i]),     double(Source[i + 1]), double(Source[i + 2]), double(Source[i + 3]),
                      double(Source[i + 4]), double(Source[i + 5]), double(Source[i + 6]), double(Source[i + 7])};
    TVecD8 g;
    __builtin_memcpy(&g, Gain + i, sizeof g);
    const TVecI8 r = __builtin_convertvector((s * g + 0x1p52) - 0x1p52, TVecI8);
    const TVecI8 c = r < 255 ? r : 255;
    for (int k = 0; k < 8; ++k)
      Dest[i + k] = static_cast<uint8_t>(c[k]);
  }
  for (; i < Count; ++i) {
    const int32_t r = static_cast<int32_t>((static_cast<double>(Source[i]) * Gain[i] + 0x1p52) - 0x1p52);
    Dest[i] = static_cast<uint8_t>(r < 255 ? r : 255);
  }
}

inline uint8_t* Pixel(const TLxPixels* P, int32_t X, int32_t Y)
{
  return P->FBits + static_cast<ptrdiff_t>(Y) * P->FStride + static_cast<ptrdiff_t>(X) * 3;
}

// Rows samples between a tile column and an engine line; a whole tile copies as one piece
// of constant size.
inline void CopySamples(float* Dest, const float* Source, int32_t Rows)
{
  if (Rows == TileRows)
    std::memcpy(Dest, Source, TileRows * sizeof(float));
  else
    std::memcpy(Dest, Source, static_cast<size_t>(Rows) * sizeof(float));
}


// ---------------------------------------------------------------------------------------
// Exact forms of single values: the double arithmetic of CurveBytes and ScaleBytes, lane for
// lane. The float paths below fall back to them wherever their own result might round
// differently.

// One value of CurveBytes; a mean that is not a number gives 0, as the vector conversion does.
inline uint8_t CurveExact(int32_t V, float Mean, double K)
{
  const double v = V;
  const double m = Mean;
  const double p1x = (1.0 + K) * m / 2.0;
  const double p1y = (1.0 - K) * m / 2.0;
  const double p2x = m + (1.0 - K) * (255.0 - m) / 2.0;
  const double p2y = m + (1.0 + K) * (255.0 - m) / 2.0;
  double x1, y1, x2, y2;
  if (v < p1x) {
    x1 = 0.0, y1 = 0.0, x2 = p1x, y2 = p1y;
  } else if (v < p2x) {
    x1 = p1x, y1 = p1y, x2 = p2x, y2 = p2y;
  } else {
    x1 = p2x, y1 = p2y, x2 = 255.0, y2 = 255.0;
  }
  const double dx = x2 - x1;
  const double adx = dx < 0.0 ? -dx : dx;
  const double y = adx <= 0.001 ? (y1 + y2) / 2.0 : y2 - (y2 - y1) * (x2 - v) / dx;
  const double c = y < 0.0 ? 0.0 : (y > 255.0 ? 255.0 : y);
  if (!(c == c))
    return 0;
  return static_cast<uint8_t>(static_cast<int32_t>((c + 0x1p52) - 0x1p52));
}

// The Lighting gain of one pixel as the apply step uses it: 1 where the pixel stays.
inline double LightingGain(float Mean, double Target)
{
  const double g = Target / (Mean >= 0.1 ? static_cast<double>(Mean) : 0.1);
  return g > 1.0 ? (g < 256.0 ? g : 256.0) : 1.0;
}

inline uint8_t ScaleExact(int32_t V, double Gain)
{
  const int32_t r = static_cast<int32_t>((static_cast<double>(V) * Gain + 0x1p52) - 0x1p52);
  return static_cast<uint8_t>(r < 255 ? r : 255);
}

// ---------------------------------------------------------------------------------------
// Float paths.
//
// For amounts strictly between -50 and 50 the tone curve is, in exact arithmetic, the
// polyline of three lines with the slopes S1 = (1-k)/(1+k) and S2 = 1/S1:
//   Y1 = S1 v,   Y2 = m + S2 (v - m),   Y3 = S1 v + 255 (1 - S1),
// Y1 and Y2 crossing at P1.x, Y2 and Y3 at P2.x, Y3 - Y1 of the sign of k. So the curve is
// min(Y3, max(Y1, Y2)) for k > 0 and max(Y3, min(Y1, Y2)) for k < 0, for any mean: no
// division and no choice of segment per value. Minimum and maximum never increase an error,
// so the float evaluation differs from the exact curve by at most the largest error of the
// three lines, for means in -0.25..255.25 (Y2 and Y3 in one fused step each, the slopes
// rounded to float): Y1 2^-24 510 S1, Y2 2^-24 (766 S2 + 256), Y3 2^-24 255 (3 S1 + 2), so
// below 2^-24 (800 Smax + 600); the double form differs from the curve by less than 2^-30.
// A segment shorter than 0.001, where the double form takes the
// midpoint instead, only occurs for v = 0 below a mean under 0.1 (double result below 0.05)
// or v = 255 above a mean over 254.9 (above 254.9): both round to where the curve does.
// Within that range of means the curve stays within -0.25..255.25, so a float result
// farther than that error from every half-integer rounds to the same byte as the double
// form, and lies in 0..255. Values closer to a half-integer take the exact form; tiles with
// a mean outside the range take the double path.
//
// The amounts 50 and -50 have exact float forms of their own. For k = 1 the double form
// takes 0 for v below the mean (every term of the first segment is 0) and 255 otherwise
// (P2 is (m, 255) exactly), 0 also where the mean is not a number. For k = -1 it takes m
// for v below 255 (the middle segment is flat at m) and (m + 255) / 2 for v = 255 (the last
// segment is empty); in float m + 255 may round, but never across an odd integer, so only
// a sum that is exactly one of them (a half to round) takes the exact form.
enum class TCurveShape { Steep, Flat, Step, Mean };

struct TCurveFloat
{
  float S1 = 0, D3 = 0, S2 = 0;
  TCurveShape Shape = TCurveShape::Steep;
  // Largest distance from the nearest integer that a float result may have.
  float Limit = 0;
};

constexpr float CurveMeanMin = -0.25f;
constexpr float CurveMeanMax = 255.25f;

bool MakeCurveFloat(int32_t Amount, TCurveFloat& C)
{
  if (Amount < -50 || Amount > 50 || Amount == 0)
    return false;
  if (Amount == 50 || Amount == -50) {
    C.Shape = Amount > 0 ? TCurveShape::Step : TCurveShape::Mean;
    C.Limit = std::nextafter(0.5f, 0.0f);
    return true;
  }
  const double k = Amount / 50.0;
  const double s1 = (1.0 - k) / (1.0 + k);
  const double s2 = (1.0 + k) / (1.0 - k);
  const double smax = std::max(s1, s2);
  C.S1 = static_cast<float>(s1);
  C.D3 = static_cast<float>(255.0 * (1.0 - s1));
  C.S2 = static_cast<float>(s2);
  C.Shape = k > 0 ? TCurveShape::Steep : TCurveShape::Flat;
  const double error = (800.0 * smax + 600.0) * 0x1p-24 + 0x1p-30;
  C.Limit = std::nextafter(static_cast<float>(0.5 - error), 0.0f);
  return true;
}

// Lighting in float: gain = target / max(m, 0.1) from an approximate reciprocal refined once
// (relative error below 1.1 * 2^-24), times the target and the channel: below 3.5 * 2^-24
// relative in all, so under 1e-4 for products below 255. A product clipped to 255 is at
// least 254.99 and rounds there either way; other products farther than LightingLimit from
// a half-integer round as the double product does. Gains below 1 are raised to 1, which
// leaves the pixel exactly; where the double gain is just above 1 the float one is within
// the bound of it. A mean below 0.1, or not a number, divides 0.1 (in float 0.1f: 2^-26
// relative, within the bound); an infinite one leaves the pixel.
constexpr float LightingLimit = 0.5f - 1e-4f;

// Local contrast by the double form over columns [X0, X1) of rows [Y0, Y1); Engines are
// those of blue, green and red.
void CurveBlockPortable(const TLxPixels* Source, TLxPixels* Target, const TQuickAverage* const* Engines,
                        int32_t X0, int32_t X1, int32_t Y0, int32_t Y1, double K)
{
  alignas(64) float tile[3][ChannelBand][TileRows];
  alignas(64) float means[3 * ChannelBand];
  for (int32_t x0 = X0; x0 < X1; x0 += ChannelBand) {
    const int32_t count = std::min(X1 - x0, ChannelBand);
    for (int32_t y0 = Y0; y0 < Y1; y0 += TileRows) {
      const int32_t rows = std::min(TileRows, Y1 - y0);
      for (int c = 0; c < 3; ++c)
        for (int32_t i = 0; i < count; ++i) {
          const float* line = Engines[c]->AverageLine(x0 + i) + y0;
          if (y0 + 2 * TileRows <= Y1)
            __builtin_prefetch(line + TileRows, 0);
          CopySamples(tile[c][i], line, rows);
        }
      for (int32_t dy = 0; dy < rows; ++dy) {
        for (int32_t i = 0; i < count; ++i) {
          means[3 * i] = tile[0][i][dy];
          means[3 * i + 1] = tile[1][i][dy];
          means[3 * i + 2] = tile[2][i][dy];
        }
        PrefetchRow(Source, x0, count, y0 + dy, false);
        PrefetchRow(Target, x0, count, y0 + dy, true);
        CurveBytes(Pixel(Source, x0, y0 + dy), Pixel(Target, x0, y0 + dy), means, K, 3 * count);
      }
    }
  }
}

// Lighting by the double form over columns [X0, X1) of rows [Y0, Y1).
void ScaleBlockPortable(const TLxPixels* Source, TLxPixels* Target, const TQuickAverage* Engine, int32_t X0,
                        int32_t X1, int32_t Y0, int32_t Y1, double Target_)
{
  alignas(64) float tile[ApplyBand][TileRows];
  alignas(64) double gains[ApplyBand][TileRows];
  alignas(64) double gain[3 * ApplyBand];
  for (int32_t x0 = X0; x0 < X1; x0 += ApplyBand) {
    const int32_t count = std::min(X1 - x0, ApplyBand);
    for (int32_t y0 = Y0; y0 < Y1; y0 += TileRows) {
      const int32_t rows = std::min(TileRows, Y1 - y0);
      for (int32_t i = 0; i < count; ++i) {
        const float* line = Engine->AverageLine(x0 + i) + y0;
        if (y0 + 2 * TileRows <= Y1)
          __builtin_prefetch(line + TileRows, 0);
        CopySamples(tile[i], line, rows);
      }
      // Whole tile at once, so that the divisions run on full vectors. A gain of at most 1
      // leaves the pixel as it is; so does a gain of exactly 1. Beyond 256 every non-zero
      // channel clips anyway.
      for (int32_t i = 0; i < count; ++i)
        for (int32_t dy = 0; dy < rows; ++dy)
          gains[i][dy] = LightingGain(tile[i][dy], Target_);
      for (int32_t dy = 0; dy < rows; ++dy) {
        for (int32_t i = 0; i < count; ++i)
          gain[3 * i] = gain[3 * i + 1] = gain[3 * i + 2] = gains[i][dy];
        PrefetchRow(Source, x0, count, y0 + dy, false);
        PrefetchRow(Target, x0, count, y0 + dy, true);
        ScaleBytes(Pixel(Source, x0, y0 + dy), Pixel(Target, x0, y0 + dy), gain, 3 * count);
      }
    }
  }
}

#if defined(__x86_64__) || defined(__i386__)
#define LX_HAVE_AVX512_PATH 1
#define LX_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,fma")))

bool CpuHasAvx512()
{
  static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                          && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl")
                          && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("fma");
  return has;
}

// Tiles of up to 256 pixels (768 bytes) by 512 rows. Each row is read as twelve vectors of
// 64 bytes; turned around 16 rows at a time, dword vector Q of piece J (bytes 64J.. of the
// rows) and band T (16 rows) holds dword Q of rows 16T..16T+15, so byte S of its lanes
// is one channel value of one pixel down 16 rows, in the order of an engine line. Every
// engine line is then read 2 KB at a time and every image row 768 bytes at a time, long
// enough pieces for the processor to stream both.
constexpr int32_t TilePixels = 256;
constexpr int32_t TileRowsMax = 512;
constexpr int TilePieces = 3 * TilePixels / 64;
constexpr int TileBands = TileRowsMax / 16;
// Engine lines are fetched this many bytes (Local contrast) or pixels (Lighting) ahead.
constexpr int32_t PrefetchBytes = 12;
constexpr int32_t PrefetchPixels = 4;

struct TTile
{
  const TLxPixels* Source;
  TLxPixels* Target;
  int32_t X;      // first pixel
  int32_t Y;      // first row
  int32_t Bytes;  // 3 * pixels
  int32_t Rows;
  __mmask64 LastPiece;  // bytes of the last piece
  __mmask16 Band[TileBands];

  TTile(const TLxPixels* S, TLxPixels* T, int32_t X0, int32_t Count, int32_t Y0, int32_t RowCount)
      : Source(S), Target(T), X(X0), Y(Y0), Bytes(3 * Count), Rows(RowCount)
  {
    const int32_t n = Bytes - 64 * (Pieces() - 1);
    LastPiece = n == 64 ? ~__mmask64(0) : ((__mmask64(1) << n) - 1);
    for (int t = 0; t < TileBands; ++t)
      Band[t] = static_cast<__mmask16>((1u << std::clamp(Rows - 16 * t, 0, 16)) - 1);
  }
  int Pieces() const { return (Bytes + 63) / 64; }
  int Bands() const { return (Rows + 15) / 16; }
};

// The rows of the next tile of a block (to the right, or the first of the next band of
// rows), fetched a few at a time while this tile is worked on: tile rows lie far apart, so
// the processor does not foresee them, and reading or writing a whole tile of them at once
// would stall.
struct TNextRows
{
  const uint8_t* Source = nullptr;
  uint8_t* Target = nullptr;
  ptrdiff_t SourceStride = 0;
  ptrdiff_t TargetStride = 0;
  int32_t Bytes = 0;
  int32_t Rows = 0;

  TNextRows(const TTile& T, int32_t X0, int32_t X1, int32_t Y1)
  {
    int32_t x = T.X + TilePixels, y = T.Y;
    if (x >= X1)
      x = X0, y += TileRowsMax;
    if (x >= X1 || y >= Y1)
      return;
    Bytes = 3 * std::min(TilePixels, X1 - x);
    Rows = std::min(TileRowsMax, Y1 - y);
    Source = Pixel(T.Source, x, y);
    SourceStride = T.Source->FStride;
    if (T.Target) {
      Target = Pixel(T.Target, x, y);
      TargetStride = T.Target->FStride;
    }
  }
  // Part Step of the 192 (twelve pieces of sixteen dwords) of a tile.
  void Fetch(int Step) const
  {
    constexpr int32_t steps = 3 * TilePixels / 4;
    for (int32_t r = Step * TileRowsMax / steps; r < (Step + 1) * TileRowsMax / steps && r < Rows; ++r) {
      const uint8_t* s = Source + r * SourceStride;
      uint8_t* t = Target ? Target + r * TargetStride : nullptr;
      for (int32_t b = 0; b < Bytes + 63; b += 64) {
        __builtin_prefetch(s + std::min(b, Bytes - 1), 0, 3);
        if (t)
          __builtin_prefetch(t + std::min(b, Bytes - 1), 1, 3);
      }
    }
  }
};

// The turned-around bytes of a tile, [piece][band][dword]: 384 KB, kept per thread.
typedef __m512i TTileBand[16];
struct TTileStore
{
  TTileBand Q[TilePieces * TileBands];
};
TTileBand* TileBuffer()
{
  static thread_local std::unique_ptr<TTileStore> buffer(new TTileStore);
  return buffer->Q;
}

// 16 x 16 dwords transposed in place: R[i] lane j becomes R[j] lane i.
LX_AVX512 inline void Transpose16(__m512i* R)
{
  __m512i t[16];
  for (int i = 0; i < 8; ++i) {
    t[2 * i] = _mm512_unpacklo_epi32(R[2 * i], R[2 * i + 1]);
    t[2 * i + 1] = _mm512_unpackhi_epi32(R[2 * i], R[2 * i + 1]);
  }
  for (int i = 0; i < 4; ++i) {
    R[4 * i] = _mm512_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
    R[4 * i + 1] = _mm512_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
    R[4 * i + 2] = _mm512_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
    R[4 * i + 3] = _mm512_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
  }
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 4; ++j) {
      t[8 * i + j] = _mm512_shuffle_i32x4(R[8 * i + j], R[8 * i + j + 4], 0x88);
      t[8 * i + j + 4] = _mm512_shuffle_i32x4(R[8 * i + j], R[8 * i + j + 4], 0xdd);
    }
  for (int j = 0; j < 8; ++j) {
    R[j] = _mm512_shuffle_i32x4(t[j], t[j + 8], 0x88);
    R[j + 8] = _mm512_shuffle_i32x4(t[j], t[j + 8], 0xdd);
  }
}

// Row by row (each row's bytes together), 16 rows at a time turned around.
LX_AVX512 void LoadTile(const TTile& T, TTileBand* D)
{
  const int pieces = T.Pieces();
  for (int t = 0; t < T.Bands(); ++t) {
    for (int32_t i = 0; i < 16; ++i) {
      const int32_t y = 16 * t + i;
      const uint8_t* p = Pixel(T.Source, T.X, T.Y + y);
      for (int j = 0; j < pieces; ++j) {
        __m512i& r = D[j * TileBands + t][i];
        if (y >= T.Rows)
          r = _mm512_setzero_si512();
        else if (j + 1 < pieces)
          r = _mm512_loadu_si512(p + 64 * j);
        else
          r = _mm512_maskz_loadu_epi8(T.LastPiece, p + 64 * j);
      }
    }
    for (int j = 0; j < pieces; ++j)
      Transpose16(D[j * TileBands + t]);
  }
}

// Bytes [0, N) of a row (N of 128 or more) from R: the whole cache lines within it streamed
// past the caches (nothing reads them again soon, and the processor need not fetch them
// first), the partial ones at either end, which neighbouring tiles share, stored as usual.
LX_AVX512 inline void StreamRow(uint8_t* P, const __m512i* R, int32_t N)
{
  const int32_t o = static_cast<int32_t>(reinterpret_cast<uintptr_t>(P) & 63);
  if (o == 0) {
    int32_t k = 0;
    for (; 64 * k + 64 <= N; ++k)
      _mm512_stream_si512(reinterpret_cast<__m512i*>(P + 64 * k), R[k]);
    if (64 * k < N)
      _mm512_mask_storeu_epi8(P + 64 * k, (__mmask64(1) << (N - 64 * k)) - 1, R[k]);
    return;
  }
  const int32_t head = 64 - o;
  _mm512_mask_storeu_epi8(P, (__mmask64(1) << head) - 1, R[0]);
  // Line k after the head holds bytes head + 64k .. of the row: the top o bytes of R[k]
  // and the low 64 - o of R[k + 1].
  const __m512i index = _mm512_add_epi8(
      _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40, 39,
                      38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                      14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
      _mm512_set1_epi8(static_cast<char>(head)));
  const int32_t regs = (N + 63) / 64;
  int32_t k = 0;
  for (; head + 64 * k + 64 <= N; ++k)
    _mm512_stream_si512(reinterpret_cast<__m512i*>(P + head + 64 * k),
                        _mm512_permutex2var_epi8(R[k], index, k + 1 < regs ? R[k + 1] : _mm512_setzero_si512()));
  const int32_t rest = N - head - 64 * k;
  if (rest > 0)
    _mm512_mask_storeu_epi8(P + head + 64 * k, (__mmask64(1) << rest) - 1,
                            _mm512_permutex2var_epi8(R[k], index, k + 1 < regs ? R[k + 1] : _mm512_setzero_si512()));
}

// Rows turned back and stored; the caller fences the streamed lines before anything else
// reads them.
LX_AVX512 void StoreTile(const TTile& T, TTileBand* D)
{
  const int pieces = T.Pieces();
  for (int t = 0; t < T.Bands(); ++t) {
    for (int j = 0; j < pieces; ++j)
      Transpose16(D[j * TileBands + t]);
    for (int32_t i = 0; i < 16 && 16 * t + i < T.Rows; ++i) {
      uint8_t* p = Pixel(T.Target, T.X, T.Y + 16 * t + i);
      if (T.Bytes >= 128) {
        __m512i r[TilePieces];
        for (int j = 0; j < pieces; ++j)
          r[j] = D[j * TileBands + t][i];
        StreamRow(p, r, T.Bytes);
        continue;
      }
      for (int j = 0; j < pieces; ++j) {
        const __m512i r = D[j * TileBands + t][i];
        if (j + 1 < pieces)
          _mm512_storeu_si512(p + 64 * j, r);
        else
          _mm512_mask_storeu_epi8(p + 64 * j, T.LastPiece, r);
      }
    }
  }
}

template <int S>
LX_AVX512 inline __m512i ByteOf(__m512i D)
{
  if constexpr (S == 3)
    return _mm512_srli_epi32(D, 24);
  else if constexpr (S == 0)
    return _mm512_and_si512(D, _mm512_set1_epi32(0xff));
  else
    return _mm512_and_si512(_mm512_srli_epi32(D, 8 * S), _mm512_set1_epi32(0xff));
}

// The distances from the nearest integer of several results gathered into one test: the
// largest |R| so far, kept as bits. Without the sign, integer order is float order and a
// result that is not a number lies above every number, so it is never lost (as it would be
// in a float minimum or maximum).
LX_AVX512 inline __m512i NearMax(__m512i Near, __m512 R)
{
  return _mm512_max_epu32(Near, _mm512_and_si512(_mm512_castps_si512(R), _mm512_set1_epi32(0x7fffffff)));
}

// Lanes whose gathered distance exceeds Limit (or is not a number).
LX_AVX512 inline __mmask16 BeyondLimit(__m512i Near, float Limit)
{
  return _mm512_cmpgt_epu32_mask(Near, _mm512_castps_si512(_mm512_set1_ps(Limit)));
}

// The float tone curve of 16 channel values V with means M.
template <TCurveShape Shape>
LX_AVX512 inline __m512 CurveFloat(__m512 V, __m512 M, const TCurveFloat& C)
{
  if constexpr (Shape == TCurveShape::Step) {
    // 0 below the mean or where it is not a number, else 255.
    return _mm512_mask_blend_ps(_mm512_cmp_ps_mask(V, M, _CMP_NGE_UQ), _mm512_set1_ps(255.0f), _mm512_setzero_ps());
  } else if constexpr (Shape == TCurveShape::Mean) {
    const __mmask16 top = _mm512_cmp_ps_mask(V, _mm512_set1_ps(255.0f), _CMP_EQ_OQ);
    return _mm512_mask_mul_ps(M, top, _mm512_add_ps(M, _mm512_set1_ps(255.0f)), _mm512_set1_ps(0.5f));
  } else {
    const __m512 y1 = _mm512_mul_ps(_mm512_set1_ps(C.S1), V);
    const __m512 y3 = _mm512_fmadd_ps(_mm512_set1_ps(C.S1), V, _mm512_set1_ps(C.D3));
    const __m512 y2 = _mm512_fmadd_ps(_mm512_set1_ps(C.S2), _mm512_sub_ps(V, M), M);
    // A mean that is not a number passes on in the second operands.
    if constexpr (Shape == TCurveShape::Steep)
      return _mm512_min_ps(y3, _mm512_max_ps(y1, y2));
    else
      return _mm512_max_ps(y3, _mm512_min_ps(y1, y2));
  }
}

// Byte S of the dwords D down 16 rows (Rows of them valid, means at Means) through the curve:
// the rounded results shifted into place; Near gathers the distances from the nearest
// integer, Low and High the range of the means.
template <int S, TCurveShape Shape>
LX_AVX512 inline __m512i CurveLanes(__m512i D, const float* Means, __mmask16 Rows, const TCurveFloat& C, __m512i& Near,
                                    __m512& Low, __m512& High)
{
  const __m512 v = _mm512_cvtepi32_ps(ByteOf<S>(D));
  const __m512 m = _mm512_maskz_loadu_ps(Rows, Means);
  // A mean that is not a number leaves the range as it is (the second operand is taken);
  // its result is not a number and takes the exact form.
  Low = _mm512_min_ps(m, Low);
  High = _mm512_max_ps(m, High);
  const __m512 y = CurveFloat<Shape>(v, m, C);
  Near = NearMax(Near, _mm512_reduce_ps(y, _MM_FROUND_TO_NEAREST_INT));
  const __m512i r = _mm512_cvt_roundps_epi32(y, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  return S == 0 ? r : _mm512_slli_epi32(r, 8 * S);
}

// The four bytes of the dwords D again, the values near a half-integer by the double form.
template <int S, TCurveShape Shape>
LX_AVX512 inline __m512i CurveLanesExact(__m512i D, const float* Means, __mmask16 Rows, const TCurveFloat& C, double K)
{
  const __m512i vi = ByteOf<S>(D);
  const __m512 m = _mm512_maskz_loadu_ps(Rows, Means);
  const __m512 y = CurveFloat<Shape>(_mm512_cvtepi32_ps(vi), m, C);
  const __mmask16 exact =
      BeyondLimit(NearMax(_mm512_setzero_si512(), _mm512_reduce_ps(y, _MM_FROUND_TO_NEAREST_INT)), C.Limit) & Rows;
  alignas(64) int32_t r[16], v[16];
  _mm512_store_si512(r, _mm512_cvt_roundps_epi32(y, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
  _mm512_store_si512(v, vi);
  for (uint32_t lanes = exact; lanes; lanes &= lanes - 1) {
    const int j = __builtin_ctz(lanes);
    r[j] = CurveExact(v[j], Means[j], K);
  }
  const __m512i out = _mm512_load_si512(r);
  return S == 0 ? out : _mm512_slli_epi32(out, 8 * S);
}

template <TCurveShape Shape>
LX_AVX512 __attribute__((noinline)) __m512i CurveDwordsExact(__m512i D, const float* const* Lines, __mmask16 Rows,
                                                             const TCurveFloat& C, double K)
{
  __m512i out = CurveLanesExact<0, Shape>(D, Lines[0], Rows, C, K);
  out = _mm512_or_si512(out, CurveLanesExact<1, Shape>(D, Lines[1], Rows, C, K));
  out = _mm512_or_si512(out, CurveLanesExact<2, Shape>(D, Lines[2], Rows, C, K));
  return _mm512_or_si512(out, CurveLanesExact<3, Shape>(D, Lines[3], Rows, C, K));
}

// Local contrast over columns [X0, X1) of rows [Y0, Y1); Engines are those of blue, green
// and red.
template <TCurveShape Shape>
LX_AVX512 void CurveBlockShape(const TLxPixels* Source, TLxPixels* Target, const TQuickAverage* const* Engines,
                               int32_t X0, int32_t X1, int32_t Y0, int32_t Y1, const TCurveFloat& C, double K)
{
  TTileBand* d = TileBuffer();
  for (int32_t y = Y0; y < Y1; y += TileRowsMax)
    for (int32_t x = X0; x < X1; x += TilePixels) {
      const TTile tile(Source, Target, x, std::min(TilePixels, X1 - x), y, std::min(TileRowsMax, Y1 - y));
      const TNextRows next(tile, X0, X1, Y1);
      LoadTile(tile, d);
      __m512 low = _mm512_set1_ps(CurveMeanMin);
      __m512 high = _mm512_set1_ps(CurveMeanMax);
      const int bands = tile.Bands();
      for (int j = 0; j < TilePieces; ++j)
        for (int32_t q = 0; q < 16; ++q) {
          next.Fetch(16 * j + q);
          const int32_t b = 64 * j + 4 * q;
          if (b >= tile.Bytes)
            continue;
          // Bytes past the tile's last one (only in its last dword) read the last line
          // again; their results are not stored.
          const float* line[4];
          for (int s = 0; s < 4; ++s) {
            const int32_t c = std::min(b + s, tile.Bytes - 1);
            line[s] = Engines[c % 3]->AverageLine(x + c / 3) + y;
          }
          const float* ahead[4];
          for (int s = 0; s < 4; ++s) {
            const int32_t a = std::min(b + s + PrefetchBytes, tile.Bytes - 1);
            ahead[s] = Engines[a % 3]->AverageLine(x + a / 3) + y;
          }
          __m512i* dw = &d[j * TileBands][q];
          for (int t = 0; t < bands; ++t) {
            for (int s = 0; s < 4; ++s)
              __builtin_prefetch(ahead[s] + 16 * t, 0, 2);
            const __m512i in = dw[16 * t];
            const __mmask16 rows = tile.Band[t];
            __m512i near = _mm512_setzero_si512();
            __m512i out = CurveLanes<0, Shape>(in, line[0] + 16 * t, rows, C, near, low, high);
            out = _mm512_or_si512(out, CurveLanes<1, Shape>(in, line[1] + 16 * t, rows, C, near, low, high));
            out = _mm512_or_si512(out, CurveLanes<2, Shape>(in, line[2] + 16 * t, rows, C, near, low, high));
            out = _mm512_or_si512(out, CurveLanes<3, Shape>(in, line[3] + 16 * t, rows, C, near, low, high));
            if (__builtin_expect(BeyondLimit(near, C.Limit) != 0, 0)) {
              const float* at[4] = {line[0] + 16 * t, line[1] + 16 * t, line[2] + 16 * t, line[3] + 16 * t};
              out = CurveDwordsExact<Shape>(in, at, rows, C, K);
            }
            dw[16 * t] = out;
          }
        }
      StoreTile(tile, d);
      // A mean outside the range of the float form (none from samples of 0..255): the tile
      // again by the double form.
      if (_mm512_cmp_ps_mask(low, _mm512_set1_ps(CurveMeanMin), _CMP_LT_OQ)
          | _mm512_cmp_ps_mask(high, _mm512_set1_ps(CurveMeanMax), _CMP_GT_OQ)) {
        _mm_sfence();
        CurveBlockPortable(Source, Target, Engines, x, x + tile.Bytes / 3, y, y + tile.Rows, K);
      }
    }
  _mm_sfence();
}

LX_AVX512 void CurveBlockAvx512(const TLxPixels* Source, TLxPixels* Target, const TQuickAverage* const* Engines,
                                int32_t X0, int32_t X1, int32_t Y0, int32_t Y1, const TCurveFloat& C, double K)
{
  switch (C.Shape) {
    case TCurveShape::Steep: CurveBlockShape<TCurveShape::Steep>(Source, Target, Engines, X0, X1, Y0, Y1, C, K); break;
    case TCurveShape::Flat: CurveBlockShape<TCurveShape::Flat>(Source, Target, Engines, X0, X1, Y0, Y1, C, K); break;
    case TCurveShape::Step: CurveBlockShape<TCurveShape::Step>(Source, Target, Engines, X0, X1, Y0, Y1, C, K); break;
    case TCurveShape::Mean: CurveBlockShape<TCurveShape::Mean>(Source, Target, Engines, X0, X1, Y0, Y1, C, K); break;
  }
}

// Gains of one pixel down the tile: target / max(m, 0.1) from a reciprocal refined once,
// at least 1.
LX_AVX512 inline void PixelGains(const TTile& T, const float* Line, const float* Ahead, __m512 Target, __m512* Gains)
{
  for (int t = 0; t < T.Bands(); ++t) {
    __builtin_prefetch(Ahead + 16 * t, 0, 3);
    const __m512 m = _mm512_maskz_loadu_ps(T.Band[t], Line + 16 * t);
    // The second operand is taken where m is not a number.
    const __m512 d = _mm512_max_ps(m, _mm512_set1_ps(0.1f));
    const __m512 r0 = _mm512_rcp14_ps(d);
    const __m512 e = _mm512_fnmadd_ps(d, r0, _mm512_set1_ps(1.0f));
    const __m512 r1 = _mm512_fmadd_ps(r0, e, r0);
    Gains[t] = _mm512_max_ps(_mm512_mul_ps(r1, Target), _mm512_set1_ps(1.0f));
  }
}

// Byte S of the dwords D down 16 rows times the gains G, clipped to 255.
template <int S>
LX_AVX512 inline __m512 ScaleFloat(__m512i D, __m512 G)
{
  return _mm512_min_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(ByteOf<S>(D)), G), _mm512_set1_ps(255.0f));
}

template <int S>
LX_AVX512 inline __m512i ScaleLanes(__m512i D, __m512 G, __m512i& Near)
{
  const __m512 p = ScaleFloat<S>(D, G);
  Near = NearMax(Near, _mm512_reduce_ps(p, _MM_FROUND_TO_NEAREST_INT));
  const __m512i r = _mm512_cvt_roundps_epi32(p, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  return S == 0 ? r : _mm512_slli_epi32(r, 8 * S);
}

template <int S>
LX_AVX512 inline __m512i ScaleLanesExact(__m512i D, __m512 G, const float* Means, __mmask16 Rows, double Target)
{
  const __m512 p = ScaleFloat<S>(D, G);
  const __mmask16 exact =
      BeyondLimit(NearMax(_mm512_setzero_si512(), _mm512_reduce_ps(p, _MM_FROUND_TO_NEAREST_INT)), LightingLimit)
      & Rows;
  alignas(64) int32_t r[16], v[16];
  _mm512_store_si512(r, _mm512_cvt_roundps_epi32(p, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
  _mm512_store_si512(v, ByteOf<S>(D));
  for (uint32_t lanes = exact; lanes; lanes &= lanes - 1) {
    const int j = __builtin_ctz(lanes);
    r[j] = ScaleExact(v[j], LightingGain(Means[j], Target));
  }
  const __m512i out = _mm512_load_si512(r);
  return S == 0 ? out : _mm512_slli_epi32(out, 8 * S);
}

LX_AVX512 __attribute__((noinline)) __m512i ScaleDwordsExact(__m512i D, const __m512* G, const float* const* Lines,
                                                             __mmask16 Rows, double Target)
{
  __m512i out = ScaleLanesExact<0>(D, G[0], Lines[0], Rows, Target);
  out = _mm512_or_si512(out, ScaleLanesExact<1>(D, G[1], Lines[1], Rows, Target));
  out = _mm512_or_si512(out, ScaleLanesExact<2>(D, G[2], Lines[2], Rows, Target));
  return _mm512_or_si512(out, ScaleLanesExact<3>(D, G[3], Lines[3], Rows, Target));
}

// Lighting over columns [X0, X1) of rows [Y0, Y1) for a target of 1..65535.
LX_AVX512 void ScaleBlockAvx512(const TLxPixels* Source, TLxPixels* Target, const TQuickAverage* Engine,
                                int32_t X0, int32_t X1, int32_t Y0, int32_t Y1, int32_t LightenTo)
{
  const double target = LightenTo;
  const __m512 t = _mm512_set1_ps(static_cast<float>(LightenTo));
  TTileBand* d = TileBuffer();
  // The gains of two pixels in turn, [pixel & 1][band]: a dword holds bytes of at most
  // two pixels.
  alignas(64) __m512 gains[2][TileBands];
  for (int32_t y = Y0; y < Y1; y += TileRowsMax)
    for (int32_t x = X0; x < X1; x += TilePixels) {
      const int32_t count = std::min(TilePixels, X1 - x);
      const TTile tile(Source, Target, x, count, y, std::min(TileRowsMax, Y1 - y));
      const TNextRows next(tile, X0, X1, Y1);
      LoadTile(tile, d);
      const int bands = tile.Bands();
      for (int j = 0; j < TilePieces; ++j)
        for (int32_t q = 0; q < 16; ++q) {
          next.Fetch(16 * j + q);
          const int32_t b = 64 * j + 4 * q;
          if (b >= tile.Bytes)
            continue;
          // Bytes past the tile's last pixel (only in its last dword) take that pixel's
          // gains; their results are not stored.
          int32_t px[4];
          for (int s = 0; s < 4; ++s)
            px[s] = std::min((b + s) / 3, count - 1);
          for (int s = 0; s < 4; ++s)
            if ((b + s) % 3 == 0 && b + s < tile.Bytes)
              PixelGains(tile, Engine->AverageLine(x + px[s]) + y,
                         Engine->AverageLine(x + std::min(px[s] + PrefetchPixels, count - 1)) + y, t,
                         gains[px[s] & 1]);
          const __m512* g[4] = {gains[px[0] & 1], gains[px[1] & 1], gains[px[2] & 1], gains[px[3] & 1]};
          __m512i* dw = &d[j * TileBands][q];
          for (int u = 0; u < bands; ++u) {
            const __m512i in = dw[16 * u];
            __m512i near = _mm512_setzero_si512();
            __m512i out = ScaleLanes<0>(in, g[0][u], near);
            out = _mm512_or_si512(out, ScaleLanes<1>(in, g[1][u], near));
            out = _mm512_or_si512(out, ScaleLanes<2>(in, g[2][u], near));
            out = _mm512_or_si512(out, ScaleLanes<3>(in, g[3][u], near));
            if (__builtin_expect(BeyondLimit(near, LightingLimit) != 0, 0)) {
              const __m512 gu[4] = {g[0][u], g[1][u], g[2][u], g[3][u]};
              const float* at[4];
              for (int s = 0; s < 4; ++s)
                at[s] = Engine->AverageLine(x + px[s]) + y + 16 * u;
              out = ScaleDwordsExact(in, gu, at, tile.Band[u], target);
            }
            dw[16 * u] = out;
          }
        }
      StoreTile(tile, d);
    }
  _mm_sfence();
}

// Samples of 16 rows into an engine line: streamed past the caches where the line allows
// it (the engines read them back only after the whole image is filled).
LX_AVX512 inline void StoreSamples(float* Line, __m512 V, __mmask16 Rows)
{
  if (Rows != 0xffff)
    _mm512_mask_storeu_ps(Line, Rows, V);
  else if ((reinterpret_cast<uintptr_t>(Line) & 63) == 0)
    _mm512_stream_ps(Line, V);
  else
    _mm512_storeu_ps(Line, V);
}

// Byte S of the dwords In (one per band, 16 apart), byte B of the tile, into its engine.
template <int S>
LX_AVX512 inline void FillByte(const TTile& T, const __m512i* In, TQuickAverage* const* Engines, int32_t B)
{
  if (B >= T.Bytes)
    return;
  float* line = Engines[B % 3]->SourceLine(T.X + B / 3) + T.Y;
  for (int t = 0; t < T.Bands(); ++t)
    StoreSamples(line + 16 * t, _mm512_cvtepi32_ps(ByteOf<S>(In[16 * t])), T.Band[t]);
}

// Local contrast samples of columns [X0, X1) of rows [Y0, Y1); Engines are those of blue,
// green and red.
LX_AVX512 void FillCurveAvx512(const TLxPixels* Source, TQuickAverage* const* Engines, int32_t X0, int32_t X1,
                               int32_t Y0, int32_t Y1)
{
  TTileBand* d = TileBuffer();
  for (int32_t y = Y0; y < Y1; y += TileRowsMax)
    for (int32_t x = X0; x < X1; x += TilePixels) {
      const TTile tile(Source, nullptr, x, std::min(TilePixels, X1 - x), y, std::min(TileRowsMax, Y1 - y));
      const TNextRows next(tile, X0, X1, Y1);
      LoadTile(tile, d);
      for (int j = 0; j < TilePieces; ++j)
        for (int32_t q = 0; q < 16; ++q) {
          next.Fetch(16 * j + q);
          const int32_t b = 64 * j + 4 * q;
          if (b >= tile.Bytes)
            continue;
          const __m512i* dw = &d[j * TileBands][q];
          FillByte<0>(tile, dw, Engines, b);
          FillByte<1>(tile, dw, Engines, b + 1);
          FillByte<2>(tile, dw, Engines, b + 2);
          FillByte<3>(tile, dw, Engines, b + 3);
        }
    }
  _mm_sfence();
}

// Lighting samples, max(R, G, B), of columns [X0, X1) of rows [Y0, Y1). Four pixels are
// the twelve bytes of three dwords:
//   pixel 0: D0 bytes 0, 1, 2;  pixel 1: D0 byte 3, D1 bytes 0, 1;
//   pixel 2: D1 bytes 2, 3, D2 byte 0;  pixel 3: D2 bytes 1, 2, 3.
LX_AVX512 void FillLightingAvx512(const TLxPixels* Source, TQuickAverage* Engine, int32_t X0, int32_t X1, int32_t Y0,
                                  int32_t Y1)
{
  TTileBand* d = TileBuffer();
  const __m512i low = _mm512_set1_epi32(0xff);
  for (int32_t y = Y0; y < Y1; y += TileRowsMax)
    for (int32_t x = X0; x < X1; x += TilePixels) {
      const int32_t count = std::min(TilePixels, X1 - x);
      const TTile tile(Source, nullptr, x, count, y, std::min(TileRowsMax, Y1 - y));
      const TNextRows next(tile, X0, X1, Y1);
      LoadTile(tile, d);
      const int bands = tile.Bands();
      for (int32_t p = 0; p < count; p += 4) {
        // Spread over the tile's 64 groups of four pixels as over its 192 dwords.
        next.Fetch(3 * (p / 4));
        next.Fetch(3 * (p / 4) + 1);
        next.Fetch(3 * (p / 4) + 2);
        const int32_t k = 3 * (p / 4);  // first dword
        const __m512i* d0 = &d[(k / 16) * TileBands][k % 16];
        const __m512i* d1 = &d[((k + 1) / 16) * TileBands][(k + 1) % 16];
        const __m512i* d2 = &d[((k + 2) / 16) * TileBands][(k + 2) % 16];
        float* lines[4];
        for (int i = 0; i < 4; ++i)
          lines[i] = Engine->SourceLine(x + std::min(p + i, count - 1)) + y;
        for (int t = 0; t < bands; ++t) {
          const __m512i a = d0[16 * t], b = d1[16 * t], c = d2[16 * t];
          const __m512i m0 = _mm512_max_epu8(_mm512_max_epu8(a, _mm512_srli_epi32(a, 8)), _mm512_srli_epi32(a, 16));
          const __m512i m1 = _mm512_max_epu8(_mm512_max_epu8(_mm512_srli_epi32(a, 24), b), _mm512_srli_epi32(b, 8));
          const __m512i m2 = _mm512_max_epu8(_mm512_max_epu8(_mm512_srli_epi32(b, 16), _mm512_srli_epi32(b, 24)), c);
          const __m512i m3 = _mm512_max_epu8(_mm512_max_epu8(_mm512_srli_epi32(c, 8), _mm512_srli_epi32(c, 16)),
                                             _mm512_srli_epi32(c, 24));
          const __m512i m[4] = {m0, m1, m2, m3};
          for (int i = 0; i < 4 && p + i < count; ++i)
            StoreSamples(lines[i] + 16 * t, _mm512_cvtepi32_ps(_mm512_and_si512(m[i], low)), tile.Band[t]);
        }
      }
    }
  _mm_sfence();
}

// ---------------------------------------------------------------------------------------
// The same tiles for processors with AVX2 and FMA only: 32-byte pieces, bands of 8 rows,
// the same float forms and fallbacks. (Lighting's gain divides: the approximate reciprocal
// there is too coarse for one refinement.)
#define LX_HAVE_AVX2_PATH 1
#define LX_AVX2 __attribute__((target("avx2,fma")))

bool CpuHasAvx2()
{
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
}

constexpr int Tile2Pieces = 3 * TilePixels / 32;
constexpr int Tile2Bands = TileRowsMax / 8;

struct TTile2
{
  const TLxPixels* Source;
  TLxPixels* Target;
  int32_t X;
  int32_t Y;
  int32_t Bytes;
  int32_t Rows;
  int Pieces() const { return (Bytes + 31) / 32; }
  int Bands() const { return (Rows + 7) / 8; }
  // The valid rows of band T as lanes of all ones.
  LX_AVX2 __m256i BandMask(int T) const
  {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(std::min(Rows - 8 * T, 8)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  }
  // As TTile, for the prefetching of the next rows.
  TTile AsTile() const { return TTile(Source, Target, X, Bytes / 3, Y, Rows); }
};

typedef __m256i TTile2Band[8];
struct TTile2Store
{
  TTile2Band Q[Tile2Pieces * Tile2Bands];
};
TTile2Band* Tile2Buffer()
{
  static thread_local std::unique_ptr<TTile2Store> buffer(new TTile2Store);
  return buffer->Q;
}

// 8 x 8 dwords transposed in place.
LX_AVX2 inline void Transpose8(__m256i* R)
{
  __m256 t[8], u[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm256_unpacklo_ps(_mm256_castsi256_ps(R[2 * i]), _mm256_castsi256_ps(R[2 * i + 1]));
    t[2 * i + 1] = _mm256_unpackhi_ps(_mm256_castsi256_ps(R[2 * i]), _mm256_castsi256_ps(R[2 * i + 1]));
  }
  for (int i = 0; i < 2; ++i) {
    u[4 * i] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], 0x44);
    u[4 * i + 1] = _mm256_shuffle_ps(t[4 * i], t[4 * i + 2], 0xee);
    u[4 * i + 2] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0x44);
    u[4 * i + 3] = _mm256_shuffle_ps(t[4 * i + 1], t[4 * i + 3], 0xee);
  }
  for (int i = 0; i < 4; ++i) {
    R[i] = _mm256_castps_si256(_mm256_permute2f128_ps(u[i], u[i + 4], 0x20));
    R[i + 4] = _mm256_castps_si256(_mm256_permute2f128_ps(u[i], u[i + 4], 0x31));
  }
}

LX_AVX2 void LoadTile2(const TTile2& T, TTile2Band* D)
{
  const int pieces = T.Pieces();
  for (int t = 0; t < T.Bands(); ++t) {
    for (int32_t i = 0; i < 8; ++i) {
      const int32_t y = 8 * t + i;
      const uint8_t* p = Pixel(T.Source, T.X, T.Y + y);
      for (int j = 0; j < pieces; ++j) {
        __m256i& r = D[j * Tile2Bands + t][i];
        if (y >= T.Rows) {
          r = _mm256_setzero_si256();
        } else if (32 * j + 32 <= T.Bytes) {
          r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * j));
        } else {
          alignas(32) uint8_t tail[32] = {};
          std::memcpy(tail, p + 32 * j, T.Bytes - 32 * j);
          r = _mm256_load_si256(reinterpret_cast<const __m256i*>(tail));
        }
      }
    }
    for (int j = 0; j < pieces; ++j)
      Transpose8(D[j * Tile2Bands + t]);
  }
}

LX_AVX2 void StoreTile2(const TTile2& T, TTile2Band* D)
{
  const int pieces = T.Pieces();
  for (int t = 0; t < T.Bands(); ++t) {
    for (int j = 0; j < pieces; ++j)
      Transpose8(D[j * Tile2Bands + t]);
    for (int32_t i = 0; i < 8 && 8 * t + i < T.Rows; ++i) {
      uint8_t* p = Pixel(T.Target, T.X, T.Y + 8 * t + i);
      for (int j = 0; j < pieces; ++j) {
        const __m256i r = D[j * Tile2Bands + t][i];
        if (32 * j + 32 <= T.Bytes) {
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32 * j), r);
        } else {
          alignas(32) uint8_t tail[32];
          _mm256_store_si256(reinterpret_cast<__m256i*>(tail), r);
          std::memcpy(p + 32 * j, tail, T.Bytes - 32 * j);
        }
      }
    }
  }
}

template <int S>
LX_AVX2 inline __m256i ByteOf2(__m256i D)
{
  if constexpr (S == 3)
    return _mm256_srli_epi32(D, 24);
  else if constexpr (S == 0)
    return _mm256_and_si256(D, _mm256_set1_epi32(0xff));
  else
    return _mm256_and_si256(_mm256_srli_epi32(D, 8 * S), _mm256_set1_epi32(0xff));
}

// As NearMax and BeyondLimit (the bits of numbers without sign stay below 2^31, so the
// signed comparison serves).
LX_AVX2 inline __m256i NearMax2(__m256i Near, __m256 Y)
{
  const __m256 d = _mm256_sub_ps(Y, _mm256_round_ps(Y, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
  return _mm256_max_epu32(Near, _mm256_and_si256(_mm256_castps_si256(d), _mm256_set1_epi32(0x7fffffff)));
}

LX_AVX2 inline uint32_t BeyondLimit2(__m256i Near, float Limit)
{
  return static_cast<uint32_t>(_mm256_movemask_ps(
      _mm256_castsi256_ps(_mm256_cmpgt_epi32(Near, _mm256_castps_si256(_mm256_set1_ps(Limit))))));
}

template <TCurveShape Shape>
LX_AVX2 inline __m256 CurveFloat2(__m256 V, __m256 M, const TCurveFloat& C)
{
  if constexpr (Shape == TCurveShape::Step) {
    return _mm256_blendv_ps(_mm256_set1_ps(255.0f), _mm256_setzero_ps(), _mm256_cmp_ps(V, M, _CMP_NGE_UQ));
  } else if constexpr (Shape == TCurveShape::Mean) {
    const __m256 top = _mm256_cmp_ps(V, _mm256_set1_ps(255.0f), _CMP_EQ_OQ);
    return _mm256_blendv_ps(M, _mm256_mul_ps(_mm256_add_ps(M, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)), top);
  } else {
    const __m256 y1 = _mm256_mul_ps(_mm256_set1_ps(C.S1), V);
    const __m256 y3 = _mm256_fmadd_ps(_mm256_set1_ps(C.S1), V, _mm256_set1_ps(C.D3));
    const __m256 y2 = _mm256_fmadd_ps(_mm256_set1_ps(C.S2), _mm256_sub_ps(V, M), M);
    if constexpr (Shape == TCurveShape::Steep)
      return _mm256_min_ps(y3, _mm256_max_ps(y1, y2));
    else
      return _mm256_max_ps(y3, _mm256_min_ps(y1, y2));
  }
}

template <int S, TCurveShape Shape>
LX_AVX2 inline __m256i CurveLanes2(__m256i D, const float* Means, __m256i Rows, const TCurveFloat& C, __m256i& Near,
                                   __m256& Low, __m256& High)
{
  const __m256 v = _mm256_cvtepi32_ps(ByteOf2<S>(D));
  const __m256 m = _mm256_maskload_ps(Means, Rows);
  Low = _mm256_min_ps(m, Low);
  High = _mm256_max_ps(m, High);
  const __m256 y = CurveFloat2<Shape>(v, m, C);
  Near = NearMax2(Near, y);
  const __m256i r = _mm256_cvtps_epi32(y);
  return S == 0 ? r : _mm256_slli_epi32(r, 8 * S);
}

template <int S, TCurveShape Shape>
LX_AVX2 inline __m256i CurveLanesExact2(__m256i D, const float* Means, __m256i Rows, const TCurveFloat& C, double K)
{
  const __m256i vi = ByteOf2<S>(D);
  const __m256 y = CurveFloat2<Shape>(_mm256_cvtepi32_ps(vi), _mm256_maskload_ps(Means, Rows), C);
  const uint32_t exact = BeyondLimit2(NearMax2(_mm256_setzero_si256(), y), C.Limit)
                         & static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(Rows)));
  alignas(32) int32_t r[8], v[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(r), _mm256_cvtps_epi32(y));
  _mm256_store_si256(reinterpret_cast<__m256i*>(v), vi);
  for (uint32_t lanes = exact; lanes; lanes &= lanes - 1) {
    const int j = __builtin_ctz(lanes);
    r[j] = CurveExact(v[j], Means[j], K);
  }
  const __m256i out = _mm256_load_si256(reinterpret_cast<const __m256i*>(r));
  return S == 0 ? out : _mm256_slli_epi32(out, 8 * S);
}

template <TCurveShape Shape>
LX_AVX2 __attribute__((noinline)) __m256i CurveDwordsExact2(__m256i D, const float* const* Lines, __m256i Rows,
                                                            const TCurveFloat& C, double K)
{
  __m256i out = CurveLanesExact2<0, Shape>(D, Lines[0], Rows, C, K);
  out = _mm256_or_si256(out, CurveLanesExact2<1, Shape>(D, Lines[1], Rows, C, K));
  out = _mm256_or_si256(out, CurveLanesExact2<2, Shape>(D, Lines[2], Rows, C, K));
  return _mm256_or_si256(out, CurveLanesExact2<3, Shape>(D, Lines[3], Rows, C, K));
}

template <TCurveShape Shape>
LX_AVX2 void CurveBlockShape2(const TLxPixels* Source, TLxPixels* Target, const TQuickAverage* const* Engines,
                              int32_t X0, int32_t X1, int32_t Y0, int32_t Y1, const TCurveFloat& C, double K)
{
  TTile2Band* d = Tile2Buffer();
  for (int32_t y = Y0; y < Y1; y += TileRowsMax)
    for (int32_t x = X0; x < X1; x += TilePixels) {
      const TTile2 tile{Source, Target, x, y, 3 * std::min(TilePixels, X1 - x), std::min(TileRowsMax, Y1 - y)};
      const TNextRows next(tile.AsTile(), X0, X1, Y1);
      LoadTile2(tile, d);
      __m256 low = _mm256_set1_ps(CurveMeanMin);
      __m256 high = _mm256_set1_ps(CurveMeanMax);
      const int bands = tile.Bands();
      for (int j = 0; j < Tile2Pieces; ++j)
        for (int32_t q = 0; q < 8; ++q) {
          next.Fetch(8 * j + q);
          const int32_t b = 32 * j + 4 * q;
          if (b >= tile.Bytes)
            continue;
          const float* line[4];
          const float* ahead[4];
          for (int s = 0; s < 4; ++s) {
            const int32_t c = std::min(b + s, tile.Bytes - 1);
            line[s] = Engines[c % 3]->AverageLine(x + c / 3) + y;
            const int32_t a = std::min(b + s + PrefetchBytes, tile.Bytes - 1);
            ahead[s] = Engines[a % 3]->AverageLine(x + a / 3) + y;
          }
          __m256i* dw = &d[j * Tile2Bands][q];
          for (int t = 0; t < bands; ++t) {
            if (t % 2 == 0)
              for (int s = 0; s < 4; ++s)
                __builtin_prefetch(ahead[s] + 8 * t, 0, 2);
            const __m256i in = dw[8 * t];
            const __m256i rows = tile.BandMask(t);
            __m256i near = _mm256_setzero_si256();
            __m256i out = CurveLanes2<0, Shape>(in, line[0] + 8 * t, rows, C, near, low, high);
            out = _mm256_or_si256(out, CurveLanes2<1, Shape>(in, line[1] + 8 * t, rows, C, near, low, high));
            out = _mm256_or_si256(out, CurveLanes2<2, Shape>(in, line[2] + 8 * t, rows, C, near, low, high));
            out = _mm256_or_si256(out, CurveLanes2<3, Shape>(in, line[3] + 8 * t, rows, C, near, low, high));
            if (__builtin_expect(BeyondLimit2(near, C.Limit) != 0, 0)) {
              const float* at[4] = {line[0] + 8 * t, line[1] + 8 * t, line[2] + 8 * t, line[3] + 8 * t};
              out = CurveDwordsExact2<Shape>(in, at, rows, C, K);
            }
            dw[8 * t] = out;
          }
        }
      StoreTile2(tile, d);
      if (_mm256_movemask_ps(_mm256_or_ps(_mm256_cmp_ps(low, _mm256_set1_ps(CurveMeanMin), _CMP_LT_OQ),
                                          _mm256_cmp_ps(high, _mm256_set1_ps(CurveMeanMax), _CMP_GT_OQ))))
        CurveBlockPortable(Source, Target, Engines, x, x + tile.Bytes / 3, y, y + tile.Rows, K);
    }
}

LX_AVX2 void CurveBlockAvx2(const TLxPixels* Source, TLxPixels* Target, const TQuickAverage* const* Engines,
                            int32_t X0, int32_t X1, int32_t Y0, int32_t Y1, const TCurveFloat& C, double K)
{
  switch (C.Shape) {
    case TCurveShape::Steep: CurveBlockShape2<TCurveShape::Steep>(Source, Target, Engines, X0, X1, Y0, Y1, C, K); break;
    case TCurveShape::Flat: CurveBlockShape2<TCurveShape::Flat>(Source, Target, Engines, X0, X1, Y0, Y1, C, K); break;
    case TCurveShape::Step: CurveBlockShape2<TCurveShape::Step>(Source, Target, Engines, X0, X1, Y0, Y1, C, K); break;
    case TCurveShape::Mean: CurveBlockShape2<TCurveShape::Mean>(Source, Target, Engines, X0, X1, Y0, Y1, C, K); break;
  }
}

template <int S>
LX_AVX2 inline __m256 ScaleFloat2(__m256i D, __m256 G)
{
  return _mm256_min_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(ByteOf2<S>(D)), G), _mm256_set1_ps(255.0f));
}

template <int S>
LX_AVX2 inline __m256i ScaleLanes2(__m256i D, __m256 G, __m256i& Near)
{
  const __m256 p = ScaleFloat2<S>(D, G);
  Near = NearMax2(Near, p);
  const __m256i r = _mm256_cvtps_epi32(p);
  return S == 0 ? r : _mm256_slli_epi32(r, 8 * S);
}

template <int S>
LX_AVX2 inline __m256i ScaleLanesExact2(__m256i D, __m256 G, const float* Means, __m256i Rows, double Target)
{
  const __m256 p = ScaleFloat2<S>(D, G);
  const uint32_t exact = BeyondLimit2(NearMax2(_mm256_setzero_si256(), p), LightingLimit)
                         & static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(Rows)));
  alignas(32) int32_t r[8], v[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(r), _mm256_cvtps_epi32(p));
  _mm256_store_si256(reinterpret_cast<__m256i*>(v), ByteOf2<S>(D));
  for (uint32_t lanes = exact; lanes; lanes &= lanes - 1) {
    const int j = __builtin_ctz(lanes);
    r[j] = ScaleExact(v[j], LightingGain(Means[j], Target));
  }
  const __m256i out = _mm256_load_si256(reinterpret_cast<const __m256i*>(r));
  return S == 0 ? out : _mm256_slli_epi32(out, 8 * S);
}

LX_AVX2 __attribute__((noinline)) __m256i ScaleDwordsExact2(__m256i D, const __m256* G, const float* const* Lines,
                                                            __m256i Rows, double Target)
{
  __m256i out = ScaleLanesExact2<0>(D, G[0], Lines[0], Rows, Target);
  out = _mm256_or_si256(out, ScaleLanesExact2<1>(D, G[1], Lines[1], Rows, Target));
  out = _mm256_or_si256(out, ScaleLanesExact2<2>(D, G[2], Lines[2], Rows, Target));
  return _mm256_or_si256(out, ScaleLanesExact2<3>(D, G[3], Lines[3], Rows, Target));
}

// Gains of one pixel down the tile: target / max(m, 0.1) divided in float, at least 1.
LX_AVX2 inline void PixelGains2(const TTile2& T, const float* Line, const float* Ahead, __m256 Target, __m256* Gains)
{
  for (int t = 0; t < T.Bands(); ++t) {
    if (t % 2 == 0)
      __builtin_prefetch(Ahead + 8 * t, 0, 3);
    const __m256 m = _mm256_maskload_ps(Line + 8 * t, T.BandMask(t));
    // The second operand is taken where m is not a number.
    const __m256 d = _mm256_max_ps(m, _mm256_set1_ps(0.1f));
    Gains[t] = _mm256_max_ps(_mm256_div_ps(Target, d), _mm256_set1_ps(1.0f));
  }
}

LX_AVX2 void ScaleBlockAvx2(const TLxPixels* Source, TLxPixels* Target, const TQuickAverage* Engine, int32_t X0,
                            int32_t X1, int32_t Y0, int32_t Y1, int32_t LightenTo)
{
  const double target = LightenTo;
  const __m256 t = _mm256_set1_ps(static_cast<float>(LightenTo));
  TTile2Band* d = Tile2Buffer();
  alignas(32) __m256 gains[2][Tile2Bands];
  for (int32_t y = Y0; y < Y1; y += TileRowsMax)
    for (int32_t x = X0; x < X1; x += TilePixels) {
      const int32_t count = std::min(TilePixels, X1 - x);
      const TTile2 tile{Source, Target, x, y, 3 * count, std::min(TileRowsMax, Y1 - y)};
      const TNextRows next(tile.AsTile(), X0, X1, Y1);
      LoadTile2(tile, d);
      const int bands = tile.Bands();
      for (int j = 0; j < Tile2Pieces; ++j)
        for (int32_t q = 0; q < 8; ++q) {
          next.Fetch(8 * j + q);
          const int32_t b = 32 * j + 4 * q;
          if (b >= tile.Bytes)
            continue;
          int32_t px[4];
          for (int s = 0; s < 4; ++s)
            px[s] = std::min((b + s) / 3, count - 1);
          for (int s = 0; s < 4; ++s)
            if ((b + s) % 3 == 0 && b + s < tile.Bytes)
              PixelGains2(tile, Engine->AverageLine(x + px[s]) + y,
                          Engine->AverageLine(x + std::min(px[s] + PrefetchPixels, count - 1)) + y, t,
                          gains[px[s] & 1]);
          const __m256* g[4] = {gains[px[0] & 1], gains[px[1] & 1], gains[px[2] & 1], gains[px[3] & 1]};
          __m256i* dw = &d[j * Tile2Bands][q];
          for (int u = 0; u < bands; ++u) {
            const __m256i in = dw[8 * u];
            __m256i near = _mm256_setzero_si256();
            __m256i out = ScaleLanes2<0>(in, g[0][u], near);
            out = _mm256_or_si256(out, ScaleLanes2<1>(in, g[1][u], near));
            out = _mm256_or_si256(out, ScaleLanes2<2>(in, g[2][u], near));
            out = _mm256_or_si256(out, ScaleLanes2<3>(in, g[3][u], near));
            if (__builtin_expect(BeyondLimit2(near, LightingLimit) != 0, 0)) {
              const __m256 gu[4] = {g[0][u], g[1][u], g[2][u], g[3][u]};
              const float* at[4];
              for (int s = 0; s < 4; ++s)
                at[s] = Engine->AverageLine(x + px[s]) + y + 8 * u;
              out = ScaleDwordsExact2(in, gu, at, tile.BandMask(u), target);
            }
            dw[8 * u] = out;
          }
        }
      StoreTile2(tile, d);
    }
}

// Samples of 8 rows into an engine line.
LX_AVX2 inline void StoreSamples2(float* Line, __m256 V, __m256i Rows, bool Whole)
{
  if (Whole)
    _mm256_storeu_ps(Line, V);
  else
    _mm256_maskstore_ps(Line, Rows, V);
}

template <int S>
LX_AVX2 inline void FillByte2(const TTile2& T, const __m256i* In, TQuickAverage* const* Engines, int32_t B)
{
  if (B >= T.Bytes)
    return;
  float* line = Engines[B % 3]->SourceLine(T.X + B / 3) + T.Y;
  for (int t = 0; t < T.Bands(); ++t)
    StoreSamples2(line + 8 * t, _mm256_cvtepi32_ps(ByteOf2<S>(In[8 * t])), T.BandMask(t), 8 * t + 8 <= T.Rows);
}

LX_AVX2 void FillCurveAvx2(const TLxPixels* Source, TQuickAverage* const* Engines, int32_t X0, int32_t X1, int32_t Y0,
                           int32_t Y1)
{
  TTile2Band* d = Tile2Buffer();
  for (int32_t y = Y0; y < Y1; y += TileRowsMax)
    for (int32_t x = X0; x < X1; x += TilePixels) {
      const TTile2 tile{Source, nullptr, x, y, 3 * std::min(TilePixels, X1 - x), std::min(TileRowsMax, Y1 - y)};
      const TNextRows next(tile.AsTile(), X0, X1, Y1);
      LoadTile2(tile, d);
      for (int j = 0; j < Tile2Pieces; ++j)
        for (int32_t q = 0; q < 8; ++q) {
          next.Fetch(8 * j + q);
          const int32_t b = 32 * j + 4 * q;
          if (b >= tile.Bytes)
            continue;
          const __m256i* dw = &d[j * Tile2Bands][q];
          FillByte2<0>(tile, dw, Engines, b);
          FillByte2<1>(tile, dw, Engines, b + 1);
          FillByte2<2>(tile, dw, Engines, b + 2);
          FillByte2<3>(tile, dw, Engines, b + 3);
        }
    }
}

// As FillLightingAvx512: four pixels are the twelve bytes of three dwords.
LX_AVX2 void FillLightingAvx2(const TLxPixels* Source, TQuickAverage* Engine, int32_t X0, int32_t X1, int32_t Y0,
                              int32_t Y1)
{
  TTile2Band* d = Tile2Buffer();
  const __m256i low = _mm256_set1_epi32(0xff);
  for (int32_t y = Y0; y < Y1; y += TileRowsMax)
    for (int32_t x = X0; x < X1; x += TilePixels) {
      const int32_t count = std::min(TilePixels, X1 - x);
      const TTile2 tile{Source, nullptr, x, y, 3 * count, std::min(TileRowsMax, Y1 - y)};
      const TNextRows next(tile.AsTile(), X0, X1, Y1);
      LoadTile2(tile, d);
      const int bands = tile.Bands();
      for (int32_t p = 0; p < count; p += 4) {
        next.Fetch(3 * (p / 4));
        next.Fetch(3 * (p / 4) + 1);
        next.Fetch(3 * (p / 4) + 2);
        const int32_t k = 3 * (p / 4);  // first dword
        const __m256i* d0 = &d[(k / 8) * Tile2Bands][k % 8];
        const __m256i* d1 = &d[((k + 1) / 8) * Tile2Bands][(k + 1) % 8];
        const __m256i* d2 = &d[((k + 2) / 8) * Tile2Bands][(k + 2) % 8];
        float* lines[4];
        for (int i = 0; i < 4; ++i)
          lines[i] = Engine->SourceLine(x + std::min(p + i, count - 1)) + y;
        for (int t = 0; t < bands; ++t) {
          const __m256i a = d0[8 * t], b = d1[8 * t], c = d2[8 * t];
          const __m256i m0 = _mm256_max_epu8(_mm256_max_epu8(a, _mm256_srli_epi32(a, 8)), _mm256_srli_epi32(a, 16));
          const __m256i m1 = _mm256_max_epu8(_mm256_max_epu8(_mm256_srli_epi32(a, 24), b), _mm256_srli_epi32(b, 8));
          const __m256i m2 = _mm256_max_epu8(_mm256_max_epu8(_mm256_srli_epi32(b, 16), _mm256_srli_epi32(b, 24)), c);
          const __m256i m3 = _mm256_max_epu8(_mm256_max_epu8(_mm256_srli_epi32(c, 8), _mm256_srli_epi32(c, 16)),
                                             _mm256_srli_epi32(c, 24));
          const __m256i m[4] = {m0, m1, m2, m3};
          const __m256i rows = tile.BandMask(t);
          for (int i = 0; i < 4 && p + i < count; ++i)
            StoreSamples2(lines[i] + 8 * t, _mm256_cvtepi32_ps(_mm256_and_si256(m[i], low)), rows, 8 * t + 8 <= tile.Rows);
        }
      }
    }
}
#endif

std::atomic<TQuickAverageKernel> PixelKernel{TQuickAverageKernel::Auto};

// The path asked for, or the next narrower one the processor has.
TQuickAverageKernel ChosenPath()
{
#ifdef LX_HAVE_AVX512_PATH
  const TQuickAverageKernel k = PixelKernel.load(std::memory_order_relaxed);
  if ((k == TQuickAverageKernel::Auto || k == TQuickAverageKernel::Avx512) && CpuHasAvx512())
    return TQuickAverageKernel::Avx512;
  if (k != TQuickAverageKernel::Portable && CpuHasAvx2())
    return TQuickAverageKernel::Avx2;
#endif
  return TQuickAverageKernel::Portable;
}

bool UseAvx512()
{
  return ChosenPath() == TQuickAverageKernel::Avx512;
}

bool UseAvx2()
{
  return ChosenPath() == TQuickAverageKernel::Avx2;
}
}  // namespace

// ---------------------------------------------------------------------------------------
// TLxB3Compute

void TLxB3Compute::SetKernel(TQuickAverageKernel Kernel)
{
  PixelKernel.store(Kernel, std::memory_order_relaxed);
}

TQuickAverageKernel TLxB3Compute::ActiveKernel()
{
  return ChosenPath();
}

int32_t TLxB3Compute::Width() const
{
  return std::min(FSourcePixels->FWidth, FTargetPixels->FWidth);
}

int32_t TLxB3Compute::Height() const
{
  return std::min(FSourcePixels->FHeight, FTargetPixels->FHeight);
}

bool TLxB3Compute::BuffersUsable() const
{
  // 24-bit pixels only; a buffer whose memory was refused has bounds but no bits.
  auto usable = [](const TLxPixels* p) {
    return p && (p->FBits || p->FWidth <= 0 || p->FHeight <= 0) && p->FBytesPerPixel == 3;
  };
  return usable(FSourcePixels) && usable(FTargetPixels);
}

bool TLxB3Compute::BeginPrepare()
{
  FreeAverages();
  if (!FSourcePixels || !BuffersUsable())
    return false;
  return CreateAverages();
}

void TLxB3Compute::FillRows(int32_t Y0, int32_t Y1)
{
  if (FSourcePixels && HasAverages())
    FillBlock(0, FSourcePixels->FWidth, std::max(Y0, 0), std::min(Y1, FSourcePixels->FHeight));
}

bool TLxB3Compute::Prepare()
{
  // Every sample is written below, so recycled source grids need no clearing.
  TQuickAverageRecycler recycler(true);
  if (!BeginPrepare())
    return false;
  RunBlocks(FSourcePixels->FWidth, FSourcePixels->FHeight, FShowProgress ? FProgress : nullptr,
            [this](int32_t X0, int32_t X1, int32_t Y0, int32_t Y1) { FillBlock(X0, X1, Y0, Y1); });
  return true;
}

bool TLxB3Compute::Apply()
{
  if (!HasAverages() || !BuffersUsable())
    return false;
  ComputeAverages();
  const bool sameSize = FSourcePixels->FWidth == FTargetPixels->FWidth
                        && FSourcePixels->FHeight == FTargetPixels->FHeight;
  // Where every pixel gets written anyway, the copy happens inside the columns.
  if (!(sameSize && WritesEveryPixel()))
    FTargetPixels->CopyFrom(*FSourcePixels);
  RunBlocks(Width(), Height(), FShowProgress ? FProgress : nullptr,
            [this](int32_t X0, int32_t X1, int32_t Y0, int32_t Y1) { ApplyBlock(X0, X1, Y0, Y1); });
  if (FProgress)
    FProgress->Reset(0);
  return true;
}

// ---------------------------------------------------------------------------------------
// Lighting

TLxBrightness3Compute::TLxBrightness3Compute()
{
  FLightenTo = 127;
}

void TLxBrightness3Compute::FreeAverages()
{
  FAverage.reset();
}

bool TLxBrightness3Compute::CreateAverages()
{
  // The threshold is fixed here; later changes of the target only change the gain.
  FAverage = std::make_unique<TQuickAverage>(FSourcePixels->FWidth, FSourcePixels->FHeight, FLightenTo);
  if (!FAverage->IsValid()) {
    FAverage.reset();
    return false;
  }
  FAverage->SetProgress(FProgress);
  return true;
}

int TLxBrightness3Compute::LevelRadii(int64_t PixelCount, TLxDiapason Diapason, int32_t* Radii, int Capacity)
{
  // An inverted range would average nothing and leave a stale result; take it as meant.
  if (Diapason.Min > Diapason.Max)
    std::swap(Diapason.Min, Diapason.Max);
  const double root = std::sqrt(static_cast<double>(std::max<int64_t>(PixelCount, 0)));
  int count = 0;
  for (int64_t b = Diapason.Max; b >= Diapason.Min && count < Capacity; --b) {
    const int32_t r = RoundRadius(std::ldexp(root, static_cast<int>(std::clamp<int64_t>(b - 8, -64, 64))));
    Radii[count++] = r;
    if (r <= 1)
      break;
  }
  return count;
}

void TLxBrightness3Compute::ComputeAverages()
{
  if (!FAverage)
    return;
  FAverage->SetProgress(FProgress);
  FAverage->Start(FShowProgress);
  int32_t radii[16];
  const int64_t pixels = static_cast<int64_t>(FTargetPixels->FWidth) * FTargetPixels->FHeight;
  const int count = LevelRadii(pixels, FDiapason, radii, 16);
  for (int i = 0; i < count; ++i)
    FAverage->Average(radii[i]);
}

void TLxBrightness3Compute::FillBlock(int32_t X0, int32_t X1, int32_t Y0, int32_t Y1)
{
  if (!FAverage)
    return;
  X1 = std::min(X1, std::min(FSourcePixels->FWidth, FAverage->Rows()));
  Y1 = std::min(Y1, std::min(FSourcePixels->FHeight, FAverage->Cols()));
#ifdef LX_HAVE_AVX512_PATH
  if (UseAvx512()) {
    FillLightingAvx512(FSourcePixels, FAverage.get(), X0, X1, Y0, Y1);
    return;
  }
  if (UseAvx2()) {
    FillLightingAvx2(FSourcePixels, FAverage.get(), X0, X1, Y0, Y1);
    return;
  }
#endif
  alignas(64) float tile[BlockColumns][TileRows];
  for (int32_t x0 = X0; x0 < X1; x0 += BlockColumns) {
    const int32_t count = std::min(X1 - x0, BlockColumns);
    for (int32_t y0 = Y0; y0 < Y1; y0 += TileRows) {
      const int32_t rows = std::min(TileRows, Y1 - y0);
      for (int32_t dy = 0; dy < rows; ++dy) {
        const uint8_t* p = Pixel(FSourcePixels, x0, y0 + dy);
        for (int32_t i = 0; i < count; ++i, p += 3)
          tile[i][dy] = static_cast<float>(std::max(p[0], std::max(p[1], p[2])));
      }
      for (int32_t i = 0; i < count; ++i)
        CopySamples(FAverage->SourceLine(x0 + i) + y0, tile[i], rows);
    }
  }
}

void TLxBrightness3Compute::ApplyBlock(int32_t X0, int32_t X1, int32_t Y0, int32_t Y1)
{
  if (!FAverage)
    return;
  const int32_t w = std::min(X1, std::min(Width(), FAverage->Rows()));
  const int32_t h = std::min(Y1, std::min(Height(), FAverage->Cols()));
#ifdef LX_HAVE_AVX512_PATH
  if (FLightenTo >= 1 && FLightenTo <= 65535 && UseAvx512()) {
    ScaleBlockAvx512(FSourcePixels, FTargetPixels, FAverage.get(), X0, w, Y0, h, FLightenTo);
    return;
  }
  if (FLightenTo >= 1 && FLightenTo <= 65535 && UseAvx2()) {
    ScaleBlockAvx2(FSourcePixels, FTargetPixels, FAverage.get(), X0, w, Y0, h, FLightenTo);
    return;
  }
#endif
  ScaleBlockPortable(FSourcePixels, FTargetPixels, FAverage.get(), X0, w, Y0, h, FLightenTo);
}

// ---------------------------------------------------------------------------------------
// Local contrast

TLxLocalContrastCompute::TLxLocalContrastCompute()
{
  FLightenTo = 15;
  FVolume = 4;
}

void TLxLocalContrastCompute::FreeAverages()
{
  FAverageR.reset();
  FAverageG.reset();
  FAverageB.reset();
}

bool TLxLocalContrastCompute::CreateAverages()
{
  const int32_t w = FSourcePixels->FWidth;
  const int32_t h = FSourcePixels->FHeight;
  FAverageR = std::make_unique<TQuickAverage>(w, h, FLightenTo);
  FAverageG = std::make_unique<TQuickAverage>(w, h, FLightenTo);
  FAverageB = std::make_unique<TQuickAverage>(w, h, FLightenTo);
  if (!FAverageR->IsValid() || !FAverageG->IsValid() || !FAverageB->IsValid()) {
    FreeAverages();
    return false;
  }
  return true;
}

int32_t TLxLocalContrastCompute::VolumeRadius(int64_t PixelCount, int32_t Volume)
{
  // Levels outside 1..7 take the nearest level.
  const int32_t level = std::clamp(Volume, 1, 7);
  const double divisor = std::ldexp(1.0, 11 - level);  // 1 -> 1024 ... 7 -> 16
  const int32_t r = RoundRadius(std::sqrt(static_cast<double>(std::max<int64_t>(PixelCount, 0))) / divisor);
  return r < 1 ? 1 : r;
}

void TLxLocalContrastCompute::ComputeAverages()
{
  if (!HasAverages())
    return;
  const int64_t pixels = static_cast<int64_t>(FTargetPixels->FWidth) * FTargetPixels->FHeight;
  const int32_t r = VolumeRadius(pixels, FVolume);
  for (TQuickAverage* e : {FAverageR.get(), FAverageG.get(), FAverageB.get()}) {
    e->SetProgress(FProgress);
    e->Start(FShowProgress);
  }
  for (TQuickAverage* e : {FAverageR.get(), FAverageG.get(), FAverageB.get()})
    e->Average(r);
}

void TLxLocalContrastCompute::FillBlock(int32_t X0, int32_t X1, int32_t Y0, int32_t Y1)
{
  if (!HasAverages())
    return;
  X1 = std::min(X1, std::min(FSourcePixels->FWidth, FAverageR->Rows()));
  Y1 = std::min(Y1, std::min(FSourcePixels->FHeight, FAverageR->Cols()));
  TQuickAverage* engines[3] = {FAverageB.get(), FAverageG.get(), FAverageR.get()};
#ifdef LX_HAVE_AVX512_PATH
  if (UseAvx512()) {
    FillCurveAvx512(FSourcePixels, engines, X0, X1, Y0, Y1);
    return;
  }
  if (UseAvx2()) {
    FillCurveAvx2(FSourcePixels, engines, X0, X1, Y0, Y1);
    return;
  }
#endif
  alignas(64) float tile[BlockColumns][TileRows];
  for (int32_t x0 = X0; x0 < X1; x0 += BlockColumns) {
    const int32_t count = std::min(X1 - x0, BlockColumns);
    for (int32_t y0 = Y0; y0 < Y1; y0 += TileRows) {
      const int32_t rows = std::min(TileRows, Y1 - y0);
      // One channel at a time; the tile's rows stay in the cache for the next channel.
      for (int c = 0; c < 3; ++c) {
        for (int32_t dy = 0; dy < rows; ++dy) {
          const uint8_t* p = Pixel(FSourcePixels, x0, y0 + dy) + c;
          for (int32_t i = 0; i < count; ++i, p += 3)
            tile[i][dy] = *p;
        }
        for (int32_t i = 0; i < count; ++i)
          CopySamples(engines[c]->SourceLine(x0 + i) + y0, tile[i], rows);
      }
    }
  }
}

int TLxLocalContrastCompute::ToneCurve(double V, double M, double K)
{
  const double p1x = (1.0 + K) * M / 2.0;
  const double p1y = (1.0 - K) * M / 2.0;
  const double p2x = M + (1.0 - K) * (255.0 - M) / 2.0;
  const double p2y = M + (1.0 + K) * (255.0 - M) / 2.0;
  double x1, y1, x2, y2;
  if (V < p1x) {
    x1 = 0.0, y1 = 0.0, x2 = p1x, y2 = p1y;
  } else if (V < p2x) {
    x1 = p1x, y1 = p1y, x2 = p2x, y2 = p2y;
  } else {
    x1 = p2x, y1 = p2y, x2 = 255.0, y2 = 255.0;
  }
  const double y = std::fabs(x2 - x1) <= 0.001 ? (y1 + y2) / 2.0 : y2 - (y2 - y1) * (x2 - V) / (x2 - x1);
  // The segments stay within 0..255; the clamp only guards the byte. A mean that is not a
  // number gives 0, the byte the conversion of such a value has always left on this platform.
  if (std::isnan(y))
    return 0;
  return static_cast<int>(std::clamp(RoundEven(y), 0.0, 255.0));
}

void TLxLocalContrastCompute::ApplyBlock(int32_t X0, int32_t X1, int32_t Y0, int32_t Y1)
{
  if (FLightenTo == 0 || !HasAverages())
    return;
  const int32_t w = std::min(X1, std::min(Width(), FAverageR->Rows()));
  const int32_t h = std::min(Y1, std::min(Height(), FAverageR->Cols()));
  const double k = FLightenTo / 50.0;
  const TQuickAverage* engines[3] = {FAverageB.get(), FAverageG.get(), FAverageR.get()};
#ifdef LX_HAVE_AVX512_PATH
  TCurveFloat curve;
  if (MakeCurveFloat(FLightenTo, curve) && UseAvx512()) {
    CurveBlockAvx512(FSourcePixels, FTargetPixels, engines, X0, w, Y0, h, curve, k);
    return;
  }
  if (MakeCurveFloat(FLightenTo, curve) && UseAvx2()) {
    CurveBlockAvx2(FSourcePixels, FTargetPixels, engines, X0, w, Y0, h, curve, k);
    return;
  }
#endif
  CurveBlockPortable(FSourcePixels, FTargetPixels, engines, X0, w, Y0, h, k);
}
