#include "tools/tone/LxHistogramView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

TLxHistogramView::TLxHistogramView(QWidget* Parent)
  : QWidget(Parent)
{
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(82);
}

void TLxHistogramView::SetHistogram(const TLxHistogram& Histogram)
{
  FHistogram = Histogram;
  update();
}

void TLxHistogramView::paintEvent(QPaintEvent*)
{
  QPainter P(this);
  const QRectF Area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  P.fillRect(rect(), QColor(24, 24, 24));
  P.setPen(palette().color(QPalette::Mid));
  P.drawRect(Area);
  if (FHistogram.Count == 0)
    return;
  const QRectF Plot = Area.adjusted(1, 2, -1, -1);
  const double Peak = FHistogram.Peak();
  const auto Curve = [&](const uint32_t* Bins) {
    QPainterPath Path(QPointF(Plot.left(), Plot.bottom()));
    for (int I = 0; I < 256; ++I) {
      const double X = Plot.left() + Plot.width() * (I + 0.5) / 256.0;
      // The ends may hold far more than the peak; they are cut at the top.
      const double H = std::min(1.0, Bins[I] / Peak) * Plot.height();
      Path.lineTo(X, Plot.bottom() - H);
    }
    Path.lineTo(Plot.right(), Plot.bottom());
    Path.closeSubpath();
    return Path;
  };
  P.setRenderHint(QPainter::Antialiasing);
  // Brightness as a grey area behind, the channels as translucent areas added on top, so
  // where they agree the curves mix to white.
  P.setPen(Qt::NoPen);
  P.setBrush(QColor(150, 150, 150, 110));
  P.drawPath(Curve(FHistogram.Brightness));
  P.setCompositionMode(QPainter::CompositionMode_Plus);
  const struct
  {
    const uint32_t* Bins;
    QColor Color;
  } Channels[] = {{FHistogram.Red, QColor(200, 40, 40)},
                  {FHistogram.Green, QColor(40, 180, 40)},
                  {FHistogram.Blue, QColor(50, 70, 220)}};
  for (const auto& C : Channels) {
    P.setBrush(C.Color);
    P.drawPath(Curve(C.Bins));
  }
  P.setCompositionMode(QPainter::CompositionMode_SourceOver);
  P.setBrush(Qt::NoBrush);
  P.setPen(QPen(QColor(235, 235, 235), 1.2));
  P.drawPath(Curve(FHistogram.Brightness));
}
