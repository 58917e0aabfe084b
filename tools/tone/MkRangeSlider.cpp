/*
 * Draws and drives a two-thumb range slider. TmkPointsArray turns a thumb style into a mirrored,
 * turned and enlarged outline. TmkThumbBitmap rasterises that outline into an image with light and
 * dark rims, then stamps it onto the slider's canvas, saving and restoring the pixels it covers.
 * Changes of bounds or positions, whether from a setter, an arrow key or a drag, end in
 * ChangeBound, SetMinPosition or SetMaxPosition, which fire the events and then either move the
 * thumbs on the canvas or mark the canvas for rebuilding. BuildThumbs must run before
 * UpdateLayout, which sizes the ruler and FPixelsPerUnit from the thumb image.
 */
#include "tools/tone/MkRangeSlider.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QSizePolicy>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>

namespace {

// Kept as 64-bit so sums of two ints can be compared against the int range before narrowing.
constexpr int64_t IntLow = std::numeric_limits<int>::min();
constexpr int64_t IntHigh = std::numeric_limits<int>::max();

int ClampToInt(int64_t Value)
{
  // Saturates: INT_MAX + 1 computed in 64 bits comes back as INT_MAX rather than wrapping.
  return static_cast<int>(std::clamp(Value, IntLow, IntHigh));
}

// Round to nearest, halves to even; out-of-range results saturate instead of overflowing.
int RoundToInt(long double Value)
{
  // A NaN cannot be compared with the limits, so it counts as 0.
  if (std::isnan(Value))
    return 0;
  // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4; 3e9 lies past IntHigh and returns
  // INT_MAX.
  const long double r = std::nearbyintl(Value);
  if (r <= static_cast<long double>(IntLow))
    return static_cast<int>(IntLow);
  if (r >= static_cast<long double>(IntHigh))
    return static_cast<int>(IntHigh);
  return static_cast<int>(r);
}

bool IsArrowKey(int Key)
{
  return Key == Qt::Key_Left || Key == Qt::Key_Right || Key == Qt::Key_Up || Key == Qt::Key_Down;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Thumb outlines
// ---------------------------------------------------------------------------------------------

TmkPointsArray TmkPointsArray::ForStyle(TmkThumbStyle Style)
{
  switch (Style) {
  case rsTriangle:
    // Each result is {hot spot, outline points} in unscaled pixel units, before any mirroring or
    // turning.
    return {{3, 3}, {{3, 0}, {3, 6}, {0, 3}}};
  case rsCorner:
    return {{6, 3}, {{0, 0}, {6, 0}, {6, 6}}};
  case rsArrow:
    return {{7, 4}, {{0, 3}, {3, 3}, {3, 0}, {7, 4}, {3, 8}, {3, 5}, {0, 5}}};
  case rsStandard:
  default:
    // Unknown style values fall back to the standard outline.
    return {{3, 3}, {{0, 0}, {3, 0}, {3, 7}, {0, 4}}};
  }
}

TmkPointsArray TmkPointsArray::Transformed(bool Mirror, int Quarters, int Scale) const
{
  TmkPointsArray r = *this;
  // Reversing the points after negating x keeps the outline's winding direction. For example, the
  // standard outline (0,0),(3,0),(3,7),(0,4) becomes (0,4),(-3,7),(-3,0),(0,0) with hot spot
  // (-3,3); the shift below then moves it right by 3.
  if (Mirror) {
    for (QPoint& p : r.Points)
      p.setX(-p.x());
    std::reverse(r.Points.begin(), r.Points.end());
    r.HotSpot.setX(-r.HotSpot.x());
  }

  static const int Cos[4] = {1, 0, -1, 0};
  static const int Sin[4] = {0, -1, 0, 1};
  // Normalises any count, negatives included, to 0..3: -1 gives 3.
  const int q = ((Quarters % 4) + 4) % 4;
  const int k = Cos[q], s = Sin[q];
  // For q = 1 (k = 0, s = -1) a point (x, y) goes to (-y, x), so (3, 0) becomes (0, 3).
  const auto rotate = [k, s](QPoint p) { return QPoint(p.x() * k + p.y() * s, -p.x() * s + p.y() * k); };
  for (QPoint& p : r.Points)
    p = rotate(p);
  r.HotSpot = rotate(r.HotSpot);

  if (!r.Points.empty()) {
    int minX = r.Points.front().x(), minY = r.Points.front().y();
    for (const QPoint& p : r.Points) {
      minX = std::min(minX, p.x());
      minY = std::min(minY, p.y());
    }
    // Only negative minima are lifted to zero; an outline already in the positive quadrant keeps
    // its offset.
    const QPoint shift(minX < 0 ? -minX : 0, minY < 0 ? -minY : 0);
    for (QPoint& p : r.Points)
      p += shift;
    r.HotSpot += shift;
  }

  // Scaling comes last, so it multiplies the shifted coordinates: the standard outline at Scale 3
  // gives (0,0),(9,0),(9,21),(0,12) and hot spot (9,9).
  for (QPoint& p : r.Points)
    p *= Scale;
  r.HotSpot *= Scale;
  return r;
}

QSize TmkPointsArray::Extent() const
{
  // Points are inclusive pixel positions, hence the +1: the scaled standard outline has an extent
  // of 10 x 22. No points gives 0 x 0, which Build treats as an empty image.
  int w = 0, h = 0;
  for (const QPoint& p : Points) {
    w = std::max(w, p.x() + 1);
    h = std::max(h, p.y() + 1);
  }
  return {w, h};
}

// ---------------------------------------------------------------------------------------------
// Thumb bitmap
// ---------------------------------------------------------------------------------------------

namespace {

// The pixels an outline covers when drawn filled with a one-pixel pen of the fill's colour: every
// pixel the edges pass through (vertices included) and every pixel inside. The toolkit's own
// rasteriser leaves out some bottom vertices, so the outline is rasterised here.
std::vector<bool> OutlineMask(const std::vector<QPoint>& Points, QSize Size)
{
  const int w = Size.width(), h = Size.height();
  // One flag per pixel, row by row; negative sizes give an empty mask.
  std::vector<bool> mask(size_t(std::max(w, 0)) * size_t(std::max(h, 0)), false);
  const auto set = [&](int x, int y) {
    if (x >= 0 && y >= 0 && x < w && y < h)
      mask[size_t(y) * size_t(w) + size_t(x)] = true;
  };
  const size_t n = Points.size();
  // Interior: pixels whose point lies inside (even-odd rule). Pixels are named by their
  // top-left corner, as the edge pixels below are, so fill and edges meet without gaps.
  for (int y = 0; y < h; ++y) {
    const double cy = y;
    for (int x = 0; x < w; ++x) {
      const double cx = x;
      bool inside = false;
      // Counts the edges that cross the horizontal line through the pixel to its right. The
      // half-open test counts a vertex lying on that line once and skips horizontal edges, so the
      // division never sees b.y() == a.y().
      for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const QPoint a = Points[i], b = Points[j];
        if ((a.y() > cy) != (b.y() > cy)) {
          const double xCross = a.x() + (cy - a.y()) * double(b.x() - a.x()) / double(b.y() - a.y());
          if (cx < xCross)
            inside = !inside;
        }
      }
      if (inside)
        set(x, y);
    }
  }
  // Edges: a line from each vertex to the next, both ends included.
  for (size_t i = 0; i < n; ++i) {
    const QPoint a = Points[i], b = Points[(i + 1) % n];
    const int dx = std::abs(b.x() - a.x()), dy = std::abs(b.y() - a.y());
    const int steps = std::max(dx, dy);
    for (int k = 0; k <= steps; ++k) {
      // Nearest pixel, ties towards the larger coordinate: the same pixels whichever way the
      // edge runs.
      const auto along = [&](int from, int to) {
        if (steps == 0)
          return from;
        // Rounds (to - from) * k / steps to nearest as floor((2 * d * k + steps) / (2 * steps)).
        // From 0 to 1 over 2 steps, k = 1 gives 4 / 4 = 1. The reverse edge from 1 to 0 gives 1 +
        // floor(0 / 4) = 1, the same pixel.
        const long num = 2L * (to - from) * k + steps;
        const long den = 2L * steps;
        // Integer division truncates towards zero, so negative numerators are rounded down by
        // hand: -1 over 4 gives -1, the floor of -0.25.
        const long q = num >= 0 ? num / den : -((-num + den - 1) / den);
        return from + int(q);
      };
      set(along(a.x(), b.x()), along(a.y(), b.y()));
    }
  }
  return mask;
}

} // namespace

void TmkThumbBitmap::Build(const TmkPointsArray& Outline, const QColor& Face, const QColor& Highlight,
                           const QColor& Shadow)
{
  // Transparency stands in for a key colour, so no face colour can ever punch holes.
  const QSize size = Outline.Extent();
  // The premultiplied format is why each colour below goes through qPremultiply before setPixel.
  FImage = QImage(size, QImage::Format_ARGB32_Premultiplied);
  FImage.fill(Qt::transparent);
  if (!size.isEmpty()) {
    const int w = size.width(), h = size.height();
    const std::vector<bool> mask = OutlineMask(Outline.Points, size);
    const auto covered = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < w && y < h && mask[size_t(y) * size_t(w) + size_t(x)];
    };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (covered(x, y))
          FImage.setPixel(x, y, qPremultiply(Face.rgba()));

    // Each rim is the outline minus the outline shifted by one pixel: what the shift uncovers
    // is the edge on the opposite side. Later rims paint over earlier ones.
    struct Rim { int Dx, Dy; QColor Colour; };
    // A rim marks covered pixels whose neighbour at (x - Dx, y - Dy) is uncovered: {0, 1} finds
    // the top edge, {1, 0} the left, {0, -1} the bottom and {-1, 0} the right. Shadow rims come
    // last, so a pixel on both the top and right edges ends up dark.
    const Rim rims[4] = {{0, 1, Highlight}, {1, 0, Highlight}, {0, -1, Shadow}, {-1, 0, Shadow}};
    for (const Rim& rim : rims)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (covered(x, y) && !covered(x - rim.Dx, y - rim.Dy))
            FImage.setPixel(x, y, qPremultiply(rim.Colour.rgba()));
  }
  FHotSpot = Outline.HotSpot;
  // A new image may have a new size, so the saved background is dropped and the next DrawAt
  // captures afresh instead of restoring.
  FBackground = QImage();
  FRecapture = true;
}

