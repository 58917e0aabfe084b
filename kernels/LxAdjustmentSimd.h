#pragma once

// Vector rows of colour adjustment: the same bytes as the portable forms.

#include <cstdint>

// Tables with byte permutes (AVX-512 with VBMI), 64 pixels at a time.
namespace LxAdjustmentVbmi {
// Whether the processor has the instructions (and the kernel path allows AVX-512).
bool Usable();
// Dest pixel := (Blue[b], Green[g], Red[r]) of the Source pixel, Count pixels.
void TablesRow(const uint8_t* Source, uint8_t* Dest, int32_t Count, const uint8_t* Blue, const uint8_t* Green,
               const uint8_t* Red);
}  // namespace LxAdjustmentVbmi

// Saturation on AVX-512 (byte, doubleword and quadword lanes), 16 pixels at a time.
namespace LxAdjustmentAvx512 {
bool Usable();
// Out[max * 256 + min] := the darkest channel's new level for Strength, every 0 <= min < max
// <= 255 (other entries untouched).
void Levels(int32_t Strength, double* Out);
// Saturation of Count pixels; strengths within -50..50. Level: the tables of Levels for the
// blue, green and red strengths, 65536 entries each (those of a zero strength unused).
void SaturateRow(const uint8_t* Source, uint8_t* Dest, int32_t Count, int32_t Red, int32_t Green, int32_t Blue,
                 const double* Level);
// Q[i] := A[i] / B[i] as the saturation rows divide (B[i] an integer 1..255), for tests.
void Quotients(const double* A, const double* B, double* Q, int32_t Count);
}  // namespace LxAdjustmentAvx512

// Saturation on AVX2, 8 pixels at a time; the same tables as the AVX-512 rows.
namespace LxAdjustmentAvx2 {
// Whether the processor has AVX2 (and the kernel path allows it).
bool Usable();
void Levels(int32_t Strength, double* Out);
void SaturateRow(const uint8_t* Source, uint8_t* Dest, int32_t Count, int32_t Red, int32_t Green, int32_t Blue,
                 const double* Level);
}  // namespace LxAdjustmentAvx2
