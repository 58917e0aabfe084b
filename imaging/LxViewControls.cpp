/*
 * Paints a widget from a list of view objects through an off-screen 24-bit surface, and scrolls
 * it. Each paint allocates or reuses a buffer covering the update region's bounding box; bodies
 * are drawn first, from the last object to the first, overlays are held back with the clip region
 * current at their turn, the background fills what remains, and the surface is then copied to the
 * window inside the update region. Images are drawn from a pyramid, optionally through a colour
 * transform whose converted output is cached in tiles by TLxDisplayCopy. The scroll view derives
 * its ranges from the visible objects' extent, keeps the device origin within them and drives its
 * own scroll bars.
 */
#include "imaging/LxViewControls.h"

#include "imaging/LxDisplayColour.h"
#include "kernels/LxParallel.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

// ---------------------------------------------------------------------------------------------
// Helpers

TRect LxLogicalToDeviceRect(const TLxMapMode& MapMode, const TRect& Rect)
{
  // Each corner is mapped on its own, so the result is the device box of the logical rectangle
  // under the map mode's scale and offset.
  const QPoint a = MapMode.LogicalToDevice(QPoint(Rect.Left, Rect.Top));
  const QPoint b = MapMode.LogicalToDevice(QPoint(Rect.Right, Rect.Bottom));
  return TRect(a.x(), a.y(), b.x(), b.y());
}

TLxScaleMapping LxScaleMapping(const TLxMapMode& M)
{
  // The display code works on this plain copy of the map mode's origins and extents.
  TLxScaleMapping s;
  s.LogOrgX = M.FLogOrgX;
  s.LogOrgY = M.FLogOrgY;
  s.LogExtX = M.FLogExtX;
  s.LogExtY = M.FLogExtY;
  s.DevOrgX = M.FDevOrgX;
  s.DevOrgY = M.FDevOrgY;
  s.DevExtX = M.FDevExtX;
  s.DevExtY = M.FDevExtY;
  return s;
}

