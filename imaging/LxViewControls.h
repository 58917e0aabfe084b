#pragma once

// A small retained-mode view system. A view control holds an ordered list of view
// objects with logical bounds; the canvas's map mode turns logical (image) coordinates
// into the control's device pixels, which is how zoom and scrolling work. A paint goes
// through one off-screen 24-bit surface the size of the update region's bounding box:
// opaque bodies are painted from the top-most object down and cut themselves out of the
// clip region, the background fills only what is left, and overlays are painted last,
// from the bottom-most up, each clipped to what was still uncovered when the walk
// reached its object. The scrolling control adds scroll bars over the union of the
// objects' device rectangles and keeps content smaller than the control centred.

#include "foundation/LxClasses.h"
#include "kernels/LxImagePyramid.h"
#include "kernels/LxBitmap.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;
class QScrollBar;
class TLxColourTransform;
class TLxViewCanvas;

// View object flags (one byte).
enum : uint8_t
{
  LxViewVisible = 1,    // painted and counted at all
  LxViewBody = 2,       // an opaque layer that excludes its area from the clip region
  LxViewOverlay = 4,    // painted after the background, clipped to what was uncovered
  LxViewDirect = 8,     // may be painted at once, outside the view's paint cycle
  LxViewNoExtent = 16,  // does not count for the scroll extent
};

// Hit-test results.
enum : int
{
  LxHitNone = 0,
  LxHitPartly = 1,  // a rectangle overlaps the object only partly
  LxHitNear = 2,    // within the tolerance around the object
  LxHitInside = 3,
};

inline QRect LxQRect(const TRect& R) { return QRect(R.Left, R.Top, R.Width(), R.Height()); }
inline TRect LxTRect(const QRect& R) { return TRect(R.left(), R.top(), R.left() + R.width(), R.top() + R.height()); }
// Both corners through the map mode.
TRect LxLogicalToDeviceRect(const TLxMapMode& MapMode, const TRect& Rect);
TLxScaleMapping LxScaleMapping(const TLxMapMode& MapMode);

// Pixel access to the paint surface, valid between BeginPaint and EndPaint. Its bounds
// are the update region's bounding box in device coordinates, so PixelPtr takes device
// points without translation.
class TLxCanvasPixels : public TLxPixels
{
};

// An object of a view. Derived classes that override InitFlags call it from their own
// constructor: a C++ base constructor reaches only the base version.
class TLxViewObject
{
public:
  TLxViewObject();
  virtual ~TLxViewObject() = default;
  TLxViewObject(const TLxViewObject&) = delete;
  TLxViewObject& operator=(const TLxViewObject&) = delete;

  virtual void SetVisible(bool Value);
  virtual void SetBounds(const TRect& Rect);
  // Flags 15: visible, body, overlay, directly paintable.
  virtual void InitFlags();
  // The body rectangle, united with the overlay rectangle when there is an overlay too;
  // only an overlay: the overlay rectangle; neither: empty.
  virtual TRect GetDeviceRect(const TLxMapMode& MapMode) const;
  // FBounds in device coordinates.
  virtual TRect GetBodyRect(const TLxMapMode& MapMode) const;
  virtual TRect GetOverlayRect(const TLxMapMode& MapMode) const;
  virtual bool CanPaint(TLxViewCanvas& Canvas);
  // A body paints its pixels and excludes its area from the canvas's clip region.
  virtual void PaintBody(TLxViewCanvas& Canvas);
  virtual void PaintOverlay(TLxViewCanvas& Canvas);
  virtual void AfterPaint();
  // With flag 8 and CanPaint: body, overlay, AfterPaint.
  virtual void PaintDirect(TLxViewCanvas& Canvas);
  // Kept for the slot order of derived classes; no class answers true.
  virtual bool Query(int32_t, int32_t) { return false; }
  // LxHitInside when Point lies in the device rectangle of FBounds; else, with a
  // positive Tolerance, LxHitNear within that rectangle grown by it; else LxHitNone.
  virtual int HitTestPoint(const TLxMapMode& MapMode, const QPoint& Point, int Tolerance) const;
  // LxHitInside when Rect lies wholly inside, LxHitPartly when it overlaps partly;
  // else, with Tolerance >= 1, LxHitNear when it overlaps the grown rectangle.
  virtual int HitTestRect(const TLxMapMode& MapMode, const TRect& Rect, int Tolerance) const;

  bool IsVisible() const { return (FFlags & LxViewVisible) != 0; }
  bool HasBody() const { return (FFlags & LxViewBody) != 0; }
  bool HasOverlay() const { return (FFlags & LxViewOverlay) != 0; }