QRect TmkThumbBitmap::DrawAt(QPoint Anchor)
{
  if (!FSlider)
    throw EmkRangeSlider("Slider not assigned to bitmap");
  QImage& canvas = FSlider->FCanvas;
  const QRect newBounds(Anchor - FHotSpot, FImage.size());
  QRect changed = newBounds;
  // Before the first Paint there is no canvas: only the bounds are recorded, and the whole new
  // rectangle is reported.
  if (canvas.isNull()) {
    FBounds = newBounds;
    return changed;
  }

  if (!FRecapture && !FBackground.isNull()) {
    QPainter p(&canvas);
    // Source mode copies the saved pixels back exactly instead of blending them.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(FBounds.topLeft(), FBackground);
    // The old place is added so the caller repaints both where the thumb was and where it is now.
    changed |= FBounds;
  }
  FRecapture = false;
  FBounds = newBounds;
  // Captured before the thumb is drawn, so the next move puts back the pixels beneath it.
  FBackground = canvas.copy(newBounds);

  QPainter p(&canvas);
  // Default source-over blending lets the transparent surroundings keep the canvas pixels.
  p.drawImage(newBounds.topLeft(), FImage);
  return changed;
}

// ---------------------------------------------------------------------------------------------
// Slider
// ---------------------------------------------------------------------------------------------

