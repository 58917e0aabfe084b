#pragma once

// The local-mean engine of the tone tools: a Rows x Cols grid of 32-bit float samples,
// box means of any radius in time independent of the radius, and a fixed rule that folds
// the means of several radii into one result.
//
// Results are bit-exact and do not depend on the number of threads or on the processor:
// every line keeps its own single-precision running sum in the documented order, whether
// it runs alone (portable path) or as one lane of a vector (AVX2, AVX-512).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

class ILxProgress;

// Code paths of the engine. Auto picks the widest one the processor supports; tests and
// benchmarks pin one to compare them.
enum class TQuickAverageKernel { Auto, Portable, Avx2, Avx512 };

// Longest lines (Cols) that byte samples are granted for: a line's sum of samples up to 255
// stays exact in single precision.
inline constexpr int32_t kQuickAverageMaxByteCols = ((1 << 24) - 1) / 255;

class TQuickAverage
{
public:
  // Grids are zero-filled. When the memory is refused, or a side exceeds 2^24 - 1 (counts
  // must stay exact in single precision), IsValid is false, the grid is empty and Average
  // does nothing; callers check IsValid before feeding samples.
  // ByteSamples asks for samples that are whole numbers 0..255, kept as bytes: a quarter of
  // the memory, and every Average runs both passes in one sweep without the intermediate
  // grid (sums of such samples along a line are exact in single precision, so the first
  // pass can be taken in any order). Granted when Cols * 255 stays below 2^24; see
  // HasByteSamples.
  TQuickAverage(int32_t Rows, int32_t Cols, int32_t Threshold, bool ByteSamples = false);
  ~TQuickAverage();
  TQuickAverage(const TQuickAverage&) = delete;
  TQuickAverage& operator=(const TQuickAverage&) = delete;

  bool IsValid() const { return FValid; }
  int32_t Rows() const { return FRows; }
  int32_t Cols() const { return FCols; }
  int32_t Threshold() const { return FThreshold; }

  // Samples kept as bytes: fill them through SourceBytes (SourceLine is null then).
  bool HasByteSamples() const { return FBytes != nullptr; }

  // Indices are not checked: Row in 0..Rows-1, Col in 0..Cols-1. Byte samples take Value
  // converted to a byte (a whole number 0..255 is meant).
  void SetValue(int32_t Row, int32_t Col, float Value)
  {
    if (FBytes)
      FBytes[Index(Row, Col)] = static_cast<uint8_t>(Value);
    else
      FSource[Index(Row, Col)] = Value;
  }
  float GetAverage(int32_t Row, int32_t Col) const
  {
    return FAverageStale.load(std::memory_order_acquire) ? 0.0f : FAverage[Index(Row, Col)];
  }

  // Whole lines (Cols values each) for fast filling and reading.
  float* SourceLine(int32_t Row) { return FSource ? FSource + Index(Row, 0) : nullptr; }
  uint8_t* SourceBytes(int32_t Row) { return FBytes ? FBytes + Index(Row, 0) : nullptr; }
  const float* AverageLine(int32_t Row) const
  {
    if (FAverageStale.load(std::memory_order_acquire))
      ClearStaleAverage();
    return FAverage + Index(Row, 0);
  }

  // The meter that passes advance when ShowProgress is set; nullptr for none.
  void SetProgress(ILxProgress* Progress) { FProgress = Progress; }

  // The next Average overwrites the result instead of combining.
  void Start(bool ShowProgress);
  // Box means of the given radius (along the second index, then along the first), folded
  // into the result. A negative radius counts as 0.
  void Average(int32_t Radius);
  // Average of each radius in turn; with byte samples all of them in one sweep.
  void AverageLevels(const int32_t* Radii, int Count);

  // Path used by Average; Auto by default. A path the processor lacks falls back to the
  // next narrower one.
  static void SetKernel(TQuickAverageKernel Kernel);
  static TQuickAverageKernel ActiveKernel();

  // Bytes of grid storage: 12 per sample, 5 with byte samples.
  size_t StorageBytes() const { return FBytes ? FGridBytes + FByteGridBytes : 3 * FGridBytes; }

