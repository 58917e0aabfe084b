/*
 * Checks the view framework end to end, from view objects with flags and bounds to the scroll view
 * and its input hooks. A view object's flags decide which of its rectangles count, and the owning
 * list keeps the objects in stacking order. The canvas paints only inside an update region, with a
 * clip that bodies cut themselves out of and a stack of saved states. The control asks bodies from
 * the top down, so an upper body hides what lies under it, then paints overlays from the bottom
 * up. The scroll view adds centring, scroll ranges that allow for the other bar, clamped steps,
 * moving pixels on scroll, and input hooks that receive client coordinates.
 */
#include "imaging/LxViewControls.h"
#include "kernels/LxLTBitmap.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <vector>

namespace {

// A coloured body that cuts itself out of the clip, and an overlay painted with the
// canvas's painter, so that both the pixel path and the painter path meet the clip.
class TTestObject : public TLxViewObject
{
public:
  // Sets the base class's flags and bounds directly; an empty OverlayBounds makes the object use
  // the base class's overlay rectangle.
  TTestObject(const TRect& Bounds, uint8_t Flags, QColor Body = Qt::black, QColor Overlay = Qt::black,
              const TRect& OverlayBounds = TRect())
    : FBody(Body), FOverlay(Overlay), FOverlayBounds(OverlayBounds)
  {
    FFlags = Flags;
    FBounds = Bounds;
  }
  // A non-empty OverlayBounds is given in logical units and mapped to device units here, so the
  // overlay can be larger than the body.
  TRect GetOverlayRect(const TLxMapMode& MapMode) const override
  {
    return FOverlayBounds.IsEmpty() ? TLxViewObject::GetOverlayRect(MapMode)
                                    : LxLogicalToDeviceRect(MapMode, FOverlayBounds);
  }
  // Filling the body and then excluding it from the clip is what hides lower objects: anything
  // painted later cannot reach these pixels.
  void PaintBody(TLxViewCanvas& Canvas) override
  {
    const TRect r = GetBodyRect(Canvas.MapMode());
    Canvas.FillRect(r, FBody);
    Canvas.ExcludeClipRect(r);
    ++Bodies;
  }
  // Paints through the canvas's QPainter rather than FillRect, so these tests also show that the
  // painter honours the clip.
  void PaintOverlay(TLxViewCanvas& Canvas) override
  {
    Canvas.Canvas()->fillRect(LxQRect(GetOverlayRect(Canvas.MapMode())), FOverlay);
    ++Overlays;
  }
  // The three counters let tests tell which objects were asked to paint and how often.
  void AfterPaint() override { ++AfterPaints; }

  int Bodies = 0;
  int Overlays = 0;
  int AfterPaints = 0;

private:
  QColor FBody;
  QColor FOverlay;
  TRect FOverlayBounds;
};

// Magenta marks any pixel the widget leaves unpainted; render paints the whole widget offscreen,
// so no window needs to be shown.
QImage Render(QWidget& W)
{
  QImage image(W.size(), QImage::Format_RGB32);
  image.fill(Qt::magenta);
  W.render(&image);
  return image;
}

QColor At(const QImage& Image, int X, int Y) { return QColor(Image.pixel(X, Y)); }

// The background colour the controls paint where no object covers the pixel.
const QColor Grey(64, 64, 64);

}  // namespace

// ---------------------------------------------------------------------------------------------
// View objects

TEST(LxViewObject, DeviceRectFollowsBodyAndOverlayFlags)
{
  // Default map mode, so logical and device coordinates are the same here.
  TLxMapMode mm;
  struct Case { uint8_t Flags; TRect Expected; };
  const TRect body(0, 0, 10, 10);
  const TRect overlay(5, 5, 30, 20);
  // The device rectangle is the union of the flagged rectangles: body (0,0,10,10) with overlay
  // (5,5,30,20) gives (0,0,30,20), and neither flag gives an empty rectangle.
  const Case cases[] = {
    {LxViewVisible | LxViewBody, body},
    {LxViewVisible | LxViewOverlay, overlay},
    {LxViewVisible | LxViewBody | LxViewOverlay, TRect(0, 0, 30, 20)},
    {LxViewVisible, TRect()},
  };
  for (const Case& c : cases) {
    TTestObject o(body, c.Flags, Qt::black, Qt::black, overlay);
    EXPECT_EQ(o.GetDeviceRect(mm), c.Expected) << int(c.Flags);
  }
  // A plain object starts with flags 15; SetVisible(false) clears only the lowest bit, leaving 14.
  TLxViewObject plain;
  EXPECT_EQ(plain.FFlags, 15);
  plain.SetVisible(false);
  EXPECT_EQ(plain.FFlags, 14);
  EXPECT_FALSE(plain.IsVisible());
  EXPECT_FALSE(plain.Query(1, 2));
}

