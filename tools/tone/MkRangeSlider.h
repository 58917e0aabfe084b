// MkRangeSlider: a focusable control with two thumbs on one ruler that selects an integer
// sub-range MinPosition..MaxPosition inside Min..Max.
//
// The control paints itself into a canvas image of its own size; the widget shows that canvas.
// Moving a thumb restores the background it covered and draws it at its new place, so a thumb
// move never repaints the whole control. Outside loading, Min <= MinPosition <= MaxPosition <= Max
// holds. Events run in a fixed order (OnBeforeChange first, OnChange last) and never for a value
// that did not change. EmkRangeSlider is raised by SetMin/SetMax (and by a thumb that has no
// slider); neither it nor a failing event handler ever leaves the widget's own event handlers.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class TmkRangeSlider;

class EmkRangeSlider : public std::runtime_error
{
public:
  explicit EmkRangeSlider(const std::string& Message) : std::runtime_error(Message) {}
};

enum TmkOrientation : int { rsHorizontal, rsVertical };
enum TmkTickStyle : int { rsBottomRight, rsTopLeft };
enum TmkThumbStyle : int { rsStandard, rsTriangle, rsCorner, rsArrow };

// Which thumb a drag or a step acts on.
enum class TmkThumbKind : int { None, First, Second, Both };

using TmkNotifyEvent = std::function<void(TmkRangeSlider* Sender)>;
using TmkPositionChangeEvent = std::function<void(TmkRangeSlider* Sender, int Value)>;
using TmkGetRullerLength = std::function<void(TmkRangeSlider* Sender, int& Length)>;

// A thumb outline: the hot spot sits on the ruler's centre line at the thumb's value.
struct TmkPointsArray
{
  QPoint HotSpot;
  std::vector<QPoint> Points;

  // The unenlarged outline of a thumb style.
  static TmkPointsArray ForStyle(TmkThumbStyle Style);
  // Mirror (x -> -x, point order reversed), then Quarters quarter turns, then shift into the
  // positive quadrant, then enlarge by Scale; the hot spot follows every step.
  TmkPointsArray Transformed(bool Mirror, int Quarters, int Scale) const;
  // (largest x + 1, largest y + 1) over the points.
  QSize Extent() const;
};

// One thumb: its image with transparent surroundings, its hot spot, and the background it hides
// on its slider's canvas.
class TmkThumbBitmap
{
public:
  explicit TmkThumbBitmap(TmkRangeSlider* Slider = nullptr) : FSlider(Slider) {}

  TmkRangeSlider* Slider() const { return FSlider; }
  void SetSlider(TmkRangeSlider* Value) { FSlider = Value; }

  // Fills the image: the outline in the face colour with a light rim at top and left and a
  // dark one at bottom and right.
  void Build(const TmkPointsArray& Outline, const QColor& Face, const QColor& Highlight,
             const QColor& Shadow);

  const QImage& Image() const { return FImage; }
  QPoint HotSpot() const { return FHotSpot; }
  QSize Size() const { return FImage.size(); }
  QRect Bounds() const { return FBounds; }
  bool Recapture() const { return FRecapture; }
  void SetRecapture(bool Value) { FRecapture = Value; }

  // Draws the thumb with its hot spot at Anchor on the slider's canvas. With Recapture set the
  // background under the new place is captured afresh; otherwise the saved background is put
  // back on the old place first. Returns the canvas area that changed.
  // Raises EmkRangeSlider "Slider not assigned to bitmap" without a slider.
  QRect DrawAt(QPoint Anchor);

private:
  TmkRangeSlider* FSlider;
  QImage FImage;
  QPoint FHotSpot;
  QImage FBackground;
  QRect FBounds;
  bool FRecapture = true;
};

class TmkRangeSlider : public QWidget
{
  Q_OBJECT

public:
  explicit TmkRangeSlider(QWidget* Parent = nullptr);
  ~TmkRangeSlider() override;

  int Min() const { return FMin; }
  int Max() const { return FMax; }
  int MinPosition() const { return FMinPosition; }
  int MaxPosition() const { return FMaxPosition; }
  int Frequency() const { return FFrequency; }
  TmkOrientation Orientation() const { return FOrientation; }
  TmkTickStyle TickStyle() const { return FTickStyle; }
  TmkThumbStyle ThumbStyle() const { return FThumbStyle; }

