/*
 * Gives bodies to the rectangle, pixel-format, pixel-buffer and resampling functions that the
 * bitmap code calls. As shown, each one ignores its arguments and either does nothing or returns
 * false, zero or an empty value.
 */
#include "imaging/LxL/LxBitmap.h"

// Temporary stubs; the implementation follows.
bool IntersectRect(TRect& Dest, const TRect& A, const TRect& B) { Dest = TRect(); return false; }
int PixelFormatBits(uint32_t) { return 0; }
int PixelFormatBytes(uint32_t) { return 0; }
int64_t PixelStride(int, int64_t) { return 0; }
void TLxPixels::CopyFrom(const TLxPixels&) {}
void TLxPixels::CopyRect(int32_t, int32_t, const TRect&, const TLxPixels&) {}
void InitPixels(TLxPixels&, const TRect&, void*, uint32_t, int32_t) {}
TLxPixelBuffer::~TLxPixelBuffer() {}
bool TLxPixelBuffer::SetBounds(const TRect&, bool) { return false; }
// TLxLTBitmap::CopyTo returns false whenever this does, before it copies any pixels.
bool TLxPixelBuffer::SetFormat(uint32_t, const TRect&) { return false; }
void TLxPixelBuffer::Clear() {}
double TWindowedSincResampler::Filter(double) const { return 0; }
double TLanczosResampler::Window(double) const { return 0; }
double Sinc(double) { return 0; }
TMappingTable BuildMappingTable(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, const TPixelResampler&) { return {}; }
void Resample(TLxPixels&, const TRect&, const TRect&, const TPixelResampler&, const TRect&, const TLxPixels&) {}
bool ScaleToFit(int, int, int, int, int&, int&) { return false; }
void BlendPixel(uint8_t*, int, uint32_t) {}
