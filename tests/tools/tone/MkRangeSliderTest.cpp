// The range slider: values and events, keys, mouse drags, thumb outlines, layout, tick steps and
// the painted picture of the Lighting frame's Diapason slider.
#include "tools/tone/MkRangeSlider.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QPointingDevice>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// Records every event in the order it fires.
void Listen(TmkRangeSlider& Slider, Log& Events)
{
  // Each handler appends one tag, plus the new value where the event carries one. Tests compare
  // the whole vector, so they check both which events fire and their order. Assigning a handler
  // replaces any earlier one of the same name.
  Slider.OnBeforeChange = [&Events](TmkRangeSlider*) { Events.push_back("Before"); };
  Slider.OnMinChange = [&Events](TmkRangeSlider*, int v) { Events.push_back("Min " + std::to_string(v)); };
  Slider.OnMaxChange = [&Events](TmkRangeSlider*, int v) { Events.push_back("Max " + std::to_string(v)); };
  Slider.OnMinPosChange = [&Events](TmkRangeSlider*, int v) { Events.push_back("MinPos " + std::to_string(v)); };
  Slider.OnMaxPosChange = [&Events](TmkRangeSlider*, int v) { Events.push_back("MaxPos " + std::to_string(v)); };
  Slider.OnChange = [&Events](TmkRangeSlider*) { Events.push_back("Change"); };
}

// The Lighting frame's Diapason: 316 pixels wide, range 1..7, positions 2..6, a tick per value.
void ConfigureDiapason(TmkRangeSlider& Slider)
{
  // The ruler gets 316 - 2 * 10 - 6 = 290 pixels. Over the six units from 1 to 7, one unit spans
  // 290 / 6, about 48.33 pixels.
  Slider.resize(316, 32);
  // Min is set before Max, and the positions after both. Each bound setter refuses a value on the
  // wrong side of the other bound, and each position is clamped into Min..Max as it is set.
  Slider.SetMin(1);
  Slider.SetMax(7);
  Slider.SetMinPosition(2);
  Slider.SetMaxPosition(6);
  // With a frequency of 1 the tick step stays 1, because 290 * 1 div 6 = 48 pixels already keeps
  // marks at least five pixels apart.
  Slider.SetFrequency(1);
}

// Expects First <= Second. The thumb that moves away from the other is set first, so neither
// setter meets the other thumb in its way. From 2..6, asking for 7..7 sets the second thumb to 7
// before the first; asking for 2..3 sets the first, then lowers the second to 3.
void SetPositions(TmkRangeSlider& Slider, int First, int Second)
{
  // Second first when moving up, so no push-along happens on the way.
  if (First > Slider.MaxPosition()) {
    Slider.SetMaxPosition(Second);
    Slider.SetMinPosition(First);
  } else {
    Slider.SetMinPosition(First);
    Slider.SetMaxPosition(Second);
  }
}

// Fixture for tests that start from the Diapason setup and inspect the events that follow it.
class DiapasonTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Configured before Listen runs, so the setup calls leave nothing in Events and each test sees
    // only what it triggers itself.
    ConfigureDiapason(Slider);
    Listen(Slider, Events);
  }

  TmkRangeSlider Slider;
  Log Events;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Values and events
// ---------------------------------------------------------------------------------------------