TEST(LxViewObject, HitTestsInDeviceCoordinates)
{
  TLxMapMode mm;  // zoom 2: logical (10, 10, 20, 20) lies at device (20, 20, 40, 40)
  mm.FDevExtX = mm.FDevExtY = 2;
  TLxViewObject o;
  o.SetBounds(TRect(10, 10, 20, 20));
  struct PointCase { QPoint P; int Tolerance; int Expected; };
  // Right and bottom edges are exclusive: x 39 is inside while x 40 is not. With tolerance 2, x 41
  // is near and x 42 is not, and (18,18) is near the corner diagonally.
  const PointCase points[] = {
    {{25, 25}, 0, LxHitInside}, {{20, 39}, 0, LxHitInside}, {{40, 30}, 0, LxHitNone},
    {{41, 30}, 2, LxHitNear},   {{42, 30}, 2, LxHitNone},   {{18, 18}, 2, LxHitNear},
  };
  for (const PointCase& c : points)
    EXPECT_EQ(o.HitTestPoint(mm, c.P, c.Tolerance), c.Expected) << c.P.x() << "," << c.P.y() << " tol " << c.Tolerance;
  struct RectCase { TRect R; int Tolerance; int Expected; };
  // A rectangle inside or equal to (20,20,40,40) is Inside, an overlapping one is Partly, and a
  // gap of one pixel is Near only when a tolerance is given.
  const RectCase rects[] = {
    {{22, 22, 30, 30}, 0, LxHitInside}, {{20, 20, 40, 40}, 0, LxHitInside}, {{30, 30, 50, 50}, 0, LxHitPartly},
    {{41, 20, 45, 30}, 2, LxHitNear},   {{41, 20, 45, 30}, 0, LxHitNone},   {{43, 20, 45, 30}, 2, LxHitNone},
  };
  for (const RectCase& c : rects)
    EXPECT_EQ(o.HitTestRect(mm, c.R, c.Tolerance), c.Expected) << c.R.Left << "," << c.R.Top << " tol " << c.Tolerance;
}

TEST(LxViewObjectList, OwnsObjectsAndLetsThemGo)
{
  TLxViewObjectList list;
  auto* a = new TLxViewObject;
  auto* b = new TLxViewObject;
  auto* c = new TLxViewObject;
  // Add returns the new index; inserting b at 1 moves c to index 2.
  EXPECT_EQ(list.Add(a), 0);
  EXPECT_EQ(list.Add(c), 1);
  list.Insert(1, b);
  EXPECT_EQ(list.IndexOf(b), 1);
  EXPECT_EQ(list.Items(2), c);
  // Extract takes b out without freeing it and gives nullptr once b is gone, so the test deletes b
  // itself; Delete(0) then removes a, leaving c first.
  EXPECT_EQ(list.Extract(b), b);
  EXPECT_EQ(list.Extract(b), nullptr);
  EXPECT_EQ(list.Count(), 2);
  delete b;
  list.Delete(0);
  EXPECT_EQ(list.Items(0), c);
}

// ---------------------------------------------------------------------------------------------
// Canvas

TEST(LxViewCanvas, SurfaceCoversTheUpdateRegionsBoundingBox)
{
  QImage target(200, 200, QImage::Format_RGB32);
  TLxViewCanvas canvas;
  // An empty update region refuses to begin, and the canvas does not enter painting.
  EXPECT_FALSE(canvas.BeginPaint(&target, QRegion()));
  EXPECT_FALSE(canvas.IsPainting());
  QRegion region(10, 20, 30, 40);
  region += QRect(100, 50, 5, 5);
  ASSERT_TRUE(canvas.BeginPaint(&target, region));
  // The region's rectangles span x 10 to 105 and y 20 to 60, so the pixel surface is 95 x 40 and
  // covers both pieces with one box.
  EXPECT_EQ(canvas.Pixels().GetBounds(), TRect(10, 20, 105, 60));
  EXPECT_EQ(canvas.Pixels().FStride, 288);  // 95 pixels of 3 bytes, padded to 4
  EXPECT_EQ(canvas.ClipBox(), TRect(10, 20, 105, 60));
  canvas.EndPaint();
  EXPECT_FALSE(canvas.IsPainting());
  // EndPaint clears the clip, so nothing from this paint carries into the next.
  EXPECT_TRUE(canvas.ClipRegion().isEmpty());
}

