#pragma once

// Rows of colour adjustment with byte permutes (AVX-512 with VBMI): the same bytes as the
// portable forms, 64 pixels of tables or 16 pixels of saturation at a time.

#include <cstdint>

namespace LxAdjustmentVbmi {
// Whether the processor has the instructions (and the kernel path allows AVX-512).
bool Usable();
// Dest pixel := (Blue[b], Green[g], Red[r]) of the Source pixel, Count pixels.
void TablesRow(const uint8_t* Source, uint8_t* Dest, int32_t Count, const uint8_t* Blue, const uint8_t* Green,
               const uint8_t* Red);
// Saturation of Count pixels; strengths within -50..50.
// Q[i] := A[i] / B[i] as the saturation rows divide (B[i] an integer 1..255), for tests.
void Quotients(const double* A, const double* B, double* Q, int32_t Count);
void SaturateRow(const uint8_t* Source, uint8_t* Dest, int32_t Count, int32_t Red, int32_t Green, int32_t Blue);
}  // namespace LxAdjustmentVbmi
