#include "foundation/Progress.h"

TProgressMeter* ProgressMeter = nullptr;

TProgressMeter::TProgressMeter(QProgressBar* Bar)
  : FBar(Bar)
{
}

void TProgressMeter::Reset(int Max)
{
  if (!FBar)
    return;
  const int Limit = Max == 0 ? FDefaultMax : Max;
  // An empty range would turn the bar into a busy indicator; an empty bar is meant.
  FBar->setRange(0, Limit > 0 ? Limit : 1);
  FBar->setValue(0);
}

void TProgressMeter::Step()
{
  if (!FBar)
    return;
  // The bar repaints itself at once when its picture changes, so progress shows even while
  // the computation keeps the event loop waiting.
  // Past the maximum the bar starts over, as the platform's bars do.
  const int Next = FBar->value() + 1;
  FBar->setValue(Next <= FBar->maximum() ? Next : FBar->minimum());
}