TEST(LxViewCanvas, StateStackRestoresSavedClipAndReusesStates)
{
  QImage target(100, 100, QImage::Format_RGB32);
  TLxViewCanvas canvas;
  TLxViewObject* popped = nullptr;
  // Popping an empty stack fails and leaves the canvas untouched.
  EXPECT_FALSE(canvas.PopState(popped));
  TLxViewObject a, b;
  // Three rounds show that popped states are kept for reuse: the capacity stays at the deepest
  // nesting, 2, rather than growing each round.
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(canvas.BeginPaint(&target, QRegion(0, 0, 100, 100)));
    // PushState records the object together with the current clip; each PopState restores the clip
    // that was current at the matching push.
    canvas.PushState(&a);
    canvas.ExcludeClipRect(TRect(0, 0, 50, 100));
    const QRegion afterA = canvas.ClipRegion();
    canvas.PushState(&b);
    canvas.ExcludeClipRect(TRect(50, 0, 100, 50));
    ASSERT_TRUE(canvas.PopState(popped));
    EXPECT_EQ(popped, &b);
    EXPECT_EQ(canvas.ClipRegion(), afterA);
    ASSERT_TRUE(canvas.PopState(popped));
    EXPECT_EQ(popped, &a);
    EXPECT_EQ(canvas.ClipRegion(), QRegion(0, 0, 100, 100));
    EXPECT_FALSE(canvas.PopState(popped));
    canvas.EndPaint();
    EXPECT_EQ(canvas.StateCapacity(), 2);
  }
}

// ---------------------------------------------------------------------------------------------
// Painting a control

// A bottom object A with a red body and a green overlay larger than it, a top object B
// with a blue body that overlaps A, and a yellow overlay-only strip C above both.
class LxViewPaint : public ::testing::Test
{
protected:
  // Hidden lacks LxViewVisible and covers the whole control, so any paint of it would show white;
  // the objects are added bottom to top as A, B, C, Hidden.
  void SetUp() override
  {
    View.resize(100, 100);
    A = new TTestObject(TRect(10, 10, 60, 60), LxViewVisible | LxViewBody | LxViewOverlay, Qt::red, Qt::green,
                        TRect(0, 0, 80, 80));
    B = new TTestObject(TRect(40, 40, 90, 90), LxViewVisible | LxViewBody, Qt::blue);
    C = new TTestObject(TRect(45, 0, 50, 100), LxViewVisible | LxViewOverlay, Qt::black, Qt::yellow);
    Hidden = new TTestObject(TRect(0, 0, 100, 100), LxViewBody, Qt::white);
    View.Objects().Add(A);
    View.Objects().Add(B);
    View.Objects().Add(C);
    View.Objects().Add(Hidden);
  }

  TLxViewControl View;
  TTestObject* A = nullptr;
  TTestObject* B = nullptr;
  TTestObject* C = nullptr;
  TTestObject* Hidden = nullptr;
};

