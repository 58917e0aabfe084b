#pragma once

// Progress of a long computation as kernels see it: no toolkit, no status bar.
// The program's progress meter implements it; kernels call Step once per line or band.
class ILxProgress
{
public:
  virtual ~ILxProgress() = default;
  virtual void Reset(int Max) = 0;  // Max 0 means "the meter's default maximum"
  virtual void Step() = 0;
};