TmkRangeSlider::TmkRangeSlider(QWidget* Parent)
    : QWidget(Parent), FThumb1(this), FThumb2(this)
{
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent fills every requested rectangle from the canvas, so Qt need not clear the
  // background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(200, 32);
  FRullerThickness = 11;
  FThumbScale = 3;
  // BuildThumbs comes first because UpdateLayout sizes the ruler from the thumb image and hot
  // spot.
  BuildThumbs();
  UpdateLayout();
}

TmkRangeSlider::~TmkRangeSlider() = default;

void TmkRangeSlider::ReportFailure(const char* Where, const char* What) const
{
  qWarning("TmkRangeSlider: %s: %s", Where, What);
}

void TmkRangeSlider::DoBeforeChange()
{
  if (OnBeforeChange)
    OnBeforeChange(this);
}

void TmkRangeSlider::DoChange()
{
  if (OnChange)
    OnChange(this);
}

void TmkRangeSlider::SetMin(int Value)
{
  // Checked even while loading, so FMin < FMax holds at all times; UpdateLayout divides by their
  // difference.
  if (Value >= FMax)
    throw EmkRangeSlider("Min >= Max");
  ChangeBound(FMin, Value, OnMinChange);
}

void TmkRangeSlider::SetMax(int Value)
{
  if (FMin >= Value)
    throw EmkRangeSlider("Max <= Min");
  ChangeBound(FMax, Value, OnMaxChange);
}

void TmkRangeSlider::ChangeBound(int& Field, int Value, const TmkPositionChangeEvent& Event)
{
  if (Value == Field)
    return;
  // While loading only the field is stored, with no clamping, layout or events; the outermost
  // EndLoading rebuilds the layout.
  if (Loading()) {
    Field = Value;
    return;
  }
  // Fired before the field changes, so the handler still sees the old bounds.
  DoBeforeChange();
  Field = Value;
  // Positions are clamped before layout and repaint, so the thumbs stay inside the new range and
  // OnChange sees valid positions.
  ClampPositions();
  UpdateLayout();
  Invalidate();
  // Receives the new bound. Position changes made by the clamping fire no position events.
  if (Event)
    Event(this, Value);
  DoChange();
}

void TmkRangeSlider::ClampPositions()
{
  // With positions 2..8, Max 5 gives 2..5; Max 1 then gives 1..1, with both thumbs clamped onto
  // the bound.
  if (FMinPosition < FMin)
    FMinPosition = FMin;
  if (FMaxPosition < FMin)
    FMaxPosition = FMin;
  if (FMinPosition > FMax)
    FMinPosition = FMax;
  if (FMaxPosition > FMax)
    FMaxPosition = FMax;
}