TEST_F(LxViewPaint, BodiesOccludeBackgroundFillsRestOverlaysStackBottomUp)
{
  const QImage image = Render(View);
  struct Case { int X, Y; QColor Expected; const char* Why; };
  // At (50,50), B's body was painted first and cut from the clip, so neither A's body nor A's
  // overlay reaches it. C's overlay still shows over B at (47,70) because C's overlay is painted
  // last.
  const Case cases[] = {
    {5, 5, Qt::green, "A's overlay over the background"},
    {20, 20, Qt::green, "A's overlay over its own body"},
    {50, 50, Qt::blue, "B's body hides A's body and A's overlay"},
    {75, 75, Qt::blue, "B's body"},
    {95, 95, Grey, "background where nothing painted"},
    {85, 20, Grey, "outside every object"},
    {47, 5, Qt::yellow, "C's overlay above A's overlay"},
    {47, 70, Qt::yellow, "C's overlay above B's body"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(At(image, c.X, c.Y), c.Expected) << c.Why << " at " << c.X << "," << c.Y;
  // An invisible object is neither painted nor given AfterPaint, while each visible one gets
  // exactly one AfterPaint per paint.
  EXPECT_EQ(Hidden->Bodies, 0);
  EXPECT_EQ(Hidden->AfterPaints, 0);
  for (TTestObject* o : {A, B, C})
    EXPECT_EQ(o->AfterPaints, 1);
  EXPECT_EQ(A->Bodies, 1);
  EXPECT_EQ(A->Overlays, 1);
  EXPECT_EQ(C->Overlays, 1);
}

TEST_F(LxViewPaint, StatesAreReusedAcrossPaints)
{
  // Three full renders; the state capacity must not grow past the two objects that push states.
  Render(View);
  Render(View);
  Render(View);
  EXPECT_EQ(View.Canvas().StateCapacity(), 2);  // A and C
  EXPECT_EQ(View.Canvas().StateCount(), 0);
  EXPECT_EQ(A->AfterPaints, 3);
}

TEST_F(LxViewPaint, ObjectsOutsideTheUpdateRegionAreNotAsked)
{
  View.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&View));
  const int aBodies = A->Bodies;
  const int bBodies = B->Bodies;
  // The strip x 92 to 100, y 0 to 30 lies outside A's overlay (0 to 80) and B (40 to 90), so no
  // body is asked to paint.
  View.repaint(92, 0, 8, 30);  // touches nothing but the background
  EXPECT_EQ(A->Bodies, aBodies);
  EXPECT_EQ(B->Bodies, bBodies);
  // (70,70) is inside B, but A's body ends at 60, so only B's body is asked even though A's
  // overlay covers the spot.
  View.repaint(70, 70, 5, 5);  // B only
  EXPECT_EQ(A->Bodies, aBodies);
  EXPECT_EQ(B->Bodies, bBodies + 1);
}

// Flag 8 lets an object be painted at once: through the control with the occlusion of the
// others, or straight into a bound canvas.
TEST_F(LxViewPaint, DirectPaintNeedsFlag8)
{
  View.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&View));
  A->FFlags |= LxViewDirect;
  const int aBodies = A->Bodies;
  const int bBodies = B->Bodies;
  // PaintObjectDirect repaints through the control, which also repaints the overlapping B so that
  // occlusion stays correct.
  View.PaintObjectDirect(A);
  EXPECT_EQ(A->Bodies, aBodies + 1);
  EXPECT_EQ(B->Bodies, bBodies + 1);  // B overlaps A's area and is painted over it again
  View.PaintObjectDirect(B);          // no flag 8
  EXPECT_EQ(B->Bodies, bBodies + 1);

  QImage target(100, 100, QImage::Format_RGB32);
  target.fill(Qt::white);
  TLxViewCanvas& canvas = View.Canvas();
  // The canvas is bound straight to an offscreen image here, not to the control's window.
  ASSERT_TRUE(canvas.BeginPaint(&target, QRegion(0, 0, 100, 100)));
  // Black marks what no object paints.
  canvas.FillRect(TRect(0, 0, 100, 100), Qt::black);
  const int bAfter = B->AfterPaints;
  B->PaintDirect(canvas);  // refused without flag 8
  EXPECT_EQ(B->AfterPaints, bAfter);
  const int aAfter = A->AfterPaints;
  A->PaintDirect(canvas);
  EXPECT_EQ(A->AfterPaints, aAfter + 1);
  canvas.EndPaint();
  // The body cut itself out of the clip, so the overlay that follows it shows around it.
  EXPECT_EQ(At(target, 20, 20), Qt::red);
  EXPECT_EQ(At(target, 5, 5), Qt::green);
  EXPECT_EQ(At(target, 95, 95), Qt::black);
}

