// LxHistogramView: a small painted histogram, red, green, blue and brightness overlaid.
#pragma once

#include <QWidget>

#include "kernels/LxHistogram.h"

class TLxHistogramView : public QWidget
{
  Q_OBJECT

public:
  explicit TLxHistogramView(QWidget* Parent = nullptr);

  // Copies the counts and repaints; an empty histogram shows only the frame.
  void SetHistogram(const TLxHistogram& Histogram);
  const TLxHistogram& Histogram() const { return FHistogram; }

  QSize sizeHint() const override { return {258, 82}; }
  QSize minimumSizeHint() const override { return {130, 50}; }

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  TLxHistogram FHistogram;
};