namespace {

TRect Inflate(const TRect& R, int D) { return TRect(R.Left - D, R.Top - D, R.Right + D, R.Bottom + D); }

bool Contains(const TRect& R, const QPoint& P)
{
  // Half-open: the right and bottom edges are outside, so (0,0,10,10) contains (9,9) but not
  // (10,5).
  return P.x() >= R.Left && P.x() < R.Right && P.y() >= R.Top && P.y() < R.Bottom;
}

bool Overlaps(const TRect& A, const TRect& B)
{
  TRect r;
  // Only whether the two rectangles meet is used; the intersection itself is dropped.
  return IntersectRect(r, A, B);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TLxViewObject

TLxViewObject::TLxViewObject()
{
  // In a constructor the call reaches this class's InitFlags in any case; TLxBitmapViewObject sets
  // its own flags by calling its InitFlags again in its constructor.
  TLxViewObject::InitFlags();
}

void TLxViewObject::SetVisible(bool Value)
{
  if (Value)
    FFlags |= LxViewVisible;
  else
    FFlags &= static_cast<uint8_t>(~LxViewVisible);
}

void TLxViewObject::SetBounds(const TRect& Rect)
{
  FBounds = Rect;
}

void TLxViewObject::InitFlags()
{
  // A plain view object is visible, has a body and an overlay, and may be painted directly.
  FFlags = LxViewVisible | LxViewBody | LxViewOverlay | LxViewDirect;
}

TRect TLxViewObject::GetDeviceRect(const TLxMapMode& MapMode) const
{
  // With both parts the device rect is their union, with one part that part's rect, and with
  // neither an empty rect.
  if (HasBody()) {
    const TRect body = GetBodyRect(MapMode);
    return HasOverlay() ? LxUnionRect(body, GetOverlayRect(MapMode)) : body;
  }
  if (HasOverlay())
    return GetOverlayRect(MapMode);
  return TRect();
}

TRect TLxViewObject::GetBodyRect(const TLxMapMode& MapMode) const
{
  // By default body and overlay both cover the mapped bounds.
  return LxLogicalToDeviceRect(MapMode, FBounds);
}

TRect TLxViewObject::GetOverlayRect(const TLxMapMode& MapMode) const
{
  return LxLogicalToDeviceRect(MapMode, FBounds);
}

bool TLxViewObject::CanPaint(TLxViewCanvas&)
{
  return IsVisible();
}

void TLxViewObject::PaintBody(TLxViewCanvas&) {}
void TLxViewObject::PaintOverlay(TLxViewCanvas&) {}
void TLxViewObject::AfterPaint() {}

void TLxViewObject::PaintDirect(TLxViewCanvas& Canvas)
{
  // Unlike PaintObjects, no clip state is saved here: body and overlay are painted at once, then
  // AfterPaint runs.
  if (!(FFlags & LxViewDirect) || !CanPaint(Canvas))
    return;
  if (HasBody())
    PaintBody(Canvas);
  if (HasOverlay())
    PaintOverlay(Canvas);
  AfterPaint();
}

int TLxViewObject::HitTestPoint(const TLxMapMode& MapMode, const QPoint& Point, int Tolerance) const
{
  // Inside the mapped bounds is a direct hit; within Tolerance pixels of them is near. Bounds
  // (10,10,20,20), Tolerance 3 and point (22,15): not inside, but inside (7,7,23,23), so
  // LxHitNear.
  const TRect r = LxLogicalToDeviceRect(MapMode, FBounds);
  if (Contains(r, Point))
    return LxHitInside;
  if (Tolerance > 0 && Contains(Inflate(r, Tolerance), Point))
    return LxHitNear;
  return LxHitNone;
}

int TLxViewObject::HitTestRect(const TLxMapMode& MapMode, const TRect& Rect, int Tolerance) const
{
  const TRect r = LxLogicalToDeviceRect(MapMode, FBounds);
  TRect common;
  // Rect lying wholly inside the object gives an intersection equal to Rect and so LxHitInside;
  // any other overlap is LxHitPartly.
  if (IntersectRect(common, Rect, r))
    return common == Rect ? LxHitInside : LxHitPartly;
  if (Tolerance >= 1 && Overlaps(Rect, Inflate(r, Tolerance)))
    return LxHitNear;
  return LxHitNone;
}

// ---------------------------------------------------------------------------------------------
// TLxViewObjectList

TLxViewObjectList::~TLxViewObjectList()
{
  // The list owns its objects: Clear deletes every one of them.
  Clear();
}

int TLxViewObjectList::Add(TLxViewObject* Object)
{
  FItems.push_back(Object);
  return Count() - 1;
}

void TLxViewObjectList::Insert(int Index, TLxViewObject* Object)
{
  // An out-of-range index is clamped: -5 inserts at the front, anything beyond Count appends.
  Index = std::clamp(Index, 0, Count());
  FItems.insert(FItems.begin() + Index, Object);
}

int TLxViewObjectList::IndexOf(const TLxViewObject* Object) const
{
  const auto it = std::find(FItems.begin(), FItems.end(), Object);
  // The first occurrence counts, and -1 means the object is not in the list.
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

// Extract removes without deleting, so ownership passes to the caller; an object not in the list
// gives null.
TLxViewObject* TLxViewObjectList::Extract(TLxViewObject* Object)
{
  const int i = IndexOf(Object);
  if (i < 0)
    return nullptr;
  FItems.erase(FItems.begin() + i);
  return Object;
}

void TLxViewObjectList::Delete(int Index)
{
  // An out-of-range index is ignored.
  if (Index < 0 || Index >= Count())
    return;
  TLxViewObject* o = FItems[static_cast<size_t>(Index)];
  FItems.erase(FItems.begin() + Index);
  // Removed before it is deleted, for the same reason as in Clear.
  delete o;
}

void TLxViewObjectList::Clear()
{
  // Out of the list before it is freed, so that a destructor that extracts itself finds nothing.
  while (!FItems.empty()) {
    TLxViewObject* o = FItems.back();
    FItems.pop_back();
    delete o;
  }
}

// ---------------------------------------------------------------------------------------------
// TLxViewCanvas

TLxViewCanvas::TLxViewCanvas() : FMapMode(std::make_unique<TLxMapMode>()) {}

TLxViewCanvas::~TLxViewCanvas()
{
  // A paint still open is finished, so its surface reaches the window before the canvas goes.
  if (FWindow)
    EndPaint();
}

bool TLxViewCanvas::BeginPaint(QPaintDevice* Window, const QRegion& UpdateRegion)
{
  // A null window, a paint already open or an empty region is refused without touching the buffer.
  if (!Window || FWindow || UpdateRegion.isEmpty())
    return false;
  const QRect box = UpdateRegion.boundingRect();
  // The row stride of a 24-bit row as wide as the box.
  const int64_t stride = PixelStride(24, box.width());
  const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(box.height());
  // The surface is kept between paints (scrolling paints strips, then the whole view
  // again); only a large one that is far bigger than needed is given back.
  if (bytes > FMemorySize || (FMemorySize > (size_t(32) << 20) && bytes < FMemorySize / 4)) {
    // With nothrow a failed allocation gives null; the size drops to 0, so the next paint tries
    // again. Shrink rule: a 40 MiB buffer is replaced for a paint needing 8 MiB (below a quarter),
    // but kept for one needing 12 MiB.
    FMemory.reset(new (std::nothrow) uint8_t[bytes]);
    FMemorySize = FMemory ? bytes : 0;
    if (!FMemory)
      return false;
  }
  FWindow = Window;
  FUpdateRegion = UpdateRegion;
  FRegionBox = LxTRect(box);
  // FPixels and FSurface describe the same memory, so direct pixel writes and QPainter drawing
  // land in one buffer.
  InitPixels(FPixels, FRegionBox, FMemory.get(), LxPixelFormat24, static_cast<int32_t>(stride));
  FSurface = QImage(FMemory.get(), box.width(), box.height(), static_cast<qsizetype>(stride), QImage::Format_BGR888);
  FCanvas = std::make_unique<QPainter>(&FSurface);
  // Device coordinates throughout: the surface starts at the box's corner.
  FCanvas->translate(-box.left(), -box.top());
  // The clip starts as the whole update region; bodies then cut pieces out of it.
  FRegion = UpdateRegion;
  ApplyClip();
  return true;
}

void TLxViewCanvas::EndPaint()
{
  if (!FWindow)
    return;
  // The painter is ended before the surface is read and copied to the window.
  FCanvas->end();
  FCanvas.reset();
  {
    QPainter window(FWindow);
    // Only the update region is written: the parts of the bounding box outside it keep what the
    // window shows.
    window.setClipRegion(FUpdateRegion);
    // Source composition copies the pixels as they are, with no blending.
    window.setCompositionMode(QPainter::CompositionMode_Source);
    window.drawImage(QPoint(FRegionBox.Left, FRegionBox.Top), FSurface);
  }
  // The image and the pixel view are dropped, but FMemory is kept for the next paint.
  FSurface = QImage();
  FPixels = TLxCanvasPixels();
  FWindow = nullptr;
  FUpdateRegion = QRegion();
  FRegion = QRegion();
  FRegionBox = TRect();
  // States left over by an interrupted paint give up their regions.
  while (FStateCount > 0)
    FStates[static_cast<size_t>(--FStateCount)]->FRegion = QRegion();
}

void TLxViewCanvas::ApplyClip()
{
  // Without an open painter only FRegion changes; BeginPaint applies it later.
  if (FCanvas)
    FCanvas->setClipRegion(FRegion);
}

void TLxViewCanvas::SelectClipRegion(const QRegion& Region)
{
  FRegion = Region;
  ApplyClip();
}

void TLxViewCanvas::ExcludeClipRect(const TRect& Rect)
{
  if (Rect.IsEmpty())
    return;
  FRegion -= LxQRect(Rect);
  ApplyClip();
}

bool TLxViewCanvas::RectVisible(const TRect& Rect) const
{
  // An empty rect never counts as visible.
  return !Rect.IsEmpty() && FRegion.intersects(LxQRect(Rect));
}

void TLxViewCanvas::FillRect(const TRect& Rect, const QColor& Color)
{
  if (!FWindow)
    return;
  // Packs the colour into three bytes with blue lowest and red in bits 16 to 23, ignoring alpha:
  // red 255, green 128, blue 0 gives 0xFF8000.
  const uint32_t c = static_cast<uint32_t>(Color.blue()) | static_cast<uint32_t>(Color.green()) << 8 |
                     static_cast<uint32_t>(Color.red()) << 16;
  const QRect r = LxQRect(Rect);
  // The fill bypasses QPainter, so the clip region is honoured by filling each of its rectangles
  // separately.
  for (const QRect& part : FRegion) {
    const QRect q = part & r;
    if (!q.isEmpty())
      LxFillPixels(FPixels, LxTRect(q), c);
  }
}

namespace {

// The pixels of Rect converted where they are, in bands of rows on every thread: each pixel
// on its own, so the result is the same for any number of threads.
void LxConvertPainted(const TLxPixels& P, const TRect& Rect, const TLxColourTransform& Transform)
{
  if (Rect.IsEmpty())
    return;
  TLxParallelRun Run;
  Run.Size = int64_t(Rect.Width()) * Rect.Height();
  // Size counts pixels and is compared with SerialBelow, here 32768.
  Run.SerialBelow = 1 << 15;
  LxParallelRows(Rect.Height(), 16, Run, [&](int32_t Y0, int32_t Y1) {
    for (int32_t y = Y0; y < Y1; ++y) {
      uint8_t* Row = P.PixelPtr(Rect.Left, Rect.Top + y);
      // Source and destination are the same row, so the conversion works in place.
      Transform.Apply(Row, Row, size_t(Rect.Width()));
    }
  });
}

// Rounds toward minus infinity for a positive B: -7/4 gives q = -1, and -4 > -7, so -2; 7/4 stays
// 1.
int32_t FloorDiv(int64_t A, int64_t B)
{
  const int64_t q = A / B;
  return int32_t(q * B > A ? q - 1 : q);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TLxDisplayCopy

void TLxDisplayCopy::Clear()
{
  FTiles.clear();
  FMemory = 0;
  FBits = nullptr;
  FTransform.reset();
  // With generation -1 the next Select never matches the old key and rebuilds.
  FGeneration = -1;
}

void TLxDisplayCopy::InvalidateAll()
{
  // Tiles and their memory stay; each is painted again the next time a paint needs it.
  for (auto& t : FTiles)
    t->Filled = false;
}

void TLxDisplayCopy::Invalidate(const TRect& Rect)
{
  if (FTiles.empty() || Rect.IsEmpty())
    return;
  // The device pixels whose area meets Rect, a pixel more on each side for the rounding of
  // the reduced copies.
  const TLxScaleMapping& m = FMapping;
  // Left and top are rounded down, right and bottom up (through adding LogExt - 1), in the
  // origin-free device space set by Select. At a quarter zoom (DevExt 1, LogExt 4, origin 0), Left
  // 10 gives 2 - 2 = 0 and Right 13 gives 4 + 2 = 6.
  const int32_t l = FloorDiv((int64_t(Rect.Left) - m.LogOrgX) * m.DevExtX, m.LogExtX) - 2;
  const int32_t t = FloorDiv((int64_t(Rect.Top) - m.LogOrgY) * m.DevExtY, m.LogExtY) - 2;
  const int32_t r = FloorDiv((int64_t(Rect.Right) - m.LogOrgX) * m.DevExtX + m.LogExtX - 1, m.LogExtX) + 2;
  const int32_t b = FloorDiv((int64_t(Rect.Bottom) - m.LogOrgY) * m.DevExtY + m.LogExtY - 1, m.LogExtY) + 2;
  const TRect device(l, t, r, b);
  TRect overlap;
  for (auto& tile : FTiles)
    if (tile->Filled && IntersectRect(overlap, device, tile->Pixels.GetBounds()))
      tile->Filled = false;
}

void TLxDisplayCopy::Select(const TLxPixels& Source, const TLxScaleMapping& Mapping,
                            const std::shared_ptr<const TLxColourTransform>& Transform)
{
  // A change of generation invalidates every tile even when source, mapping and transform are
  // unchanged.
  const int generation = LxDisplayColourGeneration();
  // The device origin is not compared, so scrolling keeps the tiles; the transform is compared by
  // pointer.
  if (Source.FBits == FBits && Source.FWidth == FWidth && Source.FHeight == FHeight && Source.FStride == FStride &&
      Mapping.LogOrgX == FMapping.LogOrgX && Mapping.LogOrgY == FMapping.LogOrgY &&
      Mapping.LogExtX == FMapping.LogExtX && Mapping.LogExtY == FMapping.LogExtY &&
      Mapping.DevExtX == FMapping.DevExtX && Mapping.DevExtY == FMapping.DevExtY && Transform == FTransform &&
      generation == FGeneration)
    return;
  Clear();
  FBits = Source.FBits;
  FWidth = Source.FWidth;
  FHeight = Source.FHeight;
  FStride = Source.FStride;
  FMapping = Mapping;
  // Tiles are kept in device coordinates without the origin, so their content stays valid while
  // the view scrolls.
  FMapping.DevOrgX = FMapping.DevOrgY = 0;
  FTransform = Transform;
  FGeneration = generation;
}

void TLxDisplayCopy::MakeRoom(size_t Bytes)
{
  // Tiles the current paint needs are never given up.
  while (int64_t(FMemory + Bytes) > FLimit) {
    size_t oldest = FTiles.size();
    for (size_t i = 0; i < FTiles.size(); ++i)
      if (FTiles[i]->Used < FClock && (oldest == FTiles.size() || FTiles[i]->Used < FTiles[oldest]->Used))
        oldest = i;
    // Only tiles of the current paint are left: the loop stops, and the new tile takes memory
    // beyond the limit.
    if (oldest == FTiles.size())
      return;
    FMemory -= size_t(FTiles[oldest]->Pixels.FStride) * size_t(FTiles[oldest]->Pixels.FHeight);
    FTiles.erase(FTiles.begin() + ptrdiff_t(oldest));
  }
}

bool TLxDisplayCopy::Paint(TLxImagePyramid& Pyramid, TLxPixels& Dest, const TRect& ClipRect,
                           const TLxScaleMapping& Mapping, const std::shared_ptr<const TLxColourTransform>& Transform)
{
  // Bad input returns false: no transform or source, an extent of 0 or below, or a destination
  // without bits or not 24-bit.
  if (!Transform || !Pyramid.HasSource() || Mapping.LogExtX <= 0 || Mapping.LogExtY <= 0 || Mapping.DevExtX <= 0 ||
      Mapping.DevExtY <= 0 || !Dest.FBits || Dest.FPixelFormat != LxPixelFormat24 || Dest.FBytesPerPixel != 3)
    return false;
  TRect clip;
  // A clip that misses the image or the destination has nothing to paint, which counts as success.
  if (!IntersectRect(clip, ClipRect, Pyramid.DeviceRect(Mapping)) || !IntersectRect(clip, clip, Dest.GetBounds()))
    return true;
  Select(Pyramid.GetSource(), Mapping, Transform);
  const TLxScaleMapping& zoom = FMapping;
  const TRect image = Pyramid.DeviceRect(zoom);
  // Shifted into tile space: with DevOrgX at -300 (scrolled 300 to the right), a clip starting at
  // 0 starts at 300 here.
  const TRect local = OffsetRect(clip, -Mapping.DevOrgX, -Mapping.DevOrgY);
  // Inclusive tile indices, rounded down so negative coordinates work: with tiles 256 wide, local
  // Left 300 and Right 813 give x0 = 1 and x1 = 3.
  const int32_t x0 = FloorDiv(local.Left, TileSize), x1 = FloorDiv(local.Right - 1, TileSize);
  const int32_t y0 = FloorDiv(local.Top, TileSize), y1 = FloorDiv(local.Bottom - 1, TileSize);
  const size_t tileBytes = size_t(TileSize) * TileSize * 3;
  // More than the tiles may hold, or memory refused: converted as painted, nothing kept.
  const auto direct = [&] {
    // Paints straight into Dest, then converts those pixels in place; nothing is cached.
    const bool ok = Pyramid.Paint(Dest, clip, Mapping);
    LxConvertPainted(Dest, clip, *Transform);
    return ok;
  };
  // The tiles this paint needs could never be held together under FLimit, so caching is skipped.
  if (int64_t(x1 - x0 + 1) * (y1 - y0 + 1) * int64_t(tileBytes) > FLimit)
    return direct();
  // Every tile stamped with this clock value is protected from MakeRoom for the rest of this
  // paint.
  ++FClock;
  std::vector<TTile*> needed;
  std::vector<TTile*> fresh;
  for (int32_t ty = y0; ty <= y1; ++ty)
    for (int32_t tx = x0; tx <= x1; ++tx) {
      TTile* tile = nullptr;
      for (auto& t : FTiles)
        if (t->X == tx && t->Y == ty) {
          tile = t.get();
          break;
        }
      if (!tile) {
        TRect bounds;
        // Tiles outside the image are skipped; tiles at its edge are cut to it and so smaller than
        // TileSize.
        if (!IntersectRect(bounds, TRect(tx * TileSize, ty * TileSize, (tx + 1) * TileSize, (ty + 1) * TileSize),
                           image))
          continue;
        const size_t bytes = size_t(bounds.Width()) * bounds.Height() * 3;
        MakeRoom(bytes);
        auto made = std::make_unique<TTile>();
        made->X = tx;
        made->Y = ty;
        // Allocation failure falls back to direct painting; the unkept tile is freed when made
        // goes out of scope.
        if (!made->Pixels.SetFormat(LxPixelFormat24, bounds) || !made->Pixels.FBits)
          return direct();
        FMemory += size_t(made->Pixels.FStride) * size_t(made->Pixels.FHeight);
        tile = made.get();
        FTiles.push_back(std::move(made));
      }
      tile->Used = FClock;
      needed.push_back(tile);
      // New tiles and tiles marked unfilled by Invalidate must be painted and converted before
      // use.
      if (!tile->Filled)
        fresh.push_back(tile);
    }
  // The pyramid refreshes its copies as it paints: one tile after the other; the conversion
  // then runs over the rows of all of them at once.
  for (TTile* tile : fresh)
    if (!Pyramid.Paint(tile->Pixels, tile->Pixels.GetBounds(), zoom))
      return direct();
  if (!fresh.empty()) {
    constexpr int32_t kBand = 16;
    std::vector<std::pair<TTile*, int32_t>> bands;
    int64_t pixels = 0;
    for (TTile* tile : fresh) {
      // Each fresh tile is cut into bands of 16 rows, so two tiles 256 and 40 rows high give 16 +
      // 3 work items.
      for (int32_t y = 0; y < tile->Pixels.FHeight; y += kBand)
        bands.emplace_back(tile, y);
      pixels += int64_t(tile->Pixels.FWidth) * tile->Pixels.FHeight;
    }
    TLxParallelRun Run;
    Run.Size = pixels;
    // A strip uncovered by scrolling is converted faster on this thread than handed round.
    Run.SerialBelow = 1 << 18;
    const TLxColourTransform& transform = *Transform;
    LxParallelItems(int64_t(bands.size()), Run, [&](int64_t I) {
      const TLxPixels& p = bands[size_t(I)].first->Pixels;
      const int32_t top = bands[size_t(I)].second;
      const int32_t bottom = std::min(top + kBand, p.FHeight);
      for (int32_t y = top; y < bottom; ++y) {
        uint8_t* row = p.FBits + ptrdiff_t(y) * p.FStride;
        transform.Apply(row, row, size_t(p.FWidth));
      }
    });
    // Marked filled only after conversion, so a tile is never copied out half converted.
    for (TTile* tile : fresh)
      tile->Filled = true;
  }
  for (TTile* tile : needed) {
    TRect part;
    if (IntersectRect(part, tile->Pixels.GetBounds(), local))
      Dest.CopyRect(part.Left + Mapping.DevOrgX, part.Top + Mapping.DevOrgY, part, tile->Pixels);
  }
  return true;
}

bool TLxViewCanvas::DrawImage(TLxImagePyramid& Pyramid, TRect& DeviceRect)
{
  // Cleared first, so a caller sees an empty rect whenever nothing was drawn.
  DeviceRect = TRect();
  if (!FWindow || !Pyramid.HasSource())
    return false;
  const TLxScaleMapping m = LxScaleMapping(*FMapMode);
  DeviceRect = Pyramid.DeviceRect(m);
  if (DeviceRect.IsEmpty())
    return true;
  const QRect r = LxQRect(DeviceRect);
  bool ok = true;
  for (const QRect& part : FRegion) {
    const QRect q = part & r;
    if (!q.isEmpty())
      ok = Pyramid.Paint(FPixels, LxTRect(q), m) && ok;
  }
  return ok;
}

bool TLxViewCanvas::DrawImage(TLxImagePyramid& Pyramid, TRect& DeviceRect, const QByteArray& ImageProfile,
                              TLxDisplayCopy* Copy)
{
  const std::shared_ptr<const TLxColourTransform> Transform = LxDisplayTransform(ImageProfile);
  // Without a transform for this profile the image is drawn unconverted.
  if (!Transform)
    return DrawImage(Pyramid, DeviceRect);
  DeviceRect = TRect();
  if (!FWindow || !Pyramid.HasSource())
    return false;
  const TLxScaleMapping m = LxScaleMapping(*FMapMode);
  DeviceRect = Pyramid.DeviceRect(m);
  if (DeviceRect.IsEmpty())
    return true;
  const QRect r = LxQRect(DeviceRect);
  bool ok = true;
  for (const QRect& part : FRegion) {
    const QRect q = part & r;
    if (q.isEmpty())
      continue;
    // With a display copy the converted tiles are reused; without one each part is painted and
    // then converted in place.
    if (Copy) {
      ok = Copy->Paint(Pyramid, FPixels, LxTRect(q), m, Transform) && ok;
      continue;
    }
    ok = Pyramid.Paint(FPixels, LxTRect(q), m) && ok;
    LxConvertPainted(FPixels, LxTRect(q), *Transform);
  }
  return ok;
}

void TLxViewCanvas::PushState(TLxViewObject* Object)
{
  // The state stack only grows; entries are reused by later pushes.
  if (FStateCount == static_cast<int>(FStates.size()))
    FStates.push_back(std::make_unique<TLxViewState>());
  TLxViewState& s = *FStates[static_cast<size_t>(FStateCount)];
  s.FObject = Object;
  // The clip region at push time is saved, and PopState restores it.
  s.FRegion = FRegion;
  ++FStateCount;
}

bool TLxViewCanvas::PopState(TLxViewObject*& Object)
{
  if (FStateCount == 0)
    return false;
  TLxViewState& s = *FStates[static_cast<size_t>(--FStateCount)];
  SelectClipRegion(s.FRegion);
  // The saved region is released once it is the clip again.
  s.FRegion = QRegion();
  Object = s.FObject;
  s.FObject = nullptr;
  return true;
}

// ---------------------------------------------------------------------------------------------
// TLxViewControl

TLxViewControl::TLxViewControl(QWidget* Parent)
  : QWidget(Parent), FObjects(std::make_unique<TLxViewObjectList>()), FCanvas(std::make_unique<TLxViewCanvas>())
{
  // Every pixel comes from the paint: no erase, and a resize repaints only what it exposes.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_StaticContents);
  // Mouse moves arrive without a pressed button as well.
  setMouseTracking(true);
  // Strong focus lets the view receive the key events passed to KeyDown and KeyUp.
  setFocusPolicy(Qt::StrongFocus);
}

TLxViewControl::~TLxViewControl()
{
  // Objects go first, while the control they may refer to still exists.
  FObjects->Clear();
  // The canvas goes after the objects.
  FCanvas.reset();
}

TRect TLxViewControl::ClientRect() const
{
  return TRect(0, 0, width(), height());
}

void TLxViewControl::InvalidateRect(const TRect& Rect)
{
  if (!Rect.IsEmpty())
    update(LxQRect(Rect));
}

void TLxViewControl::InvalidateObject(const TLxViewObject* Object)
{
  if (Object)
    InvalidateRect(Object->GetDeviceRect(MapMode()));
}

void TLxViewControl::PaintObjectDirect(const TLxViewObject* Object)
{
  if (!Object || !(Object->FFlags & LxViewDirect) || !Object->IsVisible())
    return;
  TRect r;
  if (IntersectRect(r, Object->GetDeviceRect(MapMode()), ClientRect()))
    repaint(LxQRect(r));
}

void TLxViewControl::paintEvent(QPaintEvent* Event)
{
  // Limited to ClientRect, which in the scroll view leaves out the bars, so the canvas never
  // paints under them.
  const QRegion region = Event->region() & LxQRect(ClientRect());
  // When BeginPaint refuses (empty region or no memory) nothing is painted in this event.
  if (!FCanvas->BeginPaint(this, region))
    return;
  PaintObjects();
  FCanvas->EndPaint();
}

void TLxViewControl::PaintObjects()
{
  TLxViewCanvas& canvas = *FCanvas;
  const TLxMapMode& mm = canvas.MapMode();
  // From the last object to the first: bodies that cut their rect from the clip keep objects
  // painted later, and the background, off them.
  for (int i = FObjects->Count() - 1; i >= 0; --i) {
    TLxViewObject* o = FObjects->Items(i);
    // Invisible objects, objects outside the clip and objects whose CanPaint says no are skipped,
    // AfterPaint included.
    if (!o->IsVisible() || !canvas.RectVisible(o->GetDeviceRect(mm)) || !o->CanPaint(canvas))
      continue;
    bool deferred = false;
    // The overlay is held back with the clip as it is now, before earlier objects cut their bodies
    // out of it.
    if (o->HasOverlay() && canvas.RectVisible(o->GetOverlayRect(mm))) {
      canvas.PushState(o);
      deferred = true;
    }
    if (o->HasBody() && canvas.RectVisible(o->GetBodyRect(mm)))
      o->PaintBody(canvas);
    // With an overlay held back, AfterPaint waits until that overlay is painted.
    if (!deferred)
      o->AfterPaint();
  }
  // The clip region keeps the background off the bodies.
  if (!canvas.ClipRegion().isEmpty())
    canvas.FillRect(LxTRect(canvas.ClipRegion().boundingRect()), canvas.FBackground);
  TLxViewObject* o = nullptr;
  // The last pushed, the lowest index, comes out first; each overlay is painted with the clip of
  // its own push.
  while (canvas.PopState(o)) {
    o->PaintOverlay(canvas);
    o->AfterPaint();
  }
}

void TLxViewControl::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, const QPoint&) {}
void TLxViewControl::MouseMove(Qt::KeyboardModifiers, const QPoint&) {}
void TLxViewControl::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, const QPoint&) {}
bool TLxViewControl::MouseWheel(Qt::KeyboardModifiers, int, const QPoint&) { return false; }
void TLxViewControl::KeyDown(int, Qt::KeyboardModifiers) {}
void TLxViewControl::KeyUp(int, Qt::KeyboardModifiers) {}
void TLxViewControl::MouseEnter() {}
void TLxViewControl::MouseLeave() {}

void TLxViewControl::mousePressEvent(QMouseEvent* Event)
{
  // Positions are rounded to whole pixels.
  MouseDown(Event->button(), Event->modifiers(), Event->position().toPoint());
}

void TLxViewControl::mouseMoveEvent(QMouseEvent* Event)
{
  MouseMove(Event->modifiers(), Event->position().toPoint());
}

void TLxViewControl::mouseReleaseEvent(QMouseEvent* Event)
{
  MouseUp(Event->button(), Event->modifiers(), Event->position().toPoint());
}

void TLxViewControl::wheelEvent(QWheelEvent* Event)
{
  const QPoint turn = Event->angleDelta();
  // Vertical turns take precedence; a horizontal one is used only when there is no vertical turn.
  const int raw = turn.y() != 0 ? turn.y() : turn.x();
  if (raw == 0) {
    Event->ignore();
    return;
  }
  // Only the direction is passed: 120 gives 1 and -240 gives -1.
  if (MouseWheel(Event->modifiers(), raw < 1 ? -1 : 1, Event->position().toPoint()))
    Event->accept();
  else
    Event->ignore();
}

void TLxViewControl::keyPressEvent(QKeyEvent* Event)
{
  KeyDown(Event->key(), Event->modifiers());
}

void TLxViewControl::keyReleaseEvent(QKeyEvent* Event)
{
  KeyUp(Event->key(), Event->modifiers());
}

void TLxViewControl::enterEvent(QEnterEvent* Event)
{
  QWidget::enterEvent(Event);
  MouseEnter();
}

void TLxViewControl::leaveEvent(QEvent* Event)
{
  QWidget::leaveEvent(Event);
  MouseLeave();
}

// ---------------------------------------------------------------------------------------------
// TLxScrollViewControl

TLxScrollViewControl::TLxScrollViewControl(QWidget* Parent) : TLxViewControl(Parent)
{
  // The bars are children of the control, placed by LayoutScrollBars outside ClientRect.
  FHorzBar = new QScrollBar(Qt::Horizontal, this);
  FVertBar = new QScrollBar(Qt::Vertical, this);
  FCorner = new QWidget(this);
  // The corner widget fills the square where both bars meet, so that area is not left unpainted.
  FCorner->setAutoFillBackground(true);
  for (QScrollBar* bar : {FHorzBar, FVertBar}) {
    bar->hide();
    // Hidden and empty until SetScrollBars finds a range.
    bar->setRange(0, 0);
    bar->setSingleStep(FLineStep);
    // No focus, so keys stay with the view.
    bar->setFocusPolicy(Qt::NoFocus);
  }
  FCorner->hide();
  // actionTriggered comes before the bar commits its new value, so BarAction can replace the bar's
  // own step.
  connect(FHorzBar, &QScrollBar::actionTriggered, this, [this](int a) { BarAction(Qt::Horizontal, a); });
  connect(FVertBar, &QScrollBar::actionTriggered, this, [this](int a) { BarAction(Qt::Vertical, a); });
}

TLxScrollViewControl::~TLxScrollViewControl() = default;

int TLxScrollViewControl::ScrollBarWidth() const
{
  return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FVertBar);
}

int TLxScrollViewControl::ScrollBarHeight() const
{
  return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FHorzBar);
}

TRect TLxScrollViewControl::ClientRect() const
{
  // Each shown bar takes its thickness from the client area, never below 0.
  return TRect(0, 0, std::max(0, width() - (FVertShown ? ScrollBarWidth() : 0)),
               std::max(0, height() - (FHorzShown ? ScrollBarHeight() : 0)));
}

void TLxScrollViewControl::LayoutScrollBars()
{
  const TRect c = ClientRect();
  FHorzBar->setGeometry(0, c.Bottom, c.Right, height() - c.Bottom);
  FVertBar->setGeometry(c.Right, 0, width() - c.Right, c.Bottom);
  FHorzBar->setVisible(FHorzShown);
  FVertBar->setVisible(FVertShown);
  FCorner->setGeometry(c.Right, c.Bottom, width() - c.Right, height() - c.Bottom);
  FCorner->setVisible(FHorzShown && FVertShown);
}

TRect TLxScrollViewControl::GetExtent()
{
  const TLxMapMode& mm = MapMode();
  // The extent starts at the device point of the logical origin, so it always includes that point.
  const QPoint origin = mm.LogicalToDevice(QPoint(0, 0));
  TRect e(origin.x(), origin.y(), origin.x(), origin.y());
  for (int i = 0; i < FObjects->Count(); ++i) {
    const TLxViewObject* o = FObjects->Items(i);
    // Objects flagged LxViewNoExtent are drawn but never widen the scroll range.
    if (o->IsVisible() && !(o->FFlags & LxViewNoExtent))
      e = LxUnionRect(e, o->GetDeviceRect(mm));
  }
  return e;
}

void TLxScrollViewControl::ComputeScroll(int& DeltaX, int& DeltaY, int& VerticalRange, int& HorizontalRange)
{
  const TRect e = GetExtent();
  // Range is the extent less the control size. A bar needed in one direction takes its thickness
  // from the other, which may then need a bar too: 500 by 400 with an extent of 480 by 600 and
  // bars 16 thick gives vr 200 and hr -20 + 16 = -4, so there is only a vertical bar.
  int hr = e.Width() - width();
  int vr = e.Height() - height();
  if (vr > 0) {
    hr += ScrollBarWidth();
    if (hr > 0)
      vr += ScrollBarHeight();
  } else if (hr > 0) {
    vr += ScrollBarHeight();
    if (vr > 0)
      hr += ScrollBarWidth();
  }
  // Returns the move of the device origin: hr -100 with origin 0 gives 50 (centred); range 200
  // with origin -250 gives 50 (origin -200); origin 30 gives -30.
  const auto adjust = [](int Range, int Origin) {
    if (Range < 0)
      return (-Range) / 2 - Origin;  // narrower than the control: centred
    if (Origin < -Range)
      return -Range - Origin;  // scrolled past the end
    if (Origin > 0)
      return -Origin;  // a gap before the start
    return 0;
  };
  DeltaX = adjust(hr, MapMode().FDevOrgX);
  DeltaY = adjust(vr, MapMode().FDevOrgY);
  HorizontalRange = hr;
  VerticalRange = vr;
}

void TLxScrollViewControl::SetScrollBars(int HorizontalRange, int VerticalRange)
{
  // A control with no size keeps its bars as they are.
  if (width() < 1 || height() < 1)
    return;
  // A bar is needed when the content exceeds the control; its positions run from 0 to the
  // range (the last page position), the page is the control's size.
  const auto set = [](QScrollBar* Bar, int Range, int Page, int Position) {
    // No signal is sent while range, page and value change.
    const QSignalBlocker block(Bar);
    Bar->setRange(0, std::max(0, Range));
    Bar->setPageStep(std::max(1, Page));
    Bar->setValue(Position);
    return Range > 0;
  };
  // The position is the negated origin: an origin of -120 puts the bar at 120.
  const bool h = set(FHorzBar, HorizontalRange, width(), -MapMode().FDevOrgX);
  const bool v = set(FVertBar, VerticalRange, height(), -MapMode().FDevOrgY);
  if (h != FHorzShown || v != FVertShown) {
    FHorzShown = h;
    FVertShown = v;
    // Showing or hiding a bar changes the client area, so the whole control is painted again.
    update();
  }
  LayoutScrollBars();
}

void TLxScrollViewControl::UpdateScrollRange()
{
  int dx = 0, dy = 0, vr = 0, hr = 0;
  ComputeScroll(dx, dy, vr, hr);
  // The origin is brought back into range before the bars take their positions from it.
  if (dx != 0 || dy != 0)
    MoveOrigin(dx, dy);
  SetScrollBars(hr, vr);
  update();
}

void TLxScrollViewControl::MoveOrigin(int DX, int DY)
{
  MapMode().FDevOrgX += DX;
  MapMode().FDevOrgY += DY;
}

void TLxScrollViewControl::ScrollContent(int DX, int DY)
{
  MoveOrigin(DX, DY);
  // QWidget::scroll moves the pixels already painted and schedules a paint only for the uncovered
  // strip.
  if (DX != 0 || DY != 0)
    scroll(DX, DY, LxQRect(ClientRect()));
}

void TLxScrollViewControl::CenterOn(const QPoint& Point)
{
  const QPoint d = MapMode().LogicalToDevice(Point);
  const TRect c = ClientRect();
  // Moves the origin so Point lands in the middle of the client area: a point mapped to x 1000 in
  // a client 800 wide moves the origin by -600, then ComputeScroll pulls it back within range.
  MoveOrigin(c.Width() / 2 - d.x(), c.Height() / 2 - d.y());
  int dx = 0, dy = 0, vr = 0, hr = 0;
  ComputeScroll(dx, dy, vr, hr);
  if (dx != 0 || dy != 0)
    MoveOrigin(dx, dy);
  SetScrollBars(hr, vr);
  update();
}

void TLxScrollViewControl::ScrollBy(int DX, int DY)
{
  int dx = 0, dy = 0, vr = 0, hr = 0;
  ComputeScroll(dx, dy, vr, hr);
  // The move is made as given, without limiting; the hand tool calls ClampScroll before ScrollBy
  // for that.
  ScrollContent(DX, DY);
  SetScrollBars(hr, vr);
}

void TLxScrollViewControl::ClampScroll(int& DX, int& DY)
{
  int dx = 0, dy = 0, vr = 0, hr = 0;
  ComputeScroll(dx, dy, vr, hr);
  // A negative D may take the origin down to -Range, a positive one up to 0: range 200, origin
  // -150 and DX -100 give max(-100, -50) = -50.
  const auto clamp = [](int& D, int Range, int Origin) {
    if (D == 0)
      return;
    if (Range <= 0)
      D = 0;
    else if (D < 0)
      D = std::max(D, -Range - Origin);
    else
      D = std::min(D, -Origin);
  };
  clamp(DX, hr, MapMode().FDevOrgX);
  clamp(DY, vr, MapMode().FDevOrgY);
}

void TLxScrollViewControl::Update()
{
  UpdateScrollRange();
  // repaint paints now, so the new range shows before this returns.
  repaint();
}

int TLxScrollViewControl::ScrollStep(QScrollBar* Bar, TLxScrollCode Code, int TrackPosition) const
{
  const int page = Bar->pageStep();
  const int pos = Bar->value();
  int64_t step = 0;
  switch (Code) {
  case TLxScrollCode::LineUp:
    step = -FLineStep;
    break;
  case TLxScrollCode::LineDown:
    step = FLineStep;
    break;
  case TLxScrollCode::PageUp:
  case TLxScrollCode::PageDown: {
    // MulDiv(page, 3, 4): halves away from zero.
    const int64_t q = (static_cast<int64_t>(page) * 3 * 2 + 4) / 8;
    // Page 400 gives (2400 + 4) / 8 = 300; page 10 gives 64 / 8 = 8, where 7.5 is rounded up.
    step = Code == TLxScrollCode::PageUp ? -q : q;
    break;
  }
  case TLxScrollCode::ThumbTrack:
    step = static_cast<int64_t>(TrackPosition) - pos;
    break;
  default:
    break;
  }
  // The position stays within min and max - page + 1 (the bar's maximum).
  const int64_t target = std::clamp<int64_t>(pos + step, Bar->minimum(), Bar->maximum());
  return static_cast<int>(target - pos);
}

void TLxScrollViewControl::ScrollMessage(Qt::Orientation Orientation, TLxScrollCode Code, int TrackPosition)
{
  FScrolling = true;
  QScrollBar* bar = Orientation == Qt::Horizontal ? FHorzBar : FVertBar;
  const int step = ScrollStep(bar, Code, TrackPosition);
  if (step != 0) {
    {
      const QSignalBlocker block(bar);
      // The bar moves with signals blocked, and the content moves the other way: a bar 30 further
      // down moves the origin up by 30.
      bar->setValue(bar->value() + step);
    }
    if (Orientation == Qt::Horizontal)
      ScrollContent(-step, 0);
    else
      ScrollContent(0, -step);
  }
  FScrolling = false;
}

void TLxScrollViewControl::BarAction(Qt::Orientation Orientation, int Action)
{
  QScrollBar* bar = Orientation == Qt::Horizontal ? FHorzBar : FVertBar;
  TLxScrollCode code = TLxScrollCode::EndScroll;
  switch (Action) {
  case QAbstractSlider::SliderSingleStepSub:
    code = TLxScrollCode::LineUp;
    break;
  case QAbstractSlider::SliderSingleStepAdd:
    code = TLxScrollCode::LineDown;
    break;
  case QAbstractSlider::SliderPageStepSub:
    code = TLxScrollCode::PageUp;
    break;
  case QAbstractSlider::SliderPageStepAdd:
    code = TLxScrollCode::PageDown;
    break;
  case QAbstractSlider::SliderMove:
    code = TLxScrollCode::ThumbTrack;
    break;
  case QAbstractSlider::SliderToMinimum:
    code = TLxScrollCode::Top;
    break;
  case QAbstractSlider::SliderToMaximum:
    code = TLxScrollCode::Bottom;
    break;
  default:
    break;
  }
  // The bar has already moved its slider by its own rule; ours replaces it. The bar takes
  // the slider position as its value once this returns.
  FScrolling = true;
  const int step = ScrollStep(bar, code, bar->sliderPosition());
  // The slider gets the position of our step, which the bar then takes as its value.
  bar->setSliderPosition(bar->value() + step);
  if (step != 0) {
    if (Orientation == Qt::Horizontal)
      ScrollContent(-step, 0);
    else
      ScrollContent(0, -step);
  }
  FScrolling = false;
}

void TLxScrollViewControl::resizeEvent(QResizeEvent* Event)
{
  // After a resize the content may be out of range or need centring; the origin is corrected
  // before the bars are set.
  TLxViewControl::resizeEvent(Event);
  int dx = 0, dy = 0, vr = 0, hr = 0;
  ComputeScroll(dx, dy, vr, hr);
  if (dx != 0 || dy != 0)
    ScrollContent(dx, dy);
  SetScrollBars(hr, vr);
  LayoutScrollBars();
}

// ---------------------------------------------------------------------------------------------
// TLxBitmapViewObject

TLxBitmapViewObject::TLxBitmapViewObject(TLxBitmap* Bitmap)
{
  InitFlags();
  SetBitmap(Bitmap);
}

void TLxBitmapViewObject::InitFlags()
{
  // A bitmap has only a body, so it is never held back for an overlay.
  FFlags = LxViewVisible | LxViewBody | LxViewDirect;
}

void TLxBitmapViewObject::SetBitmap(TLxBitmap* Bitmap)
{
  FBitmap = Bitmap;
  // Pyramid and display copy belong to the old bitmap and are dropped with it.
  FPyramid.Clear();
  FDisplayCopy.Clear();
  SetBounds(Bitmap ? Bitmap->GetBoundsRect() : TRect());
}

void TLxBitmapViewObject::PaintBody(TLxViewCanvas& Canvas)
{
  // The pyramid's source is set from the bitmap's pixels at every paint; nothing is drawn when
  // there are no pixels or SetSource fails.
  if (!FBitmap || !FBitmap->GetPixels() || !FPyramid.SetSource(*FBitmap->GetPixels()))
    return;
  TRect r;
  if (Canvas.DrawImage(FPyramid, r, ColourProfile(), &FDisplayCopy))
    Canvas.ExcludeClipRect(r);
}