// A 40 x 40 checkerboard of 0 and 255 shown at half size; each device pixel averages a 2 x 2 block
// of two black and two white pixels, 127.5, which rounds to 128.
TEST(LxBitmapViewObject, ReducedPictureIsAreaAveraged)
{
  TLxLTBitmap bitmap;
  ASSERT_TRUE(bitmap.SetSize(40, 40));
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      std::memset(bitmap.GetPixels()->PixelPtr(x, y), (x + y) % 2 ? 255 : 0, 3);
  TLxScrollViewControl view;
  view.resize(100, 100);
  // A logical extent of 2 against the default device extent halves the picture: 40 logical pixels
  // become 20 device pixels.
  view.MapMode().FLogExtX = view.MapMode().FLogExtY = 2;
  auto* picture = new TLxBitmapViewObject(&bitmap);
  // A bitmap object starts with flags 11, unlike the plain object's 15.
  EXPECT_EQ(picture->FFlags, 11);
  view.Objects().Add(picture);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.Update();
  // 20 x 20 device pixels, centred.
  EXPECT_EQ(view.MapMode().FDevOrgX, 40);
  const QImage image = Render(view);
  EXPECT_EQ(At(image, 39, 50), Grey);
  EXPECT_EQ(At(image, 60, 50), Grey);
  for (int y = 40; y < 60; ++y)
    for (int x = 40; x < 60; ++x)
      ASSERT_EQ(At(image, x, y), QColor(128, 128, 128)) << x << "," << y;
  // A changed rectangle reaches the reduced copy once reported.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      std::memset(bitmap.GetPixels()->PixelPtr(x, y), 255, 3);
  // Changed marks logical (0,0,4,4) dirty, so the reduced copy refreshes device (40,40,42,42).
  // Device pixel 41 becomes white, while 42 still averages the checkerboard.
  picture->Changed(TRect(0, 0, 4, 4));
  const QImage after = Render(view);
  EXPECT_EQ(At(after, 41, 41), QColor(255, 255, 255));
  EXPECT_EQ(At(after, 42, 42), QColor(128, 128, 128));
}

// ---------------------------------------------------------------------------------------------
// Scrolling

class LxScrollView : public ::testing::Test
{
protected:
  // A 1000 x 800 control; the bar sizes are checked to be plausible because the expected ranges
  // below are built from them.
  void SetUp() override
  {
    View.resize(1000, 800);
    Picture = new TTestObject(TRect(0, 0, 1, 1), LxViewVisible | LxViewBody, Qt::darkCyan);
    View.Objects().Add(Picture);
    View.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&View));
    BW = View.ScrollBarWidth();
    BH = View.ScrollBarHeight();
    ASSERT_GT(BW, 0);
    ASSERT_LT(BW, 100);
    ASSERT_LT(BH, 100);
  }
  // Setting the bounds alone does not update the bars; UpdateScrollRange recomputes ranges, bars
  // and origin.
  void Show(int W, int H)
  {
    Picture->SetBounds(TRect(0, 0, W, H));
    View.UpdateScrollRange();
  }
  // The origin is the device position of logical (0,0); scrolling forward makes it negative.
  QPoint Origin() { return QPoint(View.MapMode().FDevOrgX, View.MapMode().FDevOrgY); }

  TLxScrollViewControl View;
  TTestObject* Picture = nullptr;
  int BW = 0;
  int BH = 0;
};

TEST_F(LxScrollView, SmallPictureIsCentredWithoutBars)
{
  Show(300, 200);
  // Centred without bars: (1000 - 300) / 2 = 350 and (800 - 200) / 2 = 300.
  EXPECT_EQ(Origin(), QPoint(350, 300));
  EXPECT_FALSE(View.HorzScrollBarShown());
  EXPECT_FALSE(View.VertScrollBarShown());
  EXPECT_EQ(View.ClientRect(), TRect(0, 0, 1000, 800));
  // A smaller control keeps it centred.
  View.resize(600, 400);
  // Resizing recentres: (600 - 300) / 2 = 150 and (400 - 200) / 2 = 100.
  EXPECT_EQ(Origin(), QPoint(150, 100));
  // Wherever it is asked to centre, small content stays in the middle.
  View.CenterOn(QPoint(0, 0));
  EXPECT_EQ(Origin(), QPoint(150, 100));
}