  // Raises EmkRangeSlider "Min >= Max" / "Max <= Min" and changes nothing when the range would
  // be empty.
  void SetMin(int Value);
  void SetMax(int Value);
  void SetMinPosition(int Value);
  void SetMaxPosition(int Value);
  void SetFrequency(int Value);
  void SetOrientation(TmkOrientation Value);
  void SetThumbStyle(TmkThumbStyle Value);
  void SetTickStyle(TmkTickStyle Value);

  // Moves one thumb by Delta (clamped into the range), or both (only when both stay in range).
  void StepPosition(TmkThumbKind Target, int Delta);

  // While loading, position setters store their values unchecked and no setter fires events or
  // clamps; Min/Max still refuse an empty range. Calls nest.
  void BeginLoading();
  void EndLoading();
  bool Loading() const { return FLoading > 0; }

  // Ruler pixels count from the ruler's start.
  int PositionToPixel(int Value) const;
  int PixelToPosition(int Pixel) const;
  // Distance between tick marks in values, and the interval of the long marks.
  int TickStep() const;
  static int MajorInterval(int Step);

  void UpdateLayout();
  void BuildThumbs();

  int RullerThickness() const { return FRullerThickness; }
  int ThumbScale() const { return FThumbScale; }
  int RullerLength() const { return FRullerLength; }
  QRect RullerRect() const { return FRullerRect; }
  long double PixelsPerUnit() const { return FPixelsPerUnit; }
  const TmkThumbBitmap& Thumb(int Index) const { return Index == 0 ? FThumb1 : FThumb2; }
  // Where a thumb is drawn for the current positions (Index 0 = first, 1 = second).
  QRect ThumbRect(int Index) const;

  TmkThumbKind DragThumb() const { return FDragThumb; }
  bool Dragging() const { return FDragging; }
  int DragOffset() const { return FDragOffset; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // Events, fired in this order where several apply: OnBeforeChange, then OnMinChange /
  // OnMaxChange or OnMinPosChange / OnMaxPosChange, then OnChange.
  TmkPositionChangeEvent OnMinChange;
  TmkPositionChangeEvent OnMaxChange;
  TmkPositionChangeEvent OnMaxPosChange;
  TmkPositionChangeEvent OnMinPosChange;
  TmkNotifyEvent OnChange;
  TmkGetRullerLength OnGetRullerLength;
  TmkNotifyEvent OnBeforeChange;

protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  bool event(QEvent* Event) override;

private:
  friend class TmkThumbBitmap;

  void DoBeforeChange();
  void DoChange();
  void ClampPositions();
  // Sets FMin or FMax (already checked against the other) and tells the owner.
  void ChangeBound(int& Field, int Value, const TmkPositionChangeEvent& Event);
  // Asks for a full repaint: the canvas is rebuilt at the next paint.
  void Invalidate();
  // Builds the whole canvas: background, ruler with ticks, both thumbs.
  void Paint();
  void DrawRuller(QImage& Target);
  // Draws a thumb at its position on the canvas; returns the canvas area that changed.
  QRect DrawThumbOnCanvas(int Index);
  // Moves the thumbs on the canvas after a position change.
  void RedrawThumbs();
  QPoint ThumbAnchor(int Index) const;
  void HandleDrag(int MouseCoordinate, bool Shift);
  QColor SystemColor(int Role) const;
  void ReportFailure(const char* Where, const char* What) const;

  int FMin = 0;
  int FMax = 10;
  int FMinPosition = 0;
  int FMaxPosition = 10;
  int FFrequency = 0;
  TmkOrientation FOrientation = rsHorizontal;
  TmkTickStyle FTickStyle = rsBottomRight;
  TmkThumbStyle FThumbStyle = rsStandard;

  int FRullerThickness = 11;
  int FThumbScale = 3;
  int FRullerLength = 0;
  QRect FRullerRect;
  long double FPixelsPerUnit = 0;
  TmkPointsArray FOutline;
  TmkThumbBitmap FThumb1;
  TmkThumbBitmap FThumb2;

  TmkThumbKind FDragThumb = TmkThumbKind::None;
  int FDragOffset = 0;
  bool FDragging = false;

  int FLoading = 0;
  QImage FCanvas;
  bool FCanvasValid = false;
  QSize FHintSize{200, 32};
  bool FInLayout = false;
};