void TmkRangeSlider::SetMinPosition(int Value)
{
  if (Value == FMinPosition)
    return;
  if (Loading()) {
    FMinPosition = Value;
    return;
  }
  // With range 0..10 and positions 2..5: 7 gives 7..7, 12 gives 10..10, -3 gives 0..5 and 4 gives
  // 4..5.
  int newMin, newMax = FMaxPosition;
  if (Value > FMax)
    newMin = newMax = FMax;
  else if (Value > FMaxPosition)
    newMin = newMax = Value; // the first thumb pushes the second one along
  else
    newMin = std::max(Value, FMin);
  // A step against the end of the range changes nothing and reports nothing.
  if (newMin == FMinPosition && newMax == FMaxPosition)
    return;

  DoBeforeChange();
  FMinPosition = newMin;
  FMaxPosition = newMax;
  // The thumbs are redrawn, or a full repaint is requested, before any event fires.
  RedrawThumbs();
  // Only OnMinPosChange fires, even when the second thumb was pushed along too.
  if (OnMinPosChange)
    OnMinPosChange(this, FMinPosition);
  DoChange();
}

void TmkRangeSlider::SetMaxPosition(int Value)
{
  if (Value == FMaxPosition)
    return;
  if (Loading()) {
    FMaxPosition = Value;
    return;
  }
  // With range 0..10 and positions 4..6: 2 gives 2..2, -1 gives 0..0 and 15 gives 4..10.
  int newMin = FMinPosition, newMax;
  if (Value < FMin)
    newMin = newMax = FMin;
  else if (Value < FMinPosition)
    newMin = newMax = Value; // the second thumb pushes the first one along
  else
    newMax = std::min(Value, FMax);
  if (newMin == FMinPosition && newMax == FMaxPosition)
    return;

  DoBeforeChange();
  FMinPosition = newMin;
  FMaxPosition = newMax;
  RedrawThumbs();
  if (OnMaxPosChange)
    OnMaxPosChange(this, FMaxPosition);
  DoChange();
}

void TmkRangeSlider::SetFrequency(int Value)
{
  // Negative values are ignored; 0 leaves TickStep to pick the step itself.
  if (Value == FFrequency || Value < 0)
    return;
  if (!Loading())
    DoBeforeChange();
  FFrequency = Value;
  Invalidate();
}

void TmkRangeSlider::SetOrientation(TmkOrientation Value)
{
  if (Value == FOrientation)
    return;
  if (!Loading())
    DoBeforeChange();
  FOrientation = Value;
  // While loading, the widget keeps its geometry; only the orientation is stored, and the thumbs
  // and layout are rebuilt for it.
  if (!Loading()) {
    // The old direction's minimum size must not bend the swapped size.
    setMinimumSize(0, 0);
    // Swaps the sides, e.g. 200 x 32 becomes 32 x 200; the hint follows so that layouts ask for
    // the turned size.
    resize(height(), width());
    FHintSize.transpose();
    updateGeometry();
  }
  // BuildThumbs also sets the minimum size and size policy for the new direction.
  BuildThumbs();
  UpdateLayout();
  Invalidate();
}

void TmkRangeSlider::SetThumbStyle(TmkThumbStyle Value)
{
  if (Value == FThumbStyle)
    return;
  if (!Loading())
    DoBeforeChange();
  FThumbStyle = Value;
  BuildThumbs();
  UpdateLayout();
  Invalidate();
}

void TmkRangeSlider::SetTickStyle(TmkTickStyle Value)
{
  if (Value == FTickStyle)
    return;
  if (!Loading())
    DoBeforeChange();
  FTickStyle = Value;
  // The tick side decides how the thumb outlines are turned and mirrored, hence the rebuild.
  BuildThumbs();
  UpdateLayout();
  Invalidate();
}

void TmkRangeSlider::StepPosition(TmkThumbKind Target, int Delta)
{
  switch (Target) {
  case TmkThumbKind::First:
    // Summed in 64 bits and saturated, so a step from INT_MAX does not wrap; the setter then
    // clamps the result into the range.
    SetMinPosition(ClampToInt(int64_t(FMinPosition) + Delta));
    break;
  case TmkThumbKind::Second:
    SetMaxPosition(ClampToInt(int64_t(FMaxPosition) + Delta));
    break;
  case TmkThumbKind::Both: {
    // Both targets come from the positions before the step; the span never changes.
    const int64_t first = int64_t(FMinPosition) + Delta;
    const int64_t second = int64_t(FMaxPosition) + Delta;
    if (first >= FMin && first <= FMax && second >= FMin && second <= FMax) {
      // Min is set before max: from 3..4 with Delta 2, SetMinPosition(5) first pushes both thumbs
      // to 5, then SetMaxPosition(6) gives 5..6. Each call fires its own round of events. If
      // either target leaves the range, nothing moves.
      SetMinPosition(int(first));
      SetMaxPosition(int(second));
    }
    break;
  }
  case TmkThumbKind::None:
    break;
  }
}