TEST_F(LxScrollView, RangesAccountForTheOtherBar)
{
  struct Case
  {
    int W, H;
    bool Horz, Vert;
    int HR, VR;  // expected ranges when a bar is shown
    QPoint Origin;
  };
  // Range = content - client along the other axis's bar. For 1500 x 790, the horizontal bar leaves
  // 800 - BH, under 790, so a vertical bar appears with range BH - 10. That bar narrows the width,
  // so the horizontal range is 1500 - (1000 - BW) = 500 + BW.
  const Case cases[] = {
    {1500, 700, true, false, 500, 0, QPoint(0, (100 - BH) / 2)},       // wide and low: one bar
    {1500, 790, true, true, 500 + BW, BH - 10, QPoint(0, 0)},          // the bar's height adds the other
    {990, 1200, true, true, BW - 10, 400 + BH, QPoint(0, 0)},          // tall and narrow
    {600, 1200, false, true, 0, 400, QPoint((400 - BW) / 2, 0)},       // tall only, centred across
    {3000, 2000, true, true, 2000 + BW, 1200 + BH, QPoint(0, 0)},
  };
  for (const Case& c : cases) {
    // Resets the origin so that a scroll left by one case does not affect the next case's expected
    // origin.
    View.MapMode().FDevOrgX = View.MapMode().FDevOrgY = 0;
    Show(c.W, c.H);
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H);
    EXPECT_EQ(View.HorzScrollBarShown(), c.Horz);
    EXPECT_EQ(View.VertScrollBarShown(), c.Vert);
    EXPECT_EQ(Origin(), c.Origin);
    if (c.Horz) {
      EXPECT_EQ(View.HorzScrollBar()->maximum(), c.HR);
      // The page step stays the full control size even when the other bar takes part of it.
      EXPECT_EQ(View.HorzScrollBar()->pageStep(), 1000);
    }
    if (c.Vert) {
      EXPECT_EQ(View.VertScrollBar()->maximum(), c.VR);
      EXPECT_EQ(View.VertScrollBar()->pageStep(), 800);
    }
    EXPECT_EQ(View.ClientRect(), TRect(0, 0, 1000 - (c.Vert ? BW : 0), 800 - (c.Horz ? BH : 0)));
  }
}

TEST_F(LxScrollView, LineAndPageStepsStopAtTheLastPage)
{
  Show(1000, 3000);  // a vertical bar, so a horizontal one too (the picture is exactly as wide)
  // 3000 - (800 - BH) = 2200 + BH.
  const int vr = 2200 + BH;
  ASSERT_EQ(View.VertScrollBar()->maximum(), vr);
  struct Step { TLxScrollCode Code; int Track; int Position; };
  // Line steps move 10 and page steps 600, and each stops at 0 or at vr. ThumbTrack sets the
  // position and clamps -50 to 0. Top, Bottom and ThumbPosition leave the position where it was.
  const Step steps[] = {
    {TLxScrollCode::LineUp, 0, 0},          {TLxScrollCode::LineDown, 0, 10},
    {TLxScrollCode::PageDown, 0, 610},      {TLxScrollCode::PageDown, 0, 1210},
    {TLxScrollCode::PageDown, 0, 1810},     {TLxScrollCode::PageDown, 0, vr},
    {TLxScrollCode::LineDown, 0, vr},       {TLxScrollCode::PageUp, 0, vr - 600},
    {TLxScrollCode::ThumbTrack, 1234, 1234}, {TLxScrollCode::Top, 0, 1234},
    {TLxScrollCode::Bottom, 0, 1234},       {TLxScrollCode::ThumbPosition, 5, 1234},
    {TLxScrollCode::ThumbTrack, -50, 0},
  };
  for (const Step& s : steps) {
    View.ScrollMessage(Qt::Vertical, s.Code, s.Track);
    EXPECT_EQ(View.VertScrollBar()->value(), s.Position) << static_cast<int>(s.Code);
    EXPECT_EQ(Origin().y(), -s.Position);
    // FScrolling must be cleared once each scroll message has been handled.
    EXPECT_FALSE(View.FScrolling);
  }
  // The bar's own actions take the same steps, not the bar's built-in ones.
  View.VertScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
  // From 0, the bar's page action moves 600, as PageDown does, not the bar's page step of 800.
  EXPECT_EQ(View.VertScrollBar()->value(), 600);
  EXPECT_EQ(Origin().y(), -600);
  View.VertScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(View.VertScrollBar()->value(), 590);
  EXPECT_EQ(Origin().y(), -590);
  View.HorzScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(Origin().x(), 0);
}

TEST_F(LxScrollView, FeedbackObjectsDoNotEnlargeTheRange)
{
  Show(1200, 900);
  const int hr = View.HorzScrollBar()->maximum();
  const int vr = View.VertScrollBar()->maximum();
  // Marks a feedback object with LxViewNoExtent; it reaches far past the picture but must not
  // widen the scrollable extent.
  auto* feedback = new TTestObject(TRect(-500, -500, 5000, 5000), LxViewVisible | LxViewOverlay | LxViewNoExtent);
  View.Objects().Add(feedback);
  View.UpdateScrollRange();
  EXPECT_EQ(View.HorzScrollBar()->maximum(), hr);
  EXPECT_EQ(View.VertScrollBar()->maximum(), vr);
  EXPECT_EQ(View.GetExtent(), TRect(0, 0, 1200, 900));
  // Clearing the flag brings the object back into the extent.
  feedback->FFlags &= static_cast<uint8_t>(~LxViewNoExtent);
  EXPECT_EQ(View.GetExtent(), TRect(-500, -500, 5000, 5000));
}