  uint8_t FFlags = 0;
  TRect FBounds;  // logical coordinates
};

// Owns its objects; the last one is the top-most.
class TLxViewObjectList
{
public:
  TLxViewObjectList() = default;
  ~TLxViewObjectList();
  TLxViewObjectList(const TLxViewObjectList&) = delete;
  TLxViewObjectList& operator=(const TLxViewObjectList&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  TLxViewObject* Items(int Index) const { return FItems[static_cast<size_t>(Index)]; }
  // Takes ownership; returns the position.
  int Add(TLxViewObject* Object);
  void Insert(int Index, TLxViewObject* Object);
  int IndexOf(const TLxViewObject* Object) const;
  // Removes without freeing; the caller owns the object again. Null when it is not listed.
  TLxViewObject* Extract(TLxViewObject* Object);
  // Removes and frees.
  void Delete(int Index);
  // Frees every object, the top-most first.
  void Clear();

private:
  std::vector<TLxViewObject*> FItems;
};

// A clip region saved with the object whose overlay waits for it.
class TLxViewState
{
public:
  TLxViewObject* FObject = nullptr;
  QRegion FRegion;
};

// What a pyramid paints at one zoom, converted into the display's colours, kept in tiles of
// device pixels: a repaint at that zoom (scrolling included) copies converted pixels instead
// of converting every painted pixel again. The tiles follow one zoom, one source and one
// transform; another of any of them starts afresh. Whoever reports changed pixels to the
// pyramid reports them here too. The tiles are exactly what converting the painted pixels
// gives, so the result does not depend on what was kept.
class TLxDisplayCopy
{
public:
  static constexpr int TileSize = 128;  // device pixels per side
  // Bytes of tiles kept (unless set otherwise); the least recently painted go first. A paint
  // that needs more than this converts what it paints without keeping it.
  static constexpr int64_t MemoryLimit = int64_t(64) << 20;

  TLxDisplayCopy() = default;
  TLxDisplayCopy(const TLxDisplayCopy&) = delete;
  TLxDisplayCopy& operator=(const TLxDisplayCopy&) = delete;

  // Image pixels inside Rect (image coordinates) changed.
  void Invalidate(const TRect& Rect);
  void InvalidateAll();
  void Clear();
  size_t MemoryUsed() const { return FMemory; }
  void SetMemoryLimit(int64_t Bytes) { FLimit = Bytes; }

  // Paints Pyramid through Mapping into Dest inside ClipRect, converted by Transform, as
  // TLxImagePyramid::Paint does; false when the pyramid could not paint.
  bool Paint(TLxImagePyramid& Pyramid, TLxPixels& Dest, const TRect& ClipRect, const TLxScaleMapping& Mapping,
             const std::shared_ptr<const TLxColourTransform>& Transform);

private:
  struct TTile
  {
    int32_t X = 0, Y = 0;   // tile column and row
    TLxPixelBuffer Pixels;  // device coordinates without the origin, inside the image
    bool Filled = false;
    uint64_t Used = 0;      // the paint that last needed it
  };
  void Select(const TLxPixels& Source, const TLxScaleMapping& Mapping,
              const std::shared_ptr<const TLxColourTransform>& Transform);
  void MakeRoom(size_t Bytes);

  // What the tiles hold: the source, the zoom (the mapping without its device origin), the
  // transform and the display's settings it was made for.
  const uint8_t* FBits = nullptr;
  int32_t FWidth = 0, FHeight = 0, FStride = 0;
  TLxScaleMapping FMapping;
  std::shared_ptr<const TLxColourTransform> FTransform;
  int FGeneration = -1;
  std::vector<std::unique_ptr<TTile>> FTiles;
  size_t FMemory = 0;
  int64_t FLimit = MemoryLimit;
  uint64_t FClock = 0;
};

// The off-screen painting of one paint message.
class TLxViewCanvas
{
public:
  TLxViewCanvas();
  ~TLxViewCanvas();
  TLxViewCanvas(const TLxViewCanvas&) = delete;
  TLxViewCanvas& operator=(const TLxViewCanvas&) = delete;

  // Binds the canvas to Window for one paint of UpdateRegion (device coordinates). False,
  // and nothing bound, when the region is empty. Window is a widget inside its paint event
  // or any other paint device (an image).
  bool BeginPaint(QPaintDevice* Window, const QRegion& UpdateRegion);
  // Copies the surface to the window inside the update region and unbinds.
  void EndPaint();
  bool IsPainting() const { return FWindow != nullptr; }

