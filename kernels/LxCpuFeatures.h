#pragma once

// The processor's instruction-set extensions, detected once, and the levels the kernels'
// vector paths are built for. Every path choice asks here, so that a path is only taken
// where each instruction it was compiled with can run.

struct TLxCpuFeatures
{
  bool Ssse3 = false;
  bool Avx2 = false;
  bool Fma = false;
  bool Avx512F = false;
  bool Avx512BW = false;
  bool Avx512DQ = false;
  bool Avx512VL = false;
  bool Avx512Vbmi = false;

  // Byte shuffles of 16-byte vectors (mirrored rows).
  bool HasSsse3() const { return Ssse3; }
  // 256-bit integer vectors (pixel rows, the local-mean engine).
  bool HasAvx2() const { return Avx2; }
  // 256-bit vectors with fused multiply-add (the Lighting / Local contrast steps).
  bool HasAvx2Fma() const { return Avx2 && Fma; }
  // 512-bit vectors with byte and word lanes (pixel rows).
  bool HasAvx512BW() const { return Avx512F && Avx512BW; }
  // Besides, masks on 128/256-bit vectors and the doubleword/quadword extras (the
  // local-mean engine).
  bool HasAvx512BWDQVL() const { return HasAvx512BW() && Avx512DQ && Avx512VL; }
  // Besides, byte permutes across the vector and fused multiply-add (the Lighting / Local
  // contrast steps).
  bool HasAvx512VbmiFma() const { return HasAvx512BWDQVL() && Avx512Vbmi && Fma; }
};

// The features of the processor this runs on (all false off x86).
const TLxCpuFeatures& LxCpuFeatures();