TEST_F(LxScrollView, CenterOnAndClampStayWithinTheScrollLimits)
{
  Show(4000, 3000);
  // The horizontal range is 4000 - (1000 - BW); the vertical one follows likewise from 3000 and
  // 800 - BH.
  const int hr = 3000 + BW;
  const int vr = 2200 + BH;
  const TRect client = View.ClientRect();
  View.CenterOn(QPoint(2000, 1500));
  // CenterOn puts the point at the client centre when the ranges allow it.
  EXPECT_EQ(Origin(), QPoint(client.Width() / 2 - 2000, client.Height() / 2 - 1500));
  EXPECT_EQ(View.HorzScrollBar()->value(), 2000 - client.Width() / 2);
  // Corners clamp: (0,0) cannot go past the start and (4000,3000) stops at (-hr, -vr).
  View.CenterOn(QPoint(0, 0));
  EXPECT_EQ(Origin(), QPoint(0, 0));
  View.CenterOn(QPoint(4000, 3000));
  EXPECT_EQ(Origin(), QPoint(-hr, -vr));

  struct Case { QPoint Origin; int DX, DY; int ExpectedDX, ExpectedDY; };
  // ClampScroll trims a delta so the origin stays within 0 and (-hr, -vr). From (-100,-100), dx
  // 500 shrinks to 100, which brings the origin back to 0.
  const Case cases[] = {
    {{0, 0}, 50, 50, 0, 0},                  // nothing before the start
    {{0, 0}, -50, -70, -50, -70},
    {{0, 0}, -100000, -100000, -hr, -vr},    // not past the end
    {{-100, -100}, 500, 30, 100, 30},
    {{-hr, -vr}, -1, -1, 0, 0},
  };
  for (const Case& c : cases) {
    View.MapMode().FDevOrgX = c.Origin.x();
    View.MapMode().FDevOrgY = c.Origin.y();
    int dx = c.DX, dy = c.DY;
    View.ClampScroll(dx, dy);
    EXPECT_EQ(dx, c.ExpectedDX) << c.Origin.x() << " by " << c.DX;
    EXPECT_EQ(dy, c.ExpectedDY) << c.Origin.y() << " by " << c.DY;
  }
  View.MapMode().FDevOrgX = View.MapMode().FDevOrgY = 0;
  // ScrollBy moves the origin and keeps the bars in step; each bar value is the negated origin.
  View.ScrollBy(-300, -200);
  EXPECT_EQ(Origin(), QPoint(-300, -200));
  EXPECT_EQ(View.HorzScrollBar()->value(), 300);
  EXPECT_EQ(View.VertScrollBar()->value(), 200);

  // Content narrower than the control: no scrolling at all.
  Show(200, 200);
  // With content smaller than the client, every delta is clamped to zero.
  int dx = 40, dy = -40;
  View.ClampScroll(dx, dy);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
}

TEST_F(LxScrollView, ScrolledPictureIsPaintedAtItsNewPlace)
{
  // A picture with a marked corner: after scrolling by (-100, -50) the corner lies at
  // device (-100, -50), so the pixel at device (0, 0) shows logical (100, 50).
  Picture->SetBounds(TRect(0, 0, 3000, 2000));
  auto* corner = new TTestObject(TRect(100, 50, 110, 60), LxViewVisible | LxViewBody, Qt::red);
  View.Objects().Add(corner);
  View.UpdateScrollRange();
  View.ScrollBy(-100, -50);
  View.repaint();
  const QImage image = Render(View);
  EXPECT_EQ(At(image, 0, 0), Qt::red);
  EXPECT_EQ(At(image, 9, 9), Qt::red);
  // (10,10) is past the 10 x 10 corner, so the picture's own body shows there.
  EXPECT_EQ(At(image, 10, 10), QColor(Qt::darkCyan));
}