TEST(MkRangeSlider, ConstructionDefaults)
{
  // The defaults are range 0..10 with both thumbs at the ends, no fixed tick frequency, and a
  // horizontal 200 x 32 control.
  TmkRangeSlider slider;
  EXPECT_EQ(slider.Min(), 0);
  EXPECT_EQ(slider.Max(), 10);
  EXPECT_EQ(slider.MinPosition(), 0);
  EXPECT_EQ(slider.MaxPosition(), 10);
  EXPECT_EQ(slider.Frequency(), 0);
  EXPECT_EQ(slider.Orientation(), rsHorizontal);
  EXPECT_EQ(slider.TickStyle(), rsBottomRight);
  EXPECT_EQ(slider.ThumbStyle(), rsStandard);
  EXPECT_EQ(slider.size(), QSize(200, 32));
  EXPECT_EQ(slider.minimumSize(), QSize(50, 10));
  EXPECT_EQ(slider.focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(slider.RullerThickness(), 11);
  EXPECT_EQ(slider.ThumbScale(), 3);
  // 200 minus 10 on each side and 6 more gives a 174-pixel ruler. The same arithmetic gives 290
  // for the Diapason's width of 316.
  EXPECT_EQ(slider.RullerLength(), 200 - 2 * 10 - 6);
}

// Describes one setter call: start at From1..From2, pass Value to the chosen setter, then expect
// To1..To2 and exactly the log Events.
struct PositionCase
{
  const char* Name;
  bool SetFirst; // SetMinPosition, else SetMaxPosition
  int From1, From2, Value;
  int To1, To2;
  Log Events;
};

class PositionSetters : public ::testing::TestWithParam<PositionCase>
{
};

TEST_P(PositionSetters, MoveClampPushAndReport)
{
  const PositionCase& c = GetParam();
  TmkRangeSlider slider;
  ConfigureDiapason(slider);
  SetPositions(slider, c.From1, c.From2);
  Log events;
  // Positions are placed before Listen, so the log holds only the one setter call under test.
  Listen(slider, events);
  if (c.SetFirst)
    slider.SetMinPosition(c.Value);
  else
    slider.SetMaxPosition(c.Value);
  EXPECT_EQ(slider.MinPosition(), c.To1);
  EXPECT_EQ(slider.MaxPosition(), c.To2);
  EXPECT_EQ(events, c.Events);
}

// The table shows the rules. The value is clamped into 1..7, a thumb pushed along by the other
// changes without its own event, and a call whose clamped value equals the current position fires
// nothing, not even Before. FirstAboveMaxTakesBothToMax traces as 12 clamped to 7, which pushes
// the second thumb from 6 to 7 with only MinPos 7 reported.
INSTANTIATE_TEST_SUITE_P(
    MkRangeSlider, PositionSetters,
    ::testing::Values(
        PositionCase{"FirstMoves", true, 2, 6, 4, 4, 6, {"Before", "MinPos 4", "Change"}},
        PositionCase{"FirstPushesSecond", true, 2, 6, 7, 7, 7, {"Before", "MinPos 7", "Change"}},
        PositionCase{"FirstPushesSecondInside", true, 2, 3, 5, 5, 5, {"Before", "MinPos 5", "Change"}},
        PositionCase{"FirstAboveMaxTakesBothToMax", true, 2, 6, 12, 7, 7, {"Before", "MinPos 7", "Change"}},
        PositionCase{"FirstBelowMinClamps", true, 3, 6, -5, 1, 6, {"Before", "MinPos 1", "Change"}},
        PositionCase{"FirstUnchangedIsSilent", true, 2, 6, 2, 2, 6, {}},
        PositionCase{"FirstClampedToSameIsSilent", true, 1, 6, 0, 1, 6, {}},
        PositionCase{"FirstAboveMaxAtMaxIsSilent", true, 7, 7, 9, 7, 7, {}},
        PositionCase{"SecondMoves", false, 2, 6, 3, 2, 3, {"Before", "MaxPos 3", "Change"}},
        PositionCase{"SecondPushesFirst", false, 4, 6, 2, 2, 2, {"Before", "MaxPos 2", "Change"}},
        PositionCase{"SecondBelowMinTakesBothToMin", false, 4, 6, -1, 1, 1, {"Before", "MaxPos 1", "Change"}},
        PositionCase{"SecondAboveMaxClamps", false, 2, 6, 100, 2, 7, {"Before", "MaxPos 7", "Change"}},
        PositionCase{"SecondUnchangedIsSilent", false, 2, 6, 6, 2, 6, {}},
        PositionCase{"SecondClampedToSameIsSilent", false, 2, 7, 8, 2, 7, {}}),
    [](const ::testing::TestParamInfo<PositionCase>& info) { return std::string(info.param.Name); });

TEST_F(DiapasonTest, MinAndMaxClampPositionsAndReportLast)
{
  // SetMin(3) pulls the first thumb from 2 up to 3, yet the log shows only Min 3: the clamp of a
  // position is not reported on its own.
  Slider.SetMin(3);
  EXPECT_EQ(Slider.MinPosition(), 3);
  EXPECT_EQ(Slider.MaxPosition(), 6);
  EXPECT_EQ(Events, (Log{"Before", "Min 3", "Change"}));
  Events.clear();

  // SetMax(4) likewise pulls the second thumb from 6 down to 4, again with no MaxPos event.
  Slider.SetMax(4);
  EXPECT_EQ(Slider.MinPosition(), 3);
  EXPECT_EQ(Slider.MaxPosition(), 4);
  EXPECT_EQ(Events, (Log{"Before", "Max 4", "Change"}));
  // With range 3..4 the whole 290-pixel ruler covers one unit, so PixelsPerUnit is 290 / 1.
  EXPECT_EQ(Slider.PixelsPerUnit(), 290.0L / 1.0L);
  Events.clear();

  // Both positions fall below the new Min and are pulled up with it.
  Slider.SetMax(20);
  // After SetMax(20) the positions are still 3 and 4, so raising Min to 10 puts both at 10.
  Slider.SetMin(10);
  EXPECT_EQ(Slider.MinPosition(), 10);
  EXPECT_EQ(Slider.MaxPosition(), 10);
  Events.clear();

  // Both bounds already hold these values, so neither call fires anything.
  Slider.SetMin(10);
  Slider.SetMax(20);
  EXPECT_TRUE(Events.empty());
}

// SetMin chooses which bound setter receives Value; Message is the text what() must return.
struct RangeErrorCase
{
  const char* Name;
  bool SetMin;
  int Value;
  const char* Message;
};

class RangeErrors : public ::testing::TestWithParam<RangeErrorCase>
{
};

TEST_P(RangeErrors, RaiseAndLeaveEverythingAsItWas)
{
  const RangeErrorCase& c = GetParam();
  TmkRangeSlider slider;
  ConfigureDiapason(slider);
  Log events;
  Listen(slider, events);
  // Reaching FAIL means the setter returned normally. Only EmkRangeSlider is caught, so any other
  // exception also fails the test.
  try {
    if (c.SetMin)
      slider.SetMin(c.Value);
    else
      slider.SetMax(c.Value);
    FAIL() << "no exception";
  } catch (const EmkRangeSlider& e) {
    EXPECT_STREQ(e.what(), c.Message);
  }
  // Still the Diapason's 1..7 and 2..6. A refused bound leaves the positions and the other bound
  // untouched, and no Before event fires ahead of the check.
  EXPECT_EQ(slider.Min(), 1);
  EXPECT_EQ(slider.Max(), 7);
  EXPECT_EQ(slider.MinPosition(), 2);
  EXPECT_EQ(slider.MaxPosition(), 6);
  EXPECT_TRUE(events.empty());
}

// Equal bounds are refused just like crossed ones, by either setter.
INSTANTIATE_TEST_SUITE_P(MkRangeSlider, RangeErrors,
                         ::testing::Values(RangeErrorCase{"MinEqualsMax", true, 7, "Min >= Max"},
                                           RangeErrorCase{"MinAboveMax", true, 8, "Min >= Max"},
                                           RangeErrorCase{"MaxEqualsMin", false, 1, "Max <= Min"},
                                           RangeErrorCase{"MaxBelowMin", false, -3, "Max <= Min"}),
                         [](const ::testing::TestParamInfo<RangeErrorCase>& info) {
                           return std::string(info.param.Name);
                         });

TEST(MkRangeSlider, ThumbWithoutSliderRefusesToDraw)
{
  TmkThumbBitmap thumb;
  // The picture is built from the standard outline at three times its size. The thumb has no
  // slider to draw on, so DrawAt throws with the message checked below.
  thumb.Build(TmkPointsArray::ForStyle(rsStandard).Transformed(false, 0, 3), Qt::gray, Qt::white, Qt::black);
  try {
    thumb.DrawAt(QPoint(10, 10));
    FAIL() << "no exception";
  } catch (const EmkRangeSlider& e) {
    EXPECT_STREQ(e.what(), "Slider not assigned to bitmap");
  }
}

TEST_F(DiapasonTest, FrequencyAndStylesReportOnlyBeforeChange)
{
  // The first SetFrequency(2) reports Before, the repeat is silent, and -1 is ignored without an
  // event, leaving 2. Styles follow the same rule: a new value gives a single Before and a
  // repeated one gives nothing. None of these calls fires OnChange.
  Slider.SetFrequency(2);
  Slider.SetFrequency(2);
  Slider.SetFrequency(-1);
  EXPECT_EQ(Slider.Frequency(), 2);
  Slider.SetThumbStyle(rsArrow);
  Slider.SetThumbStyle(rsArrow);
  Slider.SetTickStyle(rsTopLeft);
  EXPECT_EQ(Events, (Log{"Before", "Before", "Before"}));
}

TEST_F(DiapasonTest, OrientationSwapsTheSizeAndTheConstraints)
{
  Slider.move(5, 7);
  // SetOrientation keeps the top-left corner and swaps width and height along with the minimum
  // size. It transposes the ruler to (6, 13) at 11 x 290 and reports only Before.
  Slider.SetOrientation(rsVertical);
  EXPECT_EQ(Slider.geometry(), QRect(5, 7, 32, 316));
  EXPECT_EQ(Slider.minimumSize(), QSize(10, 50));
  EXPECT_EQ(Slider.RullerRect(), QRect(6, 13, 11, 290));
  EXPECT_EQ(Events, (Log{"Before"}));
  Slider.SetOrientation(rsHorizontal);
  EXPECT_EQ(Slider.geometry(), QRect(5, 7, 316, 32));
  EXPECT_EQ(Slider.minimumSize(), QSize(50, 10));
}

TEST(MkRangeSlider, LoadingStoresUncheckedAndSilently)
{
  TmkRangeSlider slider;
  Log events;
  Listen(slider, events);
  // Between BeginLoading and EndLoading the setters store values without clamping positions or
  // firing events.
  slider.BeginLoading();
  slider.SetMaxPosition(3);
  slider.SetMinPosition(5); // unchecked: above the second thumb
  slider.SetMin(2);
  slider.SetMax(40);
  // The bound check still runs during loading: Min 40 with Max 40 throws.
  EXPECT_THROW(slider.SetMin(40), EmkRangeSlider);
  slider.SetOrientation(rsVertical);
  EXPECT_EQ(slider.width(), 200); // no swap: the description gives the final size
  // EndLoading applies the vertical minimum size. It keeps the crossed positions 5 and 3 and fires
  // nothing.
  slider.EndLoading();
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(slider.Min(), 2);
  EXPECT_EQ(slider.Max(), 40);
  EXPECT_EQ(slider.MinPosition(), 5);
  EXPECT_EQ(slider.MaxPosition(), 3);
  EXPECT_EQ(slider.minimumSize(), QSize(10, 50));
}

// ---------------------------------------------------------------------------------------------
// Keyboard
// ---------------------------------------------------------------------------------------------

struct KeyCase
{
  // Describes one key press on a Diapason laid out in Orientation, starting at From1..From2 and
  // expecting To1..To2 and the log Events.
  const char* Name;
  TmkOrientation Orientation;
  Qt::Key Key;
  Qt::KeyboardModifiers Modifiers;
  int From1, From2;
  int To1, To2;
  Log Events;
};

class Keys : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P(Keys, StepTheChosenThumbs)
{
  const KeyCase& c = GetParam();
  TmkRangeSlider slider;
  ConfigureDiapason(slider);
  slider.SetOrientation(c.Orientation);
  SetPositions(slider, c.From1, c.From2);
  Log events;
  Listen(slider, events);

  QKeyEvent press(QEvent::KeyPress, c.Key, c.Modifiers);
  // sendEvent delivers the press directly to the slider, so no window has to be shown and no focus
  // is needed.
  QApplication::sendEvent(&slider, &press);
  EXPECT_TRUE(press.isAccepted()); // consumed: nothing later treats it as an arrow
  EXPECT_EQ(slider.MinPosition(), c.To1);
  EXPECT_EQ(slider.MaxPosition(), c.To2);
  EXPECT_EQ(events, c.Events);
}

// Short names that keep the case table readable.
const Qt::KeyboardModifiers None = Qt::NoModifier;
const Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
const Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;

// Horizontally, Right and Up raise a thumb and Left and Down lower it; vertically, Down and Left
// raise and Up and Right lower. Plain keys step the first thumb, Ctrl the second, Shift both, and
// Shift wins over Ctrl. A Shift step that would take either end past 1 or 7 is refused whole. In
// ShiftMovesZeroSpan the first thumb pushes the second from 3 to 4, so setting the second to 4 is
// silent and only MinPos 4 appears.
INSTANTIATE_TEST_SUITE_P(
    MkRangeSlider, Keys,
    ::testing::Values(
        KeyCase{"RightMovesFirst", rsHorizontal, Qt::Key_Right, None, 2, 6, 3, 6, {"Before", "MinPos 3", "Change"}},
        KeyCase{"UpMovesFirstUp", rsHorizontal, Qt::Key_Up, None, 2, 6, 3, 6, {"Before", "MinPos 3", "Change"}},
        KeyCase{"LeftMovesFirst", rsHorizontal, Qt::Key_Left, None, 2, 6, 1, 6, {"Before", "MinPos 1", "Change"}},
        KeyCase{"DownMovesFirstDown", rsHorizontal, Qt::Key_Down, None, 2, 6, 1, 6, {"Before", "MinPos 1", "Change"}},
        KeyCase{"LeftAtMinIsSilent", rsHorizontal, Qt::Key_Left, None, 1, 6, 1, 6, {}},
        KeyCase{"FirstPushesSecond", rsHorizontal, Qt::Key_Right, None, 4, 4, 5, 5, {"Before", "MinPos 5", "Change"}},
        KeyCase{"CtrlMovesSecond", rsHorizontal, Qt::Key_Right, Ctrl, 2, 6, 2, 7, {"Before", "MaxPos 7", "Change"}},
        KeyCase{"CtrlRightAtMaxIsSilent", rsHorizontal, Qt::Key_Right, Ctrl, 2, 7, 2, 7, {}},
        KeyCase{"CtrlLeftPushesFirst", rsHorizontal, Qt::Key_Left, Ctrl, 3, 3, 2, 2, {"Before", "MaxPos 2", "Change"}},
        KeyCase{"ShiftMovesZeroSpan", rsHorizontal, Qt::Key_Right, Shift, 3, 3, 4, 4, {"Before", "MinPos 4", "Change"}},
        KeyCase{"ShiftMovesSpan", rsHorizontal, Qt::Key_Left, Shift, 2, 6, 1, 5,
                {"Before", "MinPos 1", "Change", "Before", "MaxPos 5", "Change"}},
        KeyCase{"ShiftRightAtMaxRefused", rsHorizontal, Qt::Key_Right, Shift, 2, 7, 2, 7, {}},
        KeyCase{"ShiftLeftAtMinRefused", rsHorizontal, Qt::Key_Left, Shift, 1, 4, 1, 4, {}},
        KeyCase{"ShiftWinsOverCtrl", rsHorizontal, Qt::Key_Right, Shift | Ctrl, 2, 6, 3, 7,
                {"Before", "MinPos 3", "Change", "Before", "MaxPos 7", "Change"}},
        KeyCase{"VerticalDownRaisesFirst", rsVertical, Qt::Key_Down, None, 2, 6, 3, 6, {"Before", "MinPos 3", "Change"}},
        KeyCase{"VerticalLeftRaisesFirst", rsVertical, Qt::Key_Left, None, 2, 6, 3, 6, {"Before", "MinPos 3", "Change"}},
        KeyCase{"VerticalUpLowersFirst", rsVertical, Qt::Key_Up, None, 2, 6, 1, 6, {"Before", "MinPos 1", "Change"}},
        KeyCase{"VerticalRightLowersFirst", rsVertical, Qt::Key_Right, None, 2, 6, 1, 6, {"Before", "MinPos 1", "Change"}},
        KeyCase{"VerticalCtrlDownRaisesSecond", rsVertical, Qt::Key_Down, Ctrl, 2, 6, 2, 7, {"Before", "MaxPos 7", "Change"}}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.Name); });