  // Has the system map up to MaxBytes more of the grids (the samples, the first pass's
  // output if there is one, then the result), so that a thread with time to spare pays for their page
  // faults instead of the filling and the passes. Contents stay as they are; nothing is
  // left to do once an Average has run. True while some remain.
  // Without Result the result grid is left for the first Average to map.
  bool MapAhead(size_t MaxBytes, bool Result = true);

  // Gives the result grid's pages back to the system: it reads as zeros until the next
  // Average, which maps them anew. For a caller that uses one engine's means at a time.
  void ReleaseResult();

private:
  size_t Index(int32_t Row, int32_t Col) const
  {
    return static_cast<size_t>(Row) * static_cast<size_t>(FCols) + static_cast<size_t>(Col);
  }
  void ClearStaleAverage() const;
  static void ReleaseGrid(float* P, size_t Bytes);
  void FirstPass(int32_t Radius, TQuickAverageKernel Kernel);
  void SecondPass(int32_t Radius, TQuickAverageKernel Kernel);
  void SweepBytes(const int32_t* Radii, int Count, TQuickAverageKernel Kernel);

  float* FAverage = nullptr;
  float* FTemp = nullptr;
  float* FSource = nullptr;
  uint8_t* FBytes = nullptr;  // byte samples, instead of FSource and FTemp
  size_t FByteGridBytes = 0;
  int32_t FRows = 0;
  int32_t FCols = 0;
  int32_t FThreshold = 0;
  bool FFirst = true;
  bool FShowProgress = false;

  bool FValid = false;
  size_t FGridBytes = 0;
  ILxProgress* FProgress = nullptr;
  // Per-thread transposition buffer of the first pass: one block of lines, Cols samples
  // long (proportional to one side, not to the grid).
  float* FScratch = nullptr;
  size_t FScratchBytes = 0;
  int FScratchSlots = 0;
  size_t FMappedAhead = 0;  // bytes of FSource (or FBytes), FTemp, then FAverage that MapAhead has done
  bool FAveraged = false;
  // A recycled result grid still holds an earlier engine's means: it reads as zeros until
  // the first Average overwrites it (or until a line of it is asked for).
  mutable std::atomic<bool> FAverageStale{false};
  mutable std::mutex FStaleMutex;
};

// While one lives on a thread, engines destroyed on that thread hand their grids to it and
// engines created there of the same size take them back, so that computing again at the
// same size (free the engines, create them anew) touches no fresh pages. Whatever is left
// is freed when it ends. With SourcesFilled the creator promises to write every source
// sample before the first Average, so recycled source grids are not cleared.
class TQuickAverageRecycler
{
public:
  explicit TQuickAverageRecycler(bool SourcesFilled);
  ~TQuickAverageRecycler();
  TQuickAverageRecycler(const TQuickAverageRecycler&) = delete;
  TQuickAverageRecycler& operator=(const TQuickAverageRecycler&) = delete;

private:
  friend class TQuickAverage;
  struct TBlock
  {
    float* Memory;
    size_t Bytes;
  };
  static TQuickAverageRecycler* Active();
  // A parked block of exactly Bytes, or nullptr.
  float* Take(size_t Bytes);
  // False when no room is left: the caller frees the block itself.
  bool Park(float* Memory, size_t Bytes);

  bool FSourcesFilled;
  bool FOwner = false;
  static constexpr int Capacity = 16;
  TBlock FBlocks[Capacity] = {};
  int FCount = 0;
};

// Single-sample helpers shared by every code path, so each path applies the very same
// arithmetic. Exposed for the tests.
namespace QuickAverageDetail {

// The combination rule: A is the stored result, V the new mean, T the threshold as float.
inline float Combine(float A, float V, float T)
{
  if (A > T)
    return V < A ? V : A;
  if (A > V) {
    const float c = A / T;
    // Extended precision, rounded once to single.
    const long double r = (1.0L - static_cast<long double>(c)) * static_cast<long double>(A)
                          + static_cast<long double>(c) * static_cast<long double>(V);
    return static_cast<float>(r);
  }
  return A;
}

// Box means of one line of N values spaced Step apart, written Step apart into Out
// (Out may not alias In). The straightforward form of the running sum.
void BoxLine(const float* In, ptrdiff_t InStep, float* Out, ptrdiff_t OutStep, int32_t N, int32_t Radius);

}  // namespace QuickAverageDetail
