#pragma once

// Straightforward forms of the local-mean engine and of the Lighting / Local contrast
// arithmetic, written from the rules alone (no running state shared with the engine, one
// sample at a time), so the fast paths can be compared with them byte for byte.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace EngineReference {

struct Grid
{
  int Rows = 0;
  int Cols = 0;
  std::vector<float> V;
  Grid(int R, int C) : Rows(R), Cols(C), V(static_cast<size_t>(R) * C, 0.0f) {}
  float& At(int R, int C) { return V[static_cast<size_t>(R) * Cols + C]; }
  float At(int R, int C) const { return V[static_cast<size_t>(R) * Cols + C]; }
};

// Means of one line with the single-precision running sum, in the documented order.
inline std::vector<float> LineMeans(const std::vector<float>& v, int r)
{
  const int N = static_cast<int>(v.size());
  std::vector<float> out(N);
  float S = 0.0f;
  int n = 0;
  for (int k = 0; k < std::min(r, N); ++k) {
    S += v[k];
    ++n;
  }
  for (int p = 0; p < N; ++p) {
    if (p - r > 0) {
      S -= v[p - r - 1];
      --n;
    }
    if (p + r < N) {
      S += v[p + r];
      ++n;
    }
    out[p] = static_cast<float>(static_cast<double>(S) / n);
  }
  return out;
}

inline float Blend(float A, float v, float T)
{
  if (A > T)
    return std::min(A, v);
  if (A > v) {
    const float c = static_cast<float>(static_cast<long double>(A) / T);
    const long double one = 1.0L;
    return static_cast<float>((one - c) * A + static_cast<long double>(c) * v);
  }
  return A;
}

// One Average: first pass along the second index, second pass along the first, combined
// into Result (First: overwritten).
inline void Average(const Grid& Source, Grid& Result, int r, bool First, int Threshold)
{
  Grid temp(Source.Rows, Source.Cols);
  for (int i = 0; i < Source.Rows; ++i) {
    std::vector<float> line(Source.Cols);
    for (int j = 0; j < Source.Cols; ++j)
      line[j] = Source.At(i, j);
    const std::vector<float> m = LineMeans(line, r);
    for (int j = 0; j < Source.Cols; ++j)
      temp.At(i, j) = m[j];
  }
  for (int j = 0; j < Source.Cols; ++j) {
    std::vector<float> line(Source.Rows);
    for (int i = 0; i < Source.Rows; ++i)
      line[i] = temp.At(i, j);
    const std::vector<float> m = LineMeans(line, r);
    for (int i = 0; i < Source.Rows; ++i)
      Result.At(i, j) = First ? m[i] : Blend(Result.At(i, j), m[i], static_cast<float>(Threshold));
  }
}

// A 24-bit image with its own rows (stride padded to 4 bytes).
struct Image
{
  int W = 0;
  int H = 0;
  int Stride = 0;
  std::vector<uint8_t> Bytes;
  Image(int w, int h) : W(w), H(h), Stride(((24 * w + 31) / 32) * 4), Bytes(static_cast<size_t>(Stride) * h, 0) {}
  uint8_t* Px(int x, int y) { return Bytes.data() + static_cast<size_t>(y) * Stride + 3 * x; }
  const uint8_t* Px(int x, int y) const { return Bytes.data() + static_cast<size_t>(y) * Stride + 3 * x; }
};

// Lighting over the whole image, levels from Max down to Min, stop after radius <= 1.
inline Image Lighting(const Image& In, int Target, int Threshold, int Min, int Max)
{
  Grid src(In.W, In.H), avg(In.W, In.H);
  for (int x = 0; x < In.W; ++x)
    for (int y = 0; y < In.H; ++y) {
      const uint8_t* p = In.Px(x, y);
      src.At(x, y) = static_cast<float>(std::max({p[0], p[1], p[2]}));
    }
  bool first = true;
  for (int b = Max; b >= Min; --b) {
    const double root = std::sqrt(static_cast<double>(In.W) * In.H);
    const int r = static_cast<int>(std::nearbyint(root / std::pow(2.0, 8 - b)));
    Average(src, avg, r, first, Threshold);
    first = false;
    if (r <= 1)
      break;
  }
  Image out = In;
  for (int y = 0; y < In.H; ++y)
    for (int x = 0; x < In.W; ++x) {
      const double m = avg.At(x, y);
      const double d = m >= 0.1 ? m : 0.1;
      const double gain = Target / d;
      if (gain <= 1)
        continue;
      for (int c = 0; c < 3; ++c)
        out.Px(x, y)[c] = static_cast<uint8_t>(std::nearbyint(std::min(In.Px(x, y)[c] * gain, 255.0)));
    }
  return out;
}

inline int Curve(double v, double m, double k)
{
  const double P1x = (1 + k) * m / 2, P1y = (1 - k) * m / 2;
  const double P2x = m + (1 - k) * (255 - m) / 2, P2y = m + (1 + k) * (255 - m) / 2;
  double x1 = P2x, y1 = P2y, x2 = 255, y2 = 255;
  if (v < P1x)
    x1 = 0, y1 = 0, x2 = P1x, y2 = P1y;
  else if (v < P2x)
    x1 = P1x, y1 = P1y, x2 = P2x, y2 = P2y;
  if (std::fabs(x2 - x1) <= 0.001)
    return static_cast<int>(std::nearbyint((y1 + y2) / 2));
  return static_cast<int>(std::nearbyint(y2 - (y2 - y1) * (x2 - v) / (x2 - x1)));
}

// Per-channel local means of radius r (channel 0 blue, 1 green, 2 red).
inline Grid ChannelMeans(const Image& In, int Channel, int r)
{
  Grid src(In.W, In.H), avg(In.W, In.H);
  for (int x = 0; x < In.W; ++x)
    for (int y = 0; y < In.H; ++y)
      src.At(x, y) = In.Px(x, y)[Channel];
  Average(src, avg, r, true, 0);
  return avg;
}

inline Image LocalContrast(const Image& In, int Amount, int r)
{
  Image out = In;
  if (Amount == 0)
    return out;
  const double k = Amount / 50.0;
  for (int c = 0; c < 3; ++c) {
    const Grid m = ChannelMeans(In, c, r);
    for (int y = 0; y < In.H; ++y)
      for (int x = 0; x < In.W; ++x)
        out.Px(x, y)[c] = static_cast<uint8_t>(Curve(In.Px(x, y)[c], m.At(x, y), k));
  }
  return out;
}

}  // namespace EngineReference