TEST_F(DiapasonTest, OtherKeysAreLeftToTheParent)
{
  // A letter key is not accepted, so it passes on to the parent and no position changes.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(&Slider, &press);
  EXPECT_FALSE(press.isAccepted());
  // The override event is only a query, so accepting it moves nothing, which the empty log below
  // confirms.
  QKeyEvent arrow(QEvent::ShortcutOverride, Qt::Key_Left, Qt::ControlModifier);
  QApplication::sendEvent(&Slider, &arrow);
  EXPECT_TRUE(arrow.isAccepted()); // arrows are claimed before any shortcut sees them
  EXPECT_TRUE(Events.empty());
}

TEST_F(DiapasonTest, HandlerFailuresStayInsideTheControl)
{
  // OnChange throws after the position has been stored. The key handler swallows the exception, so
  // the send returns and the thumb stays at 3.
  Slider.OnChange = [](TmkRangeSlider*) { throw std::runtime_error("handler failed"); };
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QApplication::sendEvent(&Slider, &press);
  EXPECT_EQ(Slider.MinPosition(), 3);
  // An exception of a non-standard type is swallowed too. The same press event is sent again,
  // moving the thumb from 3 to 4.
  Slider.OnChange = [](TmkRangeSlider*) { throw 42; };
  QApplication::sendEvent(&Slider, &press);
  EXPECT_EQ(Slider.MinPosition(), 4);
}