  // The deferred-overlay stack. PushState saves the current clip region with Object.
  void PushState(TLxViewObject* Object);
  // False when empty; otherwise the last pushed object, its saved region selected again.
  bool PopState(TLxViewObject*& Object);
  int StateCount() const { return FStateCount; }
  int StateCapacity() const { return static_cast<int>(FStates.size()); }

  TLxMapMode& MapMode() { return *FMapMode; }
  const TLxMapMode& MapMode() const { return *FMapMode; }
  // Valid while painting.
  TLxCanvasPixels& Pixels() { return FPixels; }
  QPainter* Canvas() { return FCanvas.get(); }

  // Clip region (device coordinates) of the objects painting now.
  const QRegion& ClipRegion() const { return FRegion; }
  TRect ClipBox() const { return FRegionBox; }
  void SelectClipRegion(const QRegion& Region);
  void ExcludeClipRect(const TRect& Rect);
  // At least partly inside the clip region.
  bool RectVisible(const TRect& Rect) const;
  // Fills Rect inside the clip region.
  void FillRect(const TRect& Rect, const QColor& Color);
  // Paints the pyramid's image through the map mode inside the clip region and returns
  // the device rectangle it covers (empty when there is nothing to paint). False when the
  // image could not be painted.
  bool DrawImage(TLxImagePyramid& Pyramid, TRect& DeviceRect);
  // The same, the image's pixels taken in ImageProfile (empty: sRGB) and converted into the
  // display's as they are painted (LxDisplayTransform): only the painted region. With Copy,
  // the converted pixels are kept there for the next paints at the same zoom.
  bool DrawImage(TLxImagePyramid& Pyramid, TRect& DeviceRect, const QByteArray& ImageProfile,
                 TLxDisplayCopy* Copy = nullptr);
  // The region of this paint as handed to BeginPaint.
  const QRegion& UpdateRegion() const { return FUpdateRegion; }

  QColor FBackground = QColor(64, 64, 64);

private:
  void ApplyClip();

  std::unique_ptr<TLxMapMode> FMapMode;
  TLxCanvasPixels FPixels;
  std::unique_ptr<QPainter> FCanvas;
  std::vector<std::unique_ptr<TLxViewState>> FStates;
  int FStateCount = 0;
  QPaintDevice* FWindow = nullptr;
  QImage FSurface;                 // over FMemory, FRegionBox in size
  std::unique_ptr<uint8_t[]> FMemory;
  size_t FMemorySize = 0;
  QRegion FUpdateRegion;
  QRegion FRegion;
  TRect FRegionBox;                // of the update region
};

// A window that paints its objects through the canvas.
class TLxViewControl : public QWidget
{
  Q_OBJECT

public:
  explicit TLxViewControl(QWidget* Parent = nullptr);
  ~TLxViewControl() override;

  TLxViewObjectList& Objects() { return *FObjects; }
  TLxViewCanvas& Canvas() { return *FCanvas; }
  TLxMapMode& MapMode() { return FCanvas->MapMode(); }
  // The area the objects paint in (device coordinates, starting at (0, 0)).
  virtual TRect ClientRect() const;

  // Schedules a repaint of a device rectangle, or of an object's device rectangle.
  void InvalidateRect(const TRect& Rect);
  void InvalidateObject(const TLxViewObject* Object);
  // Paints an object with flag 8 at once (with the occlusion of everything else).
  void PaintObjectDirect(const TLxViewObject* Object);

  // Offers an event to the objects from the top-most down until Handler returns true.
  template <typename F>
  bool DispatchTopDown(F&& Handler)
  {
    for (int i = FObjects->Count() - 1; i >= 0; --i)
      if (i < FObjects->Count() && Handler(FObjects->Items(i)))
        return true;
    return false;
  }

protected:
  // Input, in client coordinates; the graphics editor dispatches them to its tool controls.
  virtual void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point);
  virtual void MouseMove(Qt::KeyboardModifiers Shift, const QPoint& Point);
  virtual void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& Point);
  // Delta is the sign of the turn (-1 or 1). True when handled.
  virtual bool MouseWheel(Qt::KeyboardModifiers Shift, int Delta, const QPoint& Point);
  virtual void KeyDown(int Key, Qt::KeyboardModifiers Shift);
  virtual void KeyUp(int Key, Qt::KeyboardModifiers Shift);
  virtual void MouseEnter();
  virtual void MouseLeave();
  // Steps 2 to 4 of a paint: bodies top-down, background, overlays bottom-up.
  virtual void PaintObjects();

  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;

  std::unique_ptr<TLxViewObjectList> FObjects;
  std::unique_ptr<TLxViewCanvas> FCanvas;
};

