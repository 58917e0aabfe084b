#pragma once

// The processor's instruction-set extensions, detected once, and the levels the kernels'
// vector paths are built for. Every path choice asks here, so that a path is only taken
// where each instruction it was compiled with can run.
//
// HALVORA_CPU=avx512|avx2|portable (unset or "auto": the widest the processor has) narrows
// the features every path choice sees, so that each path can be measured on one machine.

#include <string>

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

// The widest family of vector paths the features allow.
enum class TLxCpuPath { Portable, Avx2, Avx512 };

// The features the kernels may use: the processor's, narrowed by HALVORA_CPU (all false off
// x86). Read once; a bad value is named on standard error the first time.
const TLxCpuFeatures& LxCpuFeatures();
// The processor's own features, whatever HALVORA_CPU says.
const TLxCpuFeatures& LxProcessorFeatures();

TLxCpuPath LxCpuPathOf(const TLxCpuFeatures& Features);
// "AVX-512", "AVX2" or "portable": the path the kernels take (not translated: instruction-set
// names).
const char* LxCpuPathName(TLxCpuPath Path);
inline const char* LxCpuPathName() { return LxCpuPathName(LxCpuPathOf(LxCpuFeatures())); }

// The processor's features narrowed to what Value asks for (null or empty: nothing asked).
// An unknown value, or a path the processor lacks, leaves the widest path it has and puts
// the reason into Message; otherwise Message is left empty.
TLxCpuFeatures LxNarrowCpuFeatures(const TLxCpuFeatures& Processor, const char* Value, std::string& Message);