// ---------------------------------------------------------------------------------------------
// Mouse
// ---------------------------------------------------------------------------------------------

namespace {

// Builds one mouse event at Point in widget coordinates, takes its global position from
// mapToGlobal, and sends it straight to the widget. Button is the button that changed; Buttons are
// the ones held after the event.
void SendMouse(QWidget& Widget, QEvent::Type Type, QPoint Point, Qt::MouseButton Button,
               Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
  QMouseEvent event(Type, QPointF(Point), QPointF(Widget.mapToGlobal(Point)), Button, Buttons, Modifiers);
  QApplication::sendEvent(&Widget, &event);
}

// Drags from one point to another with the left button.
void Drag(TmkRangeSlider& Slider, QPoint From, QPoint To, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
  // Press, a single move to To with the left button held, then release at To. Because there is
  // only one move, the thumb goes straight to where the end point puts it.
  SendMouse(Slider, QEvent::MouseButtonPress, From, Qt::LeftButton, Qt::LeftButton, Modifiers);
  SendMouse(Slider, QEvent::MouseMove, To, Qt::NoButton, Qt::LeftButton, Modifiers);
  SendMouse(Slider, QEvent::MouseButtonRelease, To, Qt::LeftButton, Qt::NoButton, Modifiers);
}

// The control x of a value on the Diapason's ruler.
int ValueX(const TmkRangeSlider& Slider, int Value)
{
  // PositionToPixel counts from the ruler's start, so the ruler's left edge is added to get a
  // control x. Value 2 on the Diapason gives 13 + 48 = 61.
  return Slider.RullerRect().left() + Slider.PositionToPixel(Value);
}

} // namespace

struct DragCase
{
  const char* Name;
  // Thumb picks the thumb that is grabbed, ByValues is how many units the pointer travels, and
  // Shift holds Shift during the whole drag.
  int Thumb; // 0 first, 1 second
  int From1, From2;
  int ByValues;
  bool Shift;
  int To1, To2;
};

class Drags : public ::testing::TestWithParam<DragCase>
{
};

TEST_P(Drags, MoveOneThumbOrTheSpan)
{
  const DragCase& c = GetParam();
  TmkRangeSlider slider;
  ConfigureDiapason(slider);
  SetPositions(slider, c.From1, c.From2);
  // Grab the thumb off its hot spot: the offset keeps the value under the grabbed point.
  const QPoint grab = slider.ThumbRect(c.Thumb).center();
  const int start = c.Thumb == 0 ? c.From1 : c.From2;
  // dx is the pixel distance between the start value and the target value. For the first thumb
  // moving from 2 by 2, it is (13 + 145) - 61 = 97.
  const int dx = ValueX(slider, start + c.ByValues) - ValueX(slider, start);
  Drag(slider, grab, grab + QPoint(dx, 0), c.Shift ? Qt::ShiftModifier : Qt::NoModifier);
  EXPECT_EQ(slider.MinPosition(), c.To1);
  EXPECT_EQ(slider.MaxPosition(), c.To2);
  // The release ends the drag.
  EXPECT_FALSE(slider.Dragging());
}

// A dragged thumb is clamped and pushes the other one, just as keys and setters do. With Shift
// both thumbs move by the same amount, and a span move that would take the other end past 7 or
// below 1 is refused whole, as 2..6 by +2 shows. In FirstBeyondMinClamps the pointer reaches the
// pixel of value -2 and the thumb stops at 1.
INSTANTIATE_TEST_SUITE_P(
    MkRangeSlider, Drags,
    ::testing::Values(DragCase{"FirstRight", 0, 2, 6, 2, false, 4, 6},
                      DragCase{"FirstPushesSecond", 0, 2, 3, 3, false, 5, 5},
                      DragCase{"FirstBeyondMinClamps", 0, 2, 6, -4, false, 1, 6},
                      DragCase{"SecondLeft", 1, 2, 6, -1, false, 2, 5},
                      DragCase{"SecondPushesFirst", 1, 3, 4, -3, false, 1, 1},
                      DragCase{"ShiftFirstMovesSpan", 0, 2, 5, 2, true, 4, 7},
                      DragCase{"ShiftFirstPastMaxRefused", 0, 2, 6, 2, true, 2, 6},
                      DragCase{"ShiftSecondMovesSpan", 1, 3, 6, -2, true, 1, 4},
                      DragCase{"ShiftSecondPastMinRefused", 1, 2, 6, -2, true, 2, 6}),
    [](const ::testing::TestParamInfo<DragCase>& info) { return std::string(info.param.Name); });