// Scroll codes of a bar, as the bar reports them.
enum class TLxScrollCode
{
  LineUp,
  LineDown,
  PageUp,
  PageDown,
  ThumbPosition,
  ThumbTrack,
  Top,
  Bottom,
  EndScroll,
};

class TLxScrollViewControl : public TLxViewControl
{
  Q_OBJECT

public:
  explicit TLxScrollViewControl(QWidget* Parent = nullptr);
  ~TLxScrollViewControl() override;

  // The device position of logical (0, 0) as an empty rectangle, united with the device
  // rectangle of every visible object without flag 16, in list order.
  virtual TRect GetExtent();
  // Applies the scroll adjustment to the origin, updates both bars, invalidates everything.
  virtual void UpdateScrollRange();
  // The adjustment that keeps the content in place (centred when smaller than the control)
  // and how much the content exceeds the control on each axis, bars included.
  virtual void ComputeScroll(int& DeltaX, int& DeltaY, int& VerticalRange, int& HorizontalRange);
  virtual void SetScrollBars(int HorizontalRange, int VerticalRange);

  // Moves the origin, scrolls the painted pixels with it and repaints the exposed strip.
  void ScrollContent(int DX, int DY);
  // Moves the viewport origin only.
  void MoveOrigin(int DX, int DY);
  // Brings logical Point to the centre of the client area, within the scroll limits.
  void CenterOn(const QPoint& Point);
  void ScrollBy(int DX, int DY);
  // Limits a scroll by (DX, DY) to the scroll range.
  void ClampScroll(int& DX, int& DY);
  // The synchronous repaint: the scroll range first, then the paint.
  void Update();
  // What a scroll-bar message does: the step of Code (TrackPosition for ThumbTrack),
  // limited to the range, moves the bar and scrolls the content.
  void ScrollMessage(Qt::Orientation Bar, TLxScrollCode Code, int TrackPosition = 0);

  TRect ClientRect() const override;
  QScrollBar* HorzScrollBar() const { return FHorzBar; }
  QScrollBar* VertScrollBar() const { return FVertBar; }
  bool HorzScrollBarShown() const { return FHorzShown; }
  bool VertScrollBarShown() const { return FVertShown; }
  // Thickness of a vertical bar and of a horizontal one.
  int ScrollBarWidth() const;
  int ScrollBarHeight() const;

  int FLineStep = 10;
  bool FScrolling = false;

protected:
  void resizeEvent(QResizeEvent* Event) override;

private:
  int ScrollStep(QScrollBar* Bar, TLxScrollCode Code, int TrackPosition) const;
  void BarAction(Qt::Orientation Bar, int Action);
  void LayoutScrollBars();

  QScrollBar* FHorzBar = nullptr;
  QScrollBar* FVertBar = nullptr;
  QWidget* FCorner = nullptr;
  bool FHorzShown = false;
  bool FVertShown = false;
};

// A picture as an opaque body (flags 11: visible, body, directly paintable). It paints
// through a pyramid of reduced copies, so zooming out over a large image reads only the
// visible part of a level of about the view's resolution. Whoever changes the bitmap's
// pixels reports the rectangle with Changed; a new size or memory is noticed by itself.
class TLxBitmapViewObject : public TLxViewObject
{
public:
  explicit TLxBitmapViewObject(TLxBitmap* Bitmap = nullptr);
  void InitFlags() override;
  void PaintBody(TLxViewCanvas& Canvas) override;

  // Shows Bitmap (not owned) with its bounds as the object's bounds.
  void SetBitmap(TLxBitmap* Bitmap);
  TLxBitmap* GetBitmap() const { return FBitmap; }
  // Image pixels inside Rect changed.
  void Changed(const TRect& Rect)
  {
    FPyramid.Invalidate(Rect);
    FDisplayCopy.Invalidate(Rect);
  }
  TLxImagePyramid& Pyramid() { return FPyramid; }
  TLxDisplayCopy& DisplayCopy() { return FDisplayCopy; }
  // The colour profile of the bitmap's pixels (empty: sRGB), for the display's conversion.
  virtual QByteArray ColourProfile() const { return FColourProfile; }
  void SetColourProfile(const QByteArray& Icc) { FColourProfile = Icc; }

protected:
  QByteArray FColourProfile;
  TLxBitmap* FBitmap = nullptr;
  TLxImagePyramid FPyramid;
  TLxDisplayCopy FDisplayCopy;
};