void TmkRangeSlider::BeginLoading()
{
  ++FLoading;
}

void TmkRangeSlider::EndLoading()
{
  // An EndLoading without a matching BeginLoading is ignored. Only the outermost call rebuilds
  // thumbs, layout and canvas, picking up everything stored while loading.
  if (FLoading > 0 && --FLoading == 0) {
    BuildThumbs();
    UpdateLayout();
    Invalidate();
  }
}

// ---------------------------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------------------------

int TmkRangeSlider::PositionToPixel(int Value) const
{
  // Value 5 with Min 0 and 17.4 pixels per unit gives pixel 87.
  return RoundToInt(static_cast<long double>(int64_t(Value) - FMin) * FPixelsPerUnit);
}

int TmkRangeSlider::PixelToPosition(int Pixel) const
{
  // A ruler squeezed to nothing has no pixels to convert.
  if (!(FPixelsPerUnit > 0))
    return FMin;
  // The inverse of PositionToPixel: pixel 104 at 17.4 per unit is 5.98, rounded to 6, plus Min.
  return RoundToInt(std::nearbyintl(static_cast<long double>(Pixel) / FPixelsPerUnit) + FMin);
}

int TmkRangeSlider::TickStep() const
{
  // A ruler of no length gets no ticks; DrawRuller then draws only its frame.
  if (FRullerLength <= 0)
    return 0;
  const int64_t range = int64_t(FMax) - FMin;
  // An explicit step that puts more marks than pixels on the ruler would only smear it (and
  // take very long over a wide range); the automatic step is used instead.
  if (FFrequency > 0 && range / FFrequency <= FRullerLength)
    return FFrequency;
  static const int64_t Mantissa[3] = {1, 2, 5};
  // Tries 1, 2, 5, 10, 20, 50 and so on, until the marks are at least 5 pixels apart or one step
  // covers the range. Over a range of 1000 on 300 pixels this reaches 300 * 20 / 1000 = 6 at step
  // 20. For any positive range the second test ends the search.
  for (int64_t power = 1;; power *= 10) {
    for (int64_t m : Mantissa) {
      const int64_t step = m * power;
      if (int64_t(FRullerLength) * step / range >= 5 || step >= range)
        return ClampToInt(step);
    }
  }
}

int TmkRangeSlider::MajorInterval(int Step)
{
  // Long marks land on multiples of this: step 5 gives 10, step 20 gives 100 and step 200 gives
  // 1000.
  if (Step < 10)
    return 10;
  if (Step < 100)
    return 100;
  return 1000;
}

void TmkRangeSlider::UpdateLayout()
{
  // Resizing below re-enters through resizeEvent; the flag makes that inner call return at once.
  if (FInLayout)
    return;
  // Resizing below re-enters through the resize event; a failing length handler must not
  // leave the guard set.
  struct Guard
  {
    bool& Flag;
    explicit Guard(bool& f) : Flag(f) { Flag = true; }
    ~Guard() { Flag = false; }
  } guard(FInLayout);
  const bool horizontal = FOrientation == rsHorizontal;
  const QSize thumb = FThumb1.Size();
  const int thumbExtent = horizontal ? thumb.width() : thumb.height();
  if (OnGetRullerLength) {
    // The handler receives the current length and may change it; anything below 30 is raised to
    // 30.
    int length = FRullerLength;
    OnGetRullerLength(this, length);
    FRullerLength = std::max(length, 30);
    // The control's length is then set to fit: one thumb extent on each side plus 3 pixels of
    // margin each, e.g. 2 * 10 + 174 + 6 = 200.
    const int extent = ClampToInt(2 * int64_t(thumbExtent) + FRullerLength + 6);
    if (horizontal) {
      FHintSize.setWidth(extent);
      if (width() != extent)
        resize(extent, height());
    } else {
      FHintSize.setHeight(extent);
      if (height() != extent)
        resize(width(), extent);
    }
    updateGeometry();
  } else {
    // Without the handler, the ruler takes what the widget leaves: 200 - 2 * 10 - 6 = 174 for the
    // standard thumb at scale 3. On a small widget this can be zero or negative.
    FRullerLength = (horizontal ? width() : height()) - 2 * thumbExtent - 6;
  }

  const int half = FRullerThickness / 2;
  const int hot = horizontal ? FThumb1.HotSpot().y() : FThumb1.HotSpot().x();
  // Places the ruler so its centre line meets the thumb's hot spot. A hot spot y of 9 and a
  // thickness of 11 give a top of 9 - 5 + 2 = 6; ThumbAnchor's centre is then 6 + 5 = 11, which
  // puts the top of the thumb image at 2.
  const int across = hot > half ? hot - half + 2 : 2;
  if (horizontal)
    FRullerRect = QRect(thumb.width() + 3, across, FRullerLength, FRullerThickness);
  else
    FRullerRect = QRect(across, thumb.height() + 3, FRullerThickness, FRullerLength);

  // Range 0..10 on 174 pixels gives 17.4 pixels per unit. A ruler of no length gives a value that
  // is not positive, which PixelToPosition refuses.
  FPixelsPerUnit = static_cast<long double>(FRullerLength) / static_cast<long double>(int64_t(FMax) - FMin);
}

