#pragma once

// Vector paths of the Lighting / Local contrast per-pixel steps, one namespace per
// instruction set (one body, kernels/LxB3ComputeKernels.inc), and what they share with the
// portable path: the exact double forms of single values that the float forms fall back to.

#include "kernels/LxBitmap.h"
#include "kernels/QuickAverage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#define LX_B3_VECTOR_PATHS 1
#endif

// Everything here is shared by translation units built for different instruction sets, so
// the functions have internal linkage: no unit ever calls another one's wide build of them.
namespace LxB3Simd {

// Tiles of the vector paths: up to TilePixels pixels (768 bytes) by TileRowsMax rows,
// turned around in a buffer so that every engine line is read or written 2 KB at a time
// and every image row 768 bytes at a time, long enough pieces for the processor to stream
// both.
constexpr int32_t TilePixels = 256;
constexpr int32_t TileRowsMax = 512;
// Engine lines are fetched this many bytes (Local contrast) or pixels (Lighting) ahead.
constexpr int32_t PrefetchBytes = 12;
constexpr int32_t PrefetchPixels = 4;

static inline uint8_t* Pixel(const TLxPixels* P, int32_t X, int32_t Y)
{
  return P->FBits + static_cast<ptrdiff_t>(Y) * P->FStride + static_cast<ptrdiff_t>(X) * 3;
}

// ---------------------------------------------------------------------------------------
// Exact forms of single values: the double arithmetic of the portable path, lane for lane.
// The float paths fall back to them wherever their own result might round differently.

// One value of the tone curve; a mean that is not a number gives 0, as the portable path's
// vector conversion does.
static inline uint8_t CurveExact(int32_t V, float Mean, double K)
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
static inline double LightingGain(float Mean, double Target)
{
  const double g = Target / (Mean >= 0.1 ? static_cast<double>(Mean) : 0.1);
  return g > 1.0 ? (g < 256.0 ? g : 256.0) : 1.0;
}

static inline uint8_t ScaleExact(int32_t V, double Gain)
{
  const int32_t r = static_cast<int32_t>((static_cast<double>(V) * Gain + 0x1p52) - 0x1p52);
  return static_cast<uint8_t>(r < 255 ? r : 255);
}

// ---------------------------------------------------------------------------------------
// Float forms.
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

// Lighting in float: gain = target / max(m, 0.1) (divided, or from an approximate
// reciprocal refined once: relative error below 1.1 * 2^-24), times the target and the
// channel: below 3.5 * 2^-24 relative in all, so under 1e-4 for products below 255. A
// product clipped to 255 is at least 254.99 and rounds there either way; other products
// farther than LightingLimit from a half-integer round as the double product does. Gains
// below 1 are raised to 1, which leaves the pixel exactly; where the double gain is just
// above 1 the float one is within the bound of it. A mean below 0.1, or not a number,
// divides 0.1 (in float 0.1f: 2^-26 relative, within the bound); an infinite one leaves
// the pixel.
constexpr float LightingLimit = 0.5f - 1e-4f;

// Local contrast by the double form (the portable path) over columns [X0, X1) of rows
// [Y0, Y1); Engines are those of blue, green and red. The float paths hand it tiles whose
// means lie outside the range of their form. Channel 0..2 applies that channel alone (the
// others copied over; Source may then be Target), -1 all three.
void CurveBlockPortable(const TLxPixels* Source, TLxPixels* Target, const TQuickAverage* const* Engines,
                        int32_t X0, int32_t X1, int32_t Y0, int32_t Y1, double K, int Channel);

}  // namespace LxB3Simd

// The entry points of one instruction set's paths; each covers columns [X0, X1) of rows
// [Y0, Y1), and Engines are those of blue, green and red.
#define LX_B3_DECLARE_KERNELS(NS)                                                                                  \
  namespace NS {                                                                                                   \
  /* Lighting samples, max(R, G, B). */                                                                            \
  void FillLighting(const TLxPixels* Source, TQuickAverage* Engine, int32_t X0, int32_t X1, int32_t Y0,           \
                    int32_t Y1);                                                                                   \
  /* Local contrast samples, one engine per channel, as bytes or floats as it keeps them. */                       \
  void FillCurve(const TLxPixels* Source, TQuickAverage* const* Engines, int32_t X0, int32_t X1, int32_t Y0,     \
                 int32_t Y1);                                                                                      \
  /* Lighting for a target of 1..65535. */                                                                         \
  void ScaleBlock(const TLxPixels* Source, TLxPixels* Target, const TQuickAverage* Engine, int32_t X0,           \
                  int32_t X1, int32_t Y0, int32_t Y1, int32_t LightenTo);                                          \
  /* Local contrast for an amount with a float form C; K is the amount as the double form takes it. */            \
  /* Channel as CurveBlockPortable's. */                                                                           \
  void CurveBlock(const TLxPixels* Source, TLxPixels* Target, const TQuickAverage* const* Engines, int32_t X0,   \
                  int32_t X1, int32_t Y0, int32_t Y1, const LxB3Simd::TCurveFloat& C, double K, int Channel);      \
  }

#ifdef LX_B3_VECTOR_PATHS
LX_B3_DECLARE_KERNELS(LxB3ComputeAvx2)
LX_B3_DECLARE_KERNELS(LxB3ComputeAvx512)
#endif

#undef LX_B3_DECLARE_KERNELS