TEST_F(DiapasonTest, OnlyTheLeftButtonOnAThumbStartsADrag)
{
  const QPoint onFirst = Slider.ThumbRect(0).center();
  const QPoint offThumbs(150, 10);
  // A right-button press on a thumb starts no drag, and the move that follows with the right
  // button held changes nothing.
  SendMouse(Slider, QEvent::MouseButtonPress, onFirst, Qt::RightButton, Qt::RightButton);
  EXPECT_FALSE(Slider.Dragging());
  SendMouse(Slider, QEvent::MouseMove, onFirst + QPoint(100, 0), Qt::NoButton, Qt::RightButton);
  SendMouse(Slider, QEvent::MouseButtonRelease, onFirst + QPoint(100, 0), Qt::RightButton, Qt::NoButton);

  // (150, 10) lies between the thumbs, which cover x 51..60 and 255..264, so no thumb is picked.
  SendMouse(Slider, QEvent::MouseButtonPress, offThumbs, Qt::LeftButton, Qt::LeftButton);
  EXPECT_FALSE(Slider.Dragging());
  EXPECT_EQ(Slider.DragThumb(), TmkThumbKind::None);
  SendMouse(Slider, QEvent::MouseMove, offThumbs + QPoint(100, 0), Qt::NoButton, Qt::LeftButton);
  SendMouse(Slider, QEvent::MouseButtonRelease, offThumbs + QPoint(100, 0), Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(Events.empty());

  // After the release a move no longer drags.
  Drag(Slider, Slider.ThumbRect(1).center(), Slider.ThumbRect(1).center());
  // DragThumb still names the last grabbed thumb after the release, while Dragging is false.
  EXPECT_EQ(Slider.DragThumb(), TmkThumbKind::Second);
  SendMouse(Slider, QEvent::MouseMove, QPoint(20, 10), Qt::NoButton, Qt::NoButton);
  // The second thumb is still at 6: the move with no button does not drag, and the zero-length
  // drag before it changed nothing either.
  EXPECT_EQ(Slider.MaxPosition(), 6);
  EXPECT_TRUE(Events.empty());
}

TEST_F(DiapasonTest, GrabOffsetKeepsTheValueUnderThePointer)
{
  // Grabbing the right edge of the first thumb and not moving changes nothing.
  const QRect first = Slider.ThumbRect(0);
  // The first thumb covers x 51..60, so this point is (60, 12), away from the hot spot at x 60 -
  // 9.
  const QPoint edge(first.right(), first.center().y());
  SendMouse(Slider, QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(Slider.Dragging());
  // The offset is the value's ruler pixel minus the pressed x: 48 - 60 = -12. A move adds it back,
  // so pointer x 60 maps to value 2 again.
  EXPECT_EQ(Slider.DragOffset(), Slider.PositionToPixel(2) - edge.x());
  SendMouse(Slider, QEvent::MouseMove, edge, Qt::NoButton, Qt::LeftButton);
  SendMouse(Slider, QEvent::MouseButtonRelease, edge, Qt::LeftButton, Qt::NoButton);
  EXPECT_TRUE(Events.empty());
}

TEST(MkRangeSlider, PressTakesTheFocus)
{
  QWidget window;
  auto* other = new QWidget(&window);
  other->setFocusPolicy(Qt::StrongFocus);
  auto* slider = new TmkRangeSlider(&window);
  slider->move(0, 40);
  window.show();
  other->setFocus();
  ASSERT_EQ(window.focusWidget(), other);
  // A right-button press at (150, 25) inside the default 200 x 32 slider moves the focus from the
  // other widget to the slider.
  SendMouse(*slider, QEvent::MouseButtonPress, QPoint(150, 25), Qt::RightButton, Qt::RightButton);
  EXPECT_EQ(window.focusWidget(), slider);
}

// ---------------------------------------------------------------------------------------------
// Outlines, layout, conversions, ticks
// ---------------------------------------------------------------------------------------------

struct OutlineCase
{
  // Gives the outlines and hot spots expected after enlargement by 3 for one orientation and tick
  // side, plus the expected ruler rectangle.
  const char* Name;
  TmkOrientation Orientation;
  TmkTickStyle TickStyle;
  std::vector<QPoint> First;
  QPoint FirstHot;
  std::vector<QPoint> Second;
  QPoint SecondHot;
  QRect Ruller; // in a 316 x 316 control
};

class Outlines : public ::testing::TestWithParam<OutlineCase>
{
};

// Worked by hand from the standard outline (3,3 | 0,0 3,0 3,7 0,4): mirror, turn, shift, enlarge.
TEST_P(Outlines, StandardThumbsFaceEachOther)
{
  const OutlineCase& c = GetParam();
  TmkRangeSlider slider;
  slider.SetOrientation(c.Orientation);
  slider.SetTickStyle(c.TickStyle);
  slider.resize(316, 316);
  // UpdateLayout rebuilds the thumbs and the ruler for the new size and styles before they are
  // read.
  slider.UpdateLayout();

  const bool horizontal = c.Orientation == rsHorizontal;
  // Horizontal bottom-right uses the outline as drawn. Horizontal top-left is mirrored and turned
  // two quarters, vertical bottom-right is mirrored and turned three, and vertical top-left is
  // turned one. The second thumb takes the opposite mirror flag, which makes the two thumbs face
  // each other.
  const bool mirror = horizontal ? c.TickStyle == rsTopLeft : c.TickStyle == rsBottomRight;
  const int quarters = horizontal ? (c.TickStyle == rsBottomRight ? 0 : 2) : (c.TickStyle == rsBottomRight ? 3 : 1);
  const TmkPointsArray standard = TmkPointsArray::ForStyle(rsStandard);
  const TmkPointsArray first = standard.Transformed(mirror, quarters, 3);
  const TmkPointsArray second = standard.Transformed(!mirror, quarters, 3);
  EXPECT_EQ(first.Points, c.First);
  EXPECT_EQ(first.HotSpot, c.FirstHot);
  EXPECT_EQ(second.Points, c.Second);
  EXPECT_EQ(second.HotSpot, c.SecondHot);

  // A thumb's size is its largest coordinate plus one: points up to (9, 21) give 10 x 22, and the
  // two are swapped when vertical.
  const QSize size = horizontal ? QSize(10, 22) : QSize(22, 10);
  EXPECT_EQ(slider.Thumb(0).Size(), size);
  EXPECT_EQ(slider.Thumb(1).Size(), size);
  EXPECT_EQ(slider.Thumb(0).HotSpot(), c.FirstHot);
  EXPECT_EQ(slider.Thumb(1).HotSpot(), c.SecondHot);
  EXPECT_EQ(slider.RullerRect(), c.Ruller);
}

// For HorizontalBottomRight, scaling the standard points by 3 gives (0,0) (9,0) (9,21) (0,12) with
// hot spot (9,9), and mirroring gives the second thumb hot spot (0,9). The ruler moves from y 6 to
// y 9 when ticks are top-left, and from x 6 to x 9 in the vertical cases.
INSTANTIATE_TEST_SUITE_P(
    MkRangeSlider, Outlines,
    ::testing::Values(
        OutlineCase{"HorizontalBottomRight", rsHorizontal, rsBottomRight,
                    {{0, 0}, {9, 0}, {9, 21}, {0, 12}}, {9, 9},
                    {{9, 12}, {0, 21}, {0, 0}, {9, 0}}, {0, 9}, QRect(13, 6, 290, 11)},
        OutlineCase{"HorizontalTopLeft", rsHorizontal, rsTopLeft,
                    {{0, 9}, {9, 0}, {9, 21}, {0, 21}}, {9, 12},
                    {{9, 21}, {0, 21}, {0, 0}, {9, 9}}, {0, 12}, QRect(13, 9, 290, 11)},
        OutlineCase{"VerticalBottomRight", rsVertical, rsBottomRight,
                    {{12, 0}, {21, 9}, {0, 9}, {0, 0}}, {9, 9},
                    {{0, 9}, {0, 0}, {21, 0}, {12, 9}}, {9, 0}, QRect(6, 13, 11, 290)},
        OutlineCase{"VerticalTopLeft", rsVertical, rsTopLeft,
                    {{21, 0}, {21, 9}, {0, 9}, {9, 0}}, {12, 9},
                    {{9, 9}, {0, 0}, {21, 0}, {21, 9}}, {12, 0}, QRect(9, 13, 11, 290)}),
    [](const ::testing::TestParamInfo<OutlineCase>& info) { return std::string(info.param.Name); });

TEST(MkRangeSlider, OtherOutlinesBeforeEnlargement)
{
  // Before Transformed, the arrow outline spans 8 x 9 with hot spot (7, 4).
  const TmkPointsArray arrow = TmkPointsArray::ForStyle(rsArrow);
  EXPECT_EQ(arrow.HotSpot, QPoint(7, 4));
  EXPECT_EQ(arrow.Extent(), QSize(8, 9));
  // The corner mirrored: (6,3 | 0,0 -6,0 -6,6 reversed) shifted by 6.
  const TmkPointsArray corner = TmkPointsArray::ForStyle(rsCorner).Transformed(true, 0, 1);
  EXPECT_EQ(corner.Points, (std::vector<QPoint>{{0, 6}, {0, 0}, {6, 0}}));
  EXPECT_EQ(corner.HotSpot, QPoint(0, 3));
  // The triangle is turned one quarter and doubled, so its points lie within 12 x 6 and its hot
  // spot is (6, 6).
  const TmkPointsArray triangle = TmkPointsArray::ForStyle(rsTriangle).Transformed(false, 1, 2);
  EXPECT_EQ(triangle.Points, (std::vector<QPoint>{{12, 6}, {0, 6}, {6, 0}}));
  EXPECT_EQ(triangle.HotSpot, QPoint(6, 6));
}

TEST(MkRangeSlider, RullerLengthFromTheOwner)
{
  TmkRangeSlider slider;
  int asked = 0;
  // The handler supplies the ruler length. UpdateLayout may ask more than once, so the test only
  // requires at least one call.
  slider.OnGetRullerLength = [&asked](TmkRangeSlider*, int& Length) {
    ++asked;
    Length = 100;
  };
  slider.UpdateLayout();
  EXPECT_GE(asked, 1);
  EXPECT_EQ(slider.RullerLength(), 100);
  // The width follows the given length: 10 on each side plus 6 around a 100-pixel ruler makes 126,
  // and sizeHint agrees.
  EXPECT_EQ(slider.width(), 2 * 10 + 100 + 6);
  EXPECT_EQ(slider.sizeHint().width(), 126);
  EXPECT_EQ(slider.RullerRect(), QRect(13, 6, 100, 11));

  slider.OnGetRullerLength = [](TmkRangeSlider*, int& Length) { Length = 7; };
  slider.UpdateLayout();
  // A length of 7 is raised to 30, giving a width of 30 + 26 = 56.
  EXPECT_EQ(slider.RullerLength(), 30);
  EXPECT_EQ(slider.width(), 56);

  // A failing handler stays inside the paint and does not block later layouts.
  slider.OnGetRullerLength = [](TmkRangeSlider*, int&) { throw std::runtime_error("no length"); };
  // grab paints the control, and the paint asks for the length. The throwing handler is contained
  // there, and the next UpdateLayout reads 80 from the new handler.
  slider.grab();
  slider.OnGetRullerLength = [](TmkRangeSlider*, int& Length) { Length = 80; };
  slider.UpdateLayout();
  EXPECT_EQ(slider.RullerLength(), 80);
}

TEST(MkRangeSlider, ConversionsRoundHalvesToEven)
{
  TmkRangeSlider slider;
  slider.resize(86, 32); // ruler 60 pixels
  slider.SetMax(30);     // 2 pixels per unit
  EXPECT_EQ(slider.RullerLength(), 60);
  // A pixel is divided by the pixels per unit and added to Min, and ties round to the even
  // neighbour.
  EXPECT_EQ(slider.PixelToPosition(1), 0);  // 0.5
  EXPECT_EQ(slider.PixelToPosition(3), 2);  // 1.5
  EXPECT_EQ(slider.PixelToPosition(5), 2);  // 2.5
  EXPECT_EQ(slider.PixelToPosition(7), 4);  // 3.5
  // -3 gives -1.5, which rounds to the even -2 rather than toward zero.
  EXPECT_EQ(slider.PixelToPosition(-3), -2);

  // Range 0..24 over 60 pixels gives 2.5 pixels per unit, so every odd value lands on a half.
  slider.SetMax(24); // 2.5 pixels per unit
  EXPECT_EQ(slider.PositionToPixel(1), 2);   // 2.5
  EXPECT_EQ(slider.PositionToPixel(3), 8);   // 7.5
  EXPECT_EQ(slider.PositionToPixel(5), 12);  // 12.5
  EXPECT_EQ(slider.PositionToPixel(24), 60);

  TmkRangeSlider diapason;
  ConfigureDiapason(diapason);
  // On the Diapason, (2 - 1) * 290 / 6 rounds to 48 and (6 - 1) * 290 / 6 rounds to 242.
  EXPECT_EQ(diapason.PositionToPixel(2), 48);  // 48.33
  EXPECT_EQ(diapason.PositionToPixel(6), 242); // 241.67
  // 24 pixels are 24 * 6 / 290, about 0.497 units, which rounds to 0 and gives Min 1. 25 pixels
  // give 0.517, which rounds to 1 and gives value 2.
  EXPECT_EQ(diapason.PixelToPosition(24), 1);  // 0.497
  EXPECT_EQ(diapason.PixelToPosition(25), 2);  // 0.517
}

TEST(MkRangeSlider, ExtremeRangesStayFinite)
{
  TmkRangeSlider slider;
  // The full int range spans 2^32 - 1 units, so the conversions must not overflow. Max maps to the
  // whole ruler length, and pixel 0 maps to the int minimum.
  slider.SetMin(std::numeric_limits<int>::min());
  slider.SetMax(std::numeric_limits<int>::max());
  EXPECT_EQ(slider.PositionToPixel(std::numeric_limits<int>::max()), slider.RullerLength());
  EXPECT_EQ(slider.PixelToPosition(0), std::numeric_limits<int>::min());
  slider.SetMaxPosition(std::numeric_limits<int>::max());
  // Stepping the second thumb, or both thumbs, up from the int maximum leaves the value there
  // instead of wrapping around.
  slider.StepPosition(TmkThumbKind::Second, 1);
  slider.StepPosition(TmkThumbKind::Both, 1);
  EXPECT_EQ(slider.MaxPosition(), std::numeric_limits<int>::max());
  // Frequency 1 would ask for about four billion marks on a 174-pixel ruler. TickStep goes above
  // 1, and painting still produces an image.
  slider.SetFrequency(1); // far more marks than pixels
  EXPECT_GT(slider.TickStep(), 1);
  EXPECT_FALSE(slider.grab().isNull());
}

struct TickCase
{
  const char* Name;
  int Width, Min, Max, Frequency;
  // The ruler is Width - 26 pixels long. Step and Major are the expected TickStep and
  // MajorInterval(Step).
  int Step, Major;
};

class TickSteps : public ::testing::TestWithParam<TickCase>
{
};

TEST_P(TickSteps, FirstStepFivePixelsApart)
{
  const TickCase& c = GetParam();
  TmkRangeSlider slider;
  slider.resize(c.Width, 32);
  // Max is set first so that a Min above the default Max of 10 would not be refused.
  slider.SetMax(c.Max);
  slider.SetMin(c.Min);
  slider.SetFrequency(c.Frequency);
  slider.UpdateLayout();
  EXPECT_EQ(slider.TickStep(), c.Step);
  EXPECT_EQ(TmkRangeSlider::MajorInterval(c.Step), c.Major);
}

// The expected step is the first one for which ruler * step div range reaches five pixels:
// Thousand fails at 10, which gives 2, and passes at 20, which gives 5. A given frequency is kept
// when its marks are far enough apart, as 3 on 0..100 gives 8 pixels. It is raised when they are
// too close, as 1 on 0..100000 becomes 2000 with 5 pixels.
INSTANTIATE_TEST_SUITE_P(
    MkRangeSlider, TickSteps,
    ::testing::Values(TickCase{"Diapason", 316, 1, 7, 0, 1, 10},          // 290*1 div 6 = 48
                      TickCase{"Thousand", 316, 0, 1000, 0, 20, 100},     // 290*10 div 1000 = 2, *20 = 5
                      TickCase{"Hundred", 316, 0, 100, 0, 2, 10},         // 290*1 div 100 = 2, *2 = 5
                      TickCase{"NarrowRuler", 50, 0, 1000, 0, 500, 1000}, // 24*200 div 1000 = 4, *500 = 12
                      TickCase{"TenThousand", 316, -5000, 5000, 0, 200, 1000},
                      TickCase{"GivenFrequency", 316, 0, 100, 3, 3, 10},
                      TickCase{"GivenTooDense", 316, 0, 100000, 1, 2000, 1000}),
    [](const ::testing::TestParamInfo<TickCase>& info) { return std::string(info.param.Name); });

TEST(MkRangeSlider, RullerSqueezedToNothingPaintsWithoutTicks)
{
  TmkRangeSlider slider;
  slider.SetThumbStyle(rsArrow); // 24-pixel thumbs: 50 - 48 - 6 leaves no ruler
  slider.resize(50, 40);
  slider.UpdateLayout();
  // The thumbs take the whole width, leaving a ruler length of zero or less.
  EXPECT_LE(slider.RullerLength(), 0);
  // Without a ruler no tick step is chosen, so TickStep is 0.
  EXPECT_EQ(slider.TickStep(), 0);
  // With no pixels to divide, PixelToPosition falls back to Min.
  EXPECT_EQ(slider.PixelToPosition(10), slider.Min());
  EXPECT_FALSE(slider.grab().isNull());
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QApplication::sendEvent(&slider, &press);
  // Keys still step the thumbs without a ruler: the first moves from the default 0 to 1.
  EXPECT_EQ(slider.MinPosition(), 1);
}

// ---------------------------------------------------------------------------------------------
// Painted picture of the Diapason
// ---------------------------------------------------------------------------------------------

namespace {

// Five distinct colours, one for each palette role, so each pixel in the picture tells which role
// painted it.
const QColor Background(240, 240, 240);
const QColor Face(192, 192, 224);
const QColor Highlight(255, 255, 255);
const QColor Light3D(224, 255, 224);
const QColor Shadow(96, 96, 96);

// Window is the background, Button the thumb face, Light the highlight rim, Midlight the ruler
// face and Dark the shadow, which is how the pixel checks below read them.
void UseTestColours(QWidget& Widget)
{
  QPalette palette = Widget.palette();
  palette.setColor(QPalette::Window, Background);
  palette.setColor(QPalette::Button, Face);
  palette.setColor(QPalette::Light, Highlight);
  palette.setColor(QPalette::Midlight, Light3D);
  palette.setColor(QPalette::Dark, Shadow);
  Widget.setPalette(palette);
}

struct PixelExpectation
{
  int X, Y;
  QColor Colour;
  const char* What;
};

void ExpectPixels(const QImage& Image, const std::vector<PixelExpectation>& Pixels)
{
  // Each failure names the part and its coordinates. A QColor taken from an RGB32 pixel is opaque,
  // which matches the opaque expected colours.
  for (const PixelExpectation& e : Pixels)
    EXPECT_EQ(QColor(Image.pixel(e.X, e.Y)), e.Colour) << e.What << " at " << e.X << "," << e.Y;
}

} // namespace

// Unlike DiapasonTest there is no listener, and the colours are set before the first paint.
class DiapasonPicture : public ::testing::Test
{
protected:
  void SetUp() override
  {
    UseTestColours(Slider);
    ConfigureDiapason(Slider);
  }
  // Converted to RGB32 so pixel values and whole-image comparisons do not depend on the pixmap's
  // own format.
  QImage Grab() { return Slider.grab().toImage().convertToFormat(QImage::Format_RGB32); }

  TmkRangeSlider Slider;
};

// Ruler at (13, 6), 290 x 11; ticks at values 1..6 on pixels Round((v - 1) * 290 / 6);
// first thumb 10 x 22 at x 48 + 3 = 51, y 2; second at x 242 + 13 = 255, y 2.
TEST_F(DiapasonPicture, RullerTicksAndThumbsWhereTheGeometrySaysSo)
{
  const QImage image = Grab();
  ASSERT_EQ(image.size(), QSize(316, 32));
  // Each tick is 2 x 2 pixels and starts one pixel before ruler left + pixel: value 3 gives 13 +
  // 97 - 1 = 109, and value 4 gives 13 + 145 - 1 = 157. x 302 shows the plain highlight edge
  // because no tick is drawn at Max 7.
  ExpectPixels(image, {
      {1, 1, Background, "control"},
      {12, 10, Background, "left of the ruler"},
      {200, 28, Background, "below the ruler"},
      {100, 6, Shadow, "ruler top edge"},
      {13, 14, Shadow, "ruler left edge"},
      {302, 10, Highlight, "ruler right edge, no tick at Max"},
      {100, 16, Highlight, "ruler bottom edge"},
      {130, 8, Light3D, "ruler face"},
      {109, 10, Shadow, "tick at 3"},
      {110, 11, Shadow, "tick at 3"},
      {108, 10, Light3D, "left of tick at 3"},
      {111, 10, Light3D, "right of tick at 3"},
      {109, 9, Light3D, "above tick at 3"},
      {109, 12, Light3D, "below tick at 3"},
      {157, 10, Shadow, "tick at 4"},
      {205, 11, Shadow, "tick at 5"},
      {254, 10, Shadow, "tick at 6"},
      {55, 8, Face, "first thumb face"},
      {55, 12, Face, "first thumb face over the ruler"},
      {55, 2, Highlight, "first thumb top rim"},
      {51, 8, Highlight, "first thumb left rim"},
      {60, 8, Shadow, "first thumb right rim"},
      {60, 22, Shadow, "first thumb right rim at the tip"},
      {51, 20, Background, "beside the first thumb's slant"},
      {50, 8, Light3D, "ruler left of the first thumb"},
      {50, 3, Background, "left of the first thumb"},
      {260, 8, Face, "second thumb face"},
      {260, 2, Highlight, "second thumb top rim"},
      {255, 8, Highlight, "second thumb left rim"},
      {264, 8, Shadow, "second thumb right rim"},
      {255, 22, Highlight, "second thumb left rim at the tip"},
      {264, 20, Background, "beside the second thumb's slant"},
      {265, 8, Light3D, "ruler right of the second thumb"},
      {265, 3, Background, "right of the second thumb"},
  });
  // The first thumb's hot spot sits at 13 + 48 - 1 = 60; minus its hot x of 9, that gives 51. The
  // second thumb's hot spot (0, 9) sits at 13 + 242 = 255. y 2 puts hot y 9 on row 11, the middle
  // of ruler rows 6..16.
  EXPECT_EQ(Slider.Thumb(0).Bounds(), QRect(51, 2, 10, 22));
  EXPECT_EQ(Slider.Thumb(1).Bounds(), QRect(255, 2, 10, 22));
}

TEST_F(DiapasonPicture, MovedThumbRestoresWhatItCoveredAsAFullPaintWould)
{
  // Paint once at 2..6 so the thumbs have already been drawn before they move.
  Grab();
  Slider.SetMinPosition(4);
  Slider.SetMaxPosition(5);
  const QImage moved = Grab();
  // The first thumb at 4 starts at 13 + 145 - 1 - 9 = 148, so x 152 lies inside its face.
  ExpectPixels(moved, {
      {55, 8, Light3D, "ruler face where the first thumb was"},
      {55, 2, Background, "control where the first thumb was"},
      {152, 8, Face, "first thumb at 4"},
      {260, 8, Light3D, "ruler face where the second thumb was"},
      {254, 10, Shadow, "tick at 6 uncovered"},
  });

  TmkRangeSlider fresh;
  UseTestColours(fresh);
  ConfigureDiapason(fresh);
  SetPositions(fresh, 4, 5);
  // The moved control must match, pixel for pixel, a new control painted once at 4..5.
  EXPECT_EQ(moved, fresh.grab().toImage().convertToFormat(QImage::Format_RGB32));
}

TEST_F(DiapasonPicture, ThumbImagesAreOpaqueOnlyInsideTheOutline)
{
  const QImage& first = Slider.Thumb(0).Image();
  // Pixels inside the outline (0,0) (9,0) (9,21) (0,12) are opaque, including the tip (9,21) and
  // the corner (0,12). Pixels under the slant, such as (0,13) and (7,21), are transparent.
  EXPECT_EQ(qAlpha(first.pixel(5, 5)), 255);
  EXPECT_EQ(qAlpha(first.pixel(9, 21)), 255);
  EXPECT_EQ(qAlpha(first.pixel(0, 12)), 255);
  EXPECT_EQ(qAlpha(first.pixel(0, 13)), 0);
  EXPECT_EQ(qAlpha(first.pixel(7, 21)), 0);
  const QImage& second = Slider.Thumb(1).Image();
  // The mirrored second thumb is opaque at its tip (0, 21) and transparent at (9, 13) beside its
  // slant.
  EXPECT_EQ(qAlpha(second.pixel(0, 21)), 255);
  EXPECT_EQ(qAlpha(second.pixel(9, 13)), 0);
}

TEST_F(DiapasonPicture, VerticalRullerTicksRunDown)
{
  // Turning vertical resizes the control to 32 x 316 before the grab.
  Slider.SetOrientation(rsVertical);
  const QImage image = Grab();
  ASSERT_EQ(image.size(), QSize(32, 316));
  // Ruler at (6, 13), 11 x 290; the tick at 3 covers x 10..11, y 109..110.
  ExpectPixels(image, {
      {10, 109, Shadow, "tick at 3"},
      {11, 110, Shadow, "tick at 3"},
      {8, 130, Light3D, "ruler face"},
      {6, 100, Shadow, "ruler left edge"},
      {16, 100, Highlight, "ruler right edge"},
      {1, 1, Background, "control"},
  });
  // First thumb 22 x 10 with hot spot (9, 9) at (11, 13 + 48 - 1): top-left (2, 51).
  EXPECT_EQ(Slider.Thumb(0).Bounds(), QRect(2, 51, 22, 10));
  // The second thumb's hot spot (9, 0) sits at y 13 + 242 = 255, and the thumb starts at the same
  // x 2 as the first.
  EXPECT_EQ(Slider.Thumb(1).Bounds(), QRect(2, 255, 22, 10));
  ExpectPixels(image, {{8, 55, Face, "first thumb face"}});
}
