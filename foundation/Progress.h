// Progress: the one shared progress meter of long computations, over the status bar's
// progress bar. Kernels see it through ILxProgress.
#pragma once

#include <QPointer>
#include <QProgressBar>

#include "kernels/LxProgress.h"

class TProgressMeter : public ILxProgress
{
public:
  // Bar may be null (no window): the meter then only counts.
  explicit TProgressMeter(QProgressBar* Bar = nullptr);

  // The bar's maximum becomes Max, or FDefaultMax when Max is 0; its position 0.
  void Reset(int Max) override;
  // Advances the bar by one step.
  void Step() override;

  QProgressBar* Bar() const { return FBar; }
  int DefaultMax() const { return FDefaultMax; }
  void SetDefaultMax(int Value) { FDefaultMax = Value; }

private:
  QPointer<QProgressBar> FBar;  // not owned: the main window owns it
  int FDefaultMax = 0;
};

// The process-wide meter; created at start-up, released by the common data module.
extern TProgressMeter* ProgressMeter;