// Scrolling moves the pixels already on the screen and paints only the exposed strips: what
// the window shows afterwards is what a full paint at the new place gives.
TEST_F(LxScrollView, ScrollingMovesPaintedPixelsAndPaintsTheExposedStrip)
{
  Picture->SetBounds(TRect(0, 0, 3000, 2000));
  for (int i = 0; i < 40; ++i) {
    // Forty differently coloured boxes at scattered places, so that a mismatch after moving pixels
    // would show.
    const QColor colour = QColor::fromHsv((i * 37) % 360, 200, 100 + (i * 13) % 150);
    View.Objects().Add(new TTestObject(TRect(i * 71 % 2900, i * 53 % 1900, i * 71 % 2900 + 60, i * 53 % 1900 + 40),
                                       LxViewVisible | LxViewBody, colour));
  }
  View.UpdateScrollRange();
  View.repaint();
  // Events are processed first so pending paints reach the window before it is grabbed.
  const auto screen = [&] {
    QApplication::processEvents();
    return View.screen()->grabWindow(View.winId()).toImage().convertToFormat(QImage::Format_RGB32);
  };
  const QImage first = screen();
  ASSERT_FALSE(first.isNull());
  const TRect client = View.ClientRect();
  // Only the client area is compared, leaving out the scroll bars.
  const QRect area(0, 0, client.Width(), client.Height());
  EXPECT_EQ(first.copy(area), Render(View).copy(area));
  const int bodies = Picture->Bodies;
  View.ScrollBy(-37, -23);
  const QImage scrolled = screen();
  EXPECT_EQ(scrolled.copy(area), Render(View).copy(area));
  // The exposed strips were really painted, so the picture's body was asked again.
  EXPECT_GT(Picture->Bodies, bodies);
}

// ---------------------------------------------------------------------------------------------
// Input reaches the hooks in client coordinates

namespace {

// Records each input hook call with the coordinates it received; HandleWheel sets what MouseWheel
// reports back.
class TInputView : public TLxScrollViewControl
{
public:
  std::vector<QString> Log;
  bool HandleWheel = false;

protected:
  void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, const QPoint& P) override
  {
    Log.push_back(QString("down %1 %2 %3,%4").arg(int(Button)).arg(int(Shift != 0)).arg(P.x()).arg(P.y()));
  }
  void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, const QPoint& P) override
  {
    Log.push_back(QString("up %1 %2,%3").arg(int(Button)).arg(P.x()).arg(P.y()));
  }
  // The return value decides whether the wheel event counts as accepted.
  bool MouseWheel(Qt::KeyboardModifiers, int Delta, const QPoint& P) override
  {
    Log.push_back(QString("wheel %1 %2,%3").arg(Delta).arg(P.x()).arg(P.y()));
    return HandleWheel;
  }
  void KeyDown(int Key, Qt::KeyboardModifiers) override { Log.push_back(QString("key %1").arg(Key)); }
};

}  // namespace

TEST(LxViewInput, EventsReachTheHooks)
{
  TInputView view;
  view.resize(200, 200);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // Shift shows as 1 in the log and the left button as Qt's value 1; the click gives a down and an
  // up at the same client point.
  QTest::mouseClick(&view, Qt::LeftButton, Qt::ShiftModifier, QPoint(12, 34));
  QTest::keyClick(&view, Qt::Key_Left);
  const auto wheel = [&](int Delta) {
    QWheelEvent e(QPointF(5, 6), view.mapToGlobal(QPointF(5, 6)), QPoint(), QPoint(0, Delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &e);
    return e.isAccepted();
  };
  // The hook sees -120 as -1 and 30 as 1, as the expected log shows. A false return leaves the
  // event unaccepted.
  EXPECT_FALSE(wheel(-120));  // nobody handled it: the default handling gets it
  view.HandleWheel = true;
  EXPECT_TRUE(wheel(30));
  const std::vector<QString> expected = {
    "down 1 1 12,34", "up 1 12,34", QString("key %1").arg(int(Qt::Key_Left)), "wheel -1 5,6", "wheel 1 5,6",
  };
  EXPECT_EQ(view.Log, expected);
}

TEST(LxViewInput, DispatchStopsAtTheTopMostTaker)
{
  TLxViewControl view;
  std::vector<TLxViewObject*> objects;
  for (int i = 0; i < 4; ++i) {
    objects.push_back(new TLxViewObject);
    view.Objects().Add(objects.back());
  }
  std::vector<TLxViewObject*> asked;
  // Objects are asked from the last added, the topmost, downwards, and asking stops at the first
  // that returns true; objects[0] is never asked.
  const bool handled = view.DispatchTopDown([&](TLxViewObject* o) {
    asked.push_back(o);
    return o == objects[1];
  });
  EXPECT_TRUE(handled);
  EXPECT_EQ(asked, (std::vector<TLxViewObject*>{objects[3], objects[2], objects[1]}));
}