QColor TmkRangeSlider::SystemColor(int Role) const
{
  // A disabled control takes its colours from the Disabled group; changeEvent rebuilds the thumbs
  // on EnabledChange.
  const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
  return palette().color(group, static_cast<QPalette::ColorRole>(Role));
}

void TmkRangeSlider::BuildThumbs()
{
  FOutline = TmkPointsArray::ForStyle(FThumbStyle);
  int quarters = 0;
  bool mirror = false;
  if (FOrientation == rsHorizontal) {
    // Horizontal with rsBottomRight uses the outline as drawn; with the ticks on the other side it
    // is mirrored and turned half round. Vertical takes a quarter turn either way, mirrored only
    // with rsBottomRight.
    quarters = FTickStyle == rsBottomRight ? 0 : 2;
    mirror = FTickStyle != rsBottomRight;
  } else {
    quarters = FTickStyle == rsBottomRight ? 3 : 1;
    mirror = FTickStyle == rsBottomRight;
  }
  const QColor face = SystemColor(QPalette::Button);
  const QColor highlight = SystemColor(QPalette::Light);
  const QColor shadow = SystemColor(QPalette::Dark);
  // The second thumb is the mirror image of the first, so the two face each other.
  FThumb1.Build(FOutline.Transformed(mirror, quarters, FThumbScale), face, highlight, shadow);
  // For the standard style, horizontal with rsBottomRight, the first thumb's hot spot is (9, 9) on
  // its right edge and the mirrored second's is (0, 9) on its left. So the first thumb hangs left
  // of its value and the second right of it.
  FThumb2.Build(FOutline.Transformed(!mirror, quarters, FThumbScale), face, highlight, shadow);

  // A layout stretches the control along its ruler only.
  if (FOrientation == rsHorizontal) {
    setMinimumSize(50, 10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  } else {
    setMinimumSize(10, 50);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }
}

QPoint TmkRangeSlider::ThumbAnchor(int Index) const
{
  // The first thumb sits one pixel left of its value, so two equal positions stay apart.
  const int p = Index == 0 ? PositionToPixel(FMinPosition) - 1 : PositionToPixel(FMaxPosition);
  if (FOrientation == rsHorizontal)
    return {FRullerRect.left() + p, FRullerRect.top() + FRullerRect.height() / 2};
  return {FRullerRect.left() + FRullerRect.width() / 2, FRullerRect.top() + p};
}

QRect TmkRangeSlider::ThumbRect(int Index) const
{
  const TmkThumbBitmap& thumb = Index == 0 ? FThumb1 : FThumb2;
  return QRect(ThumbAnchor(Index) - thumb.HotSpot(), thumb.Size());
}

QSize TmkRangeSlider::sizeHint() const
{
  // FHintSize changes only through the ruler-length handler in UpdateLayout and through
  // SetOrientation.
  return FHintSize;
}

QSize TmkRangeSlider::minimumSizeHint() const
{
  // This is the minimum size that BuildThumbs sets for each orientation.
  return minimumSize();
}

// ---------------------------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------------------------

void TmkRangeSlider::Invalidate()
{
  FCanvasValid = false;
  // Paint runs only from paintEvent, so several invalidations before a paint rebuild the canvas
  // once.
  update();
}

void TmkRangeSlider::DrawRuller(QImage& Target)
{
  if (FRullerRect.width() <= 0 || FRullerRect.height() <= 0)
    return;
  const int w = FRullerRect.width(), h = FRullerRect.height();
  // Drawn on an image of its own, so marks near the ends are clipped to the ruler instead of
  // spilling onto the canvas.
  QImage ruller(w, h, QImage::Format_RGB32);
  ruller.fill(SystemColor(QPalette::Midlight));
  const QColor shadow = SystemColor(QPalette::Dark);
  const QColor highlight = SystemColor(QPalette::Light);
  {
    QPainter p(&ruller);
    // Sunken frame: dark at top and left, light at bottom and right.
    p.fillRect(0, 0, w - 1, 1, shadow);
    p.fillRect(0, 0, 1, h - 1, shadow);
    p.fillRect(w - 1, 0, 1, h, highlight);
    p.fillRect(0, h - 1, w, 1, highlight);

    const int step = TickStep();
    if (step > 0) {
      const int major = MajorInterval(step);
      const bool horizontal = FOrientation == rsHorizontal;
      // At two pixels wide the ellipse of a mark is all outline, so it shows in the pen colour.
      for (int64_t v = int64_t(FMin) - FMin % step; v < FMax; v += step) {
        const int pixel = PositionToPixel(int(v));
        // With step 20 and major 100, values 0, 100, 200 get marks running from 2 to thickness -
        // 2; the others get a 2-pixel stub starting at 4.
        const bool isMajor = v % major == 0;
        const int from = isMajor ? 2 : 4;
        const int length = isMajor ? FRullerThickness - 4 : 2;
        if (horizontal)
          p.fillRect(pixel - 1, from, 2, length, shadow);
        else
          p.fillRect(from, pixel - 1, length, 2, shadow);
      }
    }
  }
  QPainter p(&Target);
  p.drawImage(FRullerRect.topLeft(), ruller);
}

QRect TmkRangeSlider::DrawThumbOnCanvas(int Index)
{
  return (Index == 0 ? FThumb1 : FThumb2).DrawAt(ThumbAnchor(Index));
}

void TmkRangeSlider::Paint()
{
  UpdateLayout();
  // The canvas is rebuilt at the widget's current size, after UpdateLayout has matched the ruler
  // to it.
  FCanvas = QImage(size(), QImage::Format_RGB32);
  FCanvas.fill(SystemColor(backgroundRole()));
  DrawRuller(FCanvas);
  // A fresh canvas makes any saved background stale, so both thumbs capture anew instead of
  // restoring old pixels.
  FThumb1.SetRecapture(true);
  FThumb2.SetRecapture(true);
  DrawThumbOnCanvas(0);
  // Thumb 2 is drawn last, so it lies over thumb 1 where they overlap.
  DrawThumbOnCanvas(1);
  FCanvasValid = true;
}

void TmkRangeSlider::RedrawThumbs()
{
  // A stale canvas, or one of the wrong size, cannot be patched, so a full repaint is requested
  // instead.
  if (!FCanvasValid || FCanvas.size() != size()) {
    Invalidate();
    return;
  }
  QRect changed = DrawThumbOnCanvas(0);
  changed |= DrawThumbOnCanvas(1);
  // Only the union of the old and new thumb rectangles is repainted.
  update(changed);
}

void TmkRangeSlider::paintEvent(QPaintEvent* Event)
{
  try {
    if (!FCanvasValid || FCanvas.size() != size())
      Paint();
    QPainter p(this);
    // Only the requested rectangle is copied from the canvas.
    p.drawImage(Event->rect(), FCanvas, Event->rect());
    if (hasFocus()) {
      QStyleOptionFocusRect option;
      option.initFrom(this);
      option.rect = rect();
      option.backgroundColor = SystemColor(backgroundRole());
      // The focus frame goes onto the widget, not into the canvas, so saved thumb backgrounds
      // never contain it.
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
  } catch (const std::exception& e) {
    ReportFailure("paint", e.what());
  } catch (...) {
    ReportFailure("paint", "unknown failure");
  }
}

void TmkRangeSlider::resizeEvent(QResizeEvent* Event)
{
  try {
    // The base handler runs first; then the ruler is refitted to the new size and the canvas is
    // rebuilt at the next paint.
    QWidget::resizeEvent(Event);
    UpdateLayout();
    Invalidate();
  } catch (const std::exception& e) {
    ReportFailure("resize", e.what());
  } catch (...) {
    ReportFailure("resize", "unknown failure");
  }
}

void TmkRangeSlider::changeEvent(QEvent* Event)
{
  try {
    QWidget::changeEvent(Event);
    switch (Event->type()) {
    case QEvent::PaletteChange:
    case QEvent::EnabledChange:
    case QEvent::StyleChange:
      // The thumbs carry the system colours in their images.
      BuildThumbs();
      UpdateLayout();
      Invalidate();
      break;
    default:
      break;
    }
  } catch (const std::exception& e) {
    ReportFailure("change", e.what());
  } catch (...) {
    ReportFailure("change", "unknown failure");
  }
}

// ---------------------------------------------------------------------------------------------
// Keyboard and mouse
// ---------------------------------------------------------------------------------------------

bool TmkRangeSlider::event(QEvent* Event)
{
  // The arrow keys belong to the slider, whatever shortcut or focus chain wants them.
  if (Event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(Event);
    if (IsArrowKey(key->key())) {
      // Accepting the override makes Qt deliver the arrow key here as a key press instead of to a
      // shortcut.
      Event->accept();
      return true;
    }
  }
  return QWidget::event(Event);
}

void TmkRangeSlider::keyPressEvent(QKeyEvent* Event)
{
  try {
    const int key = Event->key();
    if (!IsArrowKey(key)) {
      QWidget::keyPressEvent(Event);
      return;
    }
    // Horizontally, Right and Up add one while Left and Down subtract one. Vertically the sign
    // flips, so Down and Left add one and Up and Right subtract one, following pixels that grow
    // downwards.
    const int d = FOrientation == rsHorizontal ? 1 : -1;
    const int delta = (key == Qt::Key_Left || key == Qt::Key_Down) ? -d : d;
    const Qt::KeyboardModifiers modifiers = Event->modifiers();
    TmkThumbKind target = TmkThumbKind::First;
    // Shift moves both thumbs and wins over Ctrl, which moves the second; with neither, the first
    // thumb moves.
    if (modifiers & Qt::ShiftModifier)
      target = TmkThumbKind::Both;
    else if (modifiers & Qt::ControlModifier)
      target = TmkThumbKind::Second;
    // Handled here: nothing later sees it as an arrow key.
    Event->accept();
    StepPosition(target, delta);
  } catch (const std::exception& e) {
    ReportFailure("key", e.what());
  } catch (...) {
    ReportFailure("key", "unknown failure");
  }
}

void TmkRangeSlider::mousePressEvent(QMouseEvent* Event)
{
  try {
    QWidget::mousePressEvent(Event);
    // Any button takes focus, so arrow keys work after a click; only the left button can start a
    // drag.
    if (!hasFocus())
      setFocus(Qt::MouseFocusReason);
    if (Event->button() != Qt::LeftButton)
      return;
    Event->accept();
    const QPoint point = Event->position().toPoint();
    // Where the thumbs overlap, the first one wins.
    if (ThumbRect(0).contains(point))
      FDragThumb = TmkThumbKind::First;
    else if (ThumbRect(1).contains(point))
      FDragThumb = TmkThumbKind::Second;
    else {
      // A press beside the thumbs starts no drag and does not move them.
      FDragThumb = TmkThumbKind::None;
      return;
    }
    const int position = FDragThumb == TmkThumbKind::First ? FMinPosition : FMaxPosition;
    const int mouse = FOrientation == rsHorizontal ? point.x() : point.y();
    // Stores the distance from the grab point to the thumb's value pixel: value 5 at pixel 87,
    // grabbed at mouse x 103, gives -16. This keeps the thumb under the same point of the mouse,
    // and it also absorbs the ruler's origin, since PositionToPixel counts from the ruler's start.
    FDragOffset = ClampToInt(int64_t(PositionToPixel(position)) - mouse);
    FDragging = true;
  } catch (const std::exception& e) {
    ReportFailure("mouse press", e.what());
  } catch (...) {
    ReportFailure("mouse press", "unknown failure");
  }
}

void TmkRangeSlider::HandleDrag(int MouseCoordinate, bool Shift)
{
  // Mouse x 120 with offset -16 is ruler pixel 104, i.e. value 6 at 17.4 pixels per unit.
  const int v = PixelToPosition(ClampToInt(int64_t(MouseCoordinate) + FDragOffset));
  const auto inRange = [this](int64_t value) { return value >= FMin && value <= FMax; };
  if (FDragThumb == TmkThumbKind::First) {
    if (!Shift) {
      SetMinPosition(v);
      return;
    }
    // The whole span moves; it never leaves the range nor changes its width.
    const int64_t m = int64_t(FMaxPosition) + (int64_t(v) - FMinPosition);
    // Dragging the first thumb of 2..5 to value 6 sets min 6 (pushing the second thumb to 6) and
    // then max 9, giving 6..9. A target that would carry either end out of range moves nothing.
    if (inRange(v) && inRange(m)) {
      SetMinPosition(v);
      SetMaxPosition(int(m));
    }
  } else if (FDragThumb == TmkThumbKind::Second) {
    if (!Shift) {
      SetMaxPosition(v);
      return;
    }
    const int64_t m = int64_t(FMinPosition) + (int64_t(v) - FMaxPosition);
    if (inRange(m) && inRange(v)) {
      SetMaxPosition(v);
      // The second thumb sets max first and then min, mirroring the first-thumb case.
      SetMinPosition(int(m));
    }
  }
}

void TmkRangeSlider::mouseMoveEvent(QMouseEvent* Event)
{
  try {
    QWidget::mouseMoveEvent(Event);
    if (!FDragging)
      return;
    Event->accept();
    const QPoint point = Event->position().toPoint();
    HandleDrag(FOrientation == rsHorizontal ? point.x() : point.y(),
               Event->modifiers() & Qt::ShiftModifier);
  } catch (const std::exception& e) {
    ReportFailure("mouse move", e.what());
  } catch (...) {
    ReportFailure("mouse move", "unknown failure");
  }
}

void TmkRangeSlider::mouseReleaseEvent(QMouseEvent* Event)
{
  try {
    QWidget::mouseReleaseEvent(Event);
    // Any button ends the drag. FDragThumb keeps its last value, but moves are ignored until the
    // next press.
    FDragging = false;
    Event->accept();
  } catch (const std::exception& e) {
    ReportFailure("mouse release", e.what());
  } catch (...) {
    ReportFailure("mouse release", "unknown failure");
  }
}
